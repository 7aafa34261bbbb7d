// Replies larger than the limit, over real HTTP on loopback: the ERP requests (GET and
// POST) and HTTPGetFile stop reading as soon as the limit is passed, fail with the
// reply-too-large message, and leave no file behind.
#include "Curl.h"
#include "ErpClient.h"
#include "Error.h"
#include "LoopbackServer.h"
#include "PublicU.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace kovra {
namespace {

constexpr qint64 kLimit = 1 << 20;

// "/endless": a body without a length that never ends; "/chunked": the same in chunks;
// "/declared": a Content-Length of 300 MB, then the body; "/exact": exactly the limit;
// "/over": one byte more, with its length. The endless ones write until the client goes.
struct OversizedServer {
    std::atomic<int> leftByClient{0}; // handlers that stopped because the client hung up

    test::LoopbackServer server{[this](test::LoopbackServer &s, int fd, const test::LoopbackServer::Request &r) {
        const QByteArray chunk(64 << 10, 'x');
        const auto endless = [&](const QByteArray &head, const QByteArray &piece) {
            if (!test::LoopbackServer::sendAll(fd, head))
                return;
            while (!s.stopping()) {
                if (!test::LoopbackServer::sendAll(fd, piece)) {
                    ++leftByClient;
                    return;
                }
            }
        };
        const QByteArray path = r.target.split('?').first();
        if (path == "/endless") {
            endless("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", chunk);
        } else if (path == "/chunked") {
            endless("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n",
                    QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        } else if (path == "/declared") {
            endless("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 314572800\r\n\r\n", chunk);
        } else if (path == "/exact") {
            test::LoopbackServer::reply(fd, QByteArray(kLimit, 'e'), "application/octet-stream");
        } else if (path == "/over") {
            test::LoopbackServer::reply(fd, QByteArray(kLimit + 1, 'o'), "application/octet-stream");
        } else {
            test::LoopbackServer::reply(fd, "{}", "application/json", 404);
        }
    }};
};

ErpClient limitedClient()
{
    // Long time-outs: a client that kept reading would end by time-out, with another message.
    return ErpClient({std::chrono::seconds(10), std::chrono::seconds(120)}, kLimit);
}

TEST(ReplyLimit, ErpRequestsStopAtTheLimit)
{
    OversizedServer s;
    ErpClient erp = limitedClient();
    const struct {
        const char *path;
        bool post;
    } cases[] = {
        {"/endless", false}, {"/chunked", false}, {"/declared", false}, {"/over", false},
        {"/endless?relay", true}, {"/declared?relay", true},
    };
    int endless = 0;
    for (const auto &c : cases) {
        const QString url = s.server.url(QString::fromLatin1(c.path));
        QString message = QStringLiteral("(no error)");
        try {
            if (c.post)
                erp.post(url, "body", "text/plain");
            else
                erp.getWithLang(url, QStringLiteral("zh-CN"));
        } catch (const Error &e) {
            message = e.message();
        }
        EXPECT_EQ(QStringLiteral("服务器的回复过大, 上限为 1048576 字节"), message) << c.path;
        if (QByteArray(c.path).startsWith("/over"))
            continue;
        ++endless;
        // The client hung up: the server's endless body ended there, not at the test's end.
        ASSERT_TRUE(s.server.waitForHandlers()) << c.path;
        EXPECT_EQ(endless, s.leftByClient.load()) << c.path;
    }
    // Exactly the limit is no error.
    EXPECT_EQ(kLimit, erp.getWithLang(s.server.url(QStringLiteral("/exact")), QString()).size());
    // Without a limit the same reply is taken whole.
    EXPECT_EQ(kLimit + 1, ErpClient().getWithLang(s.server.url(QStringLiteral("/over")), QString()).size());
}

TEST(ReplyLimit, DownloadsStopAtTheLimitAndWriteNothing)
{
    OversizedServer s;
    const QString folder = test::freshFolder(QStringLiteral("reply-limit"));
    const QString target = folder + QStringLiteral("picture");
    HTTPGetFileOptions options;
    options.sizeLimit = kLimit;
    options.connectTimeout = std::chrono::seconds(10);
    options.timeout = std::chrono::seconds(120);
    for (const char *path : {"/endless", "/chunked", "/declared", "/over"}) {
        test::writeFile(target, "an earlier download");
        QString error;
        EXPECT_FALSE(HTTPGetFile(s.server.url(QString::fromLatin1(path)), target, error, options)) << path;
        EXPECT_EQ(ReplyTooLargeMessage(kLimit), error) << path;
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << path;
    }
    ASSERT_TRUE(s.server.waitForHandlers());
    EXPECT_EQ(3, s.leftByClient.load());

    QString error;
    QString savedAs;
    EXPECT_TRUE(HTTPGetFile(s.server.url(QStringLiteral("/exact")), target, error, options, &savedAs));
    EXPECT_EQ(target, savedAs);
    EXPECT_EQ(kLimit, QFileInfo(target).size());
}

TEST(ReplyLimit, ADownloadTheCheckRefusesWritesNothing)
{
    test::LoopbackServer server([](test::LoopbackServer &, int fd, const test::LoopbackServer::Request &) {
        test::LoopbackServer::reply(fd, "<html>login</html>", "text/html");
    });
    const QString folder = test::freshFolder(QStringLiteral("refused-download"));
    HTTPGetFileOptions options;
    QByteArray seenType;
    bool accept = false;
    options.nameEnding = [&](const QByteArray &contentType, const QByteArray &body, QString &error) -> std::optional<QString> {
        seenType = contentType;
        EXPECT_EQ(QByteArray("<html>login</html>"), body);
        if (!accept) {
            error = QStringLiteral("not wanted");
            return std::nullopt;
        }
        return QStringLiteral(".txt");
    };
    QString error;
    QString savedAs = QStringLiteral("untouched");
    EXPECT_FALSE(HTTPGetFile(server.url(QStringLiteral("/x")), folder + QStringLiteral("page"), error, options, &savedAs));
    EXPECT_EQ(QStringLiteral("not wanted"), error);
    EXPECT_EQ(QByteArray("text/html"), seenType);
    EXPECT_EQ(QStringLiteral("untouched"), savedAs);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    accept = true;
    EXPECT_TRUE(HTTPGetFile(server.url(QStringLiteral("/x")), folder + QStringLiteral("page"), error, options, &savedAs));
    EXPECT_EQ(folder + QStringLiteral("page.txt"), savedAs);
    EXPECT_EQ(QStringList{QStringLiteral("page.txt")}, QDir(folder).entryList(QDir::Files | QDir::Hidden));
}

} // namespace
} // namespace kovra
