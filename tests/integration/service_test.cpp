// The local service over real HTTP on loopback: a client talks to kovra-service, which
// fetches templates and relays uploads from the demo ERP server. Both run as processes
// on free ports.
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kovra::test {
namespace {

// Runs the demo ERP server and the local service as child processes on ports they choose
// themselves. It then drives the service with hand-built HTTP/1.1 requests over raw loopback
// sockets, so the exact bytes of each reply can be checked. Server parses a program's port from
// its listening line and keeps its unread standard output, so tests can read the job and image
// lines the service prints. ServiceTest starts both processes once per suite and passes the demo's
// address to the service through environment variables. Before each test it empties the data
// folder, drains old output and clears the demo's request log.
const QString kToken = QStringLiteral("service-test-token");
// Equals 1048576 bytes and is passed to the service as KOVRA_BODY_LIMIT;
// BadInputsGetTheErrorReplyAndWriteNothing sends exactly one byte more to get the size refusal.
const qint64 kBodyLimit = 1 << 20;
// Passed as KOVRA_SERVICE_THREADS; SlowSendersDoNotHoldTheWorkers opens kWorkers + 8 = 40
// trickling connections, more than this count, and still expects a local request to be answered.
const int kWorkers = 32;

// ---- raw HTTP: exactly the bytes sent and received -----------------------------------

struct Reply {
    // It also stays false when no blank line ended the header block, including when the connection
    // or the socket could not be made.
    bool ok = false;                 // a whole reply arrived
    // The first header line with its trailing carriage return trimmed, for example "HTTP/1.1 200
    // OK".
    QByteArray statusLine;
    // Names keep the case they arrived in and values are trimmed, so EnvelopeAndHeadersInOrder can
    // compare the leading entries byte for byte against kReplyHeaders.
    QList<QPair<QByteArray, QByteArray>> headers; // in order
    // Every byte after the blank line, unparsed, so embedded zero bytes and non-UTF-8 data
    // survive.
    QByteArray body;

    // Returns the value of the first header whose name matches without regard to case.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        // An absent header and an empty value both give an empty array, which the tests use to
        // assert that no CORS header was sent.
        return {};
    }
    // Reads the error envelope. Only when "code" is the JSON string "-1" does it return "message".
    // Success replies carry code as the number 0, and toString on a number yields an empty string,
    // so they fall through. The raw body is then prefixed with "(not an error) " so a failed
    // startsWith assertion prints what came back.
    QString message() const
    {
        // A body that is not a JSON object parses to an empty object, which has no "code" and so
        // takes the second branch.
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        return o.value(QStringLiteral("code")).toString() == QStringLiteral("-1")
            ? o.value(QStringLiteral("message")).toString()
            : QStringLiteral("(not an error) ") + QString::fromUtf8(body);
    }
};

// Sends `request` as it is and reads until the server closes the connection.
Reply exchange(int port, const QByteArray &request, int timeoutMs = 15000)
{
    // Returned untouched, with ok false, when the socket cannot be created.
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    // Splits the timeout into seconds and microseconds: 15000 ms gives {15, 0} and 2500 ms would
    // give {2, 500000}. Both send and receive get the limit, so a server that never answers or
    // never closes ends the loops below instead of hanging the test.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray raw;
    // On a failed connect, raw stays empty, no header end is found and the reply comes back with
    // ok false.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        qsizetype sent = 0;
        while (sent < request.size()) {
            // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write
            // to a peer that has already closed into an error instead of SIGPIPE, which would end
            // the whole test process.
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            // Sending stops on error, but reading still runs: a service that refuses from the
            // headers alone may already have replied and closed.
            if (n <= 0)
                break;
            sent += n;
        }
        char buffer[65536];
        // Reads until the service closes (recv returns 0) or the receive timeout expires
        // (negative). The reply is complete only because the service closes every connection, as
        // EnvelopeAndHeadersInOrder checks with "Connection: close".
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            raw.append(buffer, n);
        }
    }
    ::close(fd);
    // The first blank line ends the headers; a reply cut off before it leaves ok false.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    // Splitting on LF leaves a CR at the end of each line; trimmed() removes it for the status
    // line and for values, and the name part never reaches it.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    reply.statusLine = lines.first().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A colon at index 0 or no colon at all drops the line, so a folded or malformed line is
        // ignored.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
    }
    // The offset skips the four bytes of CRLF CRLF.
    reply.body = raw.mid(end + 4);
    const QByteArray length = reply.header("Content-Length");
    // A reply counts as whole when it has no Content-Length or the body matches it exactly. HEAD
    // replies announce the length of a body they do not send; "Content-Length: 11" with an empty
    // body is therefore whole for HEAD.
    reply.ok = length.isEmpty() || length.toLongLong() == reply.body.size() || request.startsWith("HEAD");
    return reply;
}

// Builds a request line, a fixed Host, the given headers verbatim and a blank line. Content-Length
// is added when withLength is set and either there is a body or the method is POST, so an empty
// POST carries "Content-Length: 0".
QByteArray requestText(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers = {},
                       const QByteArray &body = {}, bool withLength = true)
{
    // The Host names the loopback address without a port; AnotherHostNameGetsNothing shows that
    // this form is served.
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &h : headers)
        r += h + "\r\n";
    if (withLength && (!body.isEmpty() || method == "POST"))
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// toPercentEncoding escapes every byte outside the unreserved set, including '/', ':', '&' and
// '=', so URLs and JSON placed in a query cannot split it into extra parameters.
QByteArray enc(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// ---- the two servers -----------------------------------------------------------------

// Starts a program and waits for its "listening on 127.0.0.1:PORT" line.
class Server {
public:
    // Starts the program with its standard error forwarded to the test's own, so only standard
    // output is captured. It allows 10 s for the start, then polls output in 100 ms steps for up
    // to 10 s until the listening line appears. Either failure throws, so a constructed Server
    // always has a port.
    Server(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("cannot start " + program.toStdString());
        const QRegularExpression pattern(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput();
            // The whole buffer is matched again on each round, because the line may have arrived
            // across several reads.
            const auto match = pattern.match(QString::fromUtf8(m_out));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                // Output after the listening line is kept for nextLine, because the service may
                // already have printed more.
                m_out = m_out.mid(match.capturedEnd());
                return;
            }
        }
        throw std::runtime_error(program.toStdString() + " did not report its port: " + m_out.toStdString());
    }
    // Asks the process to stop, waits up to 10 s, then kills it and waits up to another 5 s so no
    // child outlives the suite.
    ~Server()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return m_port; }
    // TearDown uses this after every test, so a crash of the service fails the test that caused
    // it.
    bool running() const { return m_process.state() == QProcess::Running; }

    // The next line the program writes (after what was read before), or "" after `ms`.
    QString nextLine(int ms = 5000)
    {
        // Waits in 50 ms steps until a whole line is buffered or the deadline passes. A partial
        // line at the deadline stays in m_out, and an empty string is returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_out.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            m_process.waitForReadyRead(50);
            m_out += m_process.readAllStandardOutput();
        }
        const qsizetype nl = m_out.indexOf('\n');
        // No complete line arrived within `ms`; tests compare against the expected line, so this
        // shows up as a mismatch.
        if (nl < 0)
            return QString();
        const QString line = QString::fromUtf8(m_out.left(nl));
        // The line and its newline are consumed, so each call yields the next line in order.
        m_out = m_out.mid(nl + 1);
        return line;
    }
    // Everything written so far that was not read.
    QByteArray pending()
    {
        // A single 200 ms wait collects output still in flight. Clearing the buffer lets SetUp
        // discard leftovers, and lets tests assert that no job line was printed.
        m_process.waitForReadyRead(200);
        m_out += m_process.readAllStandardOutput();
        QByteArray all = m_out;
        m_out.clear();
        return all;
    }

private:
    // Holds its output pipe; the destructor stops the program before this member is destroyed.
    QProcess m_process;
    // Output read from the program but not yet returned; the constructor, nextLine and pending all
    // take from the front of it.
    QByteArray m_out;
    // Set only by the constructor from the listening line.
    int m_port = 0;
};

// A fixture whose two servers are shared by all tests of the suite through static pointers. SetUp
// resets the data folder, pending output and demo log so each test starts alone.
class ServiceTest : public ::testing::Test {
protected:
    // The demo must start first: the service's environment needs demoOrigin(), which needs the
    // demo's port. Both get "--port 0" so each picks a free port and reports it.
    static void SetUpTestSuite()
    {
        s_dataFolder = freshFolder(QStringLiteral("service-data"));
        s_uploadFolder = freshFolder(QStringLiteral("service-upload"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed from the inherited environment so a value set in the calling shell reaches
        // neither process.
        env.remove(QStringLiteral("KOVRA_DEMO_PORT"));
        env.insert(QStringLiteral("KOVRA_CLIENT_SECRET"), QStringLiteral("ServiceTestSecret1")); // both processes
        s_demo = new Server(QStringLiteral(KOVRA_DEMO_ERP_BINARY),
                            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), kToken,
                             QStringLiteral("--data"), freshFolder(QStringLiteral("service-demo-data"))},
                            env);
        // From here on, changes reach only the service, because the demo's Server already took its
        // copy of env.
        env.insert(QStringLiteral("KOVRA_DATA_DIR"), s_dataFolder);
        env.insert(QStringLiteral("KOVRA_UPLOAD_FOLDER"), s_uploadFolder);
        env.insert(QStringLiteral("KOVRA_ERP_HOSTS"), QStringLiteral("127.0.0.1"));
        // Lists the demo's origin, so pages and template addresses from the demo are accepted.
        env.insert(QStringLiteral("KOVRA_TRUSTED_ORIGINS"), demoOrigin());
        env.insert(QStringLiteral("KOVRA_BODY_LIMIT"), QString::number(kBodyLimit));
        // These short limits keep the hung-template and slow-client tests within seconds.
        // ASlowClientDoesNotHoldTheService relies on the 3 s body grace, and the hang test relies
        // on a timeout message.
        env.insert(QStringLiteral("KOVRA_TRANSFER_TIMEOUT"), QStringLiteral("2"));
        env.insert(QStringLiteral("KOVRA_CONNECT_TIMEOUT"), QStringLiteral("2"));
        env.insert(QStringLiteral("KOVRA_REQUEST_TIMEOUT_MS"), QStringLiteral("3000"));
        env.insert(QStringLiteral("KOVRA_BODY_GRACE"), QStringLiteral("3"));
        env.insert(QStringLiteral("KOVRA_SERVICE_THREADS"), QString::number(kWorkers));
        s_service = new Server(QStringLiteral(KOVRA_SERVICE_BINARY),
                               {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("--origin"),
                                QStringLiteral("http://start.example:8080/ac")},
                               env);
    }
    // The service is stopped before the demo it fetches from; the pointers are cleared so nothing
    // uses a deleted Server.
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_demo;
        s_service = nullptr;
        s_demo = nullptr;
    }
    // Removes only top-level files, so subfolders such as images/ survive between tests. Joining
    // by plain concatenation needs s_dataFolder to end in a separator.
    void SetUp() override
    {
        for (const QString &f : QDir(s_dataFolder).entryList(QDir::Files))
            QFile::remove(s_dataFolder + f);
        // Discards job and image lines left by the previous test, so nextLine starts at this
        // test's output.
        s_service->pending();
        // Clears the demo's log, so demoLog shows only the template requests this test caused.
        demoLog(true);
    }
    // Each test ends by checking that the service process is still running.
    void TearDown() override { EXPECT_TRUE(s_service->running()); }

    static QString demoOrigin() { return QStringLiteral("http://127.0.0.1:%1").arg(s_demo->port()); }
    static QString templateUrl() { return demoOrigin() + QStringLiteral("/erp-report/template"); }

    // Every call opens a new connection to the service and waits for it to close.
    Reply call(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers = {},
               const QByteArray &body = {})
    {
        return exchange(s_service->port(), requestText(method, target, headers, body));
    }
    Reply get(const QByteArray &target, const QList<QByteArray> &headers = {})
    {
        return call("GET", target, headers);
    }
    Reply report(const char *path, const QByteArray &params, const QByteArray &data)
    {
        const QByteArray query = params + "&token=" + enc(kToken) + "&getReportURL=" + enc(templateUrl());
        return call("POST", path + QByteArray("?") + query,
                    {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8"}, "data=" + enc(QString::fromUtf8(data)));
    }
    // Fetched straight from the demo, bypassing the service, with the token in a header.
    QByteArray sampleData()
    {
        const Reply r = exchange(s_demo->port(),
                                 requestText("GET", "/erp-report/sample-data?iEtrId=1001", {"token: " + kToken.toUtf8()}));
        // The pages put their own origin in place of "{{origin}}".
        return QByteArray(r.body).replace("{{origin}}", demoOrigin().toUtf8());
    }
    // The requests that reached the demo's template services, as "service lang" lines.
    QStringList demoLog(bool clear = false)
    {
        // With clear set, the entries are still returned, as PrintDownloadsThenUsesTheLocalCopy
        // shows, and the next call starts empty.
        const Reply r = exchange(s_demo->port(), requestText("GET", clear ? "/erp-report/log?clear=1" : "/erp-report/log"));
        QStringList lines;
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject o = v.toObject();
            lines.append(o.value(QStringLiteral("service")).toString() + QLatin1Char(' ')
                         + (o.value(QStringLiteral("lang")).isNull() ? QStringLiteral("<none>")
                                                                     : o.value(QStringLiteral("lang")).toString()));
        }
        return lines;
    }
    // Sorted by name, so tests can compare against a fixed list.
    QStringList files() const { return QDir(s_dataFolder).entryList(QDir::Files, QDir::Name); }
    // Where the service keeps a picture it downloaded from `address`.
    static QString downloadedImage(const QString &address)
    {
        // The hex SHA-256 of the address gives a 64-character name, for example "<64 hex
        // digits>.png". ImageAddressesNamingTheSettingsOrACacheEntryWriteNeither checks every file
        // in images/ against that form.
        return s_dataFolder + QStringLiteral("images/")
            + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex())
            + QStringLiteral(".png");
    }

    // Fresh folders made once per suite and given to the service through the environment.
    static QString s_dataFolder;
    static QString s_uploadFolder;
    // Owned by the fixture: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static Server *s_demo;
    static Server *s_service;
};

QString ServiceTest::s_dataFolder;
QString ServiceTest::s_uploadFolder;
Server *ServiceTest::s_demo = nullptr;
Server *ServiceTest::s_service = nullptr;

// The first six headers of every reply to GET, POST or HEAD, in this order; the tests compare only
// this leading slice, so further headers such as Content-Length and Connection may follow.
const QList<QPair<QByteArray, QByteArray>> kReplyHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "POST,GET"},
    {"Access-Control-Allow-Credentials", "true"},
    {"Access-Control-Expose-Headers", "token,Server"},
    {"Content-Type", "application/json; charset=UTF-8"},
    {"Server", "Kovra HTTP-Server"},
};

// Checks exact bytes. Success bodies write "code": 0 with a space, errors write "code":"-1" as a
// string. The path is matched without regard to case ("/CACHE/GET"). In the echoed path, the
// decoded %22 appears as \" and '/' as \/.
TEST_F(ServiceTest, EnvelopeAndHeadersInOrder)
{
    // Each case pairs a raw request with the exact body expected back.
    const struct {
        QByteArray request;
        QByteArray body;
    } cases[] = {
        {requestText("POST", "/cache/put?key=env", {"Content-Type: application/json"}, "[1,\"中\"]"), "{\"code\": 0}"},
        {requestText("GET", "/CACHE/GET?key=env"), "{\"code\": 0,\"data\":[1,\"中\"]}"},
        {requestText("GET", "/nothing%22here"), "{\"code\":\"-1\",\"message\":\"暂不支持请求:\\/nothing\\\"here\",\"data\":null}"},
        {requestText("GET", "/"), "{\"code\":\"-1\",\"message\":\"暂不支持请求:\\/\",\"data\":null}"},
    };
    for (const auto &c : cases) {
        const Reply r = exchange(s_service->port(), c.request);
        ASSERT_TRUE(r.ok) << c.request.constData();
        EXPECT_EQ(QByteArray("HTTP/1.1 200 OK"), r.statusLine);
        // mid(0, n) takes the leading six headers, so the order is checked without pinning the
        // headers that follow.
        EXPECT_EQ(kReplyHeaders, r.headers.mid(0, kReplyHeaders.size())) << c.request.constData();
        EXPECT_EQ(QByteArray("close"), r.header("Connection"));
        EXPECT_EQ(c.body, r.body);
    }
}

// OPTIONS, PUT and DELETE get 200 with no body and no CORS headers, even from an unlisted Origin.
// HEAD carries out the action: the delete runs, and the announced length is 11, the size of
// {"code": 0}, with no body sent.
TEST_F(ServiceTest, OtherMethodsGetAnEmptyReplyAndHeadRunsTheAction)
{
    for (const char *method : {"OPTIONS", "PUT", "DELETE"}) {
        const Reply r = call(method, "/cache/delete?key=x", {"Origin: https://evil.example"});
        ASSERT_TRUE(r.ok) << method;
        EXPECT_EQ(QByteArray("HTTP/1.1 200 OK"), r.statusLine);
        EXPECT_TRUE(r.header("Access-Control-Allow-Origin").isEmpty()) << method;
        EXPECT_TRUE(r.body.isEmpty());
    }
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=headed", {"Content-Type: text/plain"}, "x").body);
    const Reply head = call("HEAD", "/cache/delete?key=headed");
    EXPECT_EQ(QByteArray("*"), head.header("Access-Control-Allow-Origin"));
    EXPECT_EQ(QByteArray("11"), head.header("Content-Length"));
    EXPECT_TRUE(head.body.isEmpty());
    // SetUp emptied the folder, so an empty list means headed.json was both written and deleted.
    EXPECT_TRUE(files().isEmpty()); // the delete ran
}

// A field in a form body wins over the same field in the query, and field names match without
// regard to case: "KEY=form" overrides key=query. Stored data comes back raw in "data", so the
// text F appears unquoted.
TEST_F(ServiceTest, FormFieldsComeBeforeTheQuery)
{
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=form", {"Content-Type: text/plain"}, "F").body);
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=query", {"Content-Type: text/plain"}, "Q").body);
    const Reply r = call("POST", "/cache/get?key=query", {"Content-Type: application/x-www-form-urlencoded"}, "KEY=form");
    EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":F}"), r.body);
    // A form body is no body.
    EXPECT_EQ(QStringLiteral("请求参数不足, 需要数据体。"),
              call("POST", "/cache/put?key=f2", {"Content-Type: application/x-www-form-urlencoded"}, "a=1").message());
    // Each cache key is kept as "<key>.json" in the data folder; f2.json is missing because the
    // form body was refused as data.
    EXPECT_EQ((QStringList{QStringLiteral("form.json"), QStringLiteral("query.json")}), files());
}

// The first print downloads the template. The job line reports local=0, a 32-character hash and a
// MasterData value other than 0, and the template is saved as "<hash>.fr3". The second print finds
// that file, reports local=1 and asks the demo only for the hash.
TEST_F(ServiceTest, PrintDownloadsThenUsesTheLocalCopy)
{
    const QByteArray data = sampleData();
    ASSERT_TRUE(data.startsWith('{')) << data.constData();
    Reply r = report("/print", "iEtrId=1001&silent=true&lang=zh-CN", data);
    ASSERT_EQ(QByteArray("{\"code\": 0}"), r.body) << r.message().toStdString();
    // The service prints one job line to standard output per accepted report; that is read here.
    const QString job = s_service->nextLine();
    EXPECT_TRUE(job.startsWith(QStringLiteral("job mode=print silent=1 iEtrId=1001 iMtrId= hash="))) << job.toStdString();
    EXPECT_TRUE(job.contains(QStringLiteral(" local=0 "))) << job.toStdString();
    EXPECT_TRUE(job.contains(QStringLiteral(" MasterData="))) << job.toStdString();
    EXPECT_FALSE(job.contains(QStringLiteral(" MasterData=0 "))) << job.toStdString();
    // Takes the text after "hash=" up to the next space.
    const QString hash = QRegularExpression(QStringLiteral("hash=(\\S+)")).match(job).captured(1);
    EXPECT_EQ(32, hash.size());
    EXPECT_TRUE(files().contains(hash + QStringLiteral(".fr3")));
    // The hash service is asked before the template itself, and both receive the page's lang.
    EXPECT_EQ((QStringList{QStringLiteral("templateHash zh-CN"), QStringLiteral("template zh-CN")}), demoLog(true));

    // The logo of the sample data came from the demo's file server into images/ of the
    // data folder, named by the digest of its address.
    const QString image = s_service->nextLine();
    const QString logo = downloadedImage(demoOrigin() + QStringLiteral("/file/logo.png"));
    EXPECT_EQ(QStringLiteral("image Head.company_image_logo -> ") + logo, image);
    EXPECT_TRUE(readFile(logo).startsWith("\x89PNG"));

    // "/Print" shows the path's case does not matter, and a bare "silent" with no value yields
    // silent=0 where "silent=true" gave 1.
    r = report("/Print", "iEtrId=1001&silent", data);
    ASSERT_EQ(QByteArray("{\"code\": 0}"), r.body) << r.message().toStdString();
    EXPECT_TRUE(s_service->nextLine().startsWith(QStringLiteral("job mode=print silent=0 iEtrId=1001 iMtrId= hash=") + hash
                                                 + QStringLiteral(" local=1 ")));
    // Only the hash was asked, with an empty "lang" header.
    EXPECT_EQ(QStringList{QStringLiteral("templateHash ")}, demoLog(true));
}

TEST_F(ServiceTest, PreviewAndDesign)
{
    const QByteArray data = "{\"Head\":[{\"caption\":\"a\",\"field\":\"b\",\"value\":1}]}";
    // Although silent=true is sent, the preview job line reports silent=0, and only iMtrId is
    // filled in.
    Reply r = report("/preview", "iMtrId=1001&silent=true", data);
    ASSERT_EQ(QByteArray("{\"code\": 0}"), r.body) << r.message().toStdString();
    EXPECT_TRUE(s_service->nextLine().startsWith(QStringLiteral("job mode=preview silent=0 iEtrId= iMtrId=1001 ")));

    // Design is refused until saveReportURL is present, before any job is printed.
    EXPECT_EQ(QStringLiteral("请求参数不足, 需要: saveReportURL"), report("/design", "iEtrId=1001", data).message());
    r = report("/design", "iEtrId=1001&saveReportURL=" + enc(demoOrigin() + QStringLiteral("/erp-report/save")), data);
    ASSERT_EQ(QByteArray("{\"code\": 0}"), r.body) << r.message().toStdString();
    EXPECT_TRUE(s_service->nextLine().startsWith(QStringLiteral("job mode=design silent=0 iEtrId=1001 ")));
}

// Each demo id makes the template service answer badly in a different way; the messages are
// compared by prefix, so details after them may vary. The last check sends the report as a GET
// with the data in the query and a stale token.
TEST_F(ServiceTest, TemplateServiceFailures)
{
    const QByteArray data = "{}";
    const struct {
        const char *id;
        const char *message;
    } cases[] = {
        {"html", "模板 hash 服务的回复不是有效的 JSON"},
        {"error500", "HTTP/1.1 500 Internal Server Error"},
        {"badhash", "模板 hash 不是有效的文件名"},
        {"9999", "下载报表模板失败。"}, // no such template: code 1 from both services
    };
    // The same "{}" data is used throughout, so only the template reply differs between cases.
    for (const auto &c : cases) {
        const Reply r = report("/print", "iEtrId=" + QByteArray(c.id), data);
        EXPECT_TRUE(r.message().startsWith(QString::fromUtf8(c.message))) << c.id << ": " << r.message().toStdString();
    }
    // An expired token: both services answer 401, no template.
    const QByteArray query = "iEtrId=1001&token=stale&getReportURL=" + enc(templateUrl()) + "&data=%7B%7D";
    EXPECT_EQ(QStringLiteral("下载报表模板失败。"), get("/print?" + query).message());
    // No template file was saved for any failing case.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(s_service->pending().isEmpty()); // no job was handed over
}

// A report whose template service never answers must not block cache requests, must end in a
// timeout error, and must not keep others from running later reports.
TEST_F(ServiceTest, AHungTemplateServiceTimesOutAndOthersAreServed)
{
    std::atomic<bool> done{false};
    Reply hung;
    std::thread slow([&] {
        // Written on the worker thread; it is read only after join, which orders the access.
        hung = report("/print", "iEtrId=hang", "{}");
        done = true;
    });
    // 300 ms gives the slow report time to reach the service before the cache request is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Cache requests do not wait for the report.
    const auto start = std::chrono::steady_clock::now();
    // Must be answered within a second while the report is still pending (done still false).
    EXPECT_EQ(QStringLiteral("无数据"), get("/cache/get?key=nothing").message());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(done);
    slow.join();
    // "imed out" matches both "Timed out" and "timed out".
    EXPECT_TRUE(hung.message().contains(QStringLiteral("imed out"))) << hung.message().toStdString();
    // The report lock was released: the next report runs.
    EXPECT_EQ(QByteArray("{\"code\": 0}"), report("/print", "iEtrId=1001", "{}").body);
}

// Refused and invalid requests still get the error envelope with the CORS "*" header. A Referer is
// reduced to scheme, host and port. Keys containing "../" or a backslash are refused. A form body
// does not count as data. A body one byte over the limit is refused. None of these writes a file.
TEST_F(ServiceTest, BadInputsGetTheErrorReplyAndWriteNothing)
{
    const QByteArray evil = "Origin: https://evil.example";
    const struct {
        QByteArray request;
        const char *message;
    } cases[] = {
        {requestText("POST", "/cache/put?key=a", {evil, "Content-Type: text/plain"}, "x"), "拒绝来自此来源的请求: https://evil.example"},
        {requestText("POST", "/cache/put?key=a", {"Referer: http://evil.example:81/page", "Content-Type: text/plain"}, "x"),
         "拒绝来自此来源的请求: http://evil.example:81"},
        {requestText("GET", "/print?iEtrId=1&token=t&data=%7B%7D"), "请求参数不足"},
        {requestText("GET", "/cache/put"), "请求参数不足, 需要: key "},
        {requestText("POST", "/cache/put?key=..%2F..%2Fx", {"Content-Type: text/plain"}, "x"), "无效的 key"},
        {requestText("POST", "/cache/put?key=a%5C..", {"Content-Type: text/plain"}, "x"), "无效的 key"},
        {requestText("POST", "/cache/put?key=a", {"Content-Type: application/x-www-form-urlencoded"}, "x=1"),
         "请求参数不足, 需要数据体。"},
        {requestText("POST", "/file/upload?fastHost=x", {"Content-Type: application/x-www-form-urlencoded"}, "x=1"),
         "请求参数不足, 需要数据体。"},
        {requestText("POST", "/cache/put?key=big", {"Content-Type: application/octet-stream"}, QByteArray(kBodyLimit + 1, 'b')),
         "请求数据体过大"},
    };
    for (const auto &c : cases) {
        const Reply r = exchange(s_service->port(), c.request);
        ASSERT_TRUE(r.ok) << c.request.left(80).constData();
        EXPECT_EQ(QByteArray("*"), r.header("Access-Control-Allow-Origin"));
        EXPECT_TRUE(r.message().startsWith(QString::fromUtf8(c.message)))
            << c.request.left(80).constData() << " -> " << r.message().toStdString();
    }
    // None of the cases wrote a cache file.
    EXPECT_TRUE(files().isEmpty());

    // Trusted senders: the ERP hosts, the settings list and the start address.
    for (const QByteArray &origin : {QByteArray("https://127.0.0.1"), demoOrigin().toUtf8(), QByteArray("http://start.example:8080")})
        EXPECT_EQ(QByteArray("{\"code\": 0}"), call("GET", "/cache/delete?key=a", {"Origin: " + origin}).body) << origin.constData();
}

// Report data is checked before any template is fetched. 100000 nested arrays still parse, and are
// refused only as not being an object. An unclosed deep nest is refused as invalid JSON. Shape
// errors name the path, for example MasterData.columns[0].
TEST_F(ServiceTest, BadReportData)
{
    const struct {
        QByteArray data;
        const char *message;
    } cases[] = {
        {"{\"Head\":[{\"caption\":", "报表数据不是有效的 JSON"},
        {"not json", "报表数据不是有效的 JSON"},
        {QByteArray(100000, '[') + QByteArray(100000, ']'), "报表数据不是 JSON 对象"},
        {"{\"x\":" + QByteArray(100000, '['), "报表数据不是有效的 JSON"},
        {"[]", "报表数据不是 JSON 对象"},
        {"{\"MasterData\":{\"columns\":[{\"caption\":\"a\"}]}}", "报表数据格式错误: MasterData.columns[0] 缺少 field"},
        {"{\"MasterData\":{\"dataSet\":[1]}}", "报表数据格式错误: MasterData.dataSet[0] 不是数组"},
        {"{\"Head\":\"x\"}", "报表数据格式错误: Head 不是数组"},
    };
    for (const auto &c : cases) {
        const Reply r = report("/print", "iEtrId=1001", c.data);
        EXPECT_TRUE(r.message().startsWith(QString::fromUtf8(c.message))) << c.data.left(40).constData() << " -> "
                                                                          << r.message().toStdString();
    }
    // The log was cleared in SetUp, so an empty log proves the data check came first.
    EXPECT_TRUE(demoLog().isEmpty()); // the template was never asked for
    EXPECT_TRUE(files().isEmpty());
}

// Image values on the demo's /file/ path are looked up in the upload folder when the file exists
// there. One that climbs out with ".." gets an empty path. A missing one (logo.png is removed
// first) is downloaded into images/.
TEST_F(ServiceTest, ImageAddressesThatLeaveTheFoldersGiveNoFile)
{
    QFile::remove(s_uploadFolder + QStringLiteral("logo.png"));
    writeFile(s_uploadFolder + QStringLiteral("sub/up.png"), "png");
    const QString origin = demoOrigin();
    const QString data = QStringLiteral(
        R"({"Head":[{"caption":"a_image_","field":"f1","value":"%1/file/sub/up.png"},)"
        R"({"caption":"b_image_","field":"f2","value":"%1/file/../../../etc/passwd"},)"
        R"({"caption":"c_image_","field":"f3","value":"%1/file/logo.png"}]})").arg(origin);
    // The image lines follow the order of the fields in Head.
    ASSERT_EQ(QByteArray("{\"code\": 0}"), report("/print", "iEtrId=1001", data.toUtf8()).body);
    EXPECT_TRUE(s_service->nextLine().startsWith(QStringLiteral("job ")));
    EXPECT_EQ(QStringLiteral("image Head.a_image_ -> ") + s_uploadFolder + QStringLiteral("sub/up.png"), s_service->nextLine());
    // The path that leaves the folder is reported with nothing after the arrow, so no file is
    // used.
    EXPECT_EQ(QStringLiteral("image Head.b_image_ -> "), s_service->nextLine());
    EXPECT_EQ(QStringLiteral("image Head.c_image_ -> ") + downloadedImage(origin + QStringLiteral("/file/logo.png")),
              s_service->nextLine());
}

// A server of the test's own serves every body labelled image/png. A settings file name and a
// cache entry name give no file, whatever the body. A PNG-looking body under a ".json" name is
// kept only under its address digest in images/. An address containing ".." is never requested.
TEST_F(ServiceTest, ImageAddressesNamingTheSettingsOrACacheEntryWriteNeither)
{
    // A server of the page's choosing: the settings text that would trust its origin, a
    // cache entry it would plant, and a picture under a cache entry's name.
    LoopbackServer evil([](LoopbackServer &, int fd, const LoopbackServer::Request &r) {
        // Paths under /png/ get a PNG-looking body; ".ini" paths get settings text; anything else
        // gets JSON.
        if (r.target.startsWith("/png/"))
            LoopbackServer::reply(fd, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(64, '\1'), "image/png");
        else if (r.target.endsWith(".ini"))
            LoopbackServer::reply(fd, "[service]\norigins=https://evil.example\n", "image/png");
        else
            LoopbackServer::reply(fd, "{\"planted\":true}", "image/png");
    });
    const QString ini = evil.url(QStringLiteral("/file/KovraERP.ini"));
    const QString entry = evil.url(QStringLiteral("/file/planted.json"));
    const QString picture = evil.url(QStringLiteral("/png/file/planted2.json"));
    const QString data = QStringLiteral(
        R"({"Head":[{"caption":"a_image_","field":"f1","value":"%1"},{"caption":"b_image_","field":"f2","value":"%2"},)"
        R"({"caption":"c_image_","field":"f3","value":"%3"},{"caption":"d_image_","field":"f4","value":"%4"}]})")
                             .arg(ini, entry, picture, evil.url(QStringLiteral("/file/../KovraERP.ini")));
    ASSERT_EQ(QByteArray("{\"code\": 0}"), report("/print", "iEtrId=1001", data.toUtf8()).body);
    EXPECT_TRUE(s_service->nextLine().startsWith(QStringLiteral("job ")));
    EXPECT_EQ(QStringLiteral("image Head.a_image_ -> "), s_service->nextLine());
    EXPECT_EQ(QStringLiteral("image Head.b_image_ -> "), s_service->nextLine());
    EXPECT_EQ(QStringLiteral("image Head.c_image_ -> ") + downloadedImage(picture), s_service->nextLine());
    EXPECT_EQ(QStringLiteral("image Head.d_image_ -> "), s_service->nextLine());
    // Three of the four addresses reached the server; the fourth, with "..", was dropped before
    // any request.
    EXPECT_EQ(3, evil.requestCount()); // the address with ".." was never asked for

    // None of the names the server offered appeared among the top-level files of the data folder.
    const QStringList written = files();
    EXPECT_FALSE(written.contains(QStringLiteral("KovraERP.ini")));
    EXPECT_FALSE(written.contains(QStringLiteral("planted.json")));
    EXPECT_FALSE(written.contains(QStringLiteral("planted2.json")));
    // QDir::Hidden also lists dot files, so a name like ".x" would fail the 64-hex pattern.
    for (const QString &name : QDir(s_dataFolder + QStringLiteral("images")).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.png$")).match(name).hasMatch()) << name.toStdString();
}

// The service forwards the body and the Content-Type unchanged, including case and charset, and
// drops fastHost from the forwarded query. The demo reports what it received, so each case checks
// the type, query and size as seen there.
TEST_F(ServiceTest, UploadRelayPassesBodyAndTypeUnchanged)
{
    const QByteArray multipart = "--KovraBoundary7f3a\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\n内容\r\n--KovraBoundary7f3a--\r\n";
    const struct {
        QByteArray query;
        QByteArray type;     // as sent by the page
        QByteArray body;
        const char *relayed; // the Content-Type the file server got
        const char *query2;  // the query the file server got
        // The file part's size in bytes: the two characters of the multipart case are 3 UTF-8
        // bytes each, giving 6; the raw case is 4 bytes including a zero byte.
        int size;
    } cases[] = {
        {"compress=1&fastHost=" + enc(demoOrigin()), "multipart/form-data; boundary=KovraBoundary7f3a", multipart,
         "multipart/form-data; boundary=KovraBoundary7f3a", "compress=1", 6},
        {"fastHost=" + enc(demoOrigin()) + "&compress=", "Application/Octet-Stream; charset=GBK", QByteArray("\xd6\xd0\x00\xff", 4),
         "Application/Octet-Stream; charset=GBK", "compress=", 4},
    };
    for (const auto &c : cases) {
        const Reply r = call("POST", "/file/upload?" + c.query, {"Content-Type: " + c.type}, c.body);
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        ASSERT_EQ(0, reply.value(QStringLiteral("code")).toInt()) << r.body.constData();
        const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(QString::fromUtf8(c.relayed), data.value(QStringLiteral("contentType")).toString());
        EXPECT_EQ(QString::fromUtf8(c.query2), data.value(QStringLiteral("query")).toString());
        EXPECT_EQ(c.size, data.value(QStringLiteral("size")).toInt());
        EXPECT_EQ(QByteArray("*"), r.header("Access-Control-Allow-Origin"));
    }
    // Nothing listens on port 1, so the relay's error mentions a connect failure; "onnect" matches
    // either case of the first letter.
    EXPECT_TRUE(call("POST", "/file/upload?fastHost=http://127.0.0.1:1", {"Content-Type: text/plain"}, "x")
                    .message().contains(QStringLiteral("onnect")));
}

// 200 threads run at once. Every tenth (i = 0, 10, …, 190, so 20 threads) writes its own key, and
// the other 180 read the shared entry. All must be answered correctly, with none dropped.
TEST_F(ServiceTest, ABurstOfConnections)
{
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=burst", {"Content-Type: application/json"}, "{\"n\":1}").body);
    const int clients = 200;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    std::atomic<int> puts{0};
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            if (i % 10 == 0) {
                const QByteArray key = "burst" + QByteArray::number(i);
                // Each writer puts "v" plus its index under "burst" plus its index, so burst50
                // must hold v50 afterwards.
                if (exchange(s_service->port(), requestText("POST", "/cache/put?key=" + key, {"Content-Type: text/plain"},
                                                            "v" + QByteArray::number(i)))
                        .body
                    == "{\"code\": 0}")
                    ++puts;
                return;
            }
            if (exchange(s_service->port(), requestText("GET", "/cache/get?key=burst")).body == "{\"code\": 0,\"data\":{\"n\":1}}")
                ++good;
        });
    }
    for (std::thread &t : threads)
        t.join();
    // 200 − 20 = 180 readers must each have seen the entry written before the burst.
    EXPECT_EQ(clients - clients / 10, good.load());
    EXPECT_EQ(clients / 10, puts.load());
    EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":v50}"), get("/cache/get?key=burst50").body);
}

// Connects to the service; -1 when that fails.
int connectTo(int port)
{
    // The socket result is not checked; connect then fails on the invalid descriptor and -1 is
    // returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connect succeeds once the service's listen backlog accepts it, even before any
    // worker reads.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a browser sends with a page's request to the service, as Chromium sends it for each
// kind of request, with the page's Referer/Origin or without (a no-referrer policy).
struct BrowserRequest {
    // A label printed with failed assertions.
    const char *kind;
    QByteArray method;
    // Header lines only; callers add Host, and a body for POST.
    QList<QByteArray> headers;
};

// Builds five request shapes that a browser sends for a page at `page`: image, script, iframe,
// no-cors fetch and form post. All are marked cross-site. With withReferer, the GET kinds carry
// "Referer: <page>/attack.html".
QList<BrowserRequest> browserRequests(const QByteArray &page, bool withReferer)
{
    const QByteArray site = "Sec-Fetch-Site: cross-site";
    const QByteArray referer = withReferer ? "Referer: " + page + "/attack.html" : QByteArray();
    // Takes the list by value, so each kind gets its own copy with the Referer appended.
    auto with = [&](QList<QByteArray> h) {
        if (withReferer)
            h.append(referer);
        return h;
    };
    return {
        {"img", "GET", with({site, "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"})},
        {"script", "GET", with({site, "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: script"})},
        {"iframe", "GET", with({"Upgrade-Insecure-Requests: 1", site, "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"})},
        {"no-cors fetch", "GET", with({site, "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: empty"})},
        // Form posts always carry Origin, whatever the referrer policy ("null" without one).
        {"form post", "POST",
         {"Origin: " + (withReferer ? page : QByteArray("null")), "Content-Type: application/x-www-form-urlencoded", site,
          "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"}},
    };
}

// Sends 2 referer settings × 5 kinds × 4 targets = 40 requests from another origin. Each must be
// refused before it runs: the planted entry is neither deleted nor returned, no file is added, no
// template is fetched and no job is printed. The same shapes from the demo's page are then served.
TEST_F(ServiceTest, HostilePagesAreRefusedBeforeAnythingRuns)
{
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=planted", {"Content-Type: text/plain"}, "P").body);
    // Same host as the service but another port, so a different origin.
    const QByteArray hostile = "http://127.0.0.1:1"; // another port is another origin
    // Carries the service's real port, as a browser would send it.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(s_service->port());
    const QByteArray printQuery = "/print?silent=true&iEtrId=1001&token=" + enc(kToken) + "&getReportURL=" + enc(templateUrl())
        + "&data=%7B%7D";
    for (const bool withReferer : {false, true}) {
        for (const BrowserRequest &b : browserRequests(hostile, withReferer)) {
            for (const QByteArray &target : {QByteArray("/cache/delete?key=planted"), printQuery,
                                             QByteArray("/cache/get?key=planted"), QByteArray("/cache/put?key=dropped")}) {
                QList<QByteArray> headers = b.headers;
                headers.prepend(host);
                // Built by hand so Host comes first and requestText's own Host line is not added.
                QByteArray r = b.method + ' ' + target + " HTTP/1.1\r\n" + headers.join("\r\n") + "\r\n";
                // POST gets a 3-byte form body; GET requests end at the blank line.
                r += b.method == "POST" ? "Content-Length: 3\r\n\r\nx=1" : "\r\n";
                const Reply reply = exchange(s_service->port(), r);
                EXPECT_TRUE(reply.message().startsWith(QStringLiteral("拒绝来自此来源的请求")))
                    << b.kind << " referer=" << withReferer << ' ' << target.left(30).constData() << " -> "
                    << reply.body.constData();
                // Even a refusal must not include the planted value.
                EXPECT_FALSE(reply.body.contains("\"data\":P"));
            }
        }
    }
    // Only the entry written at the start remains: neither delete nor put took effect.
    EXPECT_EQ(QStringList{QStringLiteral("planted.json")}, files());
    EXPECT_TRUE(demoLog().isEmpty()); // no template was fetched
    EXPECT_TRUE(s_service->pending().isEmpty()); // no job was handed over

    // The same requests from the trusted page are served.
    for (const BrowserRequest &b : browserRequests(demoOrigin().toUtf8(), true)) {
        QList<QByteArray> headers = b.headers;
        headers.prepend(host);
        // Every kind reads the planted entry; the form post's body "x=1" does not replace the key
        // from the query.
        const QByteArray r = b.method + " /cache/get?key=planted HTTP/1.1\r\n" + headers.join("\r\n")
            + (b.method == "POST" ? "\r\nContent-Length: 3\r\n\r\nx=1" : "\r\n\r\n");
        EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":P}"), exchange(s_service->port(), r).body) << b.kind;
    }
}

// Only the loopback address and localhost are accepted in Host. evil.example is refused both with
// and without fetch metadata, and the refusal names Host. localhost with an accepted Origin is
// served.
TEST_F(ServiceTest, AnotherHostNameGetsNothing)
{
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=rebound", {"Content-Type: text/plain"}, "R").body);
    const QByteArray port = QByteArray::number(s_service->port());
    const struct {
        QList<QByteArray> headers;
        bool served;
    } cases[] = {
        // A page of evil.example whose name now resolves to 127.0.0.1: same-origin to itself.
        {{"Host: evil.example:" + port, "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty",
          "Referer: http://evil.example:" + port + "/"}, false},
        {{"Host: evil.example:" + port}, false},
        {{"Host: localhost:" + port, "Origin: " + demoOrigin().toUtf8()}, true},
        {{"Host: 127.0.0.1:" + port}, true},
    };
    for (const auto &c : cases) {
        QByteArray r = "GET /cache/get?key=rebound HTTP/1.1\r\n" + c.headers.join("\r\n") + "\r\n\r\n";
        const Reply reply = exchange(s_service->port(), r);
        if (c.served)
            EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":R}"), reply.body) << c.headers.first().constData();
        else
            EXPECT_TRUE(reply.message().startsWith(QStringLiteral("拒绝来自此来源的请求: Host"))) << reply.body.constData();
    }
    // Browser headers without any Host.
    const Reply bare = exchange(s_service->port(), "GET /cache/get?key=rebound HTTP/1.0\r\nSec-Fetch-Mode: no-cors\r\n\r\n");
    EXPECT_TRUE(bare.message().startsWith(QStringLiteral("拒绝来自此来源的请求"))) << bare.body.constData();
}

TEST_F(ServiceTest, ARefusedBodyIsNeverWaitedFor)
{
    // The refused sender announces a large body and sends none of it: the refusal comes at
    // once, from the headers alone.
    const int fd = connectTo(s_service->port());
    // Failing here stops the test before a bad descriptor is used.
    ASSERT_GE(fd, 0);
    const QByteArray head = "POST /cache/put?key=never HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n"
                            "Content-Type: text/plain\r\nContent-Length: 900000\r\n\r\n";
    // Only the headers are sent; the 900000 announced bytes never follow.
    ASSERT_EQ(ssize_t(head.size()), ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL));
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray answer;
    char buffer[4096];
    // Reads until the closing brace of the JSON envelope rather than until close; the 10 s receive
    // timeout bounds the wait if no answer comes.
    while (!answer.contains("}")) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fd);
    // JSON writes '/' as "\/", so the raw bytes show the origin as https:\/\/evil.example.
    EXPECT_TRUE(answer.contains("拒绝来自此来源的请求: https:\\/\\/evil.example")) << answer.constData();
    EXPECT_FALSE(files().contains(QStringLiteral("never.json")));
}

// 40 connections keep adding to an unfinished header line and 10 refused connections keep adding
// to an announced body, with one byte each every 300 ms. A local request must still be answered,
// and every header sender must still be open, neither answered nor closed.
TEST_F(ServiceTest, SlowSendersDoNotHoldTheWorkers)
{
    // More connections sending their headers a byte at a time than the service has
    // workers, and refused senders trickling a body they announced.
    std::vector<int> headerSenders, bodySenders;
    for (int i = 0; i < kWorkers + 8; ++i) {
        const int fd = connectTo(s_service->port());
        ASSERT_GE(fd, 0);
        ::send(fd, "GET /cache/get?key=x HTTP/1.1\r\nX-", 33, MSG_NOSIGNAL);
        headerSenders.push_back(fd);
    }
    for (int i = 0; i < 10; ++i) {
        const int fd = connectTo(s_service->port());
        ASSERT_GE(fd, 0);
        // The Origin is refused, so the announced 1000000 bytes would never be read.
        const QByteArray start = "POST /cache/put?key=x HTTP/1.1\r\nOrigin: https://evil.example\r\n"
                                 "Content-Length: 1000000\r\n\r\nab";
        ::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
        bodySenders.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (const auto *list : {&headerSenders, &bodySenders}) {
                for (int fd : *list)
                    ::send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // A local program is answered while the slow connections are still open.
    ASSERT_EQ(QByteArray("{\"code\": 0}"), call("POST", "/cache/put?key=local", {"Content-Type: text/plain"}, "L").body);
    EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":L}"), get("/cache/get?key=local").body);
    int stillOpen = 0;
    for (int fd : headerSenders) {
        // A zero timeout makes poll return 0 only when the service has sent nothing and not hung
        // up, meaning the connection is still waiting.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 0)
            ++stillOpen;
    }
    stop = true;
    trickle.join();
    for (const auto *list : {&headerSenders, &bodySenders}) {
        for (int fd : *list)
            ::close(fd);
    }
    // All 40 header senders are still open after the local request was served.
    EXPECT_EQ(kWorkers + 8, stillOpen);
    EXPECT_FALSE(files().contains(QStringLiteral("x.json")));
}

// No Host or browser headers are sent, and the reply names the incomplete body rather than a
// refusal, so this request got past the origin step. It announces 100 body bytes but sends 3.
// Another client is served meanwhile, and within the body grace the service answers and closes
// without writing the entry.
TEST_F(ServiceTest, ASlowClientDoesNotHoldTheService)
{
    // Sends half a request and stops; the others go on being served.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(s_service->port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    const QByteArray half = "POST /cache/put?key=slow HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc";
    // 3 of the 100 announced body bytes follow the headers.
    ASSERT_EQ(ssize_t(half.size()), ::send(fd, half.constData(), size_t(half.size()), MSG_NOSIGNAL));
    EXPECT_EQ(QStringLiteral("无数据"), get("/cache/get?key=slow").message());
    // The body's grace time (3 s here) ends the connection: nothing arrived after it.
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[4096];
    const auto start = std::chrono::steady_clock::now();
    QByteArray answer;
    // Reads until the service closes or the 20 s receive timeout passes.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    // 15 s is well above the 3 s grace and below the 20 s receive timeout, so a service that never
    // closed would fail here instead of passing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(answer.contains("请求数据体不完整")) << answer.constData();
    ::close(fd);
    // The incomplete body did not create the entry.
    EXPECT_FALSE(files().contains(QStringLiteral("slow.json")));
}

} // namespace
} // namespace kovra::test
