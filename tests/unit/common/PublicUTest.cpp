/*
 * Tests the numeric, JSON, escaping, hashing and query-decoding helpers and HTTPGetFile with
 * GoogleTest. The conversion tests run tables of cases through one loop and print the input on
 * failure. The locale test switches LC_NUMERIC and restores it afterwards. The HTTP tests share
 * one CivetWeb server on a loopback port, created in SetUpTestSuite and deleted in
 * TearDownTestSuite. SetUp gives each test a fresh target folder.
 */
#include "Curl.h"
#include "PublicU.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <civetweb.h>
#include <rapidjson/document.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

using namespace kovra;

namespace {

// The fallback returned when nothing can be parsed, chosen so no row's parsed value can equal it.
constexpr long double kDefault = -777.25L;

// One row: the input text, the decimal separator to use and the exact expected value.
struct FloatCase
{
    const char16_t *text;
    char16_t separator;
    long double expected;
};

TEST(StringToFloatDefSkipping, ParsesNumbersWrittenByPeople)
{
    // Letters other than the exponent, currency signs, grouping marks and parentheses are dropped,
    // so (12) reads as 12. A lone separator reads as zero and a dangling exponent as the mantissa.
    // A second separator, a sign inside the number, nothing left, or an exponent beyond long
    // double range gives the default. In "0x10" the x is dropped, leaving 010, which reads as 10.
    const FloatCase cases[] = {
        {u"1,234.50", u'.', 1234.5L},
        {u"\u00A5 -12.5\u5143", u'.', -12.5L},
        {u"(12)", u'.', 12.0L},
        {u".", u'.', 0.0L},
        {u"-.", u'.', 0.0L},
        {u"1e", u'.', 1.0L},
        {u"1e+", u'.', 1.0L},
        {u"1E5", u'.', 100000.0L},
        {u"2.5e-3", u'.', 0.0025L},
        {u"+7", u'.', 7.0L},
        {u".5", u'.', 0.5L},
        {u"5.", u'.', 5.0L},
        {u"1 000,5", u',', 1000.5L},
        {u"1.234,5 \u20AC", u',', 1234.5L},
        // With "," as separator the point is dropped like any other character.
        {u"1,234.50", u',', 1.2345L},
        // Characters above U+00FF are dropped even when they look like digits.
        {u"\uFF11\uFF12", u'.', kDefault},
        {u"", u'.', kDefault},
        {u"abc", u'.', kDefault},
        {u"1.2.3", u'.', kDefault},
        {u"12-3", u'.', kDefault},
        {u"1e5-", u'.', kDefault},
        {u"1e5e2", u'.', kDefault},
        {u"E5", u'.', kDefault},
        {u"+", u'.', kDefault},
        {u"+-1", u'.', kDefault},
        {u"1e5000", u'.', kDefault},
        {u"-1e5000", u'.', kDefault},
        // strtold's own extensions stay refused: hex digits and "inf" lose their letters.
        {u"0x10", u'.', 10.0L},
        {u"inf", u'.', kDefault},
        {u"nan", u'.', kDefault},
    };
    for (const FloatCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Exact equality is intended: each expected value is the literal the parse should produce
        // bit for bit.
        EXPECT_EQ(c.expected, StringToFloatDefSkipping(text, kDefault, QChar(c.separator)))
            << qPrintable(text) << " with separator " << char(c.separator);
    }
}

TEST(StringToFloatDefSkipping, KeepsExtendedPrecision)
{
    // 0.1 as a long double differs from 0.1 as a double; a conversion through double
    // would lose the extra bits.
    EXPECT_EQ(0.1L, StringToFloatDefSkipping(QStringLiteral("0.1"), 0, u'.'));
    // This holds only where long double is wider than double.
    EXPECT_NE(static_cast<long double>(0.1), StringToFloatDefSkipping(QStringLiteral("0.1"), 0, u'.'));
    // Beyond the range of double, within that of extended precision.
    EXPECT_EQ(1e4000L, StringToFloatDefSkipping(QStringLiteral("1e4000"), 0, u'.'));
}

TEST(StringToFloatDefSkipping, ReadsTheSeparatorFromTheNumericLocale)
{
    // The separator is read at each call: switching the numeric locale changes it.
    const QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
    // The earlier name was copied into a QByteArray because the string setlocale returns may be
    // overwritten by later calls. In the C locale the separator is a point, so the grouping comma
    // in 1,234.50 is dropped.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(QChar(u'.'), RegionalDecimalSeparator());
    EXPECT_EQ(1234.5L, StringToFloatDefSkipping(QStringLiteral("1,234.50"), kDefault));
    EXPECT_EQ(QStringLiteral("-12.5"), StringFloatSkipping(QStringLiteral("\u00A5 -12.5\u5143")));
    // The set-up scripts generate de_DE.UTF-8, whose separator is ",".
    ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    EXPECT_EQ(QChar(u','), RegionalDecimalSeparator());
    EXPECT_EQ(1000.5L, StringToFloatDefSkipping(QStringLiteral("1 000,5"), kDefault));
    // With "," as separator, 1,2,3 holds two separators and is refused.
    EXPECT_EQ(kDefault, StringToFloatDefSkipping(QStringLiteral("1,2,3"), kDefault));
    // Restores the saved locale so that later tests see the original separator.
    std::setlocale(LC_NUMERIC, saved.constData());
}

TEST(TextToFloat, RejectsWhatDoesNotMatchTheWholeText)
{
    // Unlike the skipping parser, nothing is dropped. A leading space, the wrong separator or
    // empty text gives no value.
    EXPECT_EQ(std::optional<long double>(12.5L), TextToFloat(QStringLiteral("12,5"), u','));
    EXPECT_EQ(std::nullopt, TextToFloat(QStringLiteral(" 12"), u'.'));
    EXPECT_EQ(std::nullopt, TextToFloat(QStringLiteral("12,5"), u'.'));
    EXPECT_EQ(std::nullopt, TextToFloat(QString(), u'.'));
}

TEST(JsonGet, FindsTheFirstMemberWithExactlyThatName)
{
    rapidjson::Document doc;
    // The object holds the name code twice, a differently cased Code, a non-ASCII name and the
    // empty name.
    doc.Parse(R"({"code": 0, "Code": 1, "data": "x", "code": 2, "\u4e2d": "zh", "": "empty"})");
    ASSERT_FALSE(doc.HasParseError());

    const rapidjson::Value *code = JsonGet(doc, QStringLiteral("code"));
    ASSERT_NE(nullptr, code);
    // The first of the duplicate code members, value 0, is the one found.
    EXPECT_EQ(0, code->GetInt());
    ASSERT_NE(nullptr, JsonGet(doc, QStringLiteral("Code")));
    EXPECT_EQ(1, JsonGet(doc, QStringLiteral("Code"))->GetInt());
    ASSERT_NE(nullptr, JsonGet(doc, QStringLiteral("\u4E2D")));
    EXPECT_STREQ("zh", JsonGet(doc, QStringLiteral("\u4E2D"))->GetString());
    ASSERT_NE(nullptr, JsonGet(doc, QString()));
    EXPECT_STREQ("empty", JsonGet(doc, QString())->GetString());

    // Matching is case-sensitive and exact: no trimming and no prefix match.
    EXPECT_EQ(nullptr, JsonGet(doc, QStringLiteral("CODE")));
    EXPECT_EQ(nullptr, JsonGet(doc, QStringLiteral("code ")));
    EXPECT_EQ(nullptr, JsonGet(doc, QStringLiteral("dat")));

    rapidjson::Document array;
    array.Parse("[1, 2]");
    // A document that is not an object gives nullptr rather than failing.
    EXPECT_EQ(nullptr, JsonGet(array, QStringLiteral("code")));
}

// An input and its expected output, shared by the escaping and hashing tables.
struct EscapeCase
{
    QString input;
    QString expected;
};

TEST(EscapeUnicodeChars, LeavesPureAscii)
{
    const EscapeCase cases[] = {
        {QStringLiteral("A\u00E9"), QStringLiteral("A\\u00E9")},
        {QStringLiteral("\t\n\r\b\f"), QStringLiteral("\t\n\r\b\f")},
        {QString(QChar(11)), QStringLiteral("\\u000B")},
        {QString(QChar(0)), QStringLiteral("\\u0000")},
        {QString(QChar(31)), QStringLiteral("\\u001F")},
        {QStringLiteral(" ~\u007F"), QStringLiteral(" ~\u007F")},
        {QStringLiteral("\u0080"), QStringLiteral("\\u0080")},
        {QStringLiteral("{\"n\":\"\u4E2D\"}"), QStringLiteral("{\"n\":\"\\u4E2D\"}")},
        {QStringLiteral("\U0001F600"), QStringLiteral("\\uD83D\\uDE00")},
        {QStringLiteral("\uFFFF"), QStringLiteral("\\uFFFF")},
        {QString(), QString()},
    };
    for (const EscapeCase &c : cases)
        EXPECT_EQ(c.expected, EscapeUnicodeChars(c.input));
}

TEST(EscapeChars, EscapesForAJsonStringLiteral)
{
    // Slash, backslash, double quote and the five usual controls are escaped. Other control
    // characters, non-ASCII text, single quotes and angle brackets pass through unchanged.
    const EscapeCase cases[] = {
        {QStringLiteral("a/b\\c"), QStringLiteral("a\\/b\\\\c")},
        {QStringLiteral("x\r\ny"), QStringLiteral("x\\r\\ny")},
        {QStringLiteral("\b\t\f\"q\""), QStringLiteral("\\b\\t\\f\\\"q\\\"")},
        {QString(QChar(1)) + QStringLiteral("\u4E2D\u000B"), QString(QChar(1)) + QStringLiteral("\u4E2D\u000B")},
        {QStringLiteral("<a href='x'>"), QStringLiteral("<a href='x'>")},
        {QString(), QString()},
    };
    for (const EscapeCase &c : cases)
        EXPECT_EQ(c.expected, EscapeChars(c.input));
}

TEST(StringToMD5, HashesTheUtf8BytesInUpperCaseHex)
{
    // The digests are expected as upper-case hex.
    const EscapeCase cases[] = {
        {QString(), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E")},
        {QStringLiteral("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72")},
        // Over the six UTF-8 bytes of the two characters, not their UTF-16 form.
        {QStringLiteral("\u4E2D\u6587"), QStringLiteral("A7BAC2239FCDCB3A067903D8077C4A07")},
    };
    for (const EscapeCase &c : cases)
        EXPECT_EQ(c.expected, StringToMD5(c.input));
}

struct DecodeCase
{
    QString query;
    QStringList expected;
};

TEST(DecodeParams, SplitsAndDecodesQueryItems)
{
    // Items split on &, and each empty item is kept. + becomes a space, and %XX and %uXXXX (u in
    // either case) are decoded. An invalid escape is dropped while the text after it is kept, a
    // trailing % vanishes, and a single hex digit decodes alone.
    const DecodeCase cases[] = {
        {QStringLiteral("a=1&&b=x+y%20z&"), {QStringLiteral("a=1"), QString(), QStringLiteral("b=x y z")}},
        {QString(), {}},
        {QStringLiteral("&"), {QString()}},
        {QStringLiteral("&a"), {QString(), QStringLiteral("a")}},
        {QStringLiteral("a=1&a=1"), {QStringLiteral("a=1"), QStringLiteral("a=1")}},
        {QStringLiteral("n=%E4%B8%AD"), {QStringLiteral("n=\u4E2D")}},
        {QStringLiteral("n=%e4%b8%ad"), {QStringLiteral("n=\u4E2D")}},
        {QStringLiteral("p=a%2Bb"), {QStringLiteral("p=a+b")}},
        {QStringLiteral("e=%3D%26"), {QStringLiteral("e==&")}},
        {QStringLiteral("q=%zz1"), {QStringLiteral("q=1")}},
        {QStringLiteral("u=%u4E2D%U6587"), {QStringLiteral("u=\u4E2D\u6587")}},
        {QStringLiteral("u=%uZZZZok"), {QStringLiteral("u=ok")}},
        {QStringLiteral("t=1%"), {QStringLiteral("t=1")}},
        {QStringLiteral("t=1%4"), {QStringLiteral("t=1\u0004")}},
        // A lone byte that is not UTF-8 reads as a replacement character.
        {QStringLiteral("b=%FF"), {QStringLiteral("b=\uFFFD")}},
    };
    for (const DecodeCase &c : cases) {
        // Starting from a non-empty list checks that DecodeParams replaces the list instead of
        // appending to it.
        QStringList params{QStringLiteral("left over")};
        DecodeParams(params, c.query);
        EXPECT_EQ(c.expected, params) << qPrintable(c.query);
    }
}

// A CivetWeb server on a free loopback port: "/file" answers 200 with a binary body,
// "/empty" 200 with no body, "/status/N" status N with a short text.
class HttpServer
{
public:
    // Built once as a function-local static, so the handler and the tests compare the same bytes.
    // The explicit length keeps the bytes after the embedded zero.
    static const QByteArray &fileBody()
    {
        static const QByteArray body = QByteArray("first line\r\n\0\xFF binary", 20) + QByteArray(100000, 'x');
        return body;
    }

    HttpServer()
    {
        // Port 0 lets the system pick a free loopback port, which is read back after starting.
        const char *options[] = {"listening_ports", "127.0.0.1:0", "num_threads", "2", nullptr};
        mg_callbacks callbacks;
        // Zeroed callbacks mean none is installed.
        std::memset(&callbacks, 0, sizeof callbacks);
        m_ctx = mg_start(&callbacks, nullptr, options);
        // On failure m_port stays 0, which SetUp asserts against.
        if (!m_ctx)
            return;
        // A single handler on "/" receives every path.
        mg_set_request_handler(m_ctx, "/", &HttpServer::handle, nullptr);
        mg_server_port ports[4];
        // The call returns how many ports it filled in; only the first is used.
        if (mg_get_server_ports(m_ctx, 4, ports) > 0)
            m_port = ports[0].port;
    }
    ~HttpServer()
    {
        if (m_ctx)
            mg_stop(m_ctx);
    }

    int port() const { return m_port; }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

private:
    // Returns the status it sent; a nonzero return tells CivetWeb the request was handled.
    static int handle(mg_connection *conn, void *)
    {
        const char *uri = mg_get_request_info(conn)->local_uri;
        if (std::strcmp(uri, "/file") == 0) {
            mg_send_http_ok(conn, "application/octet-stream", fileBody().size());
            mg_write(conn, fileBody().constData(), static_cast<size_t>(fileBody().size()));
            return 200;
        }
        if (std::strcmp(uri, "/empty") == 0) {
            mg_send_http_ok(conn, "text/plain", 0);
            return 200;
        }
        if (std::strncmp(uri, "/status/", 8) == 0) {
            const int status = std::atoi(uri + 8);
            // Written raw so the status line carries the requested code with the reason text
            // "Status N". The connection closes after the 7-byte body.
            mg_printf(conn, "HTTP/1.1 %d Status %d\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmessage",
                      status, status);
            return status;
        }
        // Any other path gets CivetWeb's own 404 response.
        mg_send_http_error(conn, 404, "%s", "no such page");
        return 404;
    }

    mg_context *m_ctx = nullptr;
    int m_port = 0;
};

class HTTPGetFileTest : public ::testing::Test
{
protected:
    // One server for the suite: stopping a CivetWeb server takes a couple of seconds.
    static void SetUpTestSuite() { serverInstance = new HttpServer; }
    static void TearDownTestSuite()
    {
        delete serverInstance;
        serverInstance = nullptr;
    }

    void SetUp() override
    {
        // A server that failed to start leaves port 0, and every test of the suite then stops
        // here.
        ASSERT_NE(0, server.port()) << "the test server did not start";
        folder = kovra::test::freshFolder(QStringLiteral("httpget"));
        target = folder + QStringLiteral("saved.bin");
    }

    static HttpServer *serverInstance;
    // Bound when each fixture is built; SetUpTestSuite has already run by then, so serverInstance
    // is set.
    const HttpServer &server = *serverInstance;
    QString folder;
    QString target;
};

HttpServer *HTTPGetFileTest::serverInstance = nullptr;

TEST_F(HTTPGetFileTest, SavesTheBodyAndLeavesTheErrorTextAlone)
{
    // Earlier content longer than the download shows the file is replaced whole, not overwritten
    // in place with an old tail left behind.
    kovra::test::writeFile(target, "an earlier, longer download that must be replaced entirely");
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(HTTPGetFile(server.url("/file"), target, error));
    EXPECT_EQ(HttpServer::fileBody(), kovra::test::readFile(target));
    // On success the error text keeps whatever it held before the call.
    EXPECT_EQ(QStringLiteral("untouched"), error);

    EXPECT_TRUE(HTTPGetFile(server.url("/empty"), target, error));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(QByteArray(), kovra::test::readFile(target));
    // No temporary file is left beside the target.
    EXPECT_EQ(QStringList{QStringLiteral("saved.bin")}, QDir(folder).entryList(QDir::Files | QDir::Hidden));
}

TEST_F(HTTPGetFileTest, ErrorStatusesFailAndRemoveTheEarlierFile)
{
    const struct
    {
        const char *path;
        const char *message;
    } cases[] = {
        {"/status/404", "HTTP/1.1 404 Status 404"},
        {"/status/500", "HTTP/1.1 500 Status 500"},
        {"/status/400", "HTTP/1.1 400 Status 400"},
        {"/nowhere", "HTTP/1.1 404 Not Found"},
    };
    for (const auto &c : cases) {
        kovra::test::writeFile(target, "earlier");
        QString error;
        EXPECT_FALSE(HTTPGetFile(server.url(c.path), target, error)) << c.path;
        EXPECT_EQ(QLatin1String(c.message), error) << c.path;
        // A failed download also removes the file that was there before.
        EXPECT_FALSE(QFile::exists(target)) << c.path;
    }
}

TEST_F(HTTPGetFileTest, UnreachableServerFailsWithAMessage)
{
    // A socket bound but not listening: connections to its port are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 picks a free loopback port, and since the socket never listens, a connect
    // to it is refused.
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    socklen_t len = sizeof addr;
    ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len));
    const int port = ntohs(addr.sin_port);

    kovra::test::writeFile(target, "earlier");
    QString error;
    EXPECT_FALSE(HTTPGetFile(QStringLiteral("http://127.0.0.1:%1/file").arg(port), target, error));
    ::close(fd);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(HTTPGetFileTest, RefusesOtherProtocolsAndUnwritableTargets)
{
    const QString local = folder + QStringLiteral("local.txt");
    kovra::test::writeFile(local, "local file");
    QString error;
    // A file URL fails instead of being copied.
    EXPECT_FALSE(HTTPGetFile(QUrl::fromLocalFile(local).toString(), target, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));

    error.clear();
    const QString inMissingFolder = folder + QStringLiteral("missing/saved.bin");
    // The target's folder does not exist, so the file cannot be written.
    EXPECT_FALSE(HTTPGetFile(server.url("/file"), inMissingFolder, error));
    // The file's name, never the folders of the machine.
    EXPECT_TRUE(error.contains(QStringLiteral("saved.bin"))) << qPrintable(error);
    EXPECT_FALSE(error.contains(folder)) << qPrintable(error);
}

} // namespace
