// The report hand-over: jobs from the local service reach the main thread in order, the
// work runs on the report thread, windows on the main thread, failures reach the user,
// and a report window counts as busy while it is the active window.
#include "GuiSupport.h"

#include "Curl.h"
#include "LocalService.h"
#include "RequestDecoration.h"
#include "ReportFixtures.h"
#include "ReportWindow.h"
#include "Settings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

// A report window by its mark, under a name unlike the engine's own windows.
class StandInPreview : public QDialog, public kovra::ui::ReportWindow {
    Q_OBJECT
public:
    using QDialog::QDialog;
};

// Named as the engine's windows are, without the mark: no report window.
class TfrxLookalikeForm : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
};

using namespace kovra;
using namespace kovra::gui;

namespace {

struct Seen {
    ReportMode mode;
    bool silent;
    QString etrId;
    bool workOnMainThread;
    bool showOnMainThread;
};

class RecordingRunner : public ReportRunner {
public:
    QString work(ReportJob &job) override
    {
        std::lock_guard lock(mutex);
        seen.append({job.mode, job.silent, job.etrId, QThread::currentThread() == qApp->thread(), false});
        if (!job.data && job.etrId == QStringLiteral("fail-work"))
            return QStringLiteral("No default printer is set up.");
        // A silent print whose template asks questions first.
        if (job.etrId == QStringLiteral("needs-windows"))
            job.needsWindows = true;
        if (job.data)
            masterRows = job.data->masterData().rowCount();
        return QString();
    }
    QString show(ReportJob &job, QWidget *parent) override
    {
        {
            std::lock_guard lock(mutex);
            seen.last().showOnMainThread = QThread::currentThread() == qApp->thread();
        }
        if (job.mode == ReportMode::Preview) {
            StandInPreview preview(parent);
            preview.setWindowTitle(QStringLiteral("Preview"));
            onPreview(preview);
            preview.exec();
        }
        return job.etrId == QStringLiteral("fail-show") ? QStringLiteral("The designer is missing.") : QString();
    }
    std::mutex mutex;
    QList<Seen> seen;
    int masterRows = -1;
    std::function<void(QDialog &)> onPreview = [](QDialog &d) { QTimer::singleShot(100, &d, &QDialog::accept); };
};

std::shared_ptr<ReportJob> job(ReportMode mode, bool silent, const QString &etrId)
{
    auto j = std::make_shared<ReportJob>();
    j->mode = mode;
    j->silent = silent;
    j->etrId = etrId;
    return j;
}

} // namespace

TEST(ReportHandover, JobsFromServiceThreadsAreHandledInOrderWithWorkOffTheMainThread)
{
    auto runner = std::make_shared<RecordingRunner>();
    auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
    options.reports = runner;
    QStringList failures;
    options.reportFailure = [&](const QString &m) { failures.append(m); };
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window));
    int finished = 0;
    QObject::connect(window.get(), &TFrmKovraERP::reportFinished, [&](const QString &) { ++finished; });

    std::thread service([&] {
        window->submit(job(ReportMode::Print, true, QStringLiteral("1")));
        window->submit(job(ReportMode::Preview, false, QStringLiteral("2")));
        window->submit(job(ReportMode::Design, false, QStringLiteral("3")));
        window->submit(job(ReportMode::Print, false, QStringLiteral("4")));
    });
    service.join();
    ASSERT_TRUE(waitFor([&] { return finished == 4; }));
    ASSERT_EQ(4, runner->seen.size());
    const QStringList order = {runner->seen[0].etrId, runner->seen[1].etrId, runner->seen[2].etrId, runner->seen[3].etrId};
    EXPECT_EQ((QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}), order);
    for (const Seen &s : runner->seen)
        EXPECT_FALSE(s.workOnMainThread) << s.etrId.toStdString();
    EXPECT_FALSE(runner->seen[0].showOnMainThread); // a silent print shows nothing
    EXPECT_TRUE(runner->seen[1].showOnMainThread);
    EXPECT_TRUE(runner->seen[2].showOnMainThread);
    EXPECT_TRUE(runner->seen[3].showOnMainThread); // the print dialog
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(waitFor([&] { return window->browser()->hasFocus() || window->browser()->focusProxy()->hasFocus(); }));
    EXPECT_TRUE(closeWindow(*window));
}

// A silent print whose dialog pages need the main thread is finished there; other silent
// prints never reach it.
TEST(ReportHandover, ASilentPrintThatNeedsWindowsIsFinishedOnTheMainThread)
{
    auto runner = std::make_shared<RecordingRunner>();
    auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
    options.reports = runner;
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window));
    int finished = 0;
    QObject::connect(window.get(), &TFrmKovraERP::reportFinished, [&](const QString &) { ++finished; });
    window->submit(job(ReportMode::Print, true, QStringLiteral("needs-windows")));
    window->submit(job(ReportMode::Print, true, QStringLiteral("plain")));
    ASSERT_TRUE(waitFor([&] { return finished == 2; }));
    ASSERT_EQ(2, runner->seen.size());
    EXPECT_EQ(QStringLiteral("needs-windows"), runner->seen[0].etrId);
    EXPECT_TRUE(runner->seen[0].showOnMainThread);
    EXPECT_FALSE(runner->seen[1].showOnMainThread);
    EXPECT_TRUE(closeWindow(*window));
}

TEST(ReportHandover, FailedSilentPrintIsShownOnTheMainWindow)
{
    auto runner = std::make_shared<RecordingRunner>();
    auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
    options.reports = runner;
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window));
    DialogAnswerer answerer;
    answerer.push(DialogAnswerer::clickButton(QMessageBox::Ok));
    answerer.push(DialogAnswerer::clickButton(QMessageBox::Ok));
    window->submit(job(ReportMode::Print, true, QStringLiteral("fail-work")));
    ASSERT_TRUE(answerer.waitForSeen(1));
    EXPECT_EQ(QStringLiteral("No default printer is set up."), answerer.seen()[0].text);
    EXPECT_EQ(int(QMessageBox::Critical), answerer.seen()[0].icon);
    window->submit(job(ReportMode::Design, false, QStringLiteral("fail-show")));
    ASSERT_TRUE(answerer.waitForSeen(2));
    EXPECT_EQ(QStringLiteral("The designer is missing."), answerer.seen()[1].text);
    EXPECT_TRUE(closeWindow(*window));
}

TEST(ReportHandover, ReportWindowIsBusyWhileActiveAndKeptInFront)
{
    auto runner = std::make_shared<RecordingRunner>();
    bool busyWhileOpen = false;
    bool stillInFront = false;
    TFrmKovraERP *windowPtr = nullptr;
    runner->onPreview = [&](QDialog &preview) {
        QTimer::singleShot(300, &preview, [&] {
            bool busy = false;
            std::thread worker([&] { busy = windowPtr->reportWindowActive(); });
            worker.join();
            busyWhileOpen = busy;
            // The main window is brought up over it; the idle handler puts it back in front.
            windowPtr->raise();
            QTest::qWait(800);
            stillInFront = QApplication::activeWindow() == &preview;
            preview.accept();
        });
    };
    auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
    options.reports = runner;
    auto window = openWindow(options);
    windowPtr = window.get();
    ASSERT_TRUE(waitLoaded(*window));
    window->activateWindow();
    EXPECT_FALSE(window->reportWindowActive());
    bool done = false;
    QObject::connect(window.get(), &TFrmKovraERP::reportFinished, [&](const QString &) { done = true; });
    window->submit(job(ReportMode::Preview, false, QStringLiteral("7")));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(busyWhileOpen);
    EXPECT_TRUE(stillInFront);
    EXPECT_TRUE(waitFor([&] { return !window->reportWindowActive(); }));
    EXPECT_TRUE(closeWindow(*window));
}

// The busy check asks the active window for the report-window mark; the class name plays
// no part. Asked from another thread, as the local service's workers ask.
TEST(ReportHandover, BusyFollowsTheReportWindowMarkNotTheClassName)
{
    auto window = openWindow(windowOptions(demo().url(QStringLiteral("/ac/gui-title.html"))));
    ASSERT_TRUE(waitLoaded(*window));
    auto busyFromAWorker = [&window] {
        bool busy = false;
        std::thread worker([&] { busy = window->reportWindowActive(); });
        worker.join();
        return busy;
    };
    StandInPreview marked(window.get());
    TfrxLookalikeForm unmarked(window.get());
    // The marked window first, so the unmarked one has a busy state to clear.
    const std::pair<QDialog *, bool> cases[] = {{&marked, true}, {&unmarked, false}};
    for (const auto &[dialog, busy] : cases) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(waitFor([dialog] { return QApplication::activeWindow() == dialog; }));
        // A running event loop, as the client's: the busy state follows it when it idles.
        QEventLoop idle;
        QTimer::singleShot(300, &idle, &QEventLoop::quit);
        idle.exec();
        EXPECT_EQ(busy, busyFromAWorker());
        dialog->hide();
    }
    EXPECT_TRUE(closeWindow(*window));
}

namespace {

CurlResponse httpGet(const QString &url, const QList<QByteArray> &headers)
{
    CurlEasy curl;
    curl_slist *list = nullptr;
    for (const QByteArray &h : headers)
        list = curl_slist_append(list, h.constData());
    curl_easy_setopt(curl.handle(), CURLOPT_HTTPHEADER, list);
    CurlResponse r = curl.get(url);
    curl_slist_free_all(list);
    return r;
}

CurlResponse httpPost(const QString &url, const QByteArray &body)
{
    CurlEasy curl;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl.handle(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    return curl.perform();
}

template <typename F>
auto offMainThread(F f)
{
    QFuture<decltype(f())> future = QtConcurrent::run(f);
    waitFor([&] { return future.isFinished(); }, 30000);
    return future.result();
}

// Signs in at the demo server and asks the window's local service for a report of the
// demo's sales invoice, as the demo's main page does. The token used; empty on failure.
// Marks of one request, in its invoice number (Latin letters and digits) and its customer
// (Chinese). The print queue's PDF reads back one script or the other exactly, depending
// on how its fonts were rewritten on the way, so a document counts as this request's when
// it holds either mark (neither can come out of another request's data).
struct RequestMarks {
    QString invoiceNo;
    QString customer;
};

// With `marks`, the invoice number and customer of the sample data are replaced; `replyBody`
// receives the service's reply.
QByteArray requestReport(TFrmKovraERP &window, const QString &path, bool silent, const RequestMarks *marks = nullptr,
                         QByteArray *replyBody = nullptr)
{
    const QString login = demo().url(QStringLiteral("/erp-acc/auth/login?username=admin&password=demo"));
    const LoginHeaders signature = SignLogin(login, Settings::current().clientSecret, QDateTime::currentMSecsSinceEpoch());
    const CurlResponse loginReply = offMainThread([&] {
        return httpGet(login, {"timestamp: " + signature.timestamp.toLatin1(), "secretkey: " + signature.secretKey.toLatin1()});
    });
    EXPECT_EQ(200, loginReply.status) << loginReply.body.toStdString();
    const QByteArray tokenKey = "\"token\":\"";
    const qsizetype at = loginReply.body.indexOf(tokenKey);
    if (at < 0)
        return {};
    const qsizetype start = at + tokenKey.size();
    const QByteArray token = loginReply.body.mid(start, loginReply.body.indexOf('"', start) - start);

    const CurlResponse sample = offMainThread([&] {
        return httpGet(demo().url(QStringLiteral("/erp-report/sample-data?iEtrId=1001")), {"token: " + token});
    });
    EXPECT_EQ(200, sample.status);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("iEtrId"), QStringLiteral("1001"));
    form.addQueryItem(QStringLiteral("token"), QString::fromLatin1(token));
    form.addQueryItem(QStringLiteral("getReportURL"), demo().url(QStringLiteral("/erp-report/template")));
    form.addQueryItem(QStringLiteral("saveReportURL"), demo().url(QStringLiteral("/erp-report/save")));
    if (silent)
        form.addQueryItem(QStringLiteral("silent"), QStringLiteral("true"));
    QString data = QString::fromUtf8(sample.body).replace(QStringLiteral("{{origin}}"), demo().url(QString()));
    if (marks) {
        data.replace(QStringLiteral("XS-2026-000128"), marks->invoiceNo);
        data.replace(QStringLiteral("上海明远电子有限公司"), marks->customer);
    }
    form.addQueryItem(QStringLiteral("data"), data);
    const QByteArray body = form.toString(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")).toUtf8();
    const QString serviceUrl = QStringLiteral("http://127.0.0.1:%1%2").arg(window.service()->port()).arg(path);
    const CurlResponse reply = offMainThread([&] { return httpPost(serviceUrl, body); });
    if (replyBody)
        *replyBody = reply.body;
    EXPECT_EQ(200, reply.status);
    EXPECT_TRUE(reply.body.contains("\"code\": 0") || reply.body.contains("\"code\":0")) << reply.body.toStdString();
    return token;
}

QStringList printedFiles()
{
    const QString folder = QStringLiteral("/var/spool/cups-pdf/kovra");
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// A marker no earlier job printed.
RequestMarks uniqueMarks()
{
    const quint32 n = QRandomGenerator::global()->generate();
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    QString chinese;
    for (const QChar c : QString::number(n))
        chinese.append(digits.at(c.digitValue()));
    return {QStringLiteral("XS-TEST-%1").arg(n), QStringLiteral("测试客户") + chinese};
}

// The new PDF on the queue that holds one of the marks, waiting with the event loop running.
QString printedPdfHolding(const QStringList &before, const RequestMarks &marks)
{
    QString found;
    waitFor([&] {
        for (const QString &name : printedFiles()) {
            const QString path = QStringLiteral("/var/spool/cups-pdf/kovra/") + name;
            if (before.contains(name))
                continue;
            const QString text = test::pdfText(path);
            if (text.contains(marks.invoiceNo) || text.contains(marks.customer)) {
                found = path;
                return true;
            }
        }
        return false;
    }, 60000);
    return found;
}

bool defaultPrinterReady()
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-r"), QStringLiteral("-d")});
    lpstat.waitForFinished(5000);
    const QString out = QString::fromUtf8(lpstat.readAllStandardOutput());
    return out.contains(QStringLiteral("scheduler is running")) && out.contains(QStringLiteral("default destination:"));
}

} // namespace

TEST(ReportHandover, PrintRequestToTheLocalServiceReachesTheRunner)
{
    auto runner = std::make_shared<RecordingRunner>();
    auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
    options.reports = runner;
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window));
    bool done = false;
    QObject::connect(window.get(), &TFrmKovraERP::reportFinished, [&](const QString &) { done = true; });

    const QByteArray token = requestReport(*window, QStringLiteral("/print"), true);
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(1, runner->seen.size());
    EXPECT_EQ(ReportMode::Print, runner->seen[0].mode);
    EXPECT_TRUE(runner->seen[0].silent);
    EXPECT_EQ(QStringLiteral("1001"), runner->seen[0].etrId);
    EXPECT_GT(runner->masterRows, 0);
    EXPECT_EQ(QString::fromLatin1(token), window->service()->token().get());
    EXPECT_TRUE(closeWindow(*window));
}

// A client window with the engine's own report runner: the failures it reports to the
// user and the outcome of its last report ("(none)" until one ends).
class EngineHandover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto options = windowOptions(demo().url(QStringLiteral("/ac/gui-title.html")));
        options.reportFailure = [this](const QString &m) { failures.append(m); };
        window = openWindow(options);
        ASSERT_TRUE(waitLoaded(*window));
        QObject::connect(window.get(), &TFrmKovraERP::reportFinished, [this](const QString &e) { outcome = e; });
    }
    void TearDown() override
    {
        if (window) {
            EXPECT_TRUE(closeWindow(*window));
        }
    }
    std::unique_ptr<TFrmKovraERP> window;
    QStringList failures;
    QString outcome = QStringLiteral("(none)");
};

TEST_F(EngineHandover, SilentPrintGoesThroughTheEngineToTheDefaultPrinter)
{
    if (!defaultPrinterReady())
        GTEST_SKIP() << "no CUPS scheduler with a default printer (scripts/cups.sh sets one up)";
    const QStringList before = printedFiles();

    const RequestMarks marks = uniqueMarks();
    bool modalSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { modalSeen = modalSeen || QApplication::activeModalWidget(); });
    watch.start(20);
    ASSERT_FALSE(requestReport(*window, QStringLiteral("/print"), true, &marks).isEmpty());
    ASSERT_TRUE(waitFor([&] { return outcome != QStringLiteral("(none)"); }, 60000));
    watch.stop();
    EXPECT_EQ(QString(), outcome);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(modalSeen) << "a silent print shows no print dialog and no progress window";
    // CUPS writes the PDF a moment after the job was accepted: it holds this request's
    // data on the template's paper (A4).
    const QString pdf = printedPdfHolding(before, marks);
    ASSERT_FALSE(pdf.isEmpty()) << "no printed PDF holds " << qPrintable(marks.invoiceNo);
    const test::PdfInfo info = test::pdfInfo(pdf);
    EXPECT_NEAR(595.3, info.width, 1.5);
    EXPECT_NEAR(841.9, info.height, 1.5);
}

TEST_F(EngineHandover, APagesPrintWithoutSilentShowsThePrintDialogAndPrintsWhenAccepted)
{
    if (!defaultPrinterReady())
        GTEST_SKIP() << "no CUPS scheduler with a default printer (scripts/cups.sh sets one up)";
    const QStringList before = printedFiles();

    QString dialogClass;
    QTimer accepter;
    QObject::connect(&accepter, &QTimer::timeout, [&] {
        QWidget *active = QApplication::activeModalWidget();
        if (!active || QString::fromLatin1(active->metaObject()->className()) != QStringLiteral("TfrxPrintDialog"))
            return;
        dialogClass = QStringLiteral("TfrxPrintDialog");
        accepter.stop();
        // The default printer is chosen already: OK prints every page there.
        if (auto *ok = active->findChild<QPushButton *>(QStringLiteral("OkB")))
            ok->click();
    });
    accepter.start(50);
    const RequestMarks marks = uniqueMarks();
    ASSERT_FALSE(requestReport(*window, QStringLiteral("/print"), false, &marks).isEmpty());
    ASSERT_TRUE(waitFor([&] { return outcome != QStringLiteral("(none)"); }, 60000));
    accepter.stop();
    EXPECT_EQ(QStringLiteral("TfrxPrintDialog"), dialogClass);
    EXPECT_EQ(QString(), outcome);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    const QString pdf = printedPdfHolding(before, marks);
    EXPECT_FALSE(pdf.isEmpty()) << "no printed PDF holds " << qPrintable(marks.invoiceNo);
}

TEST_F(EngineHandover, PreviewOfTheEngineIsBusyWhileOpenAndFocusReturnsAfter)
{

    QString previewClass;
    QByteArray secondReply;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *active = QApplication::activeModalWidget();
        if (!active || QString::fromLatin1(active->metaObject()->className()) != QStringLiteral("TfrxPreviewForm"))
            return;
        if (!previewClass.isEmpty())
            return; // the second request below runs its own event loop
        previewClass = QString::fromLatin1(active->metaObject()->className());
        // A second report request from the page meanwhile gets the busy reply.
        requestReport(*window, QStringLiteral("/print"), true, nullptr, &secondReply);
        active->close();
    });
    closer.start(200);
    ASSERT_FALSE(requestReport(*window, QStringLiteral("/preview"), false).isEmpty());
    ASSERT_TRUE(waitFor([&] { return outcome != QStringLiteral("(none)"); }, 60000));
    closer.stop();
    EXPECT_EQ(QStringLiteral("TfrxPreviewForm"), previewClass);
    EXPECT_TRUE(secondReply.contains("Program are in process.")) << secondReply.toStdString();
    EXPECT_EQ(QString(), outcome);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitFor([&] { return !window->reportWindowActive(); }));
}

#include "ReportHandoverTest.moc"
