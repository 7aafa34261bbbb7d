// The local service's request view, reply envelope, sender check and actions, called
// without sockets.
#include "Envelope.h"
#include "RequestView.h"
#include "ServiceActions.h"
#include "ServiceTestSupport.h"
#include "TrustedOrigins.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra {
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Every request built here says GET, whatever the path, yet the put, delete and upload cases below
// still succeed with it, so these tests expect the action to be chosen by path. Headers default to
// none, which the sender checks treat as a program of this machine rather than a browser.
RequestView request(const char *path, const QByteArray &query = {}, const QByteArray &contentType = {},
                    const QByteArray &body = {}, Headers headers = {})
{
    return RequestView::make("GET", QString::fromUtf8(path), query, contentType, body, std::move(headers));
}

// ---------------------------------------------------------------------------------------
// Parameter list

TEST(ParameterList, DecodingAndOrder)
{
    // Each case gives a form body, a query and a charset, plus the expected name=value list. Form
    // pairs come before query pairs. In the query '+' becomes a space while %2B stays '+', and a
    // bad escape such as %zz or a cut-off %4 is kept as written. The bytes %E4%B8%AD give 中 under
    // UTF-8 but three Latin-1 characters with no charset, and an unknown charset falls back the
    // same way.
    const struct {
        const char *form;
        const char *query;
        const char *charset;
        QStringList expected;
    } cases[] = {
        {"", "a=1&b=x+y%20z", "", {QStringLiteral("a=1"), QStringLiteral("b=x y z")}},
        {"token=form", "token=query", "", {QStringLiteral("token=form"), QStringLiteral("token=query")}},
        {"f=1", "", "", {QStringLiteral("f=1")}},
        {"", "p=a%2Bb", "", {QStringLiteral("p=a+b")}},
        {"", "n=%E4%B8%AD", "UTF-8", {QStringLiteral("n=中")}},
        {"", "n=%E4%B8%AD", "", {QStringLiteral("n=\u00E4\u00B8\u00AD")}}, // ISO-8859-1 without a charset
        {"", "n=%D6%D0", "GBK", {QStringLiteral("n=中")}},
        {"", "n=%D6%D0", "no-such-charset", {QStringLiteral("n=\u00D6\u00D0")}},
        {"", "q=%zz1&r=%4", "", {QStringLiteral("q=%zz1"), QStringLiteral("r=%4")}},
        {"", "silent&x=", "", {QStringLiteral("silent"), QStringLiteral("x=")}},
        {"", "", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, BuildParameterList(c.form, c.query, c.charset)) << c.form << "|" << c.query;
}

TEST(ParameterList, FormBodyBecomesParametersAndNoBody)
{
    // The body is URL-encoded with a UTF-8 charset, so %E8%A1%A8 decodes to 表. Form pairs come
    // first in the list and a lookup returns the first match, so the body's token beats the
    // query's token=q.
    const RequestView form = request("/x", "token=q&k=1", "application/x-www-form-urlencoded; charset=UTF-8",
                                     "token=%E8%A1%A8&a=1");
    EXPECT_EQ(QString::fromUtf8("表"), form.VarAsString(QStringLiteral("token"))); // the body's value wins
    EXPECT_EQ(QStringLiteral("1"), form.VarAsString(QStringLiteral("k")));
    // Once its pairs are taken into the parameters the form body is emptied, so an action that
    // needs a data body sees none; the cache refusal with a form body relies on this.
    EXPECT_TRUE(form.body.isEmpty());

    // A JSON body is not a form: it stays as the body byte for byte and its keys never become
    // parameters.
    const RequestView json = request("/x", "k=1", "application/json", "{\"a\":1}");
    EXPECT_EQ(QByteArray("{\"a\":1}"), json.body);
    EXPECT_FALSE(json.VarExists(QStringLiteral("a")));
}

TEST(ParameterList, VarExistsAndVarAsString)
{
    // Names match without regard to case and the first match wins, so both token and Token find
    // T1, not the later T2. A bare name with no '=' does not count as present, but an empty value
    // does. The value runs from the first '=', so a=1=2 gives 1=2.
    const RequestView r = request("/x", "TOKEN=T1&silent&empty=&a=1=2&token=T2");
    const struct {
        const char *name;
        bool exists;
        const char *value;
    } cases[] = {
        {"token", true, "T1"},  {"Token", true, "T1"}, {"silent", false, ""},
        {"empty", true, ""},    {"a", true, "1=2"},    {"missing", false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.exists, r.VarExists(QString::fromUtf8(c.name))) << c.name;
        EXPECT_EQ(QString::fromUtf8(c.value), r.VarAsString(QString::fromUtf8(c.name))) << c.name;
    }
}

// SplitContentType drops only the charset parameter. Its name matches in any case and its quotes
// are stripped, so Charset="gbk" gives gbk, while a quoted boundary holding ';' survives whole.
// The header without charset keeps its original case, but the media type comes back lowercased,
// and an empty header gives three empty results.
TEST(ParameterList, ContentTypeWithoutCharset)
{
    const struct {
        const char *header;
        const char *withoutCharset;
        const char *charset;
        const char *mediaType;
    } cases[] = {
        {"application/json; charset=UTF-8", "application/json", "UTF-8", "application/json"},
        {"multipart/form-data; boundary=\"a;b\"; Charset=\"gbk\"", "multipart/form-data; boundary=\"a;b\"", "gbk",
         "multipart/form-data"},
        {"Application/X-WWW-Form-Urlencoded", "Application/X-WWW-Form-Urlencoded", "",
         "application/x-www-form-urlencoded"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        QByteArray without, charset, media;
        SplitContentType(c.header, &without, &charset, &media);
        EXPECT_EQ(QByteArray(c.withoutCharset), without) << c.header;
        EXPECT_EQ(QByteArray(c.charset), charset) << c.header;
        EXPECT_EQ(QByteArray(c.mediaType), media) << c.header;
    }
}

// ---------------------------------------------------------------------------------------
// Envelope and sender check

TEST(Envelope, BodiesAreExact)
{
    // The envelopes are compared as exact bytes, so the space after "code": in the success, busy
    // and data replies is part of what callers receive.
    EXPECT_EQ(QByteArray("{\"code\": 0}"), SuccessReply());
    EXPECT_EQ(QByteArray("{\"code\": 0,\"message\":\"Program are in process.\"}"), BusyReply());
    // The data text is spliced in unchanged, not quoted, so it must already be JSON.
    EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":[1,\"中\"]}"), DataReply(QStringLiteral("[1,\"中\"]")));
    // An error reply carries code as the string "-1" and data as null. Its message escapes quote,
    // newline, CR, slash (as \/) and backslash, and the next lines parse one back to confirm that
    // Chinese text and escapes round-trip.
    EXPECT_EQ(QByteArray("{\"code\":\"-1\",\"message\":\"a\\\"b\\nc\\r\\/\\\\\",\"data\":null}"),
              ErrorReply(QStringLiteral("a\"b\nc\r/\\")));
    const QJsonDocument doc = QJsonDocument::fromJson(ErrorReply(QStringLiteral("引号\" 换行\n")));
    EXPECT_EQ(QStringLiteral("引号\" 换行\n"), doc.object().value(QStringLiteral("message")).toString());
}

TEST(TrustedOrigins, OriginOfAnAddress)
{
    // An origin is scheme, host and port only. Scheme and host are lowercased, the default port
    // (443 for https, 80 for http) is dropped while 8080 or 9000 stays, IPv6 keeps its brackets,
    // and path and query go. The literal null, an empty string and a relative path have no origin
    // and give an empty string.
    const struct {
        const char *address;
        const char *origin;
    } cases[] = {
        {"https://erp.kovra.cn/ac", "https://erp.kovra.cn"},
        {"HTTPS://ERP.Kovra.CN:443/x?y", "https://erp.kovra.cn"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:80/", "http://localhost"},
        {"http://[::1]:9000/a", "http://[::1]:9000"},
        {"null", ""},
        {"", ""},
        {"/relative/path", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.origin), OriginOf(QString::fromUtf8(c.address))) << c.address;
}

TEST(TrustedOrigins, WhoIsServed)
{
    TrustedOrigins origins({QStringLiteral("erp.kovra.cn")}, {QStringLiteral("http://intranet:8080")});
    origins.add(QStringLiteral("http://127.0.0.1:7080/ac"));
    // A request with no headers at all is served. Referer is reduced to its origin, so a trusted
    // host name in its path does not help. When Origin is present it alone decides, and Origin
    // null refuses even with a trusted Referer. Any Sec-Fetch header marks a browser, which is
    // refused unless a trusted Origin or Referer comes with it.
    const struct {
        Headers headers;
        bool served;
    } cases[] = {
        {{}, true},
        {{{"Origin", "https://erp.kovra.cn"}}, true},
        {{{"origin", "http://intranet:8080"}}, true},
        {{{"Origin", "http://127.0.0.1:7080"}}, true},
        {{{"Origin", "http://erp.kovra.cn"}}, false}, // another scheme is another origin
        {{{"Origin", "https://evil.example"}}, false},
        {{{"Origin", "null"}}, false},
        {{{"Referer", "https://erp.kovra.cn/ac/page?x=1"}}, true},
        {{{"Referer", "https://evil.example/erp.kovra.cn"}}, false},
        // Origin decides when both are there.
        {{{"Referer", "https://erp.kovra.cn/"}, {"Origin", "https://evil.example"}}, false},
        // A page's request under a no-referrer policy: no Origin, no Referer, but the
        // browser's fetch metadata, as Chromium sends it for img, script and iframe.
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}, false},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}}, false},
        {{{"sec-fetch-dest", "script"}}, false},
        {{{"Sec-Fetch-Mode", "no-cors"}}, false},
        // Typed into the address bar: still a browser, not a program of this machine.
        {{{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-User", "?1"}}, false},
        // The same requests from a trusted page carry its Referer or Origin.
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "image"}, {"Referer", "https://erp.kovra.cn/ac"}}, true},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}, {"Origin", "http://intranet:8080"}}, true},
        {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}, {"Referer", "https://erp.kovra.cn/"}}, false},
    };
    // The first header's value goes to the failure output, since many cases share the same header
    // name.
    for (const auto &c : cases) {
        QString message;
        EXPECT_EQ(c.served, origins.allows(request("/x", {}, {}, {}, c.headers), &message))
            << (c.headers.isEmpty() ? "" : c.headers.first().second.constData());
        // Every refusal, whatever its cause, starts with the same fixed text, so callers can
        // recognise it.
        if (!c.served) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("拒绝来自此来源的请求")));
        }
    }
}

TEST(TrustedOrigins, HostMustNameTheService)
{
    const ServiceHostNames hosts({QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("192.0.2.7")}, 7006);
    const struct {
        const char *host;
        bool browser;   // the request carries browser headers
        bool served;
    } cases[] = {
        {"127.0.0.1:7006", true, true},
        {"127.0.0.1", true, true},
        {"LOCALHOST:7006", true, true},
        {"[::1]:7006", true, true},
        {"[::1]", true, true},
        {"192.0.2.7:7006", true, true},      // a bound address
        {"", false, true},                   // a program speaking HTTP/1.0
        {"", true, false},
        {"evil.example:7006", true, false},  // a rebound name
        {"evil.example:7006", false, false},
        {"localhost.:7006", true, false},
        {"127.0.0.1:7007", true, false},     // another port is another service
        {"127.0.0.1:", true, false},
        {"127.0.0.1:+7006", true, false},
        {"::1", true, false},                // IPv6 without brackets
        {"[::1", true, false},
        {"10.1.2.3:7006", true, false},      // not bound: only loopback and the bound addresses
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.served, hosts.allows(QByteArray(c.host), c.browser)) << c.host << " browser=" << c.browser;

    // Listening on every address accepts the machine's own addresses, nothing else.
    const ServiceHostNames all({QStringLiteral("0.0.0.0")}, 7006);
    // A wildcard bind admits loopback addresses but still refuses foreign names, and the wildcard
    // itself is not among the names a Host may use.
    EXPECT_TRUE(all.allows("127.0.0.1:7006", true));
    EXPECT_FALSE(all.allows("evil.example", true));
    EXPECT_FALSE(all.names().contains(QStringLiteral("0.0.0.0")));
}

TEST(TrustedOrigins, SenderCheckNamesWhatItRefused)
{
    // CheckSender applies both the Host check and the origin check, and its message names what was
    // refused. That is the Host value, (无) when a request with an Origin has no Host, a notice for
    // a browser request with neither Origin nor Referer, or the Referer reduced to its origin,
    // with the /x path gone.
    const ServiceHostNames hosts({QStringLiteral("127.0.0.1")}, 7006);
    const TrustedOrigins origins({QStringLiteral("erp.kovra.cn")}, {});
    const struct {
        Headers headers;
        const char *message; // "" when served
    } cases[] = {
        {{{"Host", "127.0.0.1:7006"}, {"Origin", "https://erp.kovra.cn"}}, ""},
        {{{"Host", "evil.example:7006"}, {"Origin", "https://erp.kovra.cn"}}, "拒绝来自此来源的请求: Host evil.example:7006"},
        {{{"Origin", "https://erp.kovra.cn"}}, "拒绝来自此来源的请求: Host (无)"},
        {{{"Host", "127.0.0.1:7006"}, {"Sec-Fetch-Site", "cross-site"}}, "拒绝来自此来源的请求: (无 Origin 与 Referer 的网页请求)"},
        {{{"Host", "127.0.0.1:7006"}, {"Referer", "http://evil.example:81/x"}}, "拒绝来自此来源的请求: http://evil.example:81"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        QString message;
        const bool served = CheckSender(request("/x", {}, {}, {}, c.headers), hosts, origins, &message);
        // An empty expected message means the request is served, and *c.message == 0 tests for
        // that empty string.
        EXPECT_EQ(*c.message == 0, served) << c.message;
        if (!served) {
            EXPECT_EQ(QString::fromUtf8(c.message), message);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Actions

const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";
// These 32 hex characters serve as a template file name, stored as <hash>.fr3 in the data folder.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");
// This is the getReportURL of every request here. The hash service is asked at this address plus
// Hash and the template service at the address itself, each with the token and the identifier
// appended.
const QString kUrl = QStringLiteral("http://erp/erp-report/template");

// The reply is built as JSON, then its leading '{' is cut off so a raw code can be spliced in
// front. This lets a test send code as any JSON text, such as the string "0", the number 500 or
// the string "x". With code "0" the result starts {"code":0,"data":{...}}.
QByteArray templateReply(const QByteArray &body, const QString &hash, const char *code = "0")
{
    QJsonObject data{{QStringLiteral("cReportBody"), QString::fromUtf8(body)}, {QStringLiteral("cHash"), hash}};
    QByteArray reply = QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
    return "{\"code\":" + QByteArray(code) + "," + reply.mid(1);
}

// The hash goes into message without escaping, so only hashes free of quotes and backslashes are
// passed in.
QByteArray hashReply(const QString &hash, const char *code = "0")
{
    return "{\"code\":" + QByteArray(code) + ",\"message\":\"" + hash.toUtf8() + "\"}";
}

// Members are set up in declaration order, so dataFolder exists before config() reads it for
// actions. The scripted ERP client is handed to the actions; each test fills its replies by URL
// and reads back the calls it received.
struct Actions : ::testing::Test {
    QString dataFolder = test::freshFolder(QStringLiteral("actions"));
    test::RecordingSink sink;
    std::shared_ptr<test::ScriptedErp> erp = std::make_shared<test::ScriptedErp>();
    ServiceActions actions{config(), sink, erp};

    ServiceConfig config()
    {
        // Loading from a file that does not exist gives the default settings; only the folders are
        // pointed into this test's fresh folder.
        ServiceConfig c;
        c.settings = Settings::loadFrom(QStringLiteral("/nonexistent.ini"));
        c.settings.uploadFolder = dataFolder + QStringLiteral("upload");
        c.dataFolder = dataFolder;
        return c;
    }

    QString hashUrl(const QString &id = QStringLiteral("iEtrId=1001")) const
    {
        return kUrl + QStringLiteral("Hash?token=T&") + id;
    }
    QString templateUrl(const QString &id = QStringLiteral("iEtrId=1001")) const
    {
        return kUrl + QStringLiteral("?token=T&") + id;
    }
    QByteArray reportQuery(const char *extra = "")
    {
        // %7B%7D is {} percent-encoded. getReportURL is sent unencoded since kUrl holds no '&' or
        // '=', and extra is appended as further parameters.
        return "iEtrId=1001&token=T&getReportURL=" + kUrl.toUtf8() + "&data=%7B%7D" + extra;
    }
    QStringList files() const
    {
        // Only plain files at the top of the data folder are listed, by name, so template copies
        // and cache entries show but subfolders do not.
        return QDir(dataFolder).entryList(QDir::Files, QDir::Name);
    }
    // The message of an error reply, or the whole reply when it is not one.
    QString message(const QByteArray &reply) const
    {
        // A reply whose code is anything but the string "-1" is returned whole, so an unexpected
        // success shows as its full text in a failure.
        const QJsonObject o = QJsonDocument::fromJson(reply).object();
        if (o.value(QStringLiteral("code")).toString() != QStringLiteral("-1"))
            return QString::fromUtf8(reply);
        return o.value(QStringLiteral("message")).toString();
    }
};

TEST_F(Actions, PathsNotInTheTable)
{
    // Each unknown path is echoed back verbatim in the refusal, quote included. A longer or
    // shorter form of a known path does not match it.
    for (const char *path : {"/", "/printx", "/cache", "/file/upload/x", "/a\"b"}) {
        const QByteArray reply = actions.handle(request(path));
        EXPECT_EQ(QStringLiteral("暂不支持请求:") + QString::fromUtf8(path), message(reply)) << path;
    }
    // Paths compare without regard to case.
    EXPECT_EQ(QStringLiteral("请求参数不足"), message(actions.handle(request("/PRINT"))));
    EXPECT_EQ(QStringLiteral("请求参数不足, 需要: key"), message(actions.handle(request("/Cache/Get"))));
}

TEST_F(Actions, ReportParameterChecks)
{
    // Missing any of identifier, token, data or getReportURL gives the general message. /design
    // with all of those but no saveReportURL names what it lacks. The checks run before any ERP
    // call or job, as the last lines confirm.
    const struct {
        const char *path;
        const char *query;
        const char *expected;
    } cases[] = {
        {"/print", "token=T&data=%7B%7D&getReportURL=u", "请求参数不足"},
        {"/print", "iEtrId=1&data=%7B%7D&getReportURL=u", "请求参数不足"},
        {"/preview", "iMtrId=1&token=T&getReportURL=u", "请求参数不足"},
        {"/design", "iMtrId=1&token=T&data=%7B%7D", "请求参数不足"},
        {"/design", "iMtrId=1&token=T&data=%7B%7D&getReportURL=u", "请求参数不足, 需要: saveReportURL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), message(actions.handle(request(c.path, c.query)))) << c.query;
    EXPECT_TRUE(erp->calls.isEmpty());
    EXPECT_TRUE(sink.jobs.empty());
}

TEST_F(Actions, BusyReplyStoresTheTokenAndNothingElse)
{
    // A busy sink makes the action answer at once. The request's token is still kept, but nothing
    // is fetched and no job is made.
    sink.busy = true;
    EXPECT_EQ(BusyReply(), actions.handle(request("/print", reportQuery())));
    EXPECT_EQ(QStringLiteral("T"), actions.token().get());
    // Busy comes before the saveReportURL check of /design.
    EXPECT_EQ(BusyReply(), actions.handle(request("/design", "iEtrId=1&token=T2&data=x&getReportURL=u")));
    EXPECT_EQ(QStringLiteral("T2"), actions.token().get());
    EXPECT_TRUE(erp->calls.isEmpty());
    EXPECT_TRUE(sink.jobs.empty());
}

TEST_F(Actions, ModeAndSilentFlag)
{
    // Hash code 1 with the message none leads to a download in every case, and each case gets its
    // own job.
    erp->replies[hashUrl()] = hashReply(QStringLiteral("none"), "1");
    erp->replies[templateUrl()] = templateReply(kTemplate, kHash);
    // Only the exact lowercase silent=true sets the flag, and only on /print. TRUE, a bare silent,
    // and a preview with silent=true all give false.
    const struct {
        const char *path;
        const char *extra;
        ReportMode mode;
        bool silent;
    } cases[] = {
        {"/print", "&silent=true", ReportMode::Print, true},
        {"/print", "&silent=TRUE", ReportMode::Print, false},
        {"/print", "&silent", ReportMode::Print, false},
        {"/print", "", ReportMode::Print, false},
        {"/preview", "&silent=true", ReportMode::Preview, false},
        {"/design", "&saveReportURL=http://erp/save", ReportMode::Design, false},
    };
    for (const auto &c : cases) {
        sink.jobs.clear();
        ASSERT_EQ(SuccessReply(), actions.handle(request(c.path, reportQuery(c.extra)))) << c.path << c.extra;
        ASSERT_EQ(1u, sink.jobs.size());
        EXPECT_EQ(int(c.mode), int(sink.jobs[0]->mode)) << c.path << c.extra;
        EXPECT_EQ(c.silent, sink.jobs[0]->silent) << c.path << c.extra;
    }
    // The last case is /design, so after the loop the single job is the design job, which carries
    // saveReportURL.
    EXPECT_EQ(QStringLiteral("http://erp/save"), sink.jobs[0]->saveReportURL);
}

// Copies and sides a page chooses go with the job; a page that chooses nothing leaves the
// job as it always was.
TEST_F(Actions, PrintChoicesGoWithTheJob)
{
    erp->replies[hashUrl()] = hashReply(QStringLiteral("none"), "1");
    erp->replies[templateUrl()] = templateReply(kTemplate, kHash);
    // copies passes through as given, 999 included. Duplex short-edge and long-edge map to
    // two-sided-short-edge and two-sided-long-edge, and no choice leaves copies 0 and sides empty.
    const struct {
        const char *extra;
        int copies;
        const char *sides;
    } cases[] = {
        {"", 0, ""},
        {"&copies=3&duplex=short-edge", 3, "two-sided-short-edge"},
        {"&copies=999&duplex=long-edge", 999, "two-sided-long-edge"},
        {"&copies=1&duplex=one-sided", 1, "one-sided"},
    };
    for (const auto &c : cases) {
        sink.jobs.clear();
        ASSERT_EQ(SuccessReply(), actions.handle(request("/print", reportQuery(c.extra)))) << c.extra;
        ASSERT_EQ(1u, sink.jobs.size());
        EXPECT_EQ(c.copies, sink.jobs[0]->print.copies) << c.extra;
        EXPECT_EQ(QString::fromLatin1(c.sides), sink.jobs[0]->print.sides) << c.extra;
        EXPECT_TRUE(sink.jobs[0]->print.printer.isEmpty());
        // Without wait=true no outcome is attached to the job.
        EXPECT_FALSE(sink.jobs[0]->outcome) << "no wait asked";
    }
    // The choices belong to /print: the preview does not look at them.
    sink.jobs.clear();
    // On /preview, copies=0 and an unknown duplex cause no refusal and leave the print choices at
    // copies 0.
    ASSERT_EQ(SuccessReply(), actions.handle(request("/preview", reportQuery("&copies=0&duplex=x"))));
    EXPECT_EQ(0, sink.jobs.at(0)->print.copies);
}

// wait=true replies with how the job ended on the window's side.
TEST_F(Actions, WaitRepliesWithTheJobsEnd)
{
    erp->replies[hashUrl()] = hashReply(QStringLiteral("none"), "1");
    erp->replies[templateUrl()] = templateReply(kTemplate, kHash);
    // Each case stands in for the window. It either finishes the job in some way and returns true,
    // or returns false for a job the window gave up. A job id gives a data reply with that id,
    // while a cancel, a failure text, or a finish with neither id nor failure each give an error.
    const struct {
        const char *what;
        std::function<bool(ReportJob &)> window;
        QByteArray reply;
    } cases[] = {
        {"printed", [](ReportJob &job) { job.printJobId = 42; job.finish({}); return true; },
         DataReply(QStringLiteral("{\"job\":42}"))},
        {"dialog cancelled", [](ReportJob &job) { job.cancelled = true; job.finish({}); return true; },
         ErrorReply(QStringLiteral("打印已取消"))},
        {"failed", [](ReportJob &job) { job.finish(QStringLiteral("The printer \"P\" refused page 2.")); return true; },
         ErrorReply(QStringLiteral("The printer \"P\" refused page 2."))},
        {"ran without a job", [](ReportJob &job) { job.finish({}); return true; },
         ErrorReply(QStringLiteral("打印任务未交给打印队列"))},
        {"dropped by a closing window", [](ReportJob &) { return false; },
         ErrorReply(QStringLiteral("报表未能执行: 客户端在打印前放弃了此任务"))},
    };
    for (const auto &c : cases) {
        // The window is set before each request, so the sink calls this case's window when the job
        // is submitted.
        sink.onSubmit = c.window;
        EXPECT_EQ(c.reply, actions.handle(request("/print", reportQuery("&silent=true&wait=true")))) << c.what;
    }
}

TEST_F(Actions, WaitEndsWithTheJobStillWaitingForTheUser)
{
    ServiceConfig shortWait = config();
    shortWait.settings.printWaitSec = 1;
    // A second action object with a one-second wait shares the sink and ERP client. When the wait
    // runs out the reply is a success envelope with a message and job null, not an error.
    ServiceActions waiting{shortWait, sink, erp};
    erp->replies[hashUrl()] = hashReply(QStringLiteral("none"), "1");
    erp->replies[templateUrl()] = templateReply(kTemplate, kHash);
    // The job stays with the window (its print dialog open) and is never finished.
    EXPECT_EQ(QByteArray("{\"code\": 0,\"message\":\"打印任务仍在等待用户操作\",\"data\":{\"job\":null}}"),
              waiting.handle(request("/print", reportQuery("&wait=true"))));
    // The job stays with the sink unfinished. Finishing it afterwards must not disturb the request
    // that has already had its reply.
    ASSERT_EQ(1u, sink.jobs.size());
    // Told later, the end changes nothing for the request that has had its reply.
    sink.jobs[0]->finish({});
}

TEST_F(Actions, IdentifierGoesUnencodedIntoBothAddresses)
{
    // iEtrId=7%26x=1 decodes to 7&x=1, which goes into both ERP addresses unencoded as
    // iEtrId=7&x=1. The scripted replies are keyed by exactly those addresses.
    const QString id = QStringLiteral("iEtrId=7&x=1");
    // Code 0 with the hash short names a copy that is not there, so the template is downloaded
    // next. That makes two calls, hash first.
    erp->replies[hashUrl(id)] = hashReply(QStringLiteral("short"));
    erp->replies[templateUrl(id)] = templateReply(kTemplate, kHash);
    const QByteArray reply = actions.handle(request(
        "/preview", "iMtrId=9&iEtrId=7%26x=1&token=T&lang=zh-CN&data=%7B%7D&getReportURL=" + kUrl.toUtf8()));
    ASSERT_EQ(SuccessReply(), reply) << message(reply).toStdString();
    EXPECT_EQ((QStringList{hashUrl(id), templateUrl(id)}), erp->urls());
    EXPECT_EQ(QStringLiteral("zh-CN"), erp->calls[0].lang);
    EXPECT_EQ(QStringLiteral("zh-CN"), erp->calls[1].lang);
    ASSERT_EQ(1u, sink.jobs.size());
    const ReportJob &job = *sink.jobs[0];
    // With iEtrId present the job carries it and mtrId stays empty, even though iMtrId=9 was sent.
    EXPECT_EQ(QStringLiteral("7&x=1"), job.etrId);
    EXPECT_EQ(QString(), job.mtrId);
    EXPECT_EQ(QString(), job.saveReportURL);
    EXPECT_EQ(QStringLiteral("T"), job.token);
}

TEST_F(Actions, MtrIdWhenNoEtrIdAndAnEmptyLang)
{
    const QString id = QStringLiteral("iMtrId=9");
    // This is an empty hash with code 1. iMtrId is used in the addresses when iEtrId is absent,
    // and a request without lang gives an empty lang on the call.
    erp->replies[hashUrl(id)] = hashReply(QString(), "1");
    erp->replies[templateUrl(id)] = templateReply(kTemplate, kHash);
    ASSERT_EQ(SuccessReply(),
              actions.handle(request("/print", "iMtrId=9&token=T&data=%7B%7D&getReportURL=" + kUrl.toUtf8())));
    EXPECT_EQ(QStringLiteral("9"), sink.jobs[0]->mtrId);
    EXPECT_EQ(QString(), sink.jobs[0]->etrId);
    EXPECT_EQ(QString(), erp->calls[0].lang);
}

TEST_F(Actions, LocalCopyByHash)
{
    // Downloaded and stored under cHash; the hash service then names that copy.
    erp->replies[hashUrl()] = hashReply(kHash.left(31));
    erp->replies[templateUrl()] = templateReply(kTemplate, kHash);
    ASSERT_EQ(SuccessReply(), actions.handle(request("/print", reportQuery())));
    EXPECT_EQ(QStringList{kHash + QStringLiteral(".fr3")}, files());
    EXPECT_EQ(QByteArray(kTemplate), test::readFile(dataFolder + kHash + QStringLiteral(".fr3")));
    EXPECT_FALSE(sink.jobs.back()->reportTemplate.fromLocalCopy);

    erp->calls.clear();
    // Now the hash names the stored copy, so the copy is read and parsed locally and the template
    // service is not asked.
    erp->replies[hashUrl()] = hashReply(kHash);
    ASSERT_EQ(SuccessReply(), actions.handle(request("/print", reportQuery())));
    EXPECT_EQ(QStringList{hashUrl()}, erp->urls()); // one request only
    EXPECT_TRUE(sink.jobs.back()->reportTemplate.fromLocalCopy);
    EXPECT_EQ(QByteArray(kTemplate), sink.jobs.back()->reportTemplate.utf8);
    ASSERT_TRUE(sink.jobs.back()->reportTemplate.document);
}

TEST_F(Actions, HashAndTemplateReplies)
{
    const QByteArray chinese = QByteArray("<TfrxReport><TfrxMemoView Text=\"") + "合计金额" + "\"/></TfrxReport>";
    // Each case starts with an empty folder and no jobs, so every hash reply that passes the
    // checks leads to a download, whatever its code. The copy is named by cHash, h2 in one case.
    // Codes may be integers or integer strings, while 1.5 or "x" fails. Path-like hashes, missing
    // fields, non-JSON replies and templates that do not load fail with no job and no file
    // written.
    const struct {
        QByteArray hashReply;
        QByteArray templateReply;
        const char *expected; // the error message, or "" for success
        QStringList filesAfter;
    } cases[] = {
        {hashReply(kHash, "7"), templateReply(kTemplate, kHash), "", {kHash + QStringLiteral(".fr3")}},
        {hashReply(kHash, "\"0\""), templateReply(chinese, kHash, "\"0\""), "", {kHash + QStringLiteral(".fr3")}},
        {"{\"code\":0}", templateReply(kTemplate, QStringLiteral("h2")), "", {QStringLiteral("h2.fr3")}},
        {hashReply(kHash, "1"), templateReply(kTemplate, kHash, "500"), "下载报表模板失败。", {}},
        {hashReply(kHash, "1"), templateReply(kTemplate, kHash, "\"x\""), "模板服务的回复中 code 不是整数", {}},
        {hashReply(kHash, "1.5"), {}, "模板 hash 服务的回复中 code 不是整数", {}},
        {"{\"message\":\"x\"}", {}, "模板 hash 服务的回复缺少 code", {}},
        {"<html><body>系统维护</body></html>", {}, "模板 hash 服务的回复不是有效的 JSON", {}},
        {"[0]", {}, "模板 hash 服务的回复不是 JSON 对象", {}},
        {hashReply(QStringLiteral("../../../../../../../../../etc/x")), {}, "模板 hash 不是有效的文件名", {}},
        {hashReply(kHash, "1"), templateReply(kTemplate, QStringLiteral("../evil")), "模板 cHash 不是有效的文件名", {}},
        {hashReply(kHash, "1"), templateReply(kTemplate, QStringLiteral("a/b")), "模板 cHash 不是有效的文件名", {}},
        {hashReply(kHash, "1"), "{\"code\":0,\"data\":{\"cHash\":\"h\"}}", "模板服务的回复缺少 data.cReportBody", {}},
        {hashReply(kHash, "1"), "{\"code\":0,\"data\":{\"cReportBody\":\"<a/>\"}}", "模板服务的回复缺少 data.cHash", {}},
        {hashReply(kHash, "1"), "{\"code\":0}", "模板服务的回复缺少 data", {}},
        {hashReply(kHash, "1"), templateReply("<TfrxReport><unclosed></TfrxReport>", kHash), "报表模板无法加载", {}},
        {hashReply(kHash, "1"), templateReply("", kHash), "报表模板无法加载", {}},
    };
    for (const auto &c : cases) {
        // Copies from the previous case are cleared so they can be neither reused nor counted.
        for (const QString &f : files())
            QFile::remove(dataFolder + f);
        sink.jobs.clear();
        erp->replies[hashUrl()] = c.hashReply;
        erp->replies[templateUrl()] = c.templateReply;
        const QByteArray reply = actions.handle(request("/print", reportQuery()));
        const QString expected = QString::fromUtf8(c.expected);
        if (expected.isEmpty()) {
            EXPECT_EQ(SuccessReply(), reply) << c.hashReply.constData();
            EXPECT_EQ(1u, sink.jobs.size());
        } else {
            // Errors are matched by prefix, because some messages carry more detail after it.
            EXPECT_TRUE(message(reply).startsWith(expected)) << message(reply).toStdString();
            EXPECT_TRUE(sink.jobs.empty());
        }
        EXPECT_EQ(c.filesAfter, files()) << c.hashReply.constData();
    }
    // The template with Chinese text was stored as UTF-8 and loads back unchanged.
    erp->replies[hashUrl()] = hashReply(kHash);
    // A copy written directly as UTF-8 bytes and named by the hash loads back byte for byte.
    test::writeFile(dataFolder + kHash + QStringLiteral(".fr3"), chinese);
    ASSERT_EQ(SuccessReply(), actions.handle(request("/print", reportQuery())));
    EXPECT_EQ(chinese, sink.jobs.back()->reportTemplate.utf8);
}

TEST_F(Actions, BadDataFailsBeforeTheTemplateIsAsked)
{
    // %5B1%5D is [1], an array, which is rejected before the hash service is asked.
    const QByteArray reply = actions.handle(request(
        "/print", "iEtrId=1001&token=T&getReportURL=" + kUrl.toUtf8() + "&data=%5B1%5D"));
    EXPECT_EQ(QStringLiteral("报表数据不是 JSON 对象"), message(reply));
    EXPECT_TRUE(erp->calls.isEmpty());
}

TEST_F(Actions, TheServerUnreachable)
{
    // No reply is scripted for these addresses. The request fails, and its message starts with the
    // lookup error for the host erp.
    const QByteArray reply = actions.handle(request("/print", reportQuery()));
    EXPECT_TRUE(message(reply).startsWith(QStringLiteral("Could not resolve host"))) << message(reply).toStdString();
}

TEST_F(Actions, CacheRoundTrip)
{
    const QByteArray text = "{\"列表\":[1,2,{\"a\":null}]}";
    // The body is stored as k1.json in the data folder, byte for byte.
    EXPECT_EQ(SuccessReply(), actions.handle(request("/cache/put", "key=k1", "application/json", text)));
    EXPECT_EQ(QStringList{QStringLiteral("k1.json")}, files());
    // Get returns the stored text spliced into a data reply, and the key parameter matches in any
    // case.
    EXPECT_EQ(QByteArray("{\"code\": 0,\"data\":") + text + "}", actions.handle(request("/cache/get", "KEY=k1")));
    EXPECT_EQ(SuccessReply(), actions.handle(request("/cache/delete", "key=k1")));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(QStringLiteral("无数据"), message(actions.handle(request("/cache/get", "key=k1"))));
    // Deleting a key that was never stored still succeeds.
    EXPECT_EQ(SuccessReply(), actions.handle(request("/cache/delete", "key=never")));
}

// Puts, deletes and gets of one key at once: every put and delete succeeds (a delete
// between the file writer's check of the existing file and its write made a put fail), and
// a get answers with the stored text or "no data", never with an error about the file it
// could not open.
TEST_F(Actions, CachePutsDeletesAndGetsOfOneKeyAtOnce)
{
    const QByteArray text = "{\"v\":1}";
    // A get that finds the entry must return exactly this envelope.
    const QByteArray stored = QByteArray("{\"code\": 0,\"data\":") + text + "}";
    std::atomic<bool> stop{false};
    std::atomic<int> found{0}, absent{0};
    std::mutex mutex;
    QStringList other;
    // Any reply that is neither expected result is kept. After five such replies all threads are
    // told to stop instead of running their full length.
    const auto unexpected = [&](const QByteArray &reply) {
        std::lock_guard<std::mutex> lock(mutex);
        other.append(QString::fromUtf8(reply));
        if (other.size() >= 5)
            stop = true;
    };
    std::vector<std::thread> threads;
    // Two threads alternately put and delete the same key until told to stop.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const QByteArray put = actions.handle(request("/cache/put", "key=race", "text/plain", text));
                if (put != SuccessReply())
                    unexpected(put);
                const QByteArray del = actions.handle(request("/cache/delete", "key=race"));
                if (del != SuccessReply())
                    unexpected(del);
            }
        });
    }
    // Two threads read the key up to 30000 times each. A read may land before a put, after a
    // delete or between them, so found and absent are both accepted.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 30000 && !stop.load(); ++i) {
                const QByteArray reply = actions.handle(request("/cache/get", "key=race"));
                if (reply == stored)
                    ++found;
                else if (message(reply) == QStringLiteral("无数据"))
                    ++absent;
                else
                    unexpected(reply);
            }
        });
    }
    // The readers finish their count first, and only then are the writers stopped and joined, so
    // writes go on during every read.
    threads[2].join();
    threads[3].join();
    stop = true;
    threads[0].join();
    threads[1].join();
    EXPECT_TRUE(other.isEmpty()) << other.join(QLatin1Char('\n')).toStdString();
    // At least one get must have been counted, or the run showed nothing.
    EXPECT_GT(found + absent, 0);
}

TEST_F(Actions, CacheRefusals)
{
    // These are refusals for missing keys, missing bodies, and keys that could leave the folder or
    // name an odd file, with texts compared exactly. The put message has a trailing space that get
    // and delete lack. A form-urlencoded body gives its pairs as parameters and is emptied, so
    // that put has a key but no data body.
    const struct {
        const char *path;
        QByteArray query;
        const char *contentType;
        QByteArray body;
        const char *expected;
    } cases[] = {
        {"/cache/put", "", "text/plain", "x", "请求参数不足, 需要: key "},
        {"/cache/get", "", "", "", "请求参数不足, 需要: key"},
        {"/cache/delete", "k=1", "", "", "请求参数不足, 需要: key"},
        {"/cache/put", "key=a", "text/plain", "", "请求参数不足, 需要数据体。"},
        {"/cache/put", "", "application/x-www-form-urlencoded", "key=a&v=1", "请求参数不足, 需要数据体。"},
        {"/cache/put", "key=a/b", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=..%2Fx", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=a%5Cb", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=..", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=a%00b", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=a%0Ab", "text/plain", "x", "无效的 key"},
        {"/cache/put", "key=" + QByteArray(201, 'k'), "text/plain", "x", "无效的 key"},
        {"/cache/get", "key=../KovraERP", "", "", "无效的 key"},
        {"/cache/delete", "key=%2Fetc%2Fpasswd", "", "", "无效的 key"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), message(actions.handle(request(c.path, c.query, c.contentType, c.body))))
            << c.path << "?" << c.query.constData();
    // No refused request wrote anything, neither here nor in the folder above.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir(dataFolder + QStringLiteral("..")).entryList({QStringLiteral("*.json")}).isEmpty());
    // 200 bytes is still a key.
    EXPECT_EQ(SuccessReply(), actions.handle(request("/cache/put", "key=" + QByteArray(200, 'k'), "text/plain", "x")));
}

TEST_F(Actions, UploadRelay)
{
    // The multipart body holds the bytes 0x01 and 0xff, so any relay through text would change it.
    const QByteArray body("--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n\x01\xff\r\n--b--\r\n");
    // The remote reply ends with a 0xff byte that is not valid UTF-8, and it is expected back
    // unchanged.
    const QByteArray remote("{\"code\":0,\"data\":{\"url\":\"/file/a.bin\"}}\xff");
    erp->replies[QStringLiteral("http://fs/file/upload")] = remote;
    erp->replies[QStringLiteral("http://fs/file/upload?compress=")] = remote;
    erp->replies[QStringLiteral("http://fs/file/upload?compress=1")] = remote;
    // The target is fastHost, decoded when percent-encoded, plus /file/upload. compress is
    // appended exactly as given, even when its value is empty.
    const struct {
        QByteArray query;
        const char *target;
    } cases[] = {
        {"fastHost=http%3A%2F%2Ffs", "http://fs/file/upload"},
        {"fastHost=http://fs&compress=", "http://fs/file/upload?compress="},
        {"fastHost=http://fs&compress=1", "http://fs/file/upload?compress=1"},
    };
    for (const auto &c : cases) {
        erp->calls.clear();
        EXPECT_EQ(remote, actions.handle(request("/file/upload", c.query, "multipart/form-data; boundary=b; charset=utf-8", body)));
        ASSERT_EQ(1, erp->calls.size());
        EXPECT_EQ(QString::fromUtf8(c.target), erp->calls[0].url);
        EXPECT_EQ(body, erp->calls[0].body);
        // The content type goes on unchanged, charset and all.
        EXPECT_EQ(QByteArray("multipart/form-data; boundary=b; charset=utf-8"), erp->calls[0].contentType);
    }
    // A relay with no body is refused before anything is sent.
    EXPECT_EQ(QStringLiteral("请求参数不足, 需要数据体。"), message(actions.handle(request("/file/upload", "fastHost=http://fs"))));
    // No fastHost: the bare path cannot be reached.
    EXPECT_TRUE(message(actions.handle(request("/file/upload", "", "text/plain", "x"))).contains(QStringLiteral("/file/upload")));
}

TEST_F(Actions, UntrustedSenderRunsNothing)
{
    // A refused sender gets the refusal for every action; nothing is written and no token is
    // stored.
    const Headers evil{{"Origin", "https://evil.example"}};
    EXPECT_TRUE(message(actions.handle(request("/cache/put", "key=a", "text/plain", "x", evil)))
                    .startsWith(QStringLiteral("拒绝来自此来源的请求")));
    EXPECT_TRUE(message(actions.handle(request("/print", reportQuery(), {}, {}, evil)))
                    .startsWith(QStringLiteral("拒绝来自此来源的请求")));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(QString(), actions.token().get());

    // Adding the page's address at run time trusts its origin, and the same put is then served.
    actions.origins().add(QStringLiteral("https://evil.example/ac"));
    EXPECT_EQ(SuccessReply(), actions.handle(request("/cache/put", "key=a", "text/plain", "x", evil)));
}

TEST(ServiceConfig, CommandLineOverridesPortAndBind)
{
    // The first argument, an address, is accepted. --port takes the next argument, --bind=value
    // takes a comma list whose spaces are trimmed, and port 0 is kept as given.
    ServiceConfig c;
    c.settings = Settings::loadFrom(QStringLiteral("/nonexistent.ini"));
    QString error;
    EXPECT_TRUE(c.applyArguments({QStringLiteral("http://start"), QStringLiteral("--port"), QStringLiteral("0"),
                                  QStringLiteral("--bind=0.0.0.0, 127.0.0.1")},
                                 &error));
    EXPECT_EQ(0, c.settings.servicePort);
    EXPECT_EQ((QStringList{QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")}), c.settings.bindAddresses);
    // A port of 70000, a non-numeric port and --bind with no value are each refused with a
    // message.
    for (const QStringList &bad : {QStringList{QStringLiteral("--port"), QStringLiteral("70000")},
                                   QStringList{QStringLiteral("--port=x")}, QStringList{QStringLiteral("--bind")}}) {
        error.clear();
        EXPECT_FALSE(c.applyArguments(bad, &error)) << bad.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace kovra
