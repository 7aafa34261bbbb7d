// The demo ERP server over real HTTP on loopback: login signature, template hash and
// template services, template upload, file upload and file server, and the test hooks.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kovra::test {
namespace {

using namespace Qt::StringLiterals;

const QString kSecret = QStringLiteral("DemoTestSecret2026");
const QString kToken = QStringLiteral("fixed-test-token");

QString demoSource(const QString &relative)
{
    return QStringLiteral(KOVRA_DEMO_ERP_SOURCE_DIR "/") + relative;
}

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// ---- HTTP over libcurl -------------------------------------------------------------

struct Reply
{
    // libcurl's result for the transfer, kept apart from the HTTP status; the hang hooks expect
    // CURLE_OPERATION_TIMEDOUT here, and status stays 0 when no response line arrived.
    CURLcode rc = CURLE_OK;
    long status = 0;
    QByteArray body;
    std::map<std::string, std::string> headers; // names in lower case
    // Looks up a lower-cased header name and returns an empty string when the header is absent, so
    // EXPECT_EQ against an expected value fails instead of dereferencing a missing entry.
    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Options for one request; a default Call is a GET with no headers, no body and a 10 s overall
// timeout.
struct Call
{
    QByteArray method = "GET";
    std::vector<std::string> headers;
    QByteArray body;
    // Lets a POST carry an empty body: http() sets the body fields when this is true even if body
    // is empty, as the "empty body" save case and the empty upload need.
    bool hasBody = false;
    long timeoutMs = 10000;
    // Keeps "..", "%2e%2e" and "//" segments exactly as written instead of letting libcurl
    // normalise the path, so the traversal paths reach the server unchanged.
    bool pathAsIs = false;
};

// libcurl write callback; returning size * count reports every byte as taken, since any smaller
// return would make curl abort the transfer with a write error.
size_t collectBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Called once per received header line, including the status line and the blank line that ends the
// headers; lines without a colon are skipped, and a repeated header keeps only its last value.
// Example: "Content-Type:  text/html\r\n" is stored as "content-type" -> "text/html".
size_t collectHeader(char *data, size_t size, size_t count, void *target)
{
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // Drops leading blanks; if the value is all blanks, find_first_not_of gives npos and
        // erase(0, npos) empties it.
        value.erase(0, value.find_first_not_of(" \t"));
        // Drops the trailing CR, LF and blanks; when nothing is left, npos + 1 wraps to 0 and the
        // erase leaves an empty string.
        value.erase(value.find_last_not_of("\r\n \t") + 1);
        (*static_cast<std::map<std::string, std::string> *>(target))[name] = value;
    }
    return size * count;
}

// Runs one blocking request on a fresh easy handle, so no connection or state is shared between
// calls or threads; body and headers arrive through the two callbacks, and the status is read even
// when perform failed.
Reply http(const QString &url, const Call &call = {})
{
    Reply reply;
    CURL *curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Keeps libcurl from using signals for its timeouts, which matters because
    // StoppingReleasesAHeldRequest runs a request on another thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, call.pathAsIs ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // The method text is sent as given, so a POST is the verb from post() plus the body fields
    // below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.constData());
    if (call.hasBody || !call.body.isEmpty()) {
        // libcurl reads from this pointer during perform rather than copying it here, so call.body
        // must outlive curl_easy_perform; it does, since the caller's Call stays alive for the
        // whole call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.constData());
        // An explicit size sends the body in full, including embedded NUL bytes such as those in
        // the upload test, instead of stopping at the first NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(call.body.size()));
    }
    // The header list is read by libcurl during perform, so it is freed only after the transfer
    // and the status query.
    curl_slist *list = nullptr;
    for (const std::string &h : call.headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    reply.rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// Builds a POST whose body is sent even when empty, with the given raw header lines.
Call post(const QByteArray &body, std::vector<std::string> headers = {})
{
    Call call;
    call.method = "POST";
    call.body = body;
    call.hasBody = true;
    call.headers = std::move(headers);
    return call;
}

// Parse errors are not thrown: the caller sees them through HasParseError(), or through code()
// falling back to -999.
std::unique_ptr<rapidjson::Document> json(const QByteArray &text)
{
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(text.constData(), size_t(text.size()));
    return doc;
}

// Returns "<missing name>" instead of an empty string when the member is absent or not a string,
// so a missing field shows in failure messages and still fails isEmpty() checks.
QString str(const rapidjson::Value &object, const char *name)
{
    if (!object.IsObject() || !object.HasMember(name) || !object[name].IsString())
        return QStringLiteral("<missing %1>").arg(QLatin1String(name));
    return QString::fromUtf8(object[name].GetString(), object[name].GetStringLength());
}

int code(const rapidjson::Document &doc)
{
    // -999 stands for a reply that is not an object or has no integer code; it differs from the 0,
    // 1 and 401 the tests expect, so a malformed reply fails every code check.
    return doc.IsObject() && doc.HasMember("code") && doc["code"].IsInt() ? doc["code"].GetInt() : -999;
}

// ---- the server under test --------------------------------------------------------

class DemoErpProcess
{
public:
    // Starts the binary with --port 0 and the fixed token after the caller's arguments, then reads
    // the port the server announces; any failure to start or to announce throws, which fails the
    // test that built it.
    explicit DemoErpProcess(QStringList args = {}, bool withSecret = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed so an inherited port setting cannot override --port 0.
        env.remove(QStringLiteral("KOVRA_DEMO_PORT"));
        if (withSecret)
            env.insert(QStringLiteral("KOVRA_CLIENT_SECRET"), kSecret);
        else
            env.remove(QStringLiteral("KOVRA_CLIENT_SECRET"));
        m_process.setProcessEnvironment(env);
        // Server errors go straight to the test's stderr, while stdout stays readable for the port
        // line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        args << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--token") << kToken;
        m_process.start(QStringLiteral(KOVRA_DEMO_ERP_BINARY), args);
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("demo-erp did not start");
        // The first line on standard output names the port.
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Collects stdout in 200 ms slices until the first full line arrives or 10 s pass.
        while (!out.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const QRegularExpression pattern(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        const auto match = pattern.match(QString::fromUtf8(out));
        if (!match.hasMatch())
            throw std::runtime_error("demo-erp did not report its port: " + out.toStdString());
        m_port = match.captured(1).toInt();
    }

    ~DemoErpProcess() { stop(); }

    // Stops the server by its own pid; true when it ended by itself within `waitMs`.
    bool stop(int waitMs = 10000)
    {
        // A second call, for example from the destructor after a test already stopped the server,
        // finds it not running and returns true.
        if (m_process.state() == QProcess::NotRunning)
            return true;
        // Asks the process to end, so a clean shutdown and exit code can be checked; only if it
        // outlasts waitMs is it killed and false returned.
        m_process.terminate();
        if (m_process.waitForFinished(waitMs))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

    // Meaningful only once stop() has seen the process finish.
    int exitCode() const { return m_process.exitCode(); }
    int port() const { return m_port; }
    QString url(const QString &pathAndQuery) const
    {
        // pathAndQuery is appended after the port as given, so it must begin with "/".
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

class DemoErpTest : public ::testing::Test
{
protected:
    // Each test gets an empty data folder and its own server. The --service value holds quotes and
    // "</script>" so the config.js check can see how it is embedded.
    void SetUp() override
    {
        m_data = freshFolder(QStringLiteral("demo-erp-data"));
        m_server = std::make_unique<DemoErpProcess>(
            QStringList{QStringLiteral("--data"), m_data, QStringLiteral("--service"),
                        QStringLiteral("http://127.0.0.1:7099/x?a=\"b\"</script>")});
    }

    QString url(const QString &pathAndQuery) const { return m_server->url(pathAndQuery); }

    // Returns the "message" of the hash service, which holds the current template hash; a failing
    // reply records a test failure and returns the placeholder from str().
    QByteArray currentHash(const QString &idParam = QStringLiteral("iEtrId=1001"))
    {
        const Reply r = http(url(QStringLiteral("/erp-report/templateHash?token=%1&%2").arg(kToken, idParam)));
        const auto doc = json(r.body);
        EXPECT_EQ(0, code(*doc)) << r.body.toStdString();
        return str(*doc, "message").toUtf8();
    }

    // Also checks that the returned cHash is the MD5 of the returned body, so every call verifies
    // that hash and template describe the same version.
    QByteArray currentTemplate(const QString &idParam = QStringLiteral("iEtrId=1001"))
    {
        const Reply r = http(url(QStringLiteral("/erp-report/template?token=%1&%2").arg(kToken, idParam)));
        const auto doc = json(r.body);
        EXPECT_EQ(0, code(*doc)) << r.body.toStdString();
        EXPECT_TRUE((*doc)["data"].IsObject());
        const QByteArray body = str((*doc)["data"], "cReportBody").toUtf8();
        EXPECT_EQ(md5Hex(body), str((*doc)["data"], "cHash").toUtf8());
        return body;
    }

    QString m_data;
    std::unique_ptr<DemoErpProcess> m_server;
};

// The escaping the client applies to a template before it uploads it.
QByteArray escapeForJson(const QString &text)
{
    // Produces the inside of a JSON string without the surrounding quotes. "/" is written as "\/",
    // which JSON allows; control characters other than the six listed pass unchanged. Example:
    // a\b/c becomes a\\b\/c.
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'/': out += QStringLiteral("\\/"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out.toUtf8();
}

// ---- login --------------------------------------------------------------------------

struct LoginCase
{
    // Label shown through SCOPED_TRACE when a case fails.
    const char *what;
    // Appended raw to the login URL, so its escapes reach the server undecoded.
    const char *query;
    QString signUser;
    QString signPassword;
    qint64 clockOffset = 0;         // timestamp = now + offset
    const char *timestampText = nullptr; // sent instead of a number when set
    // How the signature headers are sent: correctly signed, signed with another secret, in
    // upper-case hex, left out, or preceded by a decoy pair.
    enum Key { Right, WrongSecret, UpperCase, None, PageHeadersFirst } key = Right;
    bool accepted;
};

TEST_F(DemoErpTest, LoginChecksTheClientSignature)
{
    // Each row gives the query sent, the user and password used in the signature (which may differ
    // from the query), and whether the server must accept the login.
    const std::vector<LoginCase> cases = {
        {"signed login", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::Right, true},
        {"names in other letter case", "USERNAME=admin&Password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::Right, true},
        {"first user name counts", "username=first&username=second&password=p", u"first"_s, u"p"_s, 0, nullptr, LoginCase::Right, true},
        {"second user name signed", "username=first&username=second&password=p", u"second"_s, u"p"_s, 0, nullptr, LoginCase::Right, false},
        {"percent escapes and plus decoded", "username=%E7%8E%8B+%E5%B0%8F%E6%98%8E&password=a%2Bb%26c%3D", u"王 小明"_s, u"a+b&c="_s, 0, nullptr, LoginCase::Right, true},
        {"%u escape decoded", "username=%u738B&password=x", u"王"_s, u"x"_s, 0, nullptr, LoginCase::Right, true},
        {"missing password is empty", "username=admin", u"admin"_s, QString(), 0, nullptr, LoginCase::Right, true},
        {"other password signed", "username=admin&password=demo", u"admin"_s, u"demo2"_s, 0, nullptr, LoginCase::Right, false},
        {"other secret", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::WrongSecret, false},
        {"upper-case signature", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::UpperCase, false},
        {"no signature headers", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::None, false},
        {"page's own headers before the client's", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, nullptr, LoginCase::PageHeadersFirst, true},
        {"timestamp 250 s old", "username=admin&password=demo", u"admin"_s, u"demo"_s, -250, nullptr, LoginCase::Right, true},
        {"timestamp 310 s old", "username=admin&password=demo", u"admin"_s, u"demo"_s, -310, nullptr, LoginCase::Right, false},
        {"timestamp 310 s ahead", "username=admin&password=demo", u"admin"_s, u"demo"_s, 310, nullptr, LoginCase::Right, false},
        {"timestamp not a number", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, "17x0000000", LoginCase::Right, false},
        {"timestamp in milliseconds", "username=admin&password=demo", u"admin"_s, u"demo"_s, 0, "ms", LoginCase::Right, false},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Read per case so the clock offsets are relative to the moment each request is sent.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QByteArray timestamp = QByteArray::number(now + c.clockOffset);
        if (c.timestampText)
            timestamp = qstrcmp(c.timestampText, "ms") == 0 ? QByteArray::number(now * 1000) : QByteArray(c.timestampText);
        const QString secret = c.key == LoginCase::WrongSecret ? u"SomeOtherSecret999"_s : kSecret;
        // Signature is the lower-case MD5 hex of secret, user, password and timestamp joined in
        // that order as UTF-8, e.g. kSecret + "admin" + "demo" + "1700000000".
        QByteArray key = md5Hex((secret + c.signUser + c.signPassword + QString::fromLatin1(timestamp)).toUtf8());
        if (c.key == LoginCase::UpperCase)
            key = key.toUpper();
        std::vector<std::string> headers;
        // The decoy pair comes first; since this case is accepted, the server must go by the
        // later, correctly signed headers.
        if (c.key == LoginCase::PageHeadersFirst)
            headers = {"timestamp: 1", "secretkey: 00000000000000000000000000000000"};
        if (c.key != LoginCase::None) {
            headers.push_back("timestamp: " + timestamp.toStdString());
            headers.push_back("secretkey: " + key.toStdString());
        }
        Call call;
        call.headers = headers;
        const Reply r = http(url(u"/erp-acc/auth/login?"_s + QLatin1String(c.query)), call);
        ASSERT_EQ(CURLE_OK, r.rc);
        const auto doc = json(r.body);
        // A refused login answers HTTP 401 with JSON code 401 and a non-empty message.
        if (!c.accepted) {
            EXPECT_EQ(401, r.status);
            EXPECT_EQ(401, code(*doc)) << r.body.toStdString();
            EXPECT_FALSE(str(*doc, "message").isEmpty());
            continue;
        }
        EXPECT_EQ(200, r.status);
        ASSERT_EQ(0, code(*doc)) << r.body.toStdString();
        const QString token = str((*doc)["data"], "token");
        // An issued token is 32 lower-case hex digits.
        EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(token).hasMatch()) << token.toStdString();
        // The new token opens the template services.
        const Reply hash = http(url(u"/erp-report/templateHash?token=%1&iEtrId=1001"_s.arg(token)));
        EXPECT_EQ(0, code(*json(hash.body))) << hash.body.toStdString();
    }
}

// Without KOVRA_CLIENT_SECRET the server has no secret at all: it still serves, and every
// login is refused, including one signed with an empty secret.
TEST(DemoErpDefaults, WithoutASecretEveryLoginIsRefused)
{
    // false removes KOVRA_CLIENT_SECRET from the server's environment.
    DemoErpProcess server({QStringLiteral("--data"), freshFolder(QStringLiteral("demo-erp-default"))}, false);
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    for (const QByteArray &secret : {QByteArray(), QByteArray("AnyGuessedSecret01"), kSecret.toLatin1()}) {
        SCOPED_TRACE(secret.toStdString());
        // The adjacent literals join into "admindemo", matching the query's user and password.
        const QByteArray key = md5Hex(secret + "admin" "demo" + timestamp);
        Call call;
        call.headers = {"timestamp: " + timestamp.toStdString(), "secretkey: " + key.toStdString()};
        const Reply r = http(server.url(u"/erp-acc/auth/login?username=admin&password=demo"_s), call);
        EXPECT_EQ(401, r.status);
        const auto doc = json(r.body);
        EXPECT_EQ(401, code(*doc)) << r.body.toStdString();
        // Every refusal carries this fixed message, whichever secret signed the request.
        EXPECT_EQ(u"服务器未设置客户端密钥"_s, str(*doc, "message"));
    }
    // Its other services answer as usual.
    const Reply hash = http(server.url(u"/erp-report/templateHash?token=%1&iEtrId=1001"_s.arg(kToken)));
    EXPECT_EQ(0, code(*json(hash.body))) << hash.body.toStdString();
}

// ---- template services ---------------------------------------------------------------

TEST_F(DemoErpTest, HashAndTemplateDescribeTheSameVersion)
{
    // The served template must equal the sample file in the source tree byte for byte.
    const QByteArray sample = readFile(demoSource(u"templates/1001.fr3"_s));
    ASSERT_FALSE(sample.isEmpty());
    // Either identifier name selects the template, and with iEtrId present the extra
    // iMtrId=nothing does not change the result.
    for (const QString &idParam : {u"iEtrId=1001"_s, u"iMtrId=1001"_s, u"iEtrId=1001&iMtrId=nothing"_s}) {
        SCOPED_TRACE(idParam.toStdString());
        EXPECT_EQ(md5Hex(sample), currentHash(idParam));
        EXPECT_EQ(sample, currentTemplate(idParam));
    }
    // The template travels as text: the Chinese report name arrives intact.
    EXPECT_TRUE(currentTemplate().contains("ReportOptions.Name=\"销售发票\""));
}

TEST_F(DemoErpTest, TemplateServicesRefuseUnknownTokensAndTemplates)
{
    struct Case { QString pathAndQuery; int code; QString message; };
    // Failures still answer HTTP 200; the JSON code is 401 for an unknown, missing or wrongly
    // cased token name and 1 for an unknown identifier, including one that is a relative path.
    const std::vector<Case> cases = {
        {u"/erp-report/templateHash?token=never-issued&iEtrId=1001"_s, 401, u"token 已过期"_s},
        {u"/erp-report/template?token=never-issued&iEtrId=1001"_s, 401, u"token 已过期"_s},
        {u"/erp-report/templateHash?iEtrId=1001"_s, 401, u"token 已过期"_s},
        {u"/erp-report/template?TOKEN=fixed-test-token&iEtrId=1001"_s, 401, u"token 已过期"_s},
        {u"/erp-report/templateHash?token=fixed-test-token&iEtrId=9999"_s, 1, u"模板不存在"_s},
        {u"/erp-report/template?token=fixed-test-token&iMtrId=9999"_s, 1, u"模板不存在"_s},
        {u"/erp-report/template?token=fixed-test-token&iEtrId=..%2F1001"_s, 1, u"模板不存在"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pathAndQuery.toStdString());
        const Reply r = http(url(c.pathAndQuery));
        EXPECT_EQ(200, r.status);
        EXPECT_EQ("application/json; charset=utf-8", r.header("content-type"));
        const auto doc = json(r.body);
        EXPECT_EQ(c.code, code(*doc)) << r.body.toStdString();
        EXPECT_EQ(c.message, str(*doc, "message"));
        // Failure replies carry no data member.
        EXPECT_FALSE(doc->HasMember("data"));
    }
    // Templates missing from the request get the parameter message.
    EXPECT_EQ(1, code(*json(http(url(u"/erp-report/template?token=fixed-test-token"_s)).body)));
}

TEST_F(DemoErpTest, SaveMakesANewVersionThatOutlivesTheServer)
{
    const QByteArray before = currentHash();
    // CRLF line ends, a tab, a backslash, a slash and non-ASCII text exercise each branch that
    // escapeForJson and the server's decoding must round-trip.
    const QString edited = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TfrxReport ReportOptions.Name=\"销售发票（修改）\">\r\n"
                           "\t<TfrxReportPage Name=\"Page1\" Memo=\"a\\b/c\"/>\r\n</TfrxReport>\r\n"_s;
    const QByteArray body = "{\"iEtrId\":1001,\"cReportBody\":\"" + escapeForJson(edited) + "\"}";
    const Reply r = http(url(u"/erp-report/save?token="_s + kToken),
                         post(body, {"Content-Type: application/json; charset=UTF-8"}));
    const auto doc = json(r.body);
    ASSERT_EQ(0, code(*doc)) << r.body.toStdString();
    EXPECT_EQ(u"保存成功"_s, str(*doc, "message"));

    const QByteArray after = currentHash();
    EXPECT_NE(before, after);
    EXPECT_EQ(md5Hex(edited.toUtf8()), after);
    EXPECT_EQ(edited.toUtf8(), currentTemplate());
    EXPECT_EQ(edited.toUtf8(), currentTemplate(u"iMtrId=1001"_s));
    // last-save returns the raw body of the most recent save request.
    EXPECT_EQ(body, http(url(u"/erp-report/last-save"_s)).body);

    // The sample itself is untouched, and a server on the same data folder serves the save.
    EXPECT_EQ(md5Hex(readFile(demoSource(u"templates/1001.fr3"_s))), before);
    // A clean stop is required before a second server on the same data folder is started.
    ASSERT_TRUE(m_server->stop());
    m_server = std::make_unique<DemoErpProcess>(QStringList{u"--data"_s, m_data});
    EXPECT_EQ(after, currentHash());

    // A save by iMtrId with a string identifier works the same way.
    const Reply again = http(url(u"/erp-report/save?token="_s + kToken),
                             post("{\"iMtrId\":\"1001\",\"cReportBody\":\"<TfrxReport\\/>\"}"));
    EXPECT_EQ(0, code(*json(again.body))) << again.body.toStdString();
    EXPECT_EQ(QByteArray("<TfrxReport/>"), currentTemplate());
}

TEST_F(DemoErpTest, SaveRefusesWhatItCannotStore)
{
    const QByteArray before = currentHash();
    struct Case { const char *what; QString token; QByteArray body; int code; };
    const std::vector<Case> cases = {
        {"unknown token", u"never-issued"_s, "{\"iEtrId\":1001,\"cReportBody\":\"<x/>\"}", 401},
        {"cut-off JSON", kToken, "{\"iEtrId\":1001,\"cReportBody\":\"<x/>", 1},
        {"identifier without value", kToken, "{\"iMtrId\":,\"cReportBody\":\"<x/>\"}", 1},
        {"no identifier", kToken, "{\"cReportBody\":\"<x/>\"}", 1},
        {"no template", kToken, "{\"iEtrId\":1001}", 1},
        {"template not text", kToken, "{\"iEtrId\":1001,\"cReportBody\":42}", 1},
        {"empty template", kToken, "{\"iEtrId\":1001,\"cReportBody\":\"\"}", 1},
        {"unknown template", kToken, "{\"iEtrId\":9999,\"cReportBody\":\"<x/>\"}", 1},
        {"not UTF-8", kToken, "{\"iEtrId\":1001,\"cReportBody\":\"\xff\xfe\"}", 1},
        {"an array", kToken, "[1001]", 1},
        {"empty body", kToken, "", 1},
    };
    // Each refused save still appears in last-save, and after all cases the served hash is the one
    // from before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = http(url(u"/erp-report/save?token="_s + c.token), post(c.body));
        EXPECT_EQ(200, r.status);
        const auto doc = json(r.body);
        EXPECT_EQ(c.code, code(*doc)) << r.body.toStdString();
        EXPECT_FALSE(str(*doc, "message").isEmpty());
        EXPECT_EQ(c.body, http(url(u"/erp-report/last-save"_s)).body);
    }
    EXPECT_EQ(before, currentHash());
}

// ---- test hooks ------------------------------------------------------------------------

TEST_F(DemoErpTest, HookIdentifiersMisbehaveOnPurpose)
{
    // The identifiers html, error500, hang and badhash are read by the server as hooks on both
    // services and both identifier names.
    for (const QString &service : {u"templateHash"_s, u"template"_s}) {
        for (const QString &idName : {u"iEtrId"_s, u"iMtrId"_s}) {
            const QString base = u"/erp-report/%1?token=%2&%3="_s.arg(service, kToken, idName);
            SCOPED_TRACE(base.toStdString());

            const Reply html = http(url(base + u"html"_s));
            EXPECT_EQ(200, html.status);
            EXPECT_EQ("text/html; charset=utf-8", html.header("content-type"));
            EXPECT_TRUE(json(html.body)->HasParseError());

            EXPECT_EQ(500, http(url(base + u"error500"_s)).status);

            Call quick;
            quick.timeoutMs = 400;
            // The server holds a hang request, so the 400 ms client timeout ends it.
            EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, http(url(base + u"hang"_s), quick).rc);

            const auto bad = json(http(url(base + u"badhash"_s)).body);
            ASSERT_EQ(0, code(*bad));
            // The bad hash is 32 characters like a real one but starts with "../".
            const QString hash = service == u"templateHash" ? str(*bad, "message") : str((*bad)["data"], "cHash");
            EXPECT_EQ(32, hash.size());
            EXPECT_TRUE(hash.startsWith(u"../"_s)) << hash.toStdString();
            if (service == u"template") {
                EXPECT_TRUE(str((*bad)["data"], "cReportBody").contains(u"<TfrxReport"_s));
            }
        }
    }
    // The upload carries the identifier without quotes, as the client writes it.
    const QString save = u"/erp-report/save?token="_s + kToken;
    // The identifier is unquoted, so the body is not valid JSON, and the hooks still fire.
    const Reply html = http(url(save), post("{\"iEtrId\":html,\"cReportBody\":\"<x/>\"}"));
    EXPECT_EQ(200, html.status);
    EXPECT_EQ("text/html; charset=utf-8", html.header("content-type"));
    EXPECT_EQ(500, http(url(save), post("{\"iMtrId\":error500,\"cReportBody\":\"<x/>\"}")).status);
    Call hang = post("{\"iEtrId\":hang,\"cReportBody\":\"<x/>\"}");
    hang.timeoutMs = 400;
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, http(url(save), hang).rc);
}

TEST_F(DemoErpTest, StoppingReleasesAHeldRequest)
{
    // The hang hook answers even with an unknown token here.
    const QString address = url(u"/erp-report/template?token=x&iEtrId=hang"_s);
    auto held = std::async(std::launch::async, [address] {
        Call call;
        call.timeoutMs = 30000;
        return http(address, call);
    });
    // The request must still be pending after 500 ms, showing the server is holding it.
    EXPECT_EQ(std::future_status::timeout, held.wait_for(std::chrono::milliseconds(500)));
    const auto started = std::chrono::steady_clock::now();
    // Stopping must end the held request and the process within 10 s with exit code 0; the held
    // request then completes without hitting its 30 s timeout.
    EXPECT_TRUE(m_server->stop(10000));
    EXPECT_EQ(0, m_server->exitCode());
    ASSERT_EQ(std::future_status::ready, held.wait_for(std::chrono::seconds(10)));
    EXPECT_NE(CURLE_OPERATION_TIMEDOUT, held.get().rc);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(DemoErpTest, LogRecordsTemplateServiceRequests)
{
    // Clears the log so only the two requests below are counted.
    http(url(u"/erp-report/log?clear=1"_s));
    Call withLang;
    withLang.headers = {"lang: zh-CN"};
    http(url(u"/erp-report/templateHash?token=fixed-test-token&iEtrId=1001"_s), withLang);
    http(url(u"/erp-report/template?token=fixed-test-token&iEtrId=a&b"_s));
    const auto log = json(http(url(u"/erp-report/log"_s)).body);
    ASSERT_TRUE(log->IsArray());
    ASSERT_EQ(2u, log->Size());
    EXPECT_EQ(u"templateHash"_s, str((*log)[0], "service"));
    EXPECT_EQ(u"zh-CN"_s, str((*log)[0], "lang"));
    EXPECT_EQ(u"template"_s, str((*log)[1], "service"));
    // The query is recorded raw, "&b" included, and lang is null when the request sent no lang
    // header.
    EXPECT_EQ(u"token=fixed-test-token&iEtrId=a&b"_s, str((*log)[1], "query"));
    EXPECT_TRUE((*log)[1]["lang"].IsNull());
}

// ---- uploads and files ----------------------------------------------------------------

TEST_F(DemoErpTest, UploadStoresFilesAndEchoesTheRequest)
{
    // A NUL inside and a byte that is not UTF-8 at the end (the length stops before the
    // literal's own terminator).
    static const char bytes[] = "line one\r\n--not-a-boundary\r\n\0binary\xff";
    // sizeof - 1 leaves out only the literal's terminator, so the embedded NUL and the trailing
    // 0xff byte are part of the content.
    const QByteArray content(bytes, qsizetype(sizeof bytes - 1));
    const QByteArray boundary = "----KovraBoundary7MA4YWxkTrZu0gW";
    // The filename holds "../" segments and non-ASCII text; the server must store it as a single
    // name directly under /file/.
    const QByteArray multipart =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n备注 1\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../报告 1.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    const std::string contentType = "multipart/form-data; boundary=" + boundary.toStdString();

    QStringList urls;
    // Two uploads of the same multipart body must yield two different stored files.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Reply r = http(url(u"/file/upload?compress=1"_s), post(multipart, {"Content-Type: " + contentType}));
        const auto doc = json(r.body);
        ASSERT_EQ(0, code(*doc)) << r.body.toStdString();
        const rapidjson::Value &data = (*doc)["data"];
        EXPECT_EQ(QString::fromStdString(contentType), str(data, "contentType"));
        EXPECT_EQ(u"compress=1"_s, str(data, "query"));
        EXPECT_EQ(u"备注 1"_s, str(data["fields"], "note"));
        const QString fileUrl = str(data, "url");
        EXPECT_TRUE(fileUrl.startsWith(u"/file/"_s));
        // mid(6) skips "/file/"; no further slash means the "../" parts were not kept as folders.
        EXPECT_FALSE(fileUrl.mid(6).contains(u'/')) << fileUrl.toStdString();
        urls.append(fileUrl);
        const Reply file = http(url(fileUrl));
        EXPECT_EQ(200, file.status);
        EXPECT_EQ(content, file.body);
        // An uploaded page never runs as the server's own origin.
        EXPECT_EQ("sandbox", file.header("content-security-policy"));
    }
    // The second upload of the same name got a file of its own.
    EXPECT_NE(urls[0], urls[1]);

    // A raw body with a name query is stored under exactly that name.
    const Reply raw = http(url(u"/file/upload?name=data.bin"_s),
                           post(content, {"Content-Type: application/octet-stream"}));
    const auto doc = json(raw.body);
    ASSERT_EQ(0, code(*doc)) << raw.body.toStdString();
    EXPECT_EQ(u"/file/data.bin"_s, str((*doc)["data"], "url"));
    EXPECT_EQ(u"application/octet-stream"_s, str((*doc)["data"], "contentType"));
    EXPECT_EQ(content, http(url(u"/file/data.bin"_s)).body);

    // An empty body, and a multipart body without a file part, are both refused with code 1.
    const Reply empty = http(url(u"/file/upload"_s), post(QByteArray(), {"Content-Type: text/plain"}));
    EXPECT_EQ(1, code(*json(empty.body))) << empty.body.toStdString();
    const QByteArray noFile = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nx\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(1, code(*json(http(url(u"/file/upload"_s), post(noFile, {"Content-Type: " + contentType})).body)));
}

TEST_F(DemoErpTest, FileServerStaysInsideItsFolders)
{
    // /file/logo.png is served from templates/images in the source tree with an image/png type.
    const Reply logo = http(url(u"/file/logo.png"_s));
    EXPECT_EQ(200, logo.status);
    EXPECT_EQ("image/png", logo.header("content-type"));
    EXPECT_TRUE(logo.body.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(readFile(demoSource(u"templates/images/logo.png"_s)), logo.body);

    // A saved template lies in the data folder, but outside the served part of it.
    http(url(u"/erp-report/save?token="_s + kToken), post("{\"iEtrId\":1001,\"cReportBody\":\"<x/>\"}"));
    // Every path must answer 404 without template or system file content: plain, percent-encoded
    // and doubled-slash escapes, a subfolder path, a missing file, the bare folder, and a ".."
    // under /ac.
    for (const char *path : {"/file/../templates/1001.fr3", "/file/%2e%2e/templates/1001.fr3",
                             "/file/..%2ftemplates%2f1001.fr3", "/file/../../index.json",
                             "/file//etc/passwd", "/file/%2fetc%2fpasswd", "/file/images/logo.png",
                             "/file/missing.png", "/file/", "/ac/../templates/index.json"}) {
        SCOPED_TRACE(path);
        Call call;
        call.pathAsIs = true;
        const Reply r = http(url(QString::fromLatin1(path)), call);
        EXPECT_EQ(404, r.status);
        EXPECT_FALSE(r.body.contains("TfrxReport"));
        EXPECT_FALSE(r.body.contains("root:"));
    }
}

TEST_F(DemoErpTest, SamplePdfIsAnAttachmentWithAConsistentCrossReference)
{
    const Reply r = http(url(u"/file/download/sample.pdf"_s));
    ASSERT_EQ(200, r.status);
    EXPECT_EQ("application/pdf", r.header("content-type"));
    EXPECT_EQ("attachment; filename=\"sample.pdf\"", r.header("content-disposition"));
    const QByteArray &pdf = r.body;
    EXPECT_TRUE(pdf.startsWith("%PDF-1."));
    EXPECT_TRUE(pdf.endsWith("%%EOF\n"));
    // The text after the last "startxref\n" is the byte offset of the cross-reference table.
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    // 10 is the length of "startxref\n"; the first line after it holds the offset.
    const qsizetype xref = pdf.mid(startxref + 10).split('\n').first().toLongLong();
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    // lines[1] is "0 N", where N counts the entries including the free object 0.
    const int count = lines[1].split(' ')[1].toInt();
    ASSERT_GE(count, 4);
    // Entry k sits at lines[2 + k], and its first 10 digits are the byte offset where "k 0 obj"
    // must start; e.g. "0000000015 00000 n" means object k starts at byte 15.
    for (int object = 1; object < count; ++object) {
        const qsizetype offset = lines[2 + object].left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(object) + " 0 obj")) << object;
    }
}

// ---- pages --------------------------------------------------------------------------------

TEST_F(DemoErpTest, PagesListReportsWithTheTokenHeader)
{
    // The page at /ac must reference login.js, which calls the login service.
    const Reply home = http(url(u"/ac"_s));
    EXPECT_EQ(200, home.status);
    EXPECT_TRUE(home.body.contains("/ac/login.js"));
    EXPECT_TRUE(http(url(u"/ac/login.js"_s)).body.contains("/erp-acc/auth/login?username="));

    // The service address reaches the script as a JSON string, quotes and all.
    const Reply config = http(url(u"/ac/config.js"_s));
    // The --service value must appear as a JSON string with its quotes escaped and "</script>" as
    // given.
    EXPECT_TRUE(config.body.contains(R"("service":"http://127.0.0.1:7099/x?a=\"b\"</script>")"))
        << config.body.toStdString();

    Call withToken;
    // The list service takes the token from a token header rather than the query; without the
    // header it answers code 401.
    withToken.headers = {"token: " + kToken.toStdString()};
    const auto list = json(http(url(u"/erp-report/list"_s), withToken).body);
    ASSERT_EQ(0, code(*list));
    ASSERT_TRUE((*list)["data"].IsArray());
    EXPECT_EQ(u"1001"_s, str((*list)["data"][0], "id"));
    EXPECT_EQ(u"销售发票"_s, str((*list)["data"][0], "name"));
    EXPECT_EQ(401, code(*json(http(url(u"/erp-report/list"_s)).body)));

    // Sample data is served as the file's exact bytes and holds the Head, MasterData and Foot
    // members.
    const Reply data = http(url(u"/erp-report/sample-data?iEtrId=1001"_s), withToken);
    EXPECT_EQ(readFile(demoSource(u"templates/1001.data.json"_s)), data.body);
    const auto parsed = json(data.body);
    ASSERT_TRUE(parsed->IsObject());
    for (const char *member : {"Head", "MasterData", "Foot"})
        EXPECT_TRUE(parsed->HasMember(member)) << member;
}

} // namespace
} // namespace kovra::test
