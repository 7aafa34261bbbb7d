// Pages choosing the printer and following their jobs: the client (KovraERP
// --service-only, offscreen) over real HTTP on loopback, templates from the demo ERP
// server, printing on the CUPS PDF queues of scripts/cups.sh and on queues each test sets
// up for itself (a tray list and copies made by the queue, a stopped queue) and removes.
#include "LoadSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kovra::test {
namespace {

using load::Child;

// Shared secret: the demo ERP server is started with it (--token), and print() sends it in every
// /print body, so both sides must hold the same value.
const QString kToken = QStringLiteral("print-requests-token");

// Folder where the cups-pdf backend writes the PDFs of the shared queues. SetUpTestSuite skips the
// whole suite when it is not a directory, and printedPdf scans it for finished jobs.
QString pdfQueueFolder()
{
    return QStringLiteral("/var/spool/cups-pdf/kovra/");
}

// A queue of the test's own on the cups-pdf backend, removed (with its jobs) at the end.
// `ppdLines` go into the PPD after its header.
class OwnQueue {
public:
    // Copies the cups-pdf PPD, splices ppdLines in after the "*PCFileName" line, writes the result
    // to the temporary folder and adds the queue with lpadmin (-E enables it). A failure is
    // recorded in error() rather than thrown, so each test checks error() and skips.
    OwnQueue(const QString &name, const QString &ppdLines) : m_name(name)
    {
        QFile in(QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"));
        if (!in.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("no cups-pdf PPD");
            return;
        }
        QString ppd = QString::fromLatin1(in.readAll());
        const qsizetype header = ppd.indexOf(QStringLiteral("*PCFileName"));
        const qsizetype lineEnd = ppd.indexOf(u'\n', header);
        // lineEnd + 1 is the start of the next line, so each of ppdLines must end in "\n", as the
        // callers' strings do.
        ppd.insert(lineEnd + 1, ppdLines);
        const QString path = m_folder.filePath(QStringLiteral("queue.ppd"));
        writeFile(path, ppd.toLatin1());
        // run reports the exit status through &code. A non-zero status, usually from lacking admin
        // rights on CUPS, is kept with lpadmin's output so the skip message shows it.
        int code = 0;
        const QString out = run(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                 QStringLiteral("-P"), path, QStringLiteral("-o"), QStringLiteral("printer-is-shared=false"),
                                 QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")},
                                &code);
        if (code != 0)
            m_error = QStringLiteral("lpadmin cannot add a queue (rights?): ") + out;
    }
    // Cancels every job on the queue before deleting it. It runs even when construction failed,
    // and the results of both commands are ignored.
    ~OwnQueue()
    {
        run(QStringLiteral("cancel"), {QStringLiteral("-a"), m_name});
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    }
    const QString &name() const { return m_name; }
    const QString &error() const { return m_error; }

private:
    // Holds queue.ppd and is removed together with the object.
    QTemporaryDir m_folder;
    QString m_name;
    // Empty when the queue was added; otherwise the reason it was not.
    QString m_error;
};

// The job's attributes as the scheduler keeps them (ipptool Get-Job-Attributes): name ->
// value as ipptool prints it.
QMap<QString, QString> jobAttributes(const QString &queue, int job)
{
    QTemporaryDir folder;
    const QString test = folder.filePath(QStringLiteral("get-job.test"));
    // ipptool fills $uri from the URI argument, $job_id from the -d define below and $user from
    // the current user. STATUS makes the test fail unless the scheduler answers successful-ok.
    writeFile(test, "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR integer job-id $job_id\n"
                    " ATTR name requesting-user-name $user\n STATUS successful-ok\n}\n");
    // -t runs the file as a test and -v prints each returned attribute on its own indented line,
    // which the pattern below parses.
    const QString out = run(QStringLiteral("ipptool"),
                            {QStringLiteral("-tv"), QStringLiteral("-d"), QStringLiteral("job_id=%1").arg(job),
                             QStringLiteral("ipp://localhost/printers/") + queue, test});
    QMap<QString, QString> attributes;
    // Captures the name and raw value of each indented "name (type) = value" line, e.g. "
    // copies (integer) = 2" gives copies -> "2". Operation attributes match too, and a repeated
    // name keeps its last value.
    static const QRegularExpression line(QStringLiteral("^\\s+([a-z0-9-]+) \\([^)]*\\) = (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        attributes.insert(m.captured(1), m.captured(2));
    }
    return attributes;
}

// One demo ERP server and one client are started once for the whole suite under a temporary root.
// Every test talks to them over raw HTTP on loopback.
class PrintRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the KovraPDF queue or the cups-pdf output folder, s_root stays null, and SetUp
        // then skips every test.
        if (!printQueueReady() || !QFileInfo(pdfQueueFolder()).isDir())
            return;
        s_root = std::make_unique<QTemporaryDir>();
        // The runtime folder is given owner-only rights (0700), the mode Qt expects for
        // XDG_RUNTIME_DIR.
        QDir().mkpath(s_root->path() + QStringLiteral("/runtime"));
        QFile::setPermissions(s_root->path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both children get this environment: data under the temporary root, the offscreen
        // platform so no display is needed, and no inherited KOVRA_DEMO_PORT.
        env.insert(QStringLiteral("KOVRA_DATA_DIR"), s_root->path() + QStringLiteral("/data/"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), s_root->path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("KOVRA_DEMO_PORT"));
        env.insert(QStringLiteral("KOVRA_CLIENT_SECRET"), QStringLiteral("PrintRequestsSecret01"));
        const QString source = QStringLiteral(KOVRA_TEST_SOURCE_DIR);
        s_demo = std::make_unique<Child>();
        s_client = std::make_unique<Child>();
        QString error;
        // Port 0 lets the demo server take a free port, which is read back later through
        // s_demo->port().
        if (!s_demo->start(QStringLiteral(KOVRA_DEMO_ERP_BINARY),
                           {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), kToken,
                            QStringLiteral("--templates"), source + QStringLiteral("/tools/demo-erp/templates"),
                            QStringLiteral("--web"), source + QStringLiteral("/tools/demo-erp/web")},
                           env, true, &error)) {
            s_startError = error;
            return;
        }
        // The client's port is picked here and passed on its command line, so the tests know it as
        // s_port.
        s_port = freePort();
        if (!s_client->start(QStringLiteral(KOVRA_CLIENT_BINARY),
                             {QStringLiteral("--service-only"), QStringLiteral("--port"), QString::number(s_port),
                              QStringLiteral("--bind"), QStringLiteral("127.0.0.1")},
                             env, false, &error)) {
            s_startError = error;
            return;
        }
        // Polls every 100 ms, for up to 600 tries (about a minute), while the client still runs;
        // the first well-formed reply ends setup. If the client exits or time runs out, the last
        // 2000 bytes of its output become s_startError, and each test then fails with that
        // message.
        for (int i = 0; i < 600 && s_client->running(); ++i) {
            QString why;
            if (load::wellFormedServiceReply(load::exchange(s_port, load::getRequest("/cache/get?key=ready"), 5000), &why))
                return;
            QThread::msleep(100);
        }
        s_startError = QStringLiteral("the client's service did not answer: ") + QString::fromUtf8(s_client->output().right(2000));
    }

    static void TearDownTestSuite()
    {
        // Stops the client before the demo server, then removes the root folder both used.
        s_client.reset();
        s_demo.reset();
        s_root.reset();
    }

    void SetUp() override
    {
        // Skips when the suite found no CUPS queue, but fails (not skips) when the children did
        // not start.
        if (!s_root)
            GTEST_SKIP() << "CUPS with the KovraPDF queue is not running (scripts/cups.sh starts it)";
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
    }

    // The reply to a GET of `target`, as JSON; `extraHeaders` go with it.
    static QJsonObject get(const QByteArray &target, const QList<QByteArray> &extraHeaders = {})
    {
        // A hand-built HTTP/1.1 request; the lone "\r\n" ends the header block.
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const QByteArray &h : extraHeaders)
            request += h + "\r\n";
        request += "\r\n";
        // Waits up to 120 s. An empty or non-JSON body gives an empty object, which the tests then
        // see as missing fields.
        const load::HttpReply reply = load::exchange(s_port, request, 120000);
        return QJsonDocument::fromJson(reply.body).object();
    }

    // A /print of the demo invoice, silent, with `extra` form fields ("name=value" each,
    // values already percent-encoded).
    static QJsonObject print(const QByteArrayList &extra, int timeoutMs = 300000)
    {
        // The demo invoice's data. Its {{origin}} placeholders are replaced with the demo server's
        // URL, and getReportURL points at the same server, so the client fetches the template from
        // the test's own server.
        QFile f(QStringLiteral(KOVRA_TEST_SOURCE_DIR "/tools/demo-erp/templates/1001.data.json"));
        f.open(QIODevice::ReadOnly);
        const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(s_demo->port());
        QByteArray body = "iEtrId=1001&silent=true&token=" + kToken.toUtf8() + "&getReportURL="
            + QUrl::toPercentEncoding(QString::fromLatin1(origin + "/erp-report/template"))
            + "&data=" + QUrl::toPercentEncoding(QString::fromUtf8(f.readAll()).replace(QStringLiteral("{{origin}}"), QString::fromLatin1(origin)));
        // Extra fields come after the fixed ones, joined with '&' and sent as they are, so callers
        // must encode their values.
        for (const QByteArray &e : extra)
            body += '&' + e;
        // The default 300 s allows for a wait=true print that lasts until the job reaches the
        // queue.
        const load::HttpReply reply = load::exchange(
            s_port, load::postRequest("/print", body, "application/x-www-form-urlencoded; charset=UTF-8"), timeoutMs);
        return QJsonDocument::fromJson(reply.body).object();
    }

    static QString errorOf(const QJsonObject &reply)
    {
        // Only a string code of "-1" counts as an error, and its message is returned. Anything
        // else, such as a success with numeric code 0 or an empty object, comes back whole and
        // prefixed with "(no error) ", so a failed EXPECT_EQ shows the actual reply.
        return reply.value(QStringLiteral("code")).toString() == QStringLiteral("-1")
            ? reply.value(QStringLiteral("message")).toString()
            : QStringLiteral("(no error) ") + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    // The job's state as /jobs tells it, asked until it is `until` or one that does not
    // change any more (at most about two minutes).
    static QJsonObject jobUntil(int job, const QString &until)
    {
        QJsonObject data;
        // Polls every 100 ms, for up to 1200 tries. Stopping on completed, aborted or cancelled as
        // well as on `until` returns a job that ended some other way at once, rather than after
        // the full wait.
        for (int i = 0; i < 1200; ++i) {
            const QJsonObject reply = get("/jobs?id=" + QByteArray::number(job));
            data = reply.value(QStringLiteral("data")).toObject();
            const QString state = data.value(QStringLiteral("state")).toString();
            if (state == until || state == QStringLiteral("completed") || state == QStringLiteral("aborted")
                || state == QStringLiteral("cancelled") || reply.value(QStringLiteral("code")).toString() == QStringLiteral("-1"))
                return reply.value(QStringLiteral("code")).toString() == QStringLiteral("-1") ? reply : data;
            QThread::msleep(100);
        }
        return data;
    }

    // The PDF the cups-pdf queues wrote for `job` (its file name ends in "job_N.pdf"),
    // waited for until it can be read (at most about two minutes).
    static QString printedPdf(int job)
    {
        // Matches by suffix: job 42 gives "-job_42.pdf", so the file name's prefix does not
        // matter.
        const QString ending = QStringLiteral("-job_%1.pdf").arg(job);
        for (int i = 0; i < 1200; ++i) {
            for (const QString &name : QDir(pdfQueueFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                // A file shows up before cups-pdf has finished writing it, so it counts only once
                // pdfText gets some text out of it.
                if (name.endsWith(ending) && !pdfText(pdfQueueFolder() + name, false).isEmpty())
                    return pdfQueueFolder() + name;
            }
            QThread::msleep(100);
        }
        return {};
    }

    static int pdfPages(const QString &file)
    {
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
        // Reads the "Pages:" line of pdfinfo. When the line is missing, toInt of the empty capture
        // gives 0.
        return pages.match(info).captured(1).toInt();
    }

    static QString ownName(const char *what)
    {
        // E.g. "KovraTestTrays_12345". The process id keeps the queues of runs sharing one CUPS
        // apart.
        return QStringLiteral("KovraTest%1_%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
    }

    // Static state shared by all tests. A null s_root means the suite is skipped; a non-empty
    // s_startError means a child failed to start.
    static inline std::unique_ptr<QTemporaryDir> s_root;
    static inline std::unique_ptr<Child> s_demo;
    static inline std::unique_ptr<Child> s_client;
    static inline int s_port = 0;
    static inline QString s_startError;
};

TEST_F(PrintRequests, PrintersListsTheQueuesWithStateMediaAndDefault)
{
    const QJsonObject reply = get("/printers");
    // Here code is a JSON number; toInt(-1) makes a missing or string code fail.
    ASSERT_EQ(0, reply.value(QStringLiteral("code")).toInt(-1)) << errorOf(reply).toStdString();
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(QStringLiteral("KovraPDF"), data.value(QStringLiteral("default")).toString());
    QMap<QString, QJsonObject> queues;
    for (const QJsonValue &v : data.value(QStringLiteral("printers")).toArray())
        queues.insert(v.toObject().value(QStringLiteral("name")).toString(), v.toObject());
    // Both shared queues from scripts/cups.sh must be listed, and only KovraPDF may be flagged as
    // default.
    for (const QString &name : {QStringLiteral("KovraPDF"), QStringLiteral("KovraPDFMargins")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(queues.contains(name));
        const QJsonObject q = queues.value(name);
        EXPECT_EQ(name == QStringLiteral("KovraPDF"), q.value(QStringLiteral("default")).toBool());
        // Another test's job may be running on the queue, so "printing" is accepted as well as
        // "idle".
        EXPECT_TRUE(q.value(QStringLiteral("state")).toString() == QStringLiteral("idle")
                    || q.value(QStringLiteral("state")).toString() == QStringLiteral("printing"));
        const QJsonArray media = q.value(QStringLiteral("media")).toArray();
        EXPECT_TRUE(media.contains(QStringLiteral("iso_a4_210x297mm")));
        EXPECT_TRUE(media.contains(QStringLiteral("na_letter_8.5x11in")));
    }
}

TEST_F(PrintRequests, StoppedQueueIsListedWithItsReason)
{
    OwnQueue queue(ownName("Stopped"), QString());
    if (!queue.error().isEmpty())
        GTEST_SKIP() << queue.error().toStdString();
    // cupsdisable -r stops the queue with this reason, which /printers must return as the message,
    // with "paused" among the reasons.
    run(QStringLiteral("cupsdisable"), {QStringLiteral("-r"), QStringLiteral("paper jam in tray 2"), queue.name()});
    const QJsonObject reply = get("/printers");
    QJsonObject q;
    // q stays empty when the queue is not listed, so the checks below then fail on empty values.
    for (const QJsonValue &v : reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("printers")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == queue.name())
            q = v.toObject();
    }
    EXPECT_EQ(QStringLiteral("stopped"), q.value(QStringLiteral("state")).toString());
    EXPECT_EQ(QStringLiteral("paper jam in tray 2"), q.value(QStringLiteral("message")).toString());
    EXPECT_TRUE(q.value(QStringLiteral("reasons")).toArray().contains(QStringLiteral("paused")));
}

// Pages on other sites reach neither new path: the same sender check as every path.
TEST_F(PrintRequests, NewPathsRefuseForeignPages)
{
    for (const QByteArray &target : {QByteArray("/printers"), QByteArray("/jobs?id=1")}) {
        SCOPED_TRACE(target.toStdString());
        // These headers mimic a browser's cross-site fetch. The expected message quotes the
        // refused origin.
        const QJsonObject reply = get(target, {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site",
                                               "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty"});
        EXPECT_EQ(QStringLiteral("拒绝来自此来源的请求: https://evil.example"), errorOf(reply));
    }
}

// Choices that cannot be printed are refused before anything is fetched or printed.
TEST_F(PrintRequests, BadChoicesAreRefusedNamingThem)
{
    // Each field is sent with wait=true. The message quotes the decoded value, e.g. "..%2Fetc" is
    // reported as "../etc". KovraPDF has no tray list, so any tray is refused on it.
    const struct {
        QByteArray field;
        QString error;
    } cases[] = {
        {"printer=NoSuchQueue", QStringLiteral("打印机不存在: NoSuchQueue")},
        {"printer=..%2Fetc", QStringLiteral("打印机不存在: ../etc")},
        {"copies=0", QStringLiteral("份数 (copies) 须为 1 到 999 之间的整数: 0")},
        {"copies=1000", QStringLiteral("份数 (copies) 须为 1 到 999 之间的整数: 1000")},
        {"copies=2x", QStringLiteral("份数 (copies) 须为 1 到 999 之间的整数: 2x")},
        {"duplex=two-sided", QStringLiteral("双面打印 (duplex) 须为 one-sided, long-edge 或 short-edge: two-sided")},
        {"printer=KovraPDF&tray=top", QStringLiteral("打印机 KovraPDF 没有纸盒: top")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(c.error, errorOf(print({c.field, "wait=true"})));
    }
}

// wait=true answers with the queue's job id; /jobs follows it to "completed"; the copies,
// sides and tray asked for are the job's, and the queue (which makes copies itself) writes
// two copies of every page.
TEST_F(PrintRequests, ChosenPrinterCopiesSidesAndTrayReachTheJob)
{
    // cupsManualCopies makes the queue produce the copies itself, and the InputSlot choices Upper
    // and Lower give it two trays. The test expects the client to show them as top and bottom, in
    // that order.
    OwnQueue queue(ownName("Trays"),
                   QStringLiteral("*cupsManualCopies: True\n"
                                  "*OpenUI *InputSlot/Media Source: PickOne\n*OrderDependency: 20 AnySetup *InputSlot\n"
                                  "*DefaultInputSlot: Upper\n*InputSlot Upper/Letterhead: \"\"\n*InputSlot Lower/Plain: \"\"\n"
                                  "*CloseUI: *InputSlot\n"));
    if (!queue.error().isEmpty())
        GTEST_SKIP() << queue.error().toStdString();

    const QJsonObject printers = get("/printers");
    QJsonArray trays;
    for (const QJsonValue &v : printers.value(QStringLiteral("data")).toObject().value(QStringLiteral("printers")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == queue.name())
            trays = v.toObject().value(QStringLiteral("trays")).toArray();
    }
    // QJsonArray equality is ordered, so the tray order is checked too.
    ASSERT_EQ(QJsonArray({QStringLiteral("top"), QStringLiteral("bottom")}), trays);

    // Asks for two copies, duplex and the lower tray, all on the test's own queue.
    const QJsonObject reply = print({"printer=" + queue.name().toUtf8(), "copies=2", "duplex=long-edge", "tray=bottom", "wait=true"});
    ASSERT_EQ(0, reply.value(QStringLiteral("code")).toInt(-1)) << errorOf(reply).toStdString();
    // The job id is present only because of wait=true; toInt gives 0 when it is missing, which
    // ASSERT_GT catches.
    const int job = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("job")).toInt();
    ASSERT_GT(job, 0);

    const QJsonObject state = jobUntil(job, QStringLiteral("completed"));
    EXPECT_EQ(QStringLiteral("completed"), state.value(QStringLiteral("state")).toString());
    EXPECT_EQ(queue.name(), state.value(QStringLiteral("printer")).toString());

    const QMap<QString, QString> attributes = jobAttributes(queue.name(), job);
    // Values are as ipptool prints them: long-edge must arrive as the IPP "two-sided-long-edge"
    // and the tray as media-source "bottom".
    EXPECT_EQ(QStringLiteral("2"), attributes.value(QStringLiteral("copies")));
    EXPECT_EQ(QStringLiteral("two-sided-long-edge"), attributes.value(QStringLiteral("sides")));
    EXPECT_EQ(QStringLiteral("bottom"), attributes.value(QStringLiteral("media-source")));

    const QString pdf = printedPdf(job);
    ASSERT_FALSE(pdf.isEmpty());
    // The one-page invoice with its blank back (two-sided), twice.
    EXPECT_EQ(4, pdfPages(pdf));
    // Both copies hold the invoice's customer.
    EXPECT_EQ(2, pdfText(pdf, false).count(QStringLiteral("上海明远电子有限公司")));
}

// A page that names nothing prints on the default queue as before; with wait=true it still
// learns the job.
TEST_F(PrintRequests, DefaultQueueJobCompletes)
{
    // No printer, copies or tray fields, only wait=true.
    const QJsonObject reply = print({"wait=true"});
    ASSERT_EQ(0, reply.value(QStringLiteral("code")).toInt(-1)) << errorOf(reply).toStdString();
    const int job = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("job")).toInt();
    ASSERT_GT(job, 0);
    const QJsonObject state = jobUntil(job, QStringLiteral("completed"));
    EXPECT_EQ(QStringLiteral("completed"), state.value(QStringLiteral("state")).toString());
    EXPECT_EQ(QStringLiteral("KovraPDF"), state.value(QStringLiteral("printer")).toString());
    const QMap<QString, QString> attributes = jobAttributes(QStringLiteral("KovraPDF"), job);
    // No tray was chosen, so the job must carry no media-source.
    EXPECT_FALSE(attributes.contains(QStringLiteral("media-source")));
    EXPECT_FALSE(printedPdf(job).isEmpty());

    // Without wait the reply stays the plain success.
    const QJsonObject plain = print({});
    // Without wait=true the reply must be exactly {"code": 0}, with no data object.
    EXPECT_EQ(QJsonObject({{QStringLiteral("code"), 0}}), plain);
}

TEST_F(PrintRequests, JobOnStoppedQueueIsStoppedWithTheQueuesReason)
{
    OwnQueue queue(ownName("Halted"), QString());
    if (!queue.error().isEmpty())
        GTEST_SKIP() << queue.error().toStdString();
    // The queue is stopped before the print, so the job is accepted (code 0) but cannot run.
    run(QStringLiteral("cupsdisable"), {QStringLiteral("-r"), QStringLiteral("out of toner"), queue.name()});
    const QJsonObject reply = print({"printer=" + queue.name().toUtf8(), "wait=true"});
    ASSERT_EQ(0, reply.value(QStringLiteral("code")).toInt(-1)) << errorOf(reply).toStdString();
    const int job = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("job")).toInt();
    // Asked once, right after the print returns, since the job stays held on the stopped queue.
    const QJsonObject state = get("/jobs?id=" + QByteArray::number(job)).value(QStringLiteral("data")).toObject();
    EXPECT_EQ(QStringLiteral("stopped"), state.value(QStringLiteral("state")).toString());
    EXPECT_EQ(QStringLiteral("out of toner"), state.value(QStringLiteral("reason")).toString());
}

// Pages learn about this client's jobs only: not another program's, not made-up ids.
TEST_F(PrintRequests, JobsAnswersOnlyForThisClientsJobs)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("other.txt"));
    writeFile(file, "another program's job\n");
    // lp answers "request id is KovraPDF-N ...", and the pattern takes N. That job belongs to this
    // test process, not to the client, so /jobs must refuse it like an unknown id.
    const QString lp = run(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("KovraPDF"), file});
    const QString other = QRegularExpression(QStringLiteral("KovraPDF-(\\d+)")).match(lp).captured(1);
    ASSERT_FALSE(other.isEmpty()) << lp.toStdString();

    // Non-numeric and negative ids get the same refusal as a foreign job; a missing id gets the
    // missing-parameter message instead.
    const struct {
        QByteArray target;
        QString error;
    } cases[] = {
        {"/jobs?id=" + other.toUtf8(), QStringLiteral("没有此打印任务: ") + other},
        {"/jobs?id=abc", QStringLiteral("没有此打印任务: abc")},
        {"/jobs?id=-1", QStringLiteral("没有此打印任务: -1")},
        {"/jobs", QStringLiteral("请求参数不足, 需要: id")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(c.error, errorOf(get(c.target)));
    }
}

} // namespace
} // namespace kovra::test
