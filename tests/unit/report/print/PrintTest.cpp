// Printing on a real CUPS queue: "KovraPDF" (cups-pdf, started by scripts/cups.sh) writes
// each job as a PDF, which is read back for its text and page size.
#include "ReportTestSupport.h"
#include "ReportPrinter.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrinterInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

const QString kQueue = QStringLiteral("KovraPDF");

QString runText(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The queue and its output folder: the shared test support's.
bool queueReady()
{
    return kovra::test::printQueueReady(kQueue);
}
using kovra::test::pdfFilesIn;

// The new PDF in the queue's folder whose text holds `token` (the queue writes it a moment
// after the job is accepted).
QString waitForJob(const QString &folder, const QSet<QString> &before, const QString &token)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        for (const QString &f : pdfFilesIn(folder)) {
            if (before.contains(f))
                continue;
            if (pdfLayoutText(f).contains(token))
                return f;
        }
        QThread::msleep(200);
    }
    return {};
}

PreparedReport prepareFixture(const QString &fixture, const QString &json)
{
    auto tpl = loadFixture(fixture);
    auto data = dataFromJson(json);
    ReportEngine engine(*tpl, data->dataSets());
    return engine.prepare();
}

class Printing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!queueReady())
            GTEST_SKIP() << "CUPS with the KovraPDF queue is not running (scripts/cups.sh starts it)";
        folder = kovra::test::printOutputFolder();
        ASSERT_FALSE(folder.isEmpty());
    }
    QString folder;
};

TEST_F(Printing, JobOnTheQueueHoldsTheDataAtTheTemplatesPaperSize)
{
    const QString token = QStringLiteral("Tok%1").arg(QRandomGenerator::global()->generate());
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{token, QStringLiteral("4")}, {QStringLiteral("Pears"), QStringLiteral("5")}},
                                        {QStringLiteral("qty")});
    const PreparedReport report = prepareFixture(QStringLiteral("list-header-footer-summary.fr3"), json);
    const QSet<QString> before = pdfFilesIn(folder);
    PrintOptions options;
    options.printerName = kQueue;
    options.documentName = QStringLiteral("kovra-print-test");
    const PrintResult result = printReport(report, options);
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(kQueue, result.printer);
    EXPECT_EQ(1, result.pages);
    const QString file = waitForJob(folder, before, token);
    ASSERT_FALSE(file.isEmpty()) << "no PDF with the data appeared in " << qPrintable(folder);
    const PdfContent pdf = readPdf(file);
    ASSERT_EQ(1u, pdf.pages.size());
    EXPECT_NEAR(595.3, pdf.pages[0].width, 1.5);
    EXPECT_NEAR(841.9, pdf.pages[0].height, 1.5);
    EXPECT_TRUE(pdf.allText().contains(QStringLiteral("Rows 2 sum 9"))) << qPrintable(pdf.allText());
    // Full page, no scaling: the title sits at the template's top-left margin.
    const PdfWord *title = pdf.first(QStringLiteral("Stocklist"));
    ASSERT_TRUE(title);
    EXPECT_NEAR(10 * kPtPerMm + 2 * kPtPerPx, title->xMin, 1.5);
    // The queue turns fonts into others with other ascents: compare vertical places by
    // their distance, which the fonts do not change.
    EXPECT_NEAR(10 * kPtPerMm + 1 * kPtPerPx, title->yMin, 4);
    const PdfWord *header = pdf.first(QStringLiteral("Warehouse"));
    ASSERT_TRUE(header);
    EXPECT_NEAR(30 * kPtPerPx, header->yMin - title->yMin, 0.5);
}

TEST_F(Printing, CustomLandscapePaperReachesTheDefaultPrinter)
{
    // scripts/cups.sh makes the queue the system's default printer.
    if (!runText(QStringLiteral("lpstat"), {QStringLiteral("-d")}).contains(kQueue))
        GTEST_SKIP() << "KovraPDF is not the default printer";
    const QString token = QStringLiteral("Corner"); // the fixture's text
    const PreparedReport report = prepareFixture(QStringLiteral("paper-landscape-margins.fr3"), QString());
    const QSet<QString> before = pdfFilesIn(folder);
    const PrintResult result = printReport(report, PrintOptions()); // no printer named
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(kQueue, result.printer);
    const QString file = waitForJob(folder, before, token);
    ASSERT_FALSE(file.isEmpty());
    // CUPS hands a custom sheet to the printer upright and marks the page as turned
    // (/Rotate 90): as the page shows, it is the template's landscape sheet.
    const QString info = runText(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size: *([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << qPrintable(info);
    const QRegularExpressionMatch rotation = QRegularExpression(QStringLiteral("Page rot: *([0-9]+)")).match(info);
    const int rot = rotation.hasMatch() ? rotation.captured(1).toInt() : 0;
    double width = size.captured(1).toDouble();
    double height = size.captured(2).toDouble();
    if (rot == 90 || rot == 270)
        std::swap(width, height);
    EXPECT_NEAR(150 * kPtPerMm, width, 1.5) << qPrintable(info);
    EXPECT_NEAR(100 * kPtPerMm, height, 1.5) << qPrintable(info);
}

// A landscape A4 report comes out whole on A4, also on a printer with margins it cannot
// print on and no custom paper sizes (where the print system refuses a page layout without
// margins and the job went out portrait, its right part cut off).
TEST_F(Printing, LandscapeA4PrintsWholeOnPrintersWithHardwareMargins)
{
    for (const QString &queue : {kQueue, QStringLiteral("KovraPDFMargins")}) {
        SCOPED_TRACE(queue.toStdString());
        if (QPrinterInfo::printerInfo(queue).isNull())
            GTEST_SKIP() << qPrintable(queue) << " is missing (scripts/cups.sh adds it)";
        const QString token = QStringLiteral("Tok%1").arg(QRandomGenerator::global()->generate());
        auto tpl = loadFixture(QStringLiteral("paper-a4-landscape.fr3"));
        ASSERT_TRUE(tpl);
        ReportEngine engine(*tpl, {});
        PrepareOptions prepare;
        prepare.variables.insert(QStringLiteral("Token"), token);
        const PreparedReport report = engine.prepare(prepare);
        ASSERT_EQ(1u, report.pages.size());
        const QSet<QString> before = pdfFilesIn(folder);
        PrintOptions options;
        options.printerName = queue;
        const PrintResult result = printReport(report, options);
        ASSERT_TRUE(result.ok) << qPrintable(result.error);
        const QString file = waitForJob(folder, before, token);
        ASSERT_FALSE(file.isEmpty());
        const PdfContent pdf = readPdf(file);
        ASSERT_EQ(1u, pdf.pages.size());
        // An A4 sheet (the print system may feed it upright and turn the page's content).
        EXPECT_NEAR(210 * kPtPerMm, std::min(pdf.pages[0].width, pdf.pages[0].height), 1.5);
        EXPECT_NEAR(297 * kPtPerMm, std::max(pdf.pages[0].width, pdf.pages[0].height), 1.5);
        // The line runs from the left margin to the right one: 277 mm, along the sheet.
        const PdfWord *left = pdf.first(token + u'L');
        const PdfWord *right = pdf.first(u'R' + token);
        ASSERT_TRUE(left) << qPrintable(pdf.allText());
        ASSERT_TRUE(right) << "the right end is cut off: " << qPrintable(pdf.allText());
        const double span = std::max(std::max(left->xMax, right->xMax) - std::min(left->xMin, right->xMin),
                                     std::max(left->yMax, right->yMax) - std::min(left->yMin, right->yMin));
        EXPECT_NEAR(277 * kPtPerMm, span, 3);
    }
}

TEST_F(Printing, UnknownPrinterIsAnErrorNotAPrint)
{
    const PreparedReport report = prepareFixture(QStringLiteral("paper-landscape-margins.fr3"), QString());
    PrintOptions options;
    options.printerName = QStringLiteral("NoSuchQueue-%1").arg(QRandomGenerator::global()->generate());
    const PrintResult result = printReport(report, options);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(options.printerName)) << qPrintable(result.error);
}

TEST(PrintingWithoutPages, IsAnError)
{
    const PrintResult result = printReport(PreparedReport(), PrintOptions());
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
}

} // namespace

namespace {

PreparedPage pageOf(double widthMm, double heightMm)
{
    PreparedPage page;
    page.paperMm = QSizeF(widthMm, heightMm);
    page.sizePx = page.paperMm * kPixelsPerMm;
    page.landscape = widthMm > heightMm;
    return page;
}

} // namespace

// The paper rule every way of printing shares: a standard sheet keeps its name and is
// turned; any other size goes exactly as it lies.
TEST(PrinterPaper, StandardSheetsTurnAndOtherSizesGoAsTheyLie)
{
    struct Case {
        double w, h;
        QPageSize::PageSizeId id;
        QPageLayout::Orientation orientation;
        QSizeF sizeMm; // of the sheet as laid out
    };
    const Case cases[] = {
        {210, 297, QPageSize::A4, QPageLayout::Portrait, {210, 297}},
        {297, 210, QPageSize::A4, QPageLayout::Landscape, {297, 210}},
        {215.9, 279.4, QPageSize::Letter, QPageLayout::Portrait, {215.9, 279.4}},
        {420, 297, QPageSize::A3, QPageLayout::Landscape, {420, 297}},
        {241, 140, QPageSize::Custom, QPageLayout::Portrait, {241, 140}},
        {80, 200, QPageSize::Custom, QPageLayout::Portrait, {80, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.w).arg(c.h).toStdString());
        const QPageLayout layout = printerPageLayout(pageOf(c.w, c.h));
        EXPECT_EQ(c.id, layout.pageSize().id());
        EXPECT_EQ(c.orientation, layout.orientation());
        const QSizeF size = layout.fullRect(QPageLayout::Millimeter).size();
        EXPECT_NEAR(c.sizeMm.width(), size.width(), 0.5);
        EXPECT_NEAR(c.sizeMm.height(), size.height(), 0.5);
        EXPECT_EQ(QMarginsF(), layout.margins());
    }
}

TEST(PrinterPaper, AJobTakesCopiesCollationAndSidesOnlyWhereAsked)
{
    // A PDF printer keeps what it is told, whatever print system runs.
    QPrinter fresh(QPrinter::HighResolution);
    fresh.setOutputFormat(QPrinter::PdfFormat);
    QPrinter chosen(QPrinter::HighResolution);
    chosen.setOutputFormat(QPrinter::PdfFormat);
    PrintOptions options;
    options.documentName = QStringLiteral("Stock list");
    options.copies = 3;
    options.collate = !fresh.collateCopies();
    setUpPrintJob(chosen, options, pageOf(297, 210));
    EXPECT_EQ(QStringLiteral("Stock list"), chosen.docName());
    EXPECT_EQ(3, chosen.copyCount());
    EXPECT_EQ(*options.collate, chosen.collateCopies());
    EXPECT_EQ(QPageSize::A4, chosen.pageLayout().pageSize().id());
    EXPECT_EQ(QPageLayout::Landscape, chosen.pageLayout().orientation());
    // The pages are drawn from the paper's corner: they carry their margins.
    EXPECT_EQ(chosen.paperRect(QPrinter::Millimeter), chosen.pageRect(QPrinter::Millimeter));

    // Left unset: the printer's own collation stays; at least one copy.
    QPrinter plain(QPrinter::HighResolution);
    plain.setOutputFormat(QPrinter::PdfFormat);
    PrintOptions none;
    none.copies = 0;
    setUpPrintJob(plain, none, pageOf(210, 297));
    EXPECT_EQ(QStringLiteral("Kovra report"), plain.docName());
    EXPECT_EQ(1, plain.copyCount());
    EXPECT_EQ(fresh.collateCopies(), plain.collateCopies());
    EXPECT_EQ(QPageLayout::Portrait, plain.pageLayout().orientation());
}

TEST_F(Printing, AJobTakesTheSidesAskedForWhereThePrinterHasThem)
{
    QPrinter fresh(QPrinter::HighResolution);
    fresh.setPrinterName(kQueue);
    const QList<QPrinter::DuplexMode> modes = QPrinterInfo::printerInfo(kQueue).supportedDuplexModes();
    for (QPrinter::DuplexMode mode : {QPrinter::DuplexNone, QPrinter::DuplexLongSide, QPrinter::DuplexShortSide}) {
        SCOPED_TRACE(int(mode));
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(kQueue);
        PrintOptions options;
        options.duplex = mode;
        setUpPrintJob(printer, options, pageOf(210, 297));
        // A mode the printer lacks leaves its own.
        EXPECT_EQ(modes.contains(mode) ? mode : fresh.duplex(), printer.duplex());
    }
}
