// Printing report jobs on the real CUPS PDF queue "KovraPDF": through the print dialog
// (accepted by the test) and silently on the default printer; each job is read back from
// the PDF the queue writes. Failures (an unknown printer, no print system) are messages,
// never success.
#include "PrintDialog.h"
#include "ProgressForm.h"
#include "ReportFixtures.h"
#include "ReportSession.h"
#include "ReportWindows.h"
#include "TestSupport.h"
#include "report_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::test;

namespace {

// The stock list with a warehouse name no earlier job printed.
std::shared_ptr<ReportJob> tokenJob(ReportMode mode, bool silent, int rows, QString *token)
{
    *token = QStringLiteral("Kovra%1").arg(QRandomGenerator::global()->generate());
    // The token is "Kovra" plus a random 32-bit number, printed as the warehouse name.
    // waitForPrintedPdf later finds this job's PDF by it among everything the queue has written.
    return stockListJob(mode, silent, rows, *token);
}

// Every test in this fixture is skipped unless printQueueReady() holds. Otherwise it records the
// queue's output folder and the PDF names already in it, so later waits consider only new files.
class ReportPrinting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!printQueueReady())
            GTEST_SKIP() << "CUPS with the KovraPDF queue is not running (scripts/cups.sh starts it)";
        folder = printOutputFolder();
        ASSERT_FALSE(folder.isEmpty());
        before = pdfFilesIn(folder);
    }
    QString folder;
    QSet<QString> before;
};

// KovraPDF is picked by its item data, not its visible text. With 120 rows the stock list runs to
// three pages, and choosing page numbers "2" must yield a one-page PDF carrying "Page 2 of 3" and
// not the title from page 1.
TEST_F(ReportPrinting, ThePrintDialogSendsTheChosenPagesToThePrinter)
{
    QString token;
    auto job = tokenJob(ReportMode::Print, false, 120, &token);
    auto watch1 = whenShown<TfrxPrintDialog>([&](TfrxPrintDialog *d) {
        auto *printers = d->findChild<QComboBox *>(QStringLiteral("PrintersCB"));
        printers->setCurrentIndex(printers->findData(QStringLiteral("KovraPDF")));
        d->findChild<QRadioButton *>(QStringLiteral("PageNumbersRB"))->setChecked(true);
        d->findChild<QLineEdit *>(QStringLiteral("PageNumbersE"))->setText(QStringLiteral("2"));
        d->findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    });
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    const QString pdf = waitForPrintedPdf(folder, before, token);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF with the data appeared in " << qPrintable(folder);
    const PdfInfo info = pdfInfo(pdf);
    EXPECT_EQ(1, info.pages) << "only page 2 was chosen";
    // 595.3 by 841.9 points is A4 at 72 points per inch. The tolerance allows 1.5 points either
    // way.
    EXPECT_NEAR(595.3, info.width, 1.5) << "A4 as the template says";
    EXPECT_NEAR(841.9, info.height, 1.5);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2 of 3"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("Stocklist"))) << "the title is on page 1";
}

// Odd or even pages and the scaling chosen in the print dialog reach the job: a three-page
// Letter report (its right end beyond an A4 sheet) on the A4 queue lands on A4, whole,
// with the pages asked for only.
TEST_F(ReportPrinting, ThePrintDialogsPageSetAndScalingReachTheQueue)
{
    // Each page prints the token followed by its mark P1, P2 or P3. The widest line ends in 'R'
    // plus the token, which shows whether the right end survived.
    auto tpl = engine::Template::fromFile(sourceDir() + QStringLiteral("tests/fixtures/engine/paper-letter-three-pages.fr3"));
    ASSERT_TRUE(tpl);
    const struct {
        const char *scaling;
        const char *pageSet;
        int sheets;
        QStringList printed;
        QStringList left;
    } cases[] = {
        {"Fit to paper", "Odd pages", 2, {QStringLiteral("P1"), QStringLiteral("P3")}, {QStringLiteral("P2")}},
        // Page 2, then a blank for the back of page 3, so the two stacks of a manual
        // two-sided print match.
        {"Shrink oversized pages", "Even pages", 2, {QStringLiteral("P2")}, {QStringLiteral("P1"), QStringLiteral("P3")}},
    };
    // Each case prepares a fresh report under a new token, so its PDF cannot be mistaken for the
    // other case's.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scaling);
        const QString token = QStringLiteral("Kovra%1").arg(QRandomGenerator::global()->generate());
        engine::ReportEngine engine(*tpl, {});
        engine::PrepareOptions prepare;
        prepare.variables.insert(QStringLiteral("Token"), token);
        const engine::PreparedReport report = engine.prepare(prepare);
        ASSERT_EQ(3u, report.pages.size());

        // The dialog is never shown: its combo boxes are set by visible text and accept() is
        // called directly. Only then does settings() hold the page set and scaling.
        TfrxPrintDialog dialog(3, 0);
        auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("PrintersCB"));
        printers->setCurrentIndex(printers->findData(QStringLiteral("KovraPDF")));
        auto *scaling = dialog.findChild<QComboBox *>(QStringLiteral("ScalingCB"));
        auto *pageSet = dialog.findChild<QComboBox *>(QStringLiteral("PageSetCB"));
        ASSERT_TRUE(scaling && pageSet);
        scaling->setCurrentIndex(scaling->findText(QString::fromLatin1(c.scaling)));
        pageSet->setCurrentIndex(pageSet->findText(QString::fromLatin1(c.pageSet)));
        dialog.accept();
        ASSERT_EQ(QDialog::Accepted, dialog.result());

        // printPages takes the dialog's settings. A successful outcome carries a positive job id
        // from the print system.
        const ui::PrintOutcome out = ui::printPages(report, dialog.settings());
        ASSERT_TRUE(out.ok) << qPrintable(out.error);
        EXPECT_GT(out.jobId, 0);
        const QString pdf = waitForPrintedPdf(folder, before, token);
        ASSERT_FALSE(pdf.isEmpty());
        // Adds the found PDF to the known files, so the next case's wait cannot return this one.
        before.insert(QFileInfo(pdf).fileName());
        const PdfInfo info = pdfInfo(pdf);
        EXPECT_EQ(c.sheets, info.pages);
        EXPECT_NEAR(595.3, info.width, 1.5) << "A4, the queue's paper";
        EXPECT_NEAR(841.9, info.height, 1.5);
        const QString text = pdfText(pdf);
        for (const QString &page : c.printed)
            EXPECT_TRUE(text.contains(token + page)) << qPrintable(page) << " missing: " << qPrintable(text);
        for (const QString &page : c.left)
            EXPECT_FALSE(text.contains(token + page)) << qPrintable(page) << " printed";
        // Each printed page should show its right-end mark once. For the odd pages that is 2 marks
        // and for the even set 1; fewer would mean the Letter width was cut on A4.
        EXPECT_EQ(int(c.printed.size()), text.count(u'R' + token)) << "the right end is cut off: " << qPrintable(text);
    }
}

// The print dialog's path on a printer with margins it cannot print on and no custom
// sizes: a landscape A4 page comes out whole (both ends of its widest line).
TEST_F(ReportPrinting, TheDialogsPathPrintsLandscapeA4WholeOnAPrinterWithMargins)
{
    // Skipped when the second queue is absent, since the test prints only to it.
    if (QPrinterInfo::printerInfo(QStringLiteral("KovraPDFMargins")).isNull())
        GTEST_SKIP() << "KovraPDFMargins is missing (scripts/cups.sh adds it)";
    const QString token = QStringLiteral("Kovra%1").arg(QRandomGenerator::global()->generate());
    auto tpl = engine::Template::fromFile(sourceDir() + QStringLiteral("tests/fixtures/engine/paper-a4-landscape.fr3"));
    ASSERT_TRUE(tpl);
    engine::ReportEngine engine(*tpl, {});
    engine::PrepareOptions prepare;
    prepare.variables.insert(QStringLiteral("Token"), token);
    const engine::PreparedReport report = engine.prepare(prepare);
    // Default settings apart from the printer name go straight to printPages.
    ui::PrintSettings settings;
    settings.printer = QStringLiteral("KovraPDFMargins");
    const ui::PrintOutcome out = ui::printPages(report, settings);
    ASSERT_TRUE(out.ok) << qPrintable(out.error);
    const QString pdf = waitForPrintedPdf(folder, before, token);
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = pdfText(pdf);
    // The token plus 'L' starts the widest line and 'R' plus the token ends it. Both must appear.
    EXPECT_TRUE(text.contains(token + u'L')) << qPrintable(text);
    EXPECT_TRUE(text.contains(u'R' + token)) << "the right end is cut off: " << qPrintable(text);
}

TEST_F(ReportPrinting, CancellingThePrintDialogPrintsNothing)
{
    QString token;
    auto job = tokenJob(ReportMode::Print, false, 4, &token);
    // The dialog is rejected, yet runReportJob still returns no message. A 3000 ms wait for a PDF
    // carrying the token must find none.
    auto watch3 = whenShown<TfrxPrintDialog>([](TfrxPrintDialog *d) { d->reject(); });
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_TRUE(waitForPrintedPdf(folder, before, token, 3000).isEmpty());
}

TEST_F(ReportPrinting, ASilentJobPrintsOnTheDefaultPrinterWithoutWindows)
{
    // A silent job goes to the default printer, so the test is skipped unless that printer is
    // KovraPDF.
    if (QPrinterInfo::defaultPrinterName() != QStringLiteral("KovraPDF"))
        GTEST_SKIP() << "KovraPDF is not the default printer";
    QString token;
    auto job = tokenJob(ReportMode::Print, true, 120, &token);
    bool windowShown = false;
    // For up to 10000 ms, any QDialog that appears counts as a window and is rejected so the job
    // cannot hang on it.
    auto watch4 = whenShown<QDialog>([&windowShown](QDialog *d) {
        windowShown = true;
        d->reject();
    }, 10000);
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_FALSE(windowShown) << "a silent print shows no dialog and no progress window";
    const QString pdf = waitForPrintedPdf(folder, before, token);
    ASSERT_FALSE(pdf.isEmpty());
    const PdfInfo info = pdfInfo(pdf);
    // 120 rows give three pages, as in the dialog test.
    EXPECT_EQ(3, info.pages);
    EXPECT_NEAR(595.3, info.width, 1.5);
    // The same through the two-step entry point, on a worker thread.
    QString token2;
    auto job2 = tokenJob(ReportMode::Print, true, 4, &token2);
    QString message = QStringLiteral("not run");
    // workReportJob runs on a pool thread while the GUI thread keeps handling events in 50 ms
    // slices until the future finishes. The lambda writes message by reference, and it is read
    // only after the future is finished.
    auto future = QtConcurrent::run([&] { message = ui::workReportJob(*job2); });
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(QString(), message);
    EXPECT_FALSE(waitForPrintedPdf(folder, before, token2).isEmpty());
}

TEST(ReportPrintFailures, APrinterThatDoesNotExistIsAMessage)
{
    // A four-row invoice. Asking for an unknown printer must fail with the exact message naming
    // it.
    const engine::PreparedReport report = prepareInvoice(4);
    ui::PrintSettings settings;
    settings.printer = QStringLiteral("NoSuchPrinter-Kovra");
    const ui::PrintOutcome out = ui::printPages(report, settings);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(QStringLiteral("There is no printer named \"NoSuchPrinter-Kovra\"."), out.error);
    // With the printer name cleared, only the page check remains. Pages are numbered from 0 in the
    // settings, so index 7 is reported as page 8.
    settings.printer.clear();
    settings.pages = {7};
    EXPECT_EQ(QStringLiteral("The report has no page 8."), ui::printPages(report, settings).error);
}

// Runs in a child process whose print system is unreachable (CUPS_SERVER points at a
// socket nobody listens on): the shared scheduler keeps running for everyone else.
TEST(ReportPrintFailures, SilentPrintWithoutAPrintSystemIsReported)
{
    // Child branch, taken when the marker variable is set. It runs a silent four-row print, writes
    // the message and whether a dialog appeared as MESSAGE: and WINDOW: lines on stdout, then
    // returns.
    if (qEnvironmentVariableIsSet("KOVRA_CHILD_CUPS_DOWN")) {
        auto job = invoiceJob(ReportMode::Print, true, 4);
        bool windowShown = false;
        auto watch5 = whenShown<QDialog>([&windowShown](QDialog *d) {
            windowShown = true;
            d->reject();
        }, 5000);
        const QString message = ui::runReportJob(*job, nullptr);
        std::printf("MESSAGE:%s\n", message.toUtf8().constData());
        std::printf("WINDOW:%d\n", windowShown ? 1 : 0);
        std::fflush(stdout);
        return;
    }
    // Parent branch: starts this same binary filtered to this one test, with the marker set and
    // CUPS_SERVER at a sandbox socket path nothing listens on. PRINTER and LPDEST are removed so
    // the environment names no default printer.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRA_CHILD_CUPS_DOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("CUPS_SERVER"), sandbox() + QStringLiteral("no-cupsd.sock"));
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ReportPrintFailures.SilentPrintWithoutAPrintSystemIsReported")});
    // Waits up to 120 s, and exit code 0 means the child's run reported no failure. The capture
    // stops at the line end, because '.' matches no newline.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(0, child.exitCode()) << qPrintable(out);
    const auto message = QRegularExpression(QStringLiteral("MESSAGE:(.*)")).match(out);
    ASSERT_TRUE(message.hasMatch()) << qPrintable(out);
    EXPECT_TRUE(message.captured(1).contains(QStringLiteral("was not printed"))) << qPrintable(message.captured(1));
    EXPECT_TRUE(message.captured(1).contains(QStringLiteral("no default printer"))) << qPrintable(message.captured(1));
    // WINDOW:0 means the child's silent print showed no dialog.
    EXPECT_TRUE(out.contains(QStringLiteral("WINDOW:0")));
}

} // namespace
