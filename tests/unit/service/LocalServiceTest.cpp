// The listener: addresses, free ports, and what cannot be opened.
#include "LocalService.h"

#include "ServiceTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {
namespace {

// Settings are loaded from a path that does not exist and then overridden, so only the bind list
// and port given here matter. Port 0 leaves the choice to the service, which the first test reads
// back through port(). Each call gets its own fresh data folder.
ServiceConfig configFor(const QStringList &bind, int port)
{
    ServiceConfig c;
    c.settings = Settings::loadFrom(QStringLiteral("/nonexistent.ini"));
    c.settings.bindAddresses = bind;
    c.settings.servicePort = port;
    c.dataFolder = test::freshFolder(QStringLiteral("listener"));
    return c;
}

// Sends one raw request over a plain TCP socket and collects everything until the peer closes. If
// connect fails the reply stays empty, which is how the test detects that a stopped service no
// longer answers.
QByteArray fetch(const char *address, int port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    inet_pton(AF_INET, address, &sa.sin_addr);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[4096];
        // Reads until recv returns 0 (peer closed) or -1, so the reply is complete only once the
        // server closes the connection.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, n);
    }
    ::close(fd);
    return reply;
}

TEST(LocalService, OneFreePortOnEveryAvailableAddress)
{
    test::RecordingSink sink;
    // 192.0.2.1 is not on this machine and is skipped; ::1 is skipped when the server
    // library has no IPv6.
    LocalService service(configFor({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("192.0.2.1")}, 0),
                         sink);
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    const int port = service.port();
    EXPECT_GT(port, 0);
    EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("127.0.0.2:%1").arg(port)}),
              service.listening());
    for (const char *address : {"127.0.0.1", "127.0.0.2"})
        EXPECT_TRUE(fetch(address, port, "GET /cache/get?key=none HTTP/1.1\r\n\r\n").endsWith("\"message\":\"无数据\",\"data\":null}"))
            << address;

    // The port is taken now: a second service on it cannot start.
    LocalService second(configFor({QStringLiteral("127.0.0.1")}, port), sink);
    EXPECT_FALSE(second.start(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port))) << error.toStdString();

    service.stop();
    // After stop() the connect fails or the connection closes at once, so the reply is empty.
    EXPECT_TRUE(fetch("127.0.0.1", port, "GET / HTTP/1.1\r\n\r\n").isEmpty());
}

TEST(LocalService, AddressesThatCannotBeUsed)
{
    test::RecordingSink sink;
    const struct {
        QStringList bind;
        const char *error;
    } cases[] = {
        {{QStringLiteral("localhost")}, "Not an IP address to listen on: \"localhost\""},
        {{QStringLiteral("192.0.2.1")}, "None of the addresses to listen on is available: 192.0.2.1"},
    };
    for (const auto &c : cases) {
        LocalService service(configFor(c.bind, 0), sink);
        QString error;
        // Both cases fail at start() with an exact message: "localhost" is rejected as not being a
        // literal IP rather than resolved, and a list with no usable address fails as a whole.
        // running() stays false after a failed start.
        EXPECT_FALSE(service.start(&error));
        EXPECT_EQ(QString::fromUtf8(c.error), error);
        EXPECT_FALSE(service.running());
    }
}

} // namespace
} // namespace kovra
