// Request decoration in the real browser: the signed login against the demo server, the
// headers of other requests, and the capture of the page's token.
#include "GuiSupport.h"

#include "LocalService.h"
#include "SharedToken.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QTest>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

namespace {

// Signs in through the demo's sign-in page; the text the page shows afterwards, or the
// main page's address once the login was accepted.
QString signIn(TFrmKovraERP &window)
{
    // The click starts the sign-in; the wait below then watches for both outcomes, the main page's
    // address and the status element's class, whichever comes first.
    QWebEnginePage *page = window.browser()->page();
    runJs(page, QStringLiteral("document.querySelector('#login-form button').click()"));
    QString outcome;
    // Each poll sets outcome afresh, so the value returned is the last one seen: "/ac/main.html"
    // once the browser got there, else the status element's class, which the refusal tests expect
    // to be "status error".
    waitFor([&] {
        if (window.browser()->url().path() == QStringLiteral("/ac/main.html")) {
            outcome = window.browser()->url().path();
            return true;
        }
        outcome = runJs(page, QStringLiteral("document.getElementById('login-status').className")).toString();
        // Any class containing "error" ends the wait; a class without it keeps polling until
        // waitFor gives up, and outcome then holds that last class.
        return outcome.contains(QStringLiteral("error"));
    });
    return outcome;
}

// Answers every request with an empty page and keeps the raw request heads.
class RecordingServer : public QTcpServer {
public:
    RecordingServer()
    {
        // Port 0 lets the system pick a free loopback port; url() reads it back through
        // serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // All pending connections are drained in one signal, since several may queue before it
            // is handled.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A head can arrive in pieces, so bytes collect per socket until the blank
                    // line ending an HTTP head appears; only then is the head recorded and
                    // answered.
                    m_buffers[socket] += socket->readAll();
                    if (!m_buffers[socket].contains("\r\n\r\n"))
                        return;
                    // take() removes the socket's buffer as it records it, so a later readyRead on
                    // that socket starts an empty one.
                    heads.append(m_buffers.take(socket));
                    // Content-Length 25 matches the body: 7 bytes for <title>, 8 for recorded, 8
                    // for </title> and 2 for ok. Connection: close and the disconnect make each
                    // request use its own connection.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 25\r\nConnection: close\r\n\r\n"
                                  "<title>recorded</title>ok");
                    socket->disconnectFromHost();
                });
                // With the socket as context of both connections, deleting it later also drops its
                // readyRead handler.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
    // Returns the first head whose request line starts with GET, the exact path with query, and a
    // space, so "/ac/plain" does not match "/ac/plainer"; an empty array means not requested yet.
    QByteArray headFor(const QByteArray &path) const
    {
        for (const QByteArray &head : heads) {
            if (head.startsWith("GET " + path + " "))
                return head;
        }
        return {};
    }
    QList<QByteArray> heads;

private:
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

TEST(Requests, SignedLoginIsAcceptedByTheServer)
{
    const QString address = demo().url(QStringLiteral("/ac"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    EXPECT_EQ(QStringLiteral("/ac/main.html"), signIn(*window));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Requests, LoginSignedWithAnotherSecretIsRefused)
{
    const QString address = demo().url(QStringLiteral("/ac"));
    auto options = windowOptions(address);
    // Only the client's secret changes; the demo server keeps the process's secret, so the
    // signature no longer matches.
    options.service->settings.clientSecret = QStringLiteral("NotTheServersSecret");
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window, address));
    EXPECT_EQ(QStringLiteral("status error"), signIn(*window));
    EXPECT_NE(QStringLiteral("/ac/main.html"), window->browser()->url().path());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Requests, LoginFromAStaleClockIsRefused)
{
    const QString address = demo().url(QStringLiteral("/ac"));
    auto options = windowOptions(address);
    // One hour behind: the signed timestamp is 3 600 000 ms older than the server's clock.
    options.clock = [] { return QDateTime::currentMSecsSinceEpoch() - 3600 * 1000; };
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window, address));
    EXPECT_EQ(QStringLiteral("status error"), signIn(*window));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Requests, OnlyTheLoginRequestGetsHeadersAndEveryRequestTheUserAgent)
{
    RecordingServer server;
    // A fixed clock makes the timestamp, and with it the signature, predictable for the
    // expectation below.
    const qint64 fixedMs = 1765620000400;
    auto options = windowOptions(server.url(QStringLiteral("/ac/plain")));
    options.clock = [fixedMs] { return fixedMs; };
    auto window = openWindow(options);
    // Waiting for the home page first makes sure both heads come from this window and that the
    // unsigned head exists before the login load.
    ASSERT_TRUE(waitFor([&] { return !server.headFor("/ac/plain").isEmpty(); }));
    window->browser()->load(QUrl(server.url(QStringLiteral("/erp-acc/auth/login?username=Ann&PASSWORD=p%40ss"))));
    ASSERT_TRUE(waitFor([&] { return !server.headFor("/erp-acc/auth/login?username=Ann&PASSWORD=p%40ss").isEmpty(); }));

    // HTTP header names ignore case, so the whole head is lowered; the leading CRLF ties each name
    // to the start of a header line.
    const QByteArray plain = server.headFor("/ac/plain").toLower();
    EXPECT_FALSE(plain.contains("\r\ntimestamp:"));
    EXPECT_FALSE(plain.contains("\r\nsecretkey:"));
    EXPECT_TRUE(plain.contains("\r\nuser-agent: compatible; kovraerp app; oslanguage="));

    const QByteArray login = server.headFor("/erp-acc/auth/login?username=Ann&PASSWORD=p%40ss");
    const LoginHeaders expected = SignLogin(QStringLiteral("http://h/erp-acc/auth/login?username=Ann&PASSWORD=p%40ss"),
                                            options.service->settings.clientSecret, fixedMs);
    // The trailing CRLF makes the value match whole, not as the prefix of a longer value.
    EXPECT_TRUE(login.contains("\r\ntimestamp: " + expected.timestamp.toLatin1() + "\r\n")) << login.toStdString();
    EXPECT_TRUE(login.contains("\r\nsecretkey: " + expected.secretKey.toLatin1() + "\r\n")) << login.toStdString();
    EXPECT_TRUE(closeWindow(*window));
}

// The signature goes only to the ERP's own hosts (here the home address's host and port)
// and only on the login path itself.
TEST(Requests, LoginElsewhereOrOnAnotherPathIsNotSigned)
{
    RecordingServer server;
    RecordingServer other;
    auto window = openWindow(windowOptions(server.url(QStringLiteral("/ac/plain"))));
    ASSERT_TRUE(waitFor([&] { return !server.headFor("/ac/plain").isEmpty(); }));
    const QString login = QStringLiteral("/erp-acc/auth/login?username=Ann&password=pw");
    // Each case names the server that will receive the request and the path it will log, so the
    // wait looks in the right place.
    struct Case {
        const char *what;
        QString address;
        RecordingServer *receiver;
        QByteArray path; // as the receiver sees it
        bool signedLogin;
    };
    // Only the first case is signed: the home address's host name and port with exactly the login
    // path. Another port, the name localhost for the same machine, the path inside a query and a
    // longer path all go unsigned.
    const Case cases[] = {
        {"the home host", server.url(login), &server, login.toLatin1(), true},
        {"another port of the same machine", other.url(login), &other, login.toLatin1(), false},
        {"another name of the same machine",
         QStringLiteral("http://localhost:%1%2").arg(server.serverPort()).arg(login), &server, login.toLatin1(), false},
        {"the login path in the query", server.url(QStringLiteral("/ac/next?to=/erp-acc/auth/login")), &server,
         "/ac/next?to=/erp-acc/auth/login", false},
        {"a longer path", server.url(QStringLiteral("/erp-acc/auth/login/again?username=Ann")), &server,
         "/erp-acc/auth/login/again?username=Ann", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window->browser()->load(QUrl(c.address));
        ASSERT_TRUE(waitFor([&] { return !c.receiver->headFor(c.path).isEmpty(); }));
        const QByteArray head = c.receiver->headFor(c.path).toLower();
        EXPECT_EQ(c.signedLogin, head.contains("\r\ntimestamp:")) << head.toStdString();
        EXPECT_EQ(c.signedLogin, head.contains("\r\nsecretkey:")) << head.toStdString();
        // Clearing keeps a later case for the same path from finding this case's head.
        c.receiver->heads.clear();
    }
    EXPECT_TRUE(closeWindow(*window));
}

// Without a client secret no request is signed, and the warning comes once per process
// however many windows are opened.
TEST(Requests, WithoutASecretTheLoginGoesUnsigned)
{
    RecordingServer server;
    // Static because a capturing lambda cannot convert to the QtMessageHandler function pointer;
    // cleared first since it outlives each run of the test.
    static QStringList warnings;
    warnings.clear();
    // Every message of the process lands here until the previous handler is restored below.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        warnings.append(text);
    });
    const QString login = QStringLiteral("/erp-acc/auth/login?username=Ann&password=pw");
    // Two rounds open two windows, so the count can show the warning is not repeated per window.
    for (int round = 0; round < 2; ++round) {
        auto options = windowOptions(server.url(QStringLiteral("/ac/plain")));
        options.service->settings.clientSecret.clear();
        auto window = openWindow(options);
        ASSERT_TRUE(waitFor([&] { return !server.headFor("/ac/plain").isEmpty(); }));
        window->browser()->load(QUrl(server.url(login)));
        ASSERT_TRUE(waitFor([&] { return !server.headFor(login.toLatin1()).isEmpty(); }));
        const QByteArray head = server.headFor(login.toLatin1()).toLower();
        EXPECT_FALSE(head.contains("\r\ntimestamp:")) << head.toStdString();
        EXPECT_FALSE(head.contains("\r\nsecretkey:")) << head.toStdString();
        server.heads.clear();
        EXPECT_TRUE(closeWindow(*window));
    }
    qInstallMessageHandler(previous);
    // At most one, not exactly one: an earlier test in the same process may already have given the
    // once-per-process warning.
    EXPECT_LE(warnings.filter(QStringLiteral("login requests go unsigned")).size(), 1) << warnings.join(u'\n').toStdString();
}

TEST(Requests, TokenOfThePagesRequestsIsCaptured)
{
    const QString address = demo().url(QStringLiteral("/ac"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    ASSERT_EQ(QStringLiteral("/ac/main.html"), signIn(*window));
    SharedToken &token = window->service()->token();
    // The main page asks this server for its report list with the token header.
    const QString issued = runJs(window->browser()->page(), QStringLiteral("sessionStorage.getItem('token')")).toString();
    ASSERT_FALSE(issued.isEmpty());
    // The capture follows the page's own request, so the value is polled rather than read once.
    EXPECT_TRUE(waitFor([&] { return token.get() == issued; })) << token.get().toStdString();
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Requests, OnlyAHeaderNamedExactlyTokenCounts)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-token.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    SharedToken &token = window->service()->token();
    // A known start value shows whether a case captured anything at all.
    token.set(QStringLiteral("start"));

    struct Case {
        const char *script;
        const char *token;
    };
    // Read in order, each expectation carries over the previous one: a header named Token in
    // capitals, other headers, and a fetch without headers leave the token as it was; of two token
    // headers on one request the first is kept; headers given as pairs to fetch, or on a Request
    // object, are captured.
    const Case cases[] = {
        {"xhrWith([['Token', 'capital']])", "start"},
        {"xhrWith([['Accept', 'text/html']])", "start"},
        {"xhrWith([['token', 'first'], ['token', 'second']])", "first"},
        {"fetchWith({headers: {Token: 'capital2'}})", "first"},
        {"fetchWith({headers: [['X-A', '1'], ['token', 'from-fetch']]})", "from-fetch"},
        {"fetchWith({})", "from-fetch"},
        {"fetchWith(new Request('/ac/gui-second.html', {headers: {token: 'from-request'}}))", "from-request"},
    };
    for (const Case &c : cases) {
        const QString script = QString::fromUtf8(c.script) + QStringLiteral(".then(function(s){ window.lastStatus = s; })");
        // lastStatus is reset first so the wait cannot be satisfied by the previous case's 200.
        runJs(page, QStringLiteral("window.lastStatus = 0; ") + script);
        ASSERT_TRUE(waitFor([&] { return runJs(page, QStringLiteral("window.lastStatus")).toInt() == 200; })) << c.script;
        QTest::qWait(300); // the report travels over the channel
        EXPECT_EQ(QString::fromLatin1(c.token), token.get()) << c.script;
    }
    EXPECT_TRUE(closeWindow(*window));
}
