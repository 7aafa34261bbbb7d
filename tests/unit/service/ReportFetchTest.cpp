// What a report request fetches before it is handed over, over real HTTP on loopback: a
// server that hangs stalls only the request that named it, replies above the limits fail
// the request, pictures are fetched once under names of their own before the hand-over
// (and never while the report is prepared), a request that cannot get its turn gives up,
// and template copies are replaced whole, only by a template that loads.
#include "Curl.h"
#include "Envelope.h"
#include "ErpClient.h"
#include "LoopbackServer.h"
#include "RequestView.h"
#include "ServiceActions.h"
#include "ServiceTestSupport.h"
#include "TemplateFetch.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kovra {
namespace {

using Request = test::LoopbackServer::Request;
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray kTemplate = "<TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(100, '\x02');

QByteArray templateReply(const QByteArray &body, const QString &hash)
{
    const QJsonObject data{{QStringLiteral("cReportBody"), QString::fromUtf8(body)}, {QStringLiteral("cHash"), hash}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString message(const QByteArray &reply)
{
    const QJsonObject o = QJsonDocument::fromJson(reply).object();
    if (o.value(QStringLiteral("code")).toString() != QStringLiteral("-1"))
        return QStringLiteral("(not an error) ") + QString::fromUtf8(reply);
    return o.value(QStringLiteral("message")).toString();
}

// An ERP server that behaves: the hash service names no version (so the template is
// downloaded), the template service gives `body()` under kHash, "/file/..." is a picture,
// "/html/..." a page that claims to be one, "/missing/..." is not found. Anything under
// "/endless/" or "/huge/" answers with a body that never ends (the first without a length,
// the second with a length of 300 MB), anything under "/hang/" is accepted and never
// answered (except the hash service of "/hang/template", which answers).
class ErpServer {
public:
    ErpServer()
        : server([this](test::LoopbackServer &s, int fd, const Request &r) { serve(s, fd, r); })
    {
    }

    void setTemplate(const QByteArray &body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_template = body;
    }
    QString url(const char *path) const { return server.url(QString::fromLatin1(path)); }

    test::LoopbackServer server;

private:
    void serve(test::LoopbackServer &s, int fd, const Request &r)
    {
        const QByteArray path = r.target.split('?').first();
        const bool hash = path.endsWith("Hash");
        if (path.startsWith("/hang/") && !(hash && path.startsWith("/hang/template"))) {
            s.waitForStop();
            return;
        }
        if (path.startsWith("/endless/") || path.startsWith("/huge/")) {
            const QByteArray head = path.startsWith("/huge/") ? "Content-Length: 314572800\r\n" : "";
            if (!test::LoopbackServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + head + "\r\n"))
                return;
            const QByteArray chunk(64 << 10, ' ');
            while (!s.stopping() && test::LoopbackServer::sendAll(fd, chunk)) {
            }
            return;
        }
        if (hash) {
            test::LoopbackServer::reply(fd, "{\"code\":1,\"message\":\"\"}");
        } else if (path.startsWith("/file/")) {
            test::LoopbackServer::reply(fd, kPng, "image/png");
        } else if (path.startsWith("/html/")) {
            test::LoopbackServer::reply(fd, "<!DOCTYPE html><html>login</html>", "image/png");
        } else if (path.startsWith("/missing/")) {
            test::LoopbackServer::reply(fd, "no", "text/plain", 404);
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            test::LoopbackServer::reply(fd, templateReply(m_template, kHash));
        }
    }

    std::mutex m_mutex;
    QByteArray m_template = kTemplate;
};

// Takes jobs; while `hold` is set, the next submit waits until it is cleared.
class HoldingSink final : public ReportJobSink {
public:
    void submit(std::shared_ptr<ReportJob> job) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        jobs.push_back(std::move(job));
    }
    bool reportWindowActive() const override { return false; }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    bool waitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered >= count; });
    }
    size_t jobCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return jobs.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    int entered = 0;
    std::vector<std::shared_ptr<ReportJob>> jobs;
};

constexpr qint64 kReplyLimit = 1 << 20;
constexpr qint64 kImageLimit = 64 << 10;

struct ReportFetch : ::testing::Test {
    QString dataFolder = test::freshFolder(QStringLiteral("report-fetch"));
    ErpServer erp;
    HoldingSink sink;
    // The real ERP client, from the settings.
    ServiceActions actions{config(), sink};

    ServiceConfig config()
    {
        ServiceConfig c;
        c.settings = Settings::loadFrom(QStringLiteral("/nonexistent.ini"));
        c.settings.uploadFolder = dataFolder + QStringLiteral("upload");
        c.settings.connectTimeoutSec = 10;
        c.settings.transferTimeoutSec = 30; // longer than any of these tests should take
        c.settings.replyLimit = kReplyLimit;
        c.settings.imageLimit = kImageLimit;
        c.settings.reportQueueWaitSec = 1;
        c.dataFolder = dataFolder;
        return c;
    }

    static RequestView reportRequest(const QString &getReportURL, const QString &data = QStringLiteral("{}"),
                                     const char *path = "/print")
    {
        const QByteArray query = "iEtrId=7&token=T&getReportURL=" + QUrl::toPercentEncoding(getReportURL)
            + "&data=" + QUrl::toPercentEncoding(data);
        return RequestView::make("GET", QString::fromLatin1(path), query, {}, {}, {});
    }
};

// A server that accepts and never answers, for the hash (0), the template (1) or a picture
// (2) of one request, while another request is served.
class HangingStage : public ReportFetch, public ::testing::WithParamInterface<int> {};

TEST_P(HangingStage, StallsOnlyTheRequestThatNamedIt)
{
    const int stage = GetParam();
    const QString getReportURL = stage == 0 ? erp.url("/hang/hash") : stage == 1 ? erp.url("/hang/template") : erp.url("/erp/template");
    const QString data = stage == 2 ? QStringLiteral(R"({"Head":[{"caption":"logo_image_","field":"f","value":"%1"}]})")
                                          .arg(erp.url("/hang/file/a.png"))
                                    : QStringLiteral("{}");
    std::atomic<bool> done{false};
    QByteArray stalledReply;
    std::thread stalled([&] {
        stalledReply = actions.handle(reportRequest(getReportURL, data));
        done = true;
    });
    // Until the hanging server holds the request it will never answer.
    const int expectedBefore = stage; // answered requests that come before it
    ASSERT_TRUE(erp.server.waitForRequests(expectedBefore + 1));
    EXPECT_TRUE(erp.server.targets().last().startsWith(QStringLiteral("/hang/"))) << erp.server.targets().join(u' ').toStdString();

    // Another page's report is prepared and handed over meanwhile.
    EXPECT_EQ(SuccessReply(), actions.handle(reportRequest(erp.url("/erp/template"))));
    EXPECT_EQ(1u, sink.jobCount());
    EXPECT_FALSE(done);

    // The hanging server goes away: the stalled request ends, with an error when its
    // template could not be had, handed over without the picture when that could not.
    erp.server.stop();
    stalled.join();
    if (stage == 2) {
        EXPECT_EQ(SuccessReply(), stalledReply);
        ASSERT_EQ(2u, sink.jobCount());
        EXPECT_EQ(QVariant(QString()), sink.jobs.back()->data->head().value(QStringLiteral("logo_image_")));
    } else {
        EXPECT_NE(SuccessReply(), stalledReply);
        EXPECT_FALSE(message(stalledReply).isEmpty());
        EXPECT_EQ(1u, sink.jobCount());
    }
}

INSTANTIATE_TEST_SUITE_P(HashTemplateImage, HangingStage, ::testing::Values(0, 1, 2));

TEST_F(ReportFetch, RepliesAboveTheLimitFailTheRequest)
{
    const struct {
        QString getReportURL;
    } cases[] = {
        {erp.url("/endless/template")},       // the hash reply never ends
        {erp.url("/huge/template")},          // the hash reply declares 300 MB
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReplyTooLargeMessage(kReplyLimit), message(actions.handle(reportRequest(c.getReportURL))))
            << c.getReportURL.toStdString();
    }
    // The upload relay's reply.
    const RequestView upload = RequestView::make(
        "POST", QStringLiteral("/file/upload"), "fastHost=" + QUrl::toPercentEncoding(erp.url("/endless")),
        "application/octet-stream", "file", {});
    EXPECT_EQ(ReplyTooLargeMessage(kReplyLimit), message(actions.handle(upload)));
    EXPECT_EQ(0u, sink.jobCount());
    EXPECT_TRUE(test::allFiles(dataFolder).isEmpty());
}

TEST_F(ReportFetch, PicturesAreFetchedOnceBeforeTheHandOverUnderNamesOfTheirOwn)
{
    const QString logo = erp.url("/file/KovraERP.ini");
    const QString entry = erp.url("/file/orders.json");
    const QString page = erp.url("/html/file/photo.png");
    const QString missing = erp.url("/missing/file/gone.png");
    const QString big = erp.url("/endless/file/big.png");
    const QString data = QStringLiteral(
        R"({"Head":[{"caption":"logo_image_","field":"f","value":"%1"}],)"
        R"("MasterData":{"columns":[{"caption":"c","field":"pic_image_","type":""}],)"
        R"("dataSet":[["%2"],["%1"],["%3"],["%4"],["%5"]]}})").arg(logo, entry, page, missing, big);
    ASSERT_EQ(SuccessReply(), actions.handle(reportRequest(erp.url("/erp/template"), data)));
    ASSERT_EQ(1u, sink.jobCount());

    // Template, hash, then each picture once, before the reply.
    QStringList asked = erp.server.targets();
    EXPECT_EQ(7, asked.size()) << asked.join(u' ').toStdString();
    // Only the two pictures were written, under the digests of their addresses.
    QStringList expected{QStringLiteral("images/") + sha256(logo) + QStringLiteral(".png"),
                         QStringLiteral("images/") + sha256(entry) + QStringLiteral(".png"),
                         kHash + QStringLiteral(".fr3")};
    expected.sort();
    EXPECT_EQ(expected, test::allFiles(dataFolder));

    // Preparing the report reads every picture field: the files fetched, nothing for the
    // others, and no request to any server.
    ReportJob &job = *sink.jobs.back();
    EXPECT_EQ(QVariant(dataFolder + QStringLiteral("images/") + sha256(logo) + QStringLiteral(".png")),
              job.data->head().value(QStringLiteral("logo_image_")));
    TableDataSet &rows = job.data->masterData();
    QStringList files;
    for (rows.first(); !rows.eof(); rows.next())
        files.append(QFileInfo(rows.value(QStringLiteral("pic_image_")).toString()).fileName());
    EXPECT_EQ((QStringList{sha256(entry) + QStringLiteral(".png"), sha256(logo) + QStringLiteral(".png"), QString(),
                           QString(), QString()}),
              files);
    EXPECT_EQ(asked, erp.server.targets());

    // The next report finds the pictures already here.
    ASSERT_EQ(SuccessReply(), actions.handle(reportRequest(erp.url("/erp/template"), data)));
    const QStringList again = erp.server.targets().mid(asked.size());
    EXPECT_EQ(5, again.size()) << again.join(u' ').toStdString(); // hash, template, the three that gave no file
    EXPECT_TRUE(again.filter(QStringLiteral("/file/KovraERP.ini")).isEmpty());
    EXPECT_TRUE(again.filter(QStringLiteral("/file/orders.json")).isEmpty());
}

TEST_F(ReportFetch, ARequestThatCannotGetItsTurnGivesUp)
{
    sink.hold = true;
    QByteArray first;
    std::thread holder([&] { first = actions.handle(reportRequest(erp.url("/erp/template"))); });
    ASSERT_TRUE(sink.waitEntered(1));
    // The first request holds the hand-over; this one waits its turn (one second here).
    EXPECT_EQ(QStringLiteral("报表排队等待超时 (1 秒), 请稍后再试"), message(actions.handle(reportRequest(erp.url("/erp/template")))));
    sink.release();
    holder.join();
    EXPECT_EQ(SuccessReply(), first);
    EXPECT_EQ(SuccessReply(), actions.handle(reportRequest(erp.url("/erp/template"))));
    EXPECT_EQ(2u, sink.jobCount());
}

TEST_F(ReportFetch, ACopyIsReplacedWholeAndOnlyByATemplateThatLoads)
{
    ErpClient client({std::chrono::seconds(10), std::chrono::seconds(120)}, kReplyLimit);
    const QString copy = dataFolder + kHash + QStringLiteral(".fr3");
    const QString url = erp.url("/erp/template?token=T&iEtrId=7");
    const QString hashUrl = erp.url("/erp/templateHash?token=T&iEtrId=7");
    // Two versions large enough that a copy written in place could be read half done.
    const QByteArray a = "<TfrxReport><a>" + QByteArray(300000, 'a') + "</a></TfrxReport>";
    const QByteArray b = "<TfrxReport><b>" + QByteArray(200000, 'b') + "</b></TfrxReport>";
    test::writeFile(copy, a);

    // A template that does not load leaves the copy as it was.
    erp.setTemplate("<TfrxReport><unclosed></TfrxReport>");
    EXPECT_THROW(GetReportFile(client, url, hashUrl, QString(), dataFolder), Error);
    EXPECT_EQ(a, test::readFile(copy));

    // Replaced, over and over, while another thread reads it: every read is one whole
    // version.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            QFile f(copy);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            ++reads;
            if (text != a && text != b)
                ++torn;
        }
    });
    for (int i = 0; i < 60; ++i) {
        erp.setTemplate(i % 2 ? a : b);
        const std::optional<ReportTemplate> t = GetReportFile(client, url, hashUrl, QString(), dataFolder);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(i % 2 ? a : b, t->utf8);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, torn.load()) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(a, test::readFile(copy));
    EXPECT_EQ(QStringList{kHash + QStringLiteral(".fr3")}, test::allFiles(dataFolder)); // no temporary file left
}

TEST_F(ReportFetch, ErrorRepliesNameNoFolder)
{
    // A template copy that cannot be written: its place is taken by a folder.
    QDir(dataFolder).mkpath(kHash + QStringLiteral(".fr3"));
    const QString reply = message(actions.handle(reportRequest(erp.url("/erp/template"))));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("无法保存报表模板 ") + kHash + QStringLiteral(".fr3: "))) << reply.toStdString();
    EXPECT_FALSE(reply.contains(dataFolder)) << reply.toStdString();
    EXPECT_FALSE(reply.contains(test::sandbox())) << reply.toStdString();

    // A cache entry that cannot be written.
    QDir(dataFolder).mkpath(QStringLiteral("entry.json"));
    const QString put = message(actions.handle(RequestView::make("POST", QStringLiteral("/cache/put"), "key=entry",
                                                                 "text/plain", "x", {})));
    EXPECT_TRUE(put.startsWith(QStringLiteral("无法写入缓存文件 entry.json"))) << put.toStdString();
    EXPECT_FALSE(put.contains(test::sandbox())) << put.toStdString();
    const QString get = message(actions.handle(RequestView::make("GET", QStringLiteral("/cache/get"), "key=entry", {}, {}, {})));
    EXPECT_FALSE(get.contains(test::sandbox())) << get.toStdString();
}

} // namespace
} // namespace kovra
