// The band layout, one rule per fixture: each fixture is prepared with small data, written
// as a PDF and read back (text, positions, pages, page sizes).
#include "ReportTestSupport.h"
#include "Barcode.h"
#include "Fonts.h"
#include "PageQueue.h"
#include "Render.h"
#include "TestSupport.h"

#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <set>

// Defined before the reader's header so that its results give their text as a UTF-8 std::string.
// decodeRegion returns that string, and the cases compare it with UTF-8 literals, including ones
// that are not ASCII.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// The margin in points. Page 1040 reads 150 mm back as about 425 pt, which puts kPtPerMm near
// 2.835, so this is about 28.35 pt.
constexpr double kMarginPt = 10 * kPtPerMm; // the fixtures' 10 mm margins

// The text lines of a page: words of about the same height joined left to right.
QStringList pageLines(const PdfContent &pdf, int page)
{
    // Only the requested page's words are copied. Sorting the copy leaves the PdfContent untouched
    // for the other checks.
    std::vector<PdfWord> words;
    for (const PdfWord &w : pdf.words) {
        if (w.page == page)
            words.push_back(w);
    }
    // Words more than 2 pt apart in yMin go top to bottom; closer ones count as one line and go
    // left to right. The 2 pt slack absorbs the small baseline differences between runs in
    // different fonts or sizes on one printed line. stable_sort keeps the reader's order for words
    // that compare equal.
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        if (std::abs(a.yMin - b.yMin) > 2)
            return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    // Each entry is one printed line, its words joined by single spaces.
    QStringList lines;
    // Starts far above any page, so the first word always opens a line; the isEmpty test
    // guarantees the same.
    double lastY = -100;
    for (const PdfWord &w : words) {
        // A jump of more than 2 pt from the previous word starts a new line. For example, words at
        // yMin 100.0, 101.5 and 115.0 give two lines: the first two joined, the third alone.
        if (std::abs(w.yMin - lastY) > 2 || lines.isEmpty())
            lines.append(w.text);
        else
            lines.last() += u' ' + w.text;
        // Compared with the previous word rather than the line's first word, so a line whose words
        // step down slowly still stays together.
        lastY = w.yMin;
    }
    return lines;
}

// Pages are concatenated in order and the page boundaries vanish. Tests that only care about the
// sequence of printed lines compare against this; tests about pagination use pageLines.
QStringList allLines(const PdfContent &pdf)
{
    QStringList lines;
    // The page count comes from the PDF's own page list, so a page with no words still takes part,
    // adding no lines.
    for (int p = 0; p < int(pdf.pages.size()); ++p)
        lines += pageLines(pdf, p);
    return lines;
}

// Builds master data of count rows named R001, R002 and so on, each with qty 1. Any sum of qty
// therefore equals the number of rows summed. qty goes in the third argument, as in every test
// here that totals a column.
QString rowsJson(int count)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("1")});
    return masterDataJson({QStringLiteral("item"), QStringLiteral("qty")}, rows, {QStringLiteral("qty")});
}

// Counts the words on one page that begin with prefix. The pagination tests call it with "R" to
// learn how many data rows landed on that page.
int wordCountOnPage(const PdfContent &pdf, int page, const QString &prefix)
{
    int n = 0;
    for (const PdfWord &w : pdf.words) {
        if (w.page == page && w.text.startsWith(prefix))
            ++n;
    }
    return n;
}

// Runs an external tool and returns what it printed, read as UTF-8. It waits at most 60 seconds. A
// tool that cannot start or prints nothing yields an empty string, so the contains() checks on it
// fail instead of the test crashing.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One data band of three rows, framed by title, header, footer, summary and page footer, in the
// order they print on a single A4 page.
TEST(Layout, ListWithHeaderFooterSummaryAndPageFooter)
{
    // The fourth argument adds a Head entry, a single value named warehouse, which the header band
    // prints beside its caption.
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("Apples"), QStringLiteral("10")},
                                         {QStringLiteral("Pears"), QStringLiteral("5")},
                                         {QStringLiteral("Plums"), QStringLiteral("7")}},
                                        {QStringLiteral("qty")},
                                        QStringLiteral("\"Head\":[{\"caption\":\"Warehouse\",\"field\":\"warehouse\",\"value\":\"North\"}]"));
    const Rendered r = renderFixture(QStringLiteral("list-header-footer-summary.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // A4 portrait in points: 210 mm and 297 mm read back as about 595.3 and 841.9.
    ASSERT_EQ(1u, r.pdf.pages.size());
    EXPECT_NEAR(595.3, r.pdf.pages[0].width, 1);
    EXPECT_NEAR(841.9, r.pdf.pages[0].height, 1);

    // The #1..#3 suffixes are the row counter. The footer's "Rows 3 sum 22" and the summary's
    // "Grand 22" both total 10 + 5 + 7.
    const QStringList lines = pageLines(r.pdf, 0);
    const QStringList expected = {
        QStringLiteral("Stocklist"),   QStringLiteral("Warehouse North"), QStringLiteral("Item Qty"),
        QStringLiteral("Apples 10 #1"), QStringLiteral("Pears 5 #2"),     QStringLiteral("Plums 7 #3"),
        QStringLiteral("Rows 3 sum 22"), QStringLiteral("Grand 22"),      QStringLiteral("Page 1 of 1"),
    };
    EXPECT_EQ(expected, lines);

    // The title starts at the top margin; the page footer ends at the bottom margin.
    const PdfWord *title = r.pdf.first(QStringLiteral("Stocklist"));
    ASSERT_TRUE(title);
    // Text starts 2 px inside its memo. The 1 px vertical offset is the memo's top gap. The 2.5 pt
    // tolerance allows for the reader's box starting at the font's ascent.
    EXPECT_NEAR(kMarginPt + 2 * kPtPerPx, title->xMin, 1.0);
    EXPECT_NEAR(kMarginPt + 1 * kPtPerPx, title->yMin, 2.5);
    const PdfWord *page = r.pdf.first(QStringLiteral("Page"));
    ASSERT_TRUE(page);
    // The page footer is 20 px high and ends at the 10 mm bottom margin. Its text therefore starts
    // 20 px above (297 - 10) mm, plus the 1 px gap.
    EXPECT_NEAR((297 - 10) * kPtPerMm - 20 * kPtPerPx + kPtPerPx, page->yMin, 2.0);
    // Right-aligned numbers end at the memo's right edge less its gap.
    const PdfWord *ten = r.pdf.first(QStringLiteral("10"));
    ASSERT_TRUE(ten);
    // The qty memo sits at 300 px and is 100 px wide. Right-aligned text ends 2 px short of its
    // right edge, at 398 px from the margin.
    EXPECT_NEAR(kMarginPt + (300 + 100 - 2) * kPtPerPx, ten->xMax, 1.0);
    const PdfWord *qty = r.pdf.first(QStringLiteral("Qty"));
    ASSERT_TRUE(qty);
    // The header caption and the values use the same alignment and column, so their right edges
    // agree.
    EXPECT_NEAR(ten->xMax, qty->xMax, 1.0);
}

// Compares every single-word text item of the display list with where the PDF reader finds it. Any
// drift between layout and PDF output shows up here.
TEST(Layout, PdfTextLandsWhereTheDisplayListPutsIt)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("Apples"), QStringLiteral("10")}}, {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("list-header-footer-summary.fr3"), json);
    ASSERT_EQ(1u, r.report.pages.size());
    int checked = 0;
    for (const DisplayItem &item : r.report.pages[0].items) {
        // Multi-word items are skipped because pdf.first looks up a single word.
        if (item.kind != ItemKind::Text || item.text.contains(u' '))
            continue;
        const PdfWord *w = r.pdf.first(item.text);
        ASSERT_TRUE(w) << qPrintable(item.text);
        // Display coordinates are pixels; PDF coordinates are points, hence the kPtPerPx scale on
        // both edges.
        EXPECT_NEAR(item.rect.left() * kPtPerPx, w->xMin, 0.5) << qPrintable(item.text);
        EXPECT_NEAR(item.rect.right() * kPtPerPx, w->xMax, 0.5) << qPrintable(item.text);
        // The reader's box starts at the drawn font's ascent above the baseline.
        const QFontMetricsF drawn(fontForStyle(r.report.styles.textStyles()[size_t(item.style)], 96));
        // The item's top plus its baseline gives the baseline in pixels. Subtracting the ascent of
        // the font actually drawn at 96 dpi gives the top of the box the reader reports.
        EXPECT_NEAR((item.rect.top() + item.baseline) * kPtPerPx - drawn.ascent() * kPtPerPx, w->yMin, 0.5) << qPrintable(item.text);
        ++checked;
    }
    // Guards against a vacuous pass: at least five words were actually compared.
    EXPECT_GE(checked, 5);
}

// A 150-line memo must run over at least three pages. Every line must print once, in order, and
// clear of the 30 px page footer.
TEST(Layout, MemoStretchesAcrossPagesWithoutLosingLines)
{
    // L001..L150 are joined with hard line breaks, so each becomes exactly one printed line of
    // four characters.
    QStringList body;
    for (int i = 1; i <= 150; ++i)
        body.append(QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')));
    const QString json = masterDataJson({QStringLiteral("body")}, {{body.join(u'\n')}});
    const Rendered r = renderFixture(QStringLiteral("memo-stretch-across-pages.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_GE(r.pdf.pages.size(), 3u);

    // The page footer is 30 px high and sits on the 10 mm bottom margin. No memo line may reach
    // below this.
    const double footerTop = (297 - 10) * kPtPerMm - 30 * kPtPerPx;
    std::vector<PdfWord> lines;
    for (const PdfWord &w : r.pdf.words) {
        // Four characters starting with L matches the memo's lines and nothing the fixture's other
        // bands print.
        if (w.text.size() == 4 && w.text.startsWith(u'L'))
            lines.push_back(w);
    }
    ASSERT_EQ(150u, lines.size());
    // Sorting by page, then by y, restores reading order across page breaks.
    std::stable_sort(lines.begin(), lines.end(), [](const PdfWord &a, const PdfWord &b) {
        return a.page != b.page ? a.page < b.page : a.yMin < b.yMin;
    });
    for (size_t i = 0; i < lines.size(); ++i) {
        // Comparing position by position proves that no line was lost, duplicated or reordered
        // where the memo broke.
        EXPECT_EQ(body[qsizetype(i)], lines[i].text);
        EXPECT_LE(lines[i].yMax, footerTop + 0.5) << qPrintable(lines[i].text) << " runs into the page footer";
        EXPECT_GE(lines[i].yMin, kMarginPt - 2.5); // letters may reach above the line box
    }
    const PdfWord *end = r.pdf.first(QStringLiteral("END"));
    ASSERT_TRUE(end);
    // The summary follows the memo, so it lands on the last page and below the memo's last line.
    EXPECT_EQ(int(r.pdf.pages.size()) - 1, end->page);
    EXPECT_TRUE(end->page > lines.back().page || end->yMin > lines.back().yMax) << "the summary comes after the memo";
    // Every sheet carries its own numbered page footer, Footer 1, Footer 2 and so on.
    for (int p = 0; p < int(r.pdf.pages.size()); ++p)
        EXPECT_TRUE(pageLines(r.pdf, p).contains(QStringLiteral("Footer %1").arg(p + 1))) << p;
}

// Groups appear in data order (Fruit, Veg, Nuts), not sorted. Each has a header, its rows and a
// footer subtotal; the summary's 23 is 10 + 5 + 3 + 4 + 1 over 5 rows.
TEST(Layout, GroupsPrintHeadersFootersAndSubtotals)
{
    const QString json = masterDataJson(
        {QStringLiteral("category"), QStringLiteral("item"), QStringLiteral("qty")},
        {{QStringLiteral("Fruit"), QStringLiteral("Apple"), QStringLiteral("10")},
         {QStringLiteral("Fruit"), QStringLiteral("Pear"), QStringLiteral("5")},
         {QStringLiteral("Veg"), QStringLiteral("Leek"), QStringLiteral("3")},
         {QStringLiteral("Veg"), QStringLiteral("Kale"), QStringLiteral("4")},
         {QStringLiteral("Nuts"), QStringLiteral("Pecan"), QStringLiteral("1")}},
        {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("groups-subtotals.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QStringList expected = {
        QStringLiteral("Group Fruit"), QStringLiteral("Apple 10"), QStringLiteral("Pear 5"),
        QStringLiteral("End Fruit subtotal 15"), QStringLiteral("Group Veg"), QStringLiteral("Leek 3"),
        QStringLiteral("Kale 4"), QStringLiteral("End Veg subtotal 7"), QStringLiteral("Group Nuts"),
        QStringLiteral("Pecan 1"), QStringLiteral("End Nuts subtotal 1"), QStringLiteral("Total 23 in 5 rows"),
    };
    EXPECT_EQ(expected, allLines(r.pdf));
}

// SlaveData has no column linking it to the orders, so both detail rows print under every order.
// The detail row counter restarts at 1 under each order, and Amount is 2 + 3 = 5 each time.
TEST(Layout, DetailRowsPrintUnderEachMasterRowWithTheirOwnLineNumbers)
{
    const QString json = QStringLiteral(
        "{\"MasterData\":{\"columns\":[{\"caption\":\"order\",\"field\":\"order\",\"type\":\"text\"}],"
        "\"dataSet\":[[\"A\"],[\"B\"]]},"
        "\"SlaveData\":{\"columns\":[{\"caption\":\"sku\",\"field\":\"sku\",\"type\":\"text\"},"
        "{\"caption\":\"amount\",\"field\":\"amount\",\"type\":\"number\"}],"
        "\"dataSet\":[[\"x\",\"2\"],[\"y\",\"3\"]]}}");
    const Rendered r = renderFixture(QStringLiteral("master-detail.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QStringList expected = {
        QStringLiteral("Order A row 1"), QStringLiteral("Lines"), QStringLiteral("1.x"), QStringLiteral("2.y"),
        QStringLiteral("Amount 5"),      QStringLiteral("Order B row 2"), QStringLiteral("Lines"),
        QStringLiteral("1.x"),           QStringLiteral("2.y"),  QStringLiteral("Amount 5"),
    };
    EXPECT_EQ(expected, allLines(r.pdf));
}

// The same fixture with no SlaveData at all: order A has no detail rows, so its band is dropped.
TEST(Layout, MasterRowsWithoutDetailRowsAreLeftOut)
{
    // A master row prints only with detail rows (unless PrintIfDetailEmpty).
    const QString json = QStringLiteral(
        "{\"MasterData\":{\"columns\":[{\"caption\":\"order\",\"field\":\"order\",\"type\":\"text\"}],"
        "\"dataSet\":[[\"A\"]]}}");
    const Rendered r = renderFixture(QStringLiteral("master-detail.fr3"), json);
    EXPECT_FALSE(r.pdf.allText().contains(QStringLiteral("Order")));
}

// 120 rows over at least three pages. Each page starts with the reprinted header and ends with a
// page total equal to the rows that landed on that page.
TEST(Layout, PageBreaksReprintHeadersAndPageTotalsCountRowsWhereTheyLand)
{
    const Rendered r = renderFixture(QStringLiteral("page-break-reprint-header.fr3"), rowsJson(120));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const int pages = int(r.pdf.pages.size());
    ASSERT_GE(pages, 3);
    int total = 0;
    int expectedRow = 1;
    for (int p = 0; p < pages; ++p) {
        const QStringList lines = pageLines(r.pdf, p);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(QStringLiteral("Caption"), lines.first()) << "page " << p;
        // Rows on this page are counted from the PDF itself, so the printed PageSum must agree
        // with where the rows actually fell.
        const int rows = wordCountOnPage(r.pdf, p, QStringLiteral("R"));
        // The "%2/%3" page of pages needs the total page count, known only after a first pass.
        EXPECT_TRUE(lines.contains(QStringLiteral("PageSum %1 page %2/%3").arg(rows).arg(p + 1).arg(pages)))
            << "page " << p << ": " << qPrintable(lines.join(u'|'));
        total += rows;
        for (const QString &line : lines) {
            if (line.startsWith(u'R')) {
                // expectedRow carries across pages, so rows must continue R001, R002, ... with no
                // gap or repeat at a break.
                EXPECT_EQ(QStringLiteral("R%1").arg(expectedRow++, 3, 10, QLatin1Char('0')), line);
            }
        }
    }
    // The per-page counts add up to all 120 rows.
    EXPECT_EQ(120, total);
    // This fixture's page footer is 24 px high; no row may overlap it.
    const double footerTop = (297 - 10) * kPtPerMm - 24 * kPtPerPx;
    for (const PdfWord &w : r.pdf.words) {
        if (w.text.startsWith(u'R')) {
            EXPECT_LE(w.yMax, footerTop + 0.5) << qPrintable(w.text);
        }
    }
}

// The running head is suppressed on the first page, and the continuation footer on the last page.
TEST(Layout, PageHeaderAndFooterHonourFirstAndLastPage)
{
    const Rendered r = renderFixture(QStringLiteral("print-on-first-last-page.fr3"), rowsJson(120));
    const int pages = int(r.pdf.pages.size());
    ASSERT_GE(pages, 3);
    for (int p = 0; p < pages; ++p) {
        const QStringList lines = pageLines(r.pdf, p);
        // p > 0 is the expected presence: false on page 0, true after.
        EXPECT_EQ(p > 0, lines.contains(QStringLiteral("RunningHead"))) << "page " << p;
        EXPECT_EQ(p < pages - 1, lines.contains(QStringLiteral("ContinuedOverleaf"))) << "page " << p;
    }
}

// A band with a row count and no dataset prints three times. A band naming the unknown dataset
// "Nowhere" prints nothing and yields exactly one warning, not an error.
TEST(Layout, RowCountPrintsBandsWithoutDatasetAndUnknownDatasetsAreEmpty)
{
    const Rendered r = renderFixture(QStringLiteral("row-count-without-dataset.fr3"));
    EXPECT_EQ((QStringList{QStringLiteral("Row1"), QStringLiteral("Row2"), QStringLiteral("Row3")}), allLines(r.pdf));
    int warnings = 0;
    for (const Diagnostic &d : r.report.diagnostics) {
        if (d.message.contains(QStringLiteral("\"Nowhere\"")))
            ++warnings;
    }
    EXPECT_EQ(1, warnings) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ(0, errorCount(r.report));
}

// Each case pairs data rows with the expected lines of each page. The data band's row counter
// restarts at 1 on every page, and the "of N" total counts the pages the records made.
TEST(Layout, APageWithADatasetPrintsOncePerRecordWithThatRecord)
{
    // The title, the data band on the page's own dataset and the page footer print for each
    // record; with no records the page prints once, its fields empty.
    const QStringList fields{QStringLiteral("customer"), QStringLiteral("balance")};
    struct Case {
        std::vector<QStringList> rows;
        std::vector<QStringList> pages;
    };
    // The last case has no rows: one page whose customer field prints empty, leaving "Statement
    // for", and no data band line.
    const Case cases[] = {
        {{{QStringLiteral("Ames"), QStringLiteral("10")}, {QStringLiteral("Brook"), QStringLiteral("20")},
          {QStringLiteral("Cole"), QStringLiteral("30")}},
         {{QStringLiteral("Statement for Ames"), QStringLiteral("Balance 10 line 1"), QStringLiteral("Page 1 of 3")},
          {QStringLiteral("Statement for Brook"), QStringLiteral("Balance 20 line 1"), QStringLiteral("Page 2 of 3")},
          {QStringLiteral("Statement for Cole"), QStringLiteral("Balance 30 line 1"), QStringLiteral("Page 3 of 3")}}},
        {{{QStringLiteral("Ames"), QStringLiteral("10")}},
         {{QStringLiteral("Statement for Ames"), QStringLiteral("Balance 10 line 1"), QStringLiteral("Page 1 of 1")}}},
        {{}, {{QStringLiteral("Statement for"), QStringLiteral("Page 1 of 1")}}},
    };
    for (const Case &c : cases) {
        const Rendered r = renderFixture(QStringLiteral("page-dataset-per-record.fr3"), masterDataJson(fields, c.rows));
        EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
        ASSERT_EQ(c.pages.size(), r.pdf.pages.size()) << c.rows.size() << " rows";
        for (size_t p = 0; p < c.pages.size(); ++p)
            EXPECT_EQ(c.pages[p], pageLines(r.pdf, int(p))) << "page " << p;
    }
}

// Only the memo CompanyName reads a variable, so only its value is evaluated. When the host
// supplies Company, the template's unreadable value is never parsed, so the error count drops to
// zero.
TEST(Layout, ReportVariablesAreEvaluatedWhereTheyAreUsed)
{
    // Neither Unused's value nor Company's parses; only CompanyName uses one of them, and a
    // value the host sets for Company leaves nothing to read.
    struct Case {
        QHash<QString, QVariant> host;
        QString companyLine;
        int errors;
    };
    const Case cases[] = {
        {{}, QStringLiteral("From"), 1},
        {{{QStringLiteral("Company"), QStringLiteral("Acme")}}, QStringLiteral("From Acme"), 0},
    };
    for (const Case &c : cases) {
        PrepareOptions options;
        options.variables = c.host;
        const Rendered r = renderFixture(QStringLiteral("variable-unreadable-value.fr3"), {}, options);
        EXPECT_EQ((QStringList{c.companyLine, QStringLiteral("Rate 6")}), allLines(r.pdf));
        ASSERT_EQ(c.errors, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
        for (const Diagnostic &d : r.report.diagnostics) {
            // Unused is never evaluated, so neither the object path nor the message may mention
            // it.
            EXPECT_FALSE(d.object.contains(QStringLiteral("Unused")) || d.message.contains(QStringLiteral("Unused")))
                << qPrintable(d.toString());
            // The one error is attributed to the object that evaluated the variable, with the
            // variable named in the message.
            if (d.severity == Severity::Error) {
                EXPECT_EQ(QStringLiteral("Page1.ReportTitle1.CompanyName"), d.object);
                EXPECT_TRUE(d.message.contains(QStringLiteral("variable \"Company\""))) << qPrintable(d.message);
            }
        }
    }
}

// Two memos with no spaces in their text: one in Chinese, one in Thai. Each must wrap inside its
// width, lose no characters, and break Thai only where a line break is allowed.
TEST(Layout, ChineseAndThaiWrapAtLegalBreaksInsideTheMemo)
{
    const QString chinese = QStringLiteral("中华人民共和国国务院办公厅关于进一步加强财务管理工作的通知");
    const QString thai = QStringLiteral("ภาษาไทยเป็นภาษาที่สวยงามมากและใช้กันทั่วประเทศไทย");
    // Both texts are given as single Head values, so no row data is involved.
    const QString json = QStringLiteral("{\"Head\":[{\"caption\":\"chinese\",\"field\":\"chinese\",\"value\":\"%1\"},"
                                        "{\"caption\":\"thai\",\"field\":\"thai\",\"value\":\"%2\"}]}")
                             .arg(chinese, thai);
    const Rendered r = renderFixture(QStringLiteral("chinese-thai-word-wrap.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // The Chinese memo ends 120 px from the margin; the Thai memo spans 300 to 420 px.
    const double chineseRight = kMarginPt + 120 * kPtPerPx;
    const double thaiLeft = kMarginPt + 300 * kPtPerPx;
    const double thaiRight = kMarginPt + 420 * kPtPerPx;
    QStringList chineseLines, thaiLines;
    std::map<int, QString> byLineZh, byLineTh;
    for (const PdfWord &w : r.pdf.words) {
        // Words are split by x with 5 pt of slack: everything left of the Thai memo belongs to the
        // Chinese one.
        if (w.xMin < thaiLeft - 5) {
            EXPECT_LE(w.xMax, chineseRight + 1) << qPrintable(w.text);
            // Words are keyed by rounded yMin, so the words of one printed line merge and the map
            // yields the lines top to bottom.
            byLineZh[int(std::lround(w.yMin))] += w.text;
        } else {
            EXPECT_LE(w.xMax, thaiRight + 1) << qPrintable(w.text);
            byLineTh[int(std::lround(w.yMin))] += w.text;
        }
    }
    for (const auto &[y, t] : byLineZh)
        chineseLines.append(t);
    for (const auto &[y, t] : byLineTh)
        thaiLines.append(t);
    EXPECT_GE(chineseLines.size(), 3);
    // Joining the lines gives back the original, so wrapping neither dropped nor inserted
    // characters (no hyphens).
    EXPECT_EQ(chinese, chineseLines.join(QString()));
    // Text read back from a PDF loses Thai marks above the letters, or reads the font's
    // shifted forms of them as private-use characters (a limit of the extraction, not of the
    // print); the display list holds what is drawn, marks included.
    auto withoutMarks = [](QString t) {
        // Marks and private-use characters are removed from both sides before comparing, since the
        // PDF text may lose or replace them.
        t.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Other_PrivateUse; });
        return t;
    };
    EXPECT_GE(thaiLines.size(), 2);
    EXPECT_EQ(withoutMarks(thai), withoutMarks(thaiLines.join(QString())));
    QString drawn;
    // Display items starting right of the margin plus 290 px are the Thai memo's. kPixelsPerMm
    // turns the 10 mm margin into pixels.
    for (const DisplayItem &item : r.report.pages[0].items) {
        if (item.kind == ItemKind::Text && item.rect.left() > 10 * kPixelsPerMm + 290)
            drawn += item.text;
    }
    EXPECT_EQ(thai, drawn);
    // Every Thai line ends where the language allows a break (between words).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, thai);
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < thaiLines.size(); ++i) {
        at += thaiLines[i].size();
        finder.setPosition(at);
        EXPECT_TRUE(finder.isAtBoundary()) << "Thai line " << i << " breaks inside a word: " << qPrintable(thaiLines[i]);
    }
    // pdffonts lists the fonts embedded in the PDF.
    const QString fonts = run(QStringLiteral("pdffonts"), {r.pdfPath});
    // The memo's 宋体 prints in its stand-in Song face.
    EXPECT_TRUE(fonts.contains(QStringLiteral("UMingCN"))) << qPrintable(fonts);
    // The Thai text must have printed in its own face, embedded in the file.
    EXPECT_TRUE(fonts.contains(QStringLiteral("Loma"))) << qPrintable(fonts);
}

// 40 rows in two page columns on one page: the first column fills before the second starts, and
// both start at the same height.
TEST(Layout, PageColumnsFillTheFirstColumnThenTheSecond)
{
    const Rendered r = renderFixture(QStringLiteral("page-columns.fr3"), rowsJson(40));
    ASSERT_EQ(1u, r.pdf.pages.size());
    // The second column begins 95 mm right of the left margin.
    const double secondColumn = kMarginPt + 95 * kPtPerMm;
    const PdfWord *first = r.pdf.first(QStringLiteral("R001"));
    ASSERT_TRUE(first);
    EXPECT_NEAR(kMarginPt + 2 * kPtPerPx, first->xMin, 1);
    int inFirst = 0;
    const PdfWord *topOfSecond = nullptr;
    for (int i = 1; i <= 40; ++i) {
        const PdfWord *w = r.pdf.first(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(w) << i;
        if (w->xMin < secondColumn) {
            // Rows seen in the first column must be exactly 1..inFirst in order, so no row jumps
            // ahead into the second column.
            EXPECT_EQ(i, inFirst + 1) << "rows fill the first column before the second";
            ++inFirst;
        } else if (!topOfSecond) {
            topOfSecond = w;
        }
    }
    ASSERT_TRUE(topOfSecond);
    EXPECT_GE(inFirst, 20);
    // The second column restarts at the top of the data area, level with R001.
    EXPECT_NEAR(first->yMin, topOfSecond->yMin, 0.5);
    EXPECT_NEAR(secondColumn + 2 * kPtPerPx, topOfSecond->xMin, 1);
    // The title prints once across the page, not once per column.
    EXPECT_EQ(1u, r.pdf.find(QStringLiteral("TwoColumns")).size());
}

// Seven labels in band columns: three across, 240 px apart, then down in rows 60 px apart.
TEST(Layout, BandColumnsPlaceLabelsAcrossThenDown)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back({QStringLiteral("Label%1").arg(i)});
    const Rendered r = renderFixture(QStringLiteral("band-columns-labels.fr3"), masterDataJson({QStringLiteral("item")}, rows));
    const PdfWord *l1 = r.pdf.first(QStringLiteral("Label1"));
    const PdfWord *l2 = r.pdf.first(QStringLiteral("Label2"));
    const PdfWord *l3 = r.pdf.first(QStringLiteral("Label3"));
    const PdfWord *l4 = r.pdf.first(QStringLiteral("Label4"));
    const PdfWord *l7 = r.pdf.first(QStringLiteral("Label7"));
    const PdfWord *after = r.pdf.first(QStringLiteral("AfterLabels"));
    ASSERT_TRUE(l1 && l2 && l3 && l4 && l7 && after);
    EXPECT_NEAR(l1->yMin, l2->yMin, 0.5);
    EXPECT_NEAR(l1->yMin, l3->yMin, 0.5);
    EXPECT_NEAR(240 * kPtPerPx, l2->xMin - l1->xMin, 0.5);
    EXPECT_NEAR(l1->xMin, l4->xMin, 0.5);
    // Label4 sits under Label1, which shows a row holds three labels. Label7 (6 = 2 × 3, plus one)
    // starts the third row.
    EXPECT_NEAR(60 * kPtPerPx, l4->yMin - l1->yMin, 0.5);
    EXPECT_NEAR(l1->xMin, l7->xMin, 0.5);
    // The band after the labels follows one label row (60 px) below the last row of labels.
    EXPECT_NEAR(60 * kPtPerPx, after->yMin - l7->yMin, 0.5);
}

// Objects placed on the page outside any band print on every page, each time at the same place.
TEST(Layout, ObjectsOutsideBandsPrintOnEveryPage)
{
    const Rendered r = renderFixture(QStringLiteral("objects-on-page.fr3"), rowsJson(120));
    ASSERT_GE(r.pdf.pages.size(), 3u);
    const std::vector<PdfWord> stamps = r.pdf.find(QStringLiteral("Confidential"));
    // One Confidential stamp per page, no more.
    ASSERT_EQ(r.pdf.pages.size(), stamps.size());
    for (size_t p = 0; p < stamps.size(); ++p) {
        EXPECT_EQ(int(p), stamps[p].page);
        // The stamp sits 1001 px below the top margin, in the page's bottom area.
        EXPECT_NEAR(kMarginPt + 1001 * kPtPerPx, stamps[p].yMin, 2);
        const std::vector<PdfWord> number = r.pdf.find(QStringLiteral("p%1").arg(p + 1));
        ASSERT_EQ(1u, number.size()) << "page " << p;
        EXPECT_EQ(int(p), number[0].page);
        // The page number p1, p2, ... prints on its own page only, level with the stamp.
        EXPECT_NEAR(stamps[p].yMin, number[0].yMin, 0.5);
    }
    const PdfWord *number = r.pdf.first(QStringLiteral("p1"));
    ASSERT_TRUE(number);
    // The page number is right-aligned and ends 698 px from the margin.
    EXPECT_NEAR(kMarginPt + 698 * kPtPerPx, number->xMax, 1);
}

// Each case gives the box in pixels from the margins. A word must lie inside the box horizontally,
// and its vertical middle inside it, whatever the memo's alignment setting.
TEST(Layout, ObjectsOutsideBandsPrintAtTheirPlaceWhateverTheirAlign)
{
    // Each memo's text lies inside the box it was placed in; a band's memo with baRight
    // still sits against the band's right side.
    const Rendered r = renderFixture(QStringLiteral("objects-on-page-align.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    struct Case {
        const char *text;
        double left, top, width, height; // pixels from the margins
    };
    const Case cases[] = {
        {"Banded", 411.34, 0, 80, 18}, {"Three", 300, 60, 100, 18}, {"Right", 20, 90, 80, 18},
        {"Center", 20, 120, 80, 18},   {"Wide", 200, 150, 80, 18},  {"Bottom", 20, 180, 80, 18},
        {"Client", 200, 180, 80, 18},
    };
    for (const Case &c : cases) {
        const PdfWord *w = r.pdf.first(QString::fromUtf8(c.text));
        ASSERT_TRUE(w) << c.text;
        EXPECT_GE(w->xMin, kMarginPt + c.left * kPtPerPx) << c.text;
        EXPECT_LE(w->xMax, kMarginPt + (c.left + c.width) * kPtPerPx) << c.text;
        // The middle is used instead of the edges because ascent and descent can reach past the
        // line box.
        const double middle = (w->yMin + w->yMax) / 2;
        EXPECT_GT(middle, kMarginPt + c.top * kPtPerPx) << c.text;
        EXPECT_LT(middle, kMarginPt + (c.top + c.height) * kPtPerPx) << c.text;
    }
}

// A landscape sheet of 150 × 100 mm with 15 mm left and 20 mm top margins, taken from the template
// rather than a default.
TEST(Layout, PaperSizeOrientationAndMarginsAreTheTemplates)
{
    const Rendered r = renderFixture(QStringLiteral("paper-landscape-margins.fr3"));
    ASSERT_EQ(1u, r.pdf.pages.size());
    EXPECT_NEAR(150 * kPtPerMm, r.pdf.pages[0].width, 1);
    EXPECT_NEAR(100 * kPtPerMm, r.pdf.pages[0].height, 1);
    const PdfWord *corner = r.pdf.first(QStringLiteral("Corner"));
    ASSERT_TRUE(corner);
    EXPECT_NEAR(15 * kPtPerMm, corner->xMin, 0.8);
    EXPECT_NEAR(20 * kPtPerMm, corner->yMin, 2.5);
    const QString info = run(QStringLiteral("pdfinfo"), {r.pdfPath});
    // pdfinfo reports page size in whole points: 150 mm and 100 mm round to 425 and 283.
    EXPECT_TRUE(info.contains(QStringLiteral("425 x 283 pts"))) << qPrintable(info);
}

// An endless page grows to fit its content: 10 mm of margins plus a 40 px header, 40 rows of 20 px
// and a 30 px footer, 870 px in all.
TEST(Layout, EndlessPageGrowsWithItsContent)
{
    const Rendered r = renderFixture(QStringLiteral("endless-height-receipt.fr3"), rowsJson(40));
    ASSERT_EQ(1u, r.pdf.pages.size());
    EXPECT_NEAR(80 * kPtPerMm, r.pdf.pages[0].width, 1);
    EXPECT_NEAR(10 * kPtPerMm + (40 + 40 * 20 + 30) * kPtPerPx, r.pdf.pages[0].height, 1);
    const PdfWord *last = r.pdf.first(QStringLiteral("R040"));
    const PdfWord *thanks = r.pdf.first(QStringLiteral("Thanks"));
    ASSERT_TRUE(last && thanks);
    // The closing band follows the last row at one row's height, 20 px.
    EXPECT_NEAR(20 * kPtPerPx, thanks->yMin - last->yMin, 0.5);
}

// A group header set to start a new page puts each of the three groups on a sheet of its own.
TEST(Layout, GroupHeaderStartsNewPage)
{
    const QString json = masterDataJson({QStringLiteral("category"), QStringLiteral("item")},
                                        {{QStringLiteral("A"), QStringLiteral("a1")},
                                         {QStringLiteral("A"), QStringLiteral("a2")},
                                         {QStringLiteral("B"), QStringLiteral("b1")},
                                         {QStringLiteral("C"), QStringLiteral("c1")},
                                         {QStringLiteral("C"), QStringLiteral("c2")}});
    const Rendered r = renderFixture(QStringLiteral("group-start-new-page.fr3"), json);
    ASSERT_EQ(3u, r.pdf.pages.size());
    EXPECT_EQ((QStringList{QStringLiteral("Group A"), QStringLiteral("a1"), QStringLiteral("a2")}), pageLines(r.pdf, 0));
    EXPECT_EQ((QStringList{QStringLiteral("Group B"), QStringLiteral("b1")}), pageLines(r.pdf, 1));
    EXPECT_EQ((QStringList{QStringLiteral("Group C"), QStringLiteral("c1"), QStringLiteral("c2")}), pageLines(r.pdf, 2));
}

TEST(Layout, KeepTogetherMovesAGroupThatFitsOnANewPage)
{
    // 20 rows of 40 px fill most of the first page; the second group of 10 rows would be
    // cut there, so it starts on the next page whole.
    std::vector<QStringList> rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back({QStringLiteral("A"), QStringLiteral("a%1").arg(i)});
    for (int i = 1; i <= 10; ++i)
        rows.push_back({QStringLiteral("B"), QStringLiteral("b%1").arg(i)});
    const Rendered r = renderFixture(QStringLiteral("keep-together.fr3"),
                                     masterDataJson({QStringLiteral("category"), QStringLiteral("item")}, rows));
    ASSERT_EQ(2u, r.pdf.pages.size());
    const QStringList second = pageLines(r.pdf, 1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(QStringLiteral("Group B"), second.first());
    EXPECT_EQ(QStringLiteral("End B"), second.last());
    // Group B's page holds 12 lines: its header, ten rows and its footer.
    EXPECT_EQ(12, second.size());
    // Group A's footer stays on the first page, behind its rows.
    EXPECT_EQ(QStringLiteral("End A"), pageLines(r.pdf, 0).last());
}

TEST(Layout, KeepChildMovesABandWithItsChildBands)
{
    // A row of 40 px with two child bands of 100 px: four rows fill 960 px of the page; the
    // fifth row would fit there, its children would not, so the row and both children go
    // to the next page together. The footer's child follows the footer.
    const Rendered r = renderFixture(QStringLiteral("keep-child.fr3"), rowsJson(6));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(2u, r.pdf.pages.size());
    for (int i = 1; i <= 6; ++i) {
        const QString item = QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0'));
        const PdfWord *row = r.pdf.first(item);
        const PdfWord *note = r.pdf.first(QStringLiteral("note-") + item);
        const PdfWord *more = r.pdf.first(QStringLiteral("more-") + item);
        ASSERT_TRUE(row && note && more) << qPrintable(item);
        // Four rows with their children (4 × 240 = 960 px) fit on the first page; rows 5 and 6 go
        // to the second.
        EXPECT_EQ(i <= 4 ? 0 : 1, row->page) << qPrintable(item);
        EXPECT_EQ(row->page, note->page) << qPrintable(item);
        EXPECT_EQ(row->page, more->page) << qPrintable(item);
    }
    EXPECT_EQ(QStringLiteral("R005"), pageLines(r.pdf, 1).first());
    // On the second page, R005 and R006 with two children each take six lines; the footer and its
    // child follow.
    EXPECT_EQ((QStringList{QStringLiteral("End"), QStringLiteral("Closing note")}), pageLines(r.pdf, 1).mid(6));
}

// Rows of 40 px and a 100 px footer on a page with 1047 px for data. 26 rows fill 1040 px.
// Whenever the footer does not fit after the last row, that row moves with it to the next page.
TEST(Layout, KeepFooterTakesTheLastRowAlongWithTheFooter)
{
    // Rows of 40 px and a 100 px footer on a page with 1047 px for data.
    struct Case {
        int rows;
        QStringList lastPage;
    };
    // 25 rows take 1000 px and leave 47, short of the footer. With 50 rows, the second page's 24
    // rows (960 px) leave 87 px, also short.
    const Case cases[] = {
        {22, {}}, // all on one page: 880 + 100 px
        {25, {QStringLiteral("R025"), QStringLiteral("Total 25")}},
        {26, {QStringLiteral("R026"), QStringLiteral("Total 26")}},
        {50, {QStringLiteral("R050"), QStringLiteral("Total 50")}},
    };
    for (const Case &c : cases) {
        const Rendered r = renderFixture(QStringLiteral("keep-footer.fr3"), rowsJson(c.rows));
        EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
        const QStringList all = allLines(r.pdf);
        // Every row prints once, plus the total, whatever the page split.
        ASSERT_EQ(c.rows + 1, all.size()) << c.rows << " rows: " << qPrintable(all.join(u'|'));
        EXPECT_EQ(QStringLiteral("Total %1").arg(c.rows), all.last());
        if (c.lastPage.isEmpty()) {
            EXPECT_EQ(1u, r.pdf.pages.size()) << c.rows << " rows";
        } else {
            ASSERT_GE(r.pdf.pages.size(), 2u) << c.rows << " rows";
            EXPECT_EQ(c.lastPage, pageLines(r.pdf, int(r.pdf.pages.size()) - 1)) << c.rows << " rows";
        }
    }
}

TEST(Layout, KeepTogetherKeepsNestedGroupsWholeAndStartsLongOnesOnANewPage)
{
    // Groups of parts: A (one part of 11 rows, 540 px) leaves 507 px on the first page; B
    // (two parts of 5 rows, 550 px with the parts' headers and footers) fits on a page but
    // not there; C (one part of 30 rows, 1300 px) fits on no page: it starts on a page of its
    // own and breaks there.
    std::vector<QStringList> rows;
    auto add = [&](const QString &category, const QString &part, int count) {
        for (int i = 1; i <= count; ++i)
            rows.push_back({category, part, QStringLiteral("%1%2-%3").arg(category.toLower(), part).arg(i, 2, 10, QLatin1Char('0'))});
    };
    add(QStringLiteral("A"), QStringLiteral("1"), 11);
    add(QStringLiteral("B"), QStringLiteral("1"), 5);
    add(QStringLiteral("B"), QStringLiteral("2"), 5);
    add(QStringLiteral("C"), QStringLiteral("1"), 30);
    const Rendered r = renderFixture(
        QStringLiteral("keep-together-nested.fr3"),
        masterDataJson({QStringLiteral("category"), QStringLiteral("part"), QStringLiteral("item")}, rows));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(4u, r.pdf.pages.size());
    const QStringList first = pageLines(r.pdf, 0);
    const QStringList second = pageLines(r.pdf, 1);
    const QStringList third = pageLines(r.pdf, 2);
    const QStringList fourth = pageLines(r.pdf, 3);
    EXPECT_EQ(QStringLiteral("Group A"), first.first());
    EXPECT_EQ(QStringLiteral("End A"), first.last());
    EXPECT_EQ((QStringList{QStringLiteral("Group B"), QStringLiteral("Section 1")}), second.mid(0, 2));
    // Two part headers, two part footers and ten rows, plus the group header and footer.
    EXPECT_EQ(16, second.size()) << qPrintable(second.join(u'|')); // B whole: 2 + 2 parts of 7
    EXPECT_EQ(QStringLiteral("End B"), second.last());
    EXPECT_EQ(QStringLiteral("Group C"), third.first());
    EXPECT_FALSE(fourth.isEmpty());
    EXPECT_EQ(QStringLiteral("End C"), fourth.last());
    // C's rows run on from one page to the next, none lost.
    int c = 0;
    // The third and fourth pages together must carry c1-01..c1-30 in order.
    for (const QString &line : third + fourth) {
        if (line.startsWith(QStringLiteral("c1-"))) {
            EXPECT_EQ(QStringLiteral("c1-%1").arg(++c, 2, 10, QLatin1Char('0')), line);
        }
    }
    EXPECT_EQ(30, c);
}

TEST(Layout, AHeaderMovesWithTheGroupHeadersAndTheStretchedRowBelowIt)
{
    // A 900 px band leaves 147 px: the header (30) and the group header (30) fit there, and
    // so does the row at its designed 20 px, but the row stretches to ten lines. The headers
    // go to the next page with it rather than stay alone.
    QStringList body;
    for (int i = 1; i <= 10; ++i)
        body.append(QStringLiteral("line%1").arg(i));
    const Rendered r = renderFixture(QStringLiteral("header-keeps-stretched-row.fr3"),
                                     masterDataJson({QStringLiteral("category"), QStringLiteral("item")},
                                                    {{QStringLiteral("Fruit"), body.join(u'\n')}}));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(2u, r.pdf.pages.size());
    // The cover band fills the first page; nothing of the header or group is left behind there.
    EXPECT_EQ(QStringList{QStringLiteral("Cover")}, pageLines(r.pdf, 0));
    const QStringList second = pageLines(r.pdf, 1);
    // The caption, the group header and the row's ten lines.
    ASSERT_EQ(12, second.size()) << qPrintable(second.join(u'|'));
    EXPECT_EQ((QStringList{QStringLiteral("Caption"), QStringLiteral("Group Fruit"), QStringLiteral("line1")}),
              second.mid(0, 3));
}

// Each case gives, sheet by sheet, the lines expected for that many rows of the first page.
TEST(Layout, PrintOnPreviousPageContinuesTheLastSheet)
{
    // The second page (a title and three rows, with its own page header and footer) starts
    // below the first page's last row when its title fits there; the sheet keeps the first
    // page's header and footer, and what does not fit goes on to a sheet of the second page.
    auto rows = [](int from, int to) {
        QStringList lines;
        for (int i = from; i <= to; ++i)
            lines.append(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
        return lines;
    };
    const QString head1 = QStringLiteral("FirstHead"), head2 = QStringLiteral("SecondHead");
    struct Case {
        int rows;
        std::vector<QStringList> sheets;
    };
    // With 22 rows the title and Extra1 still fit on the first sheet, and the rest goes to a sheet
    // of the second page. With 24 rows not even the title fits, so the second page starts a sheet
    // of its own.
    const Case cases[] = {
        {5,
         {QStringList{head1} + rows(1, 5)
          + QStringList{QStringLiteral("Appendix on 1"), QStringLiteral("Extra1"), QStringLiteral("Extra2"),
                        QStringLiteral("Extra3"), QStringLiteral("FirstFoot 1")}}},
        {22,
         {QStringList{head1} + rows(1, 22)
              + QStringList{QStringLiteral("Appendix on 1"), QStringLiteral("Extra1"), QStringLiteral("FirstFoot 1")},
          {head2, QStringLiteral("Extra2"), QStringLiteral("Extra3"), QStringLiteral("SecondFoot 2")}}},
        {24,
         {QStringList{head1} + rows(1, 24) + QStringList{QStringLiteral("FirstFoot 1")},
          {QStringLiteral("Appendix on 2"), head2, QStringLiteral("Extra1"), QStringLiteral("Extra2"),
           QStringLiteral("Extra3"), QStringLiteral("SecondFoot 2")}}},
    };
    for (const Case &c : cases) {
        const Rendered r = renderFixture(QStringLiteral("print-on-previous-page.fr3"), rowsJson(c.rows));
        EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
        ASSERT_EQ(c.sheets.size(), r.pdf.pages.size()) << c.rows << " rows";
        for (size_t p = 0; p < c.sheets.size(); ++p)
            EXPECT_EQ(c.sheets[p], pageLines(r.pdf, int(p))) << c.rows << " rows, sheet " << p;
    }
    // The second page's title sits right below the first page's last row.
    const Rendered r = renderFixture(QStringLiteral("print-on-previous-page.fr3"), rowsJson(5));
    const PdfWord *last = r.pdf.first(QStringLiteral("R005"));
    const PdfWord *title = r.pdf.first(QStringLiteral("Appendix"));
    ASSERT_TRUE(last && title);
    // The title follows the last row at one 40 px row pitch.
    EXPECT_NEAR(40 * kPtPerPx, title->yMin - last->yMin, 1.0);
}

TEST(Layout, ObjectsOutsideBandsShowTheirPageAsItEnds)
{
    // A memo placed on the page shows the page's last row number and the total of the rows
    // on the page: 24 rows of 40 px fit above the page footer. Two fixed texts beside it
    // print as ever. The page footer sees the same last row.
    const Rendered r = renderFixture(QStringLiteral("objects-on-page-totals.fr3"), rowsJson(60));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(3u, r.pdf.pages.size());
    // 24 rows per page make 24 + 24 + 12 = 60. "last" is the page's last row number and "sum" the
    // qty total of its rows.
    const QString expected[] = {
        QStringLiteral("last 24 sum 24 page 1/3"),
        QStringLiteral("last 48 sum 24 page 2/3"),
        QStringLiteral("last 60 sum 12 page 3/3"),
    };
    const int lastRow[] = {24, 48, 60};
    for (int p = 0; p < 3; ++p) {
        const QStringList lines = pageLines(r.pdf, p);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ((QStringList{expected[p] + QStringLiteral(" Confidential"),
                               QStringLiteral("footer %1 Copy").arg(lastRow[p])}),
                  lines.mid(lines.size() - 2))
            << "page " << p;
        // Everything above the last two lines is a data row.
        EXPECT_EQ(wordCountOnPage(r.pdf, p, QStringLiteral("R")), lines.size() - 2) << "page " << p;
        // Drawn behind the bands, in the order the page holds them.
        const auto &items = r.report.pages[size_t(p)].items;
        ASSERT_GE(items.size(), 4u);
        // Page objects come first in the display list, in the order the page holds them, so the
        // bands draw over them.
        EXPECT_EQ((QStringList{QStringLiteral("Confidential"), expected[p], QStringLiteral("Copy")}),
                  (QStringList{items[0].text, items[1].text, items[2].text}))
            << "page " << p;
    }
}

TEST(Layout, ChildBandFollowsItsBand)
{
    const QString json = masterDataJson({QStringLiteral("item")}, {{QStringLiteral("Apple")}, {QStringLiteral("Pear")}});
    const Rendered r = renderFixture(QStringLiteral("child-band.fr3"), json);
    EXPECT_EQ((QStringList{QStringLiteral("Apple"), QStringLiteral("note-Apple"), QStringLiteral("Pear"),
                           QStringLiteral("note-Pear")}),
              allLines(r.pdf));
    const PdfWord *apple = r.pdf.first(QStringLiteral("Apple"));
    const PdfWord *note = r.pdf.first(QStringLiteral("note-Apple"));
    ASSERT_TRUE(apple && note);
    // The child band follows its row at the row's 20 px height.
    EXPECT_NEAR(20 * kPtPerPx, note->yMin - apple->yMin, 0.5);
}

// Left, right, bottom, centre and inset alignment, each checked against the memo's box in pixels.
TEST(Layout, MemoAlignmentAndGaps)
{
    const Rendered r = renderFixture(QStringLiteral("memo-alignment.fr3"));
    const PdfWord *west = r.pdf.first(QStringLiteral("West"));
    const PdfWord *east = r.pdf.first(QStringLiteral("East"));
    const PdfWord *middle = r.pdf.first(QStringLiteral("Middle"));
    const PdfWord *inset = r.pdf.first(QStringLiteral("Inset"));
    ASSERT_TRUE(west && east && middle && inset);
    EXPECT_NEAR(kMarginPt + 2 * kPtPerPx, west->xMin, 0.8);
    // A 200 px memo aligned right ends its text 2 px inside, at 198 px.
    EXPECT_NEAR(kMarginPt + 198 * kPtPerPx, east->xMax, 0.8);
    EXPECT_GT(east->yMin, west->yMax + 10); // bottom-aligned in a 60 px memo
    // Bottom-aligned text in the 60 px memo ends within its 1 px gap of the bottom, allowing for
    // the descent.
    EXPECT_LE(east->yMax, kMarginPt + 59 * kPtPerPx + 2.5);
    // Centred both ways: the word's middle sits at the box centre, 400 px across and 30 px down.
    EXPECT_NEAR(kMarginPt + 400 * kPtPerPx, (middle->xMin + middle->xMax) / 2, 1.0);
    EXPECT_NEAR(kMarginPt + 30 * kPtPerPx, (middle->yMin + middle->yMax) / 2, 2.5);
    // An inset memo at 20 px and 110 px starts its text where its gaps put it.
    EXPECT_NEAR(kMarginPt + 20 * kPtPerPx, inset->xMin, 0.8);
    EXPECT_NEAR(kMarginPt + 110 * kPtPerPx, inset->yMin, 2.5);
}

// Tags in an HTML memo change the style of their runs and do not print; a memo that does not read
// HTML prints its tags as text.
TEST(Layout, HtmlTagsStyleTheTextAndAreNotPrinted)
{
    const Rendered r = renderFixture(QStringLiteral("html-tags.fr3"));
    const QStringList lines = allLines(r.pdf);
    ASSERT_EQ(2, lines.size());
    EXPECT_EQ(QStringLiteral("Strong plain Red a<b"), lines[0]);
    EXPECT_EQ(QStringLiteral("<b>Literal</b>"), lines[1]);
    const QString fonts = run(QStringLiteral("pdffonts"), {r.pdfPath});
    // Bold text must have been drawn in a bold face, embedded as such.
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans-Bold"))) << qPrintable(fonts);
    // The red run has a style of its own.
    bool red = false;
    // The red run needs its own text style, so some style in the table must carry opaque red.
    for (const TextStyle &s : r.report.styles.textStyles())
        red = red || s.colour == 0xffff0000;
    EXPECT_TRUE(red);
}

// With HideZeros, the 0 of row B prints as nothing, leaving only the memo's fixed "q".
TEST(Layout, HideZerosLeavesZeroValuesOut)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("A"), QStringLiteral("5")}, {QStringLiteral("B"), QStringLiteral("0")}},
                                        {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("hide-zeros.fr3"), json);
    EXPECT_EQ((QStringList{QStringLiteral("A q5"), QStringLiteral("B q")}), allLines(r.pdf));
}

// An object the engine cannot draw prints its class name in a framed box, the objects beside it
// still print, and a warning names the object.
TEST(Layout, UnsupportedObjectsPrintAFramedPlaceholder)
{
    const Rendered r = renderFixture(QStringLiteral("unsupported-object-placeholder.fr3"));
    EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("TfrxChartView")));
    EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("Beside")));
    bool warned = false;
    for (const Diagnostic &d : r.report.diagnostics)
        warned = warned || (d.object.endsWith(QStringLiteral("SalesChart")) && d.message.contains(QStringLiteral("TfrxChartView")));
    EXPECT_TRUE(warned) << qPrintable(diagnosticsText(r.report));
    int frames = 0;
    // The placeholder's frame is the only rect with a pen and a width of 300 px.
    for (const DisplayItem &item : r.report.pages[0].items)
        frames += item.kind == ItemKind::Rect && item.style >= 0 && std::abs(item.rect.width() - 300) < 0.01;
    EXPECT_EQ(1, frames);
}

// Two rows run the same two bad expressions. Each is reported once, with the object path and the
// expression, while the good memo still prints for both rows.
TEST(Layout, BadExpressionsAreReportedWithObjectAndExpressionOnce)
{
    const QString json = masterDataJson({QStringLiteral("item")}, {{QStringLiteral("A")}, {QStringLiteral("B")}});
    const Rendered r = renderFixture(QStringLiteral("bad-expression.fr3"), json);
    EXPECT_EQ(2, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    bool unknown = false, notNumber = false;
    for (const Diagnostic &d : r.report.diagnostics) {
        if (d.severity != Severity::Error)
            continue;
        unknown = unknown || (d.object == QStringLiteral("Page1.MasterData1.Unknown") && d.expression.contains(QStringLiteral("NoSuchFunction")));
        notNumber = notNumber || (d.object == QStringLiteral("Page1.MasterData1.NotNumber") && d.expression.contains(QStringLiteral("* 2")));
    }
    EXPECT_TRUE(unknown) << qPrintable(diagnosticsText(r.report));
    EXPECT_TRUE(notNumber) << qPrintable(diagnosticsText(r.report));
    EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("ok-A")));
    EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("ok-B")));
}

// The filter drops row B. The row counter counts printed rows only, so C is 2.
TEST(Layout, FilterSkipsRowsAndLineCountsPrintedRows)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("A"), QStringLiteral("5")},
                                         {QStringLiteral("B"), QStringLiteral("3")},
                                         {QStringLiteral("C"), QStringLiteral("9")}},
                                        {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("filter-rows.fr3"), json);
    EXPECT_EQ((QStringList{QStringLiteral("1:A"), QStringLiteral("2:C")}), allLines(r.pdf));
}

// Decodes the barcode that design rectangle px covers on a page rendered at dpi. At 300 dpi the
// scale is 3.125, so a 220 × 90 px box becomes about 688 × 281 image pixels.
std::string decodeRegion(const QImage &page, const QRectF &px, double dpi)
{
    const double s = dpi / 96.0;
    // Widening by 20 image pixels on each side gives the reader a quiet zone. Clipping to the page
    // keeps copy() inside the image.
    const QRect region = QRectF(px.left() * s - 20, px.top() * s - 20, px.width() * s + 40, px.height() * s + 40)
                             .toAlignedRect()
                             .intersected(page.rect());
    // The grayscale copy matches the Lum format of the view. bytesPerLine passes the row stride,
    // which can exceed the width.
    const QImage gray = page.copy(region).convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    // tryHarder spends more time searching the region, for small or tightly framed symbols.
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    // An empty string when nothing decodes, so the comparison shows which case failed.
    return result.isValid() ? result.text() : std::string();
}

// Three values from Head data and one fixed in the template must scan back from a 300 dpi render,
// and an object given text that EAN cannot encode must warn.
TEST(Layout, BarcodesScanBackToTheirText)
{
    const QString json = QStringLiteral(
        "{\"Head\":[{\"caption\":\"ean\",\"field\":\"ean\",\"value\":\"590123412345\"},"
        "{\"caption\":\"code128\",\"field\":\"code128\",\"value\":\"KOVRA-2024\"},"
        "{\"caption\":\"url\",\"field\":\"url\",\"value\":\"https://kovra.example/测试\"}]}");
    const Rendered r = renderFixture(QStringLiteral("barcodes.fr3"), json);
    ASSERT_EQ(1u, r.report.pages.size());
    const double dpi = 300;
    const QImage page = renderPageImage(r.report, 0, dpi);
    ASSERT_FALSE(page.isNull());
    // Object rectangles in page pixels: margin + title top + object position.
    const double m = 10 * kPixelsPerMm;
    struct Case {
        QRectF rect;
        const char *text;
    };
    // EAN-13 is given 12 digits, and the symbol reads back with a 13th, the check digit. The URL
    // contains non-ASCII text.
    const Case cases[] = {
        {{m + 20, m + 0, 220, 90}, "5901234123457"},
        {{m + 300, m + 0, 300, 90}, "KOVRA-2024"},
        {{m + 20, m + 150, 300, 90}, "ABC123"},
        {{m + 400, m + 150, 160, 160}, "https://kovra.example/测试"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(c.text), decodeRegion(page, c.rect, dpi)) << c.text;
    // The human-readable digits, with the check digit the symbol adds.
    for (const char *digits : {"5", "901234", "123457"})
        EXPECT_EQ(1u, r.pdf.find(QString::fromLatin1(digits)).size()) << digits;
    bool warned = false;
    for (const Diagnostic &d : r.report.diagnostics)
        warned = warned || d.object.endsWith(QStringLiteral("NotEan"));
    EXPECT_TRUE(warned) << qPrintable(diagnosticsText(r.report));
}

// EAN-13, EAN-8 and UPC-A: each scans back, prints its digits in groups under the data bars, and
// makes the guard bars reach down among the digits.
TEST(Layout, EanAndUpcPrintDigitsInGroupsWithLongGuardBars)
{
    const Rendered r = renderFixture(QStringLiteral("barcodes-ean-upc.fr3"));
    ASSERT_EQ(1u, r.report.pages.size());
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const double dpi = 300;
    const QImage page = renderPageImage(r.report, 0, dpi);
    ASSERT_FALSE(page.isNull());
    const double m = 10 * kPixelsPerMm;
    struct Case {
        QRectF rect; // page pixels
        const char *scanned;
        std::vector<const char *> words; // left to right on the digits' line
        bool outerLeft, outerRight; // a digit printed left / right of the bars
        int longBars; // guards, and for UPC-A its first and last digits' bars
    };
    // EAN has three guards of two bars each, so six long bars. UPC-A also lengthens the two bars
    // of its first and last digits, making ten.
    const Case cases[] = {
        {{m + 20, m + 10, 220, 90}, "5901234123457", {"5", "901234", "123457"}, true, false, 6},
        {{m + 280, m + 10, 160, 90}, "96385074", {"9638", "5074"}, false, false, 6},
        {{m + 480, m + 10, 220, 90}, "036000291452", {"0", "36000", "29145", "2"}, true, true, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scanned);
        EXPECT_EQ(std::string(c.scanned), decodeRegion(page, c.rect, dpi));
        std::vector<QRectF> bars;
        for (const DisplayItem &item : r.report.pages[0].items) {
            // The bars are the black filled rects whose centre lies in this case's box.
            if (item.kind == ItemKind::Rect && item.fill == 0xff000000 && c.rect.contains(item.rect.center()))
                bars.push_back(item.rect);
        }
        ASSERT_FALSE(bars.empty());
        // The lowest bottom among the bars belongs to the long bars and the highest to the short
        // data bars.
        double barsLeft = 1e9, barsRight = 0, longBottom = 0, shortBottom = 1e9;
        for (const QRectF &b : bars) {
            barsLeft = std::min(barsLeft, b.left());
            barsRight = std::max(barsRight, b.right());
            longBottom = std::max(longBottom, b.bottom());
            shortBottom = std::min(shortBottom, b.bottom());
        }
        // Counts the bars ending at the long bottom, within 0.01 px.
        EXPECT_EQ(c.longBars, std::count_if(bars.begin(), bars.end(), [&](const QRectF &b) {
                      return std::abs(b.bottom() - longBottom) < 0.01;
                  }));
        std::vector<PdfWord> words;
        for (const PdfWord &w : r.pdf.words) {
            // Words are selected by their top-left corner in pixels, with 1 px of slack around the
            // box.
            if (c.rect.adjusted(-1, -1, 1, 1).contains(QPointF(w.xMin, w.yMin) / kPtPerPx))
                words.push_back(w);
        }
        std::sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
        QStringList expected, texts;
        for (const char *w : c.words)
            expected.append(QString::fromLatin1(w));
        for (const PdfWord &w : words)
            texts.append(w.text);
        ASSERT_EQ(expected, texts);
        for (size_t i = 0; i < words.size(); ++i) {
            const double left = words[i].xMin / kPtPerPx, right = words[i].xMax / kPtPerPx;
            const double bottom = words[i].yMax / kPtPerPx;
            // Below the data bars, beside the guards that reach down.
            EXPECT_GT(words[i].yMin / kPtPerPx, shortBottom - 1) << qPrintable(words[i].text);
            EXPECT_GT(bottom, longBottom) << qPrintable(words[i].text);
            // An outer digit prints entirely left or right of the bars; the others lie between the
            // outermost bars.
            if (i == 0 && c.outerLeft)
                EXPECT_LT(right, barsLeft);
            else if (i + 1 == words.size() && c.outerRight)
                EXPECT_GT(left, barsRight);
            else
                EXPECT_TRUE(left > barsLeft && right < barsRight) << qPrintable(words[i].text);
        }
    }
}

// The progress callback runs once per page with the page count so far. Returning false at 2 stops
// preparation there, keeping the two pages made.
TEST(Preparation, ProgressCanCancel)
{
    auto tpl = loadFixture(QStringLiteral("print-on-first-last-page.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(rowsJson(200));
    ReportEngine engine(*tpl, data->dataSets());
    PrepareOptions options;
    int calls = 0;
    options.progress = [&](const PrepareProgress &p) {
        ++calls;
        EXPECT_EQ(calls, p.pages);
        // true for the first page and false once two pages exist, so there are exactly two calls.
        return p.pages < 2;
    };
    const PreparedReport report = engine.prepare(options);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(2u, report.pages.size());
    EXPECT_EQ(2, calls);

    // A cancel flag already set stops the preparation, with cancelled marked.
    std::atomic_bool cancel{true};
    PrepareOptions cancelled;
    cancelled.cancel = &cancel;
    EXPECT_TRUE(engine.prepare(cancelled).cancelled);
}

// The header's page of pages total needs a second pass, which progress reports first as pass 1 and
// last as pass 2. Pages streamed to a sink must equal the pages kept in memory.
TEST(Preparation, StreamedPagesEqualPreparedPagesAndTotalPagesTakesTwoPasses)
{
    auto tpl = loadFixture(QStringLiteral("page-break-reprint-header.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(rowsJson(120));
    ReportEngine engine(*tpl, data->dataSets());
    EXPECT_TRUE(engine.twoPasses());
    std::vector<int> passes;
    PrepareOptions options;
    options.progress = [&](const PrepareProgress &p) {
        passes.push_back(p.pass);
        return true;
    };
    const PreparedReport whole = engine.prepare(options);
    ASSERT_GE(whole.pages.size(), 3u);
    EXPECT_EQ(1, passes.front());
    EXPECT_EQ(2, passes.back());

    // The sink takes ownership of each page; returning true lets preparation go on.
    struct Collect : PageSink {
        std::vector<PreparedPage> pages;
        bool addPage(PreparedPage &&page, const StyleTable &) override
        {
            pages.push_back(std::move(page));
            return true;
        }
    } sink;
    const PreparedReport streamed = engine.prepare({}, sink);
    // When pages go to a sink, the returned report keeps none of them.
    EXPECT_TRUE(streamed.pages.empty());
    ASSERT_EQ(whole.pages.size(), sink.pages.size());
    for (size_t p = 0; p < sink.pages.size(); ++p) {
        ASSERT_EQ(whole.pages[p].items.size(), sink.pages[p].items.size());
        for (size_t i = 0; i < sink.pages[p].items.size(); ++i) {
            EXPECT_EQ(whole.pages[p].items[i].text, sink.pages[p].items[i].text);
            EXPECT_EQ(whole.pages[p].items[i].rect, sink.pages[p].items[i].rect);
        }
    }
}

// The engine is built and run entirely on a worker thread, and its pages are written to a PDF
// there.
TEST(Preparation, RunsOffTheGuiThread)
{
    auto tpl = loadFixture(QStringLiteral("list-header-footer-summary.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(rowsJson(300));
    PreparedReport report;
    QString error;
    bool written = false;
    const QString path = kovra::test::sandbox() + QStringLiteral("thread.pdf");
    std::thread worker([&] {
        ReportEngine engine(*tpl, data->dataSets());
        report = engine.prepare();
        written = exportPdf(report, path, &error);
    });
    // join() makes everything the worker wrote visible before the checks read report, written and
    // error.
    worker.join();
    EXPECT_GE(report.pages.size(), 2u);
    EXPECT_TRUE(written) << qPrintable(error);
    EXPECT_EQ(report.pages.size(), readPdf(path).pages.size());
}

// prepareToPdf writes pages to the file as they are made. The result keeps only the count, which
// must match an in-memory preparation.
TEST(Preparation, StraightIntoAPdfOnASecondThread)
{
    auto tpl = loadFixture(QStringLiteral("page-break-reprint-header.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(rowsJson(300));
    ReportEngine engine(*tpl, data->dataSets());
    const PreparedReport inMemory = engine.prepare();
    const QString path = kovra::test::sandbox() + QStringLiteral("streamed.pdf");
    PreparedReport result;
    QString error;
    ASSERT_TRUE(prepareToPdf(engine, {}, path, QStringLiteral("t"), &result, &error)) << qPrintable(error);
    EXPECT_TRUE(result.pages.empty());
    EXPECT_EQ(int(inMemory.pages.size()), result.pageCount);
    const PdfContent pdf = readPdf(path);
    EXPECT_EQ(inMemory.pages.size(), pdf.pages.size());
    EXPECT_EQ(1u, pdf.find(QStringLiteral("R300")).size());
    // The last row, R300, prints once, on the last page.
    EXPECT_EQ(int(pdf.pages.size()) - 1, pdf.first(QStringLiteral("R300"))->page);
}

// A fixture whose script opens pages without end is stopped by maxPages. The stop is an error
// diagnostic, not a cancellation, both in memory and through a sink.
TEST(Preparation, AReportThatMakesPagesWithoutEndStopsAtThePageLimit)
{
    // A script starts new pages forever; the page header counts them (two passes).
    PrepareOptions options;
    options.maxPages = 4;
    const Rendered r = renderFixture(QStringLiteral("script-new-page-forever.fr3"), {}, options);
    ASSERT_EQ(4u, r.pdf.pages.size());
    // The two-pass total also honours the limit, so the fourth page reads 4 of 4.
    EXPECT_EQ(QStringList{QStringLiteral("Page 4 of 4")}, pageLines(r.pdf, 3));

    // Page by page into a sink: the same pages, and the limit is no failure of the output.
    auto tpl = loadFixture(QStringLiteral("script-new-page-forever.fr3"));
    ASSERT_TRUE(tpl);
    ReportEngine engine(*tpl, {});
    struct Count : PageSink {
        int pages = 0;
        // Always returns true and counts calls, so only the page limit ends preparation.
        bool addPage(PreparedPage &&, const StyleTable &) override { return ++pages > 0; }
    } sink;
    const PreparedReport streamed = engine.prepare(options, sink);
    EXPECT_EQ(4, sink.pages);

    for (const PreparedReport *report : {&r.report, &streamed}) {
        EXPECT_EQ(4, report->pageCount);
        EXPECT_FALSE(report->cancelled);
        ASSERT_EQ(1, errorCount(*report)) << qPrintable(diagnosticsText(*report));
        for (const Diagnostic &d : report->diagnostics) {
            if (d.severity == Severity::Error) {
                EXPECT_TRUE(d.message.contains(QStringLiteral("page limit of 4 pages"))) << qPrintable(d.message);
            }
        }
    }
}

// The sink refuses the second page. Preparation stops, finish() reports the failure, and the
// report is not marked cancelled.
TEST(Preparation, AnOutputThatFailsStopsThePreparation)
{
    auto tpl = loadFixture(QStringLiteral("print-on-first-last-page.fr3"));
    auto data = dataFromJson(rowsJson(300));
    ReportEngine engine(*tpl, data->dataSets());
    struct Failing : PageSink {
        int pages = 0;
        // The first call makes pages 1 and returns true; the second makes pages 2 and returns
        // false.
        bool addPage(PreparedPage &&, const StyleTable &) override { return ++pages < 2; }
    } failing;
    // The failing sink is wrapped in BackgroundPageSink, and its refusal is what finish() returns.
    BackgroundPageSink background(failing);
    const PreparedReport report = engine.prepare({}, background);
    EXPECT_FALSE(background.finish());
    EXPECT_EQ(2, failing.pages);
    EXPECT_FALSE(report.cancelled);
}

} // namespace

// A memo that takes the band's height (smMaxHeight) with more lines than the band holds
// grows the band: its wrapped text does not print over the next row, and the cells beside
// it take the same height.
TEST(Layout, AMaxHeightMemoWithMoreLinesGrowsItsBand)
{
    // The long name wraps to several lines in a memo that takes the band's height; the second row
    // is short.
    const QString json = masterDataJson({QStringLiteral("name"), QStringLiteral("qty")},
                                        {{QStringLiteral("Stainless steel hex bolts with nylon lock nuts, box of 200"), QStringLiteral("3")},
                                         {QStringLiteral("Washers"), QStringLiteral("7")}});
    const Rendered r = renderFixture(QStringLiteral("max-height-memo-grows.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const PdfWord *washers = r.pdf.first(QStringLiteral("Washers"));
    const PdfWord *box = r.pdf.first(QStringLiteral("200"));
    ASSERT_TRUE(washers && box);
    // Row two's first word must lie below row one's last word, so the band grew with the wrapped
    // lines.
    EXPECT_GT(washers->yMin, box->yMax) << "the second row starts below the first row's last line";
    const PdfWord *seven = r.pdf.first(QStringLiteral("7"));
    ASSERT_TRUE(seven);
    // The quantity beside the name moves down with its row.
    EXPECT_NEAR(washers->yMin, seven->yMin, 1.0); // the row's cells move together
}

// A one-line actual-height memo keeps the height the designer gave it beside cells that
// take the band's height: the grid's rules meet in one line, not two a few pixels apart.
TEST(Layout, AOneLineActualHeightCellLinesUpWithItsRow)
{
    const QString json = masterDataJson({QStringLiteral("name"), QStringLiteral("sum")},
                                        {{QStringLiteral("Foundations"), QStringLiteral("353056,91")}});
    const Rendered r = renderFixture(QStringLiteral("actual-height-grid.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_FALSE(r.report.pages.empty());
    // The horizontal frame lines' y values in tenths of a pixel. Equal rules collapse into one
    // entry, and rules a few pixels apart stay two.
    std::set<long> rules; // the frames' horizontal lines, in tenths of a pixel
    for (const DisplayItem &item : r.report.pages[0].items) {
        if (item.kind == ItemKind::Line && std::abs(item.rect.height()) < 0.01 && item.rect.width() != 0)
            rules.insert(std::lround(item.rect.top() * 10));
    }
    // Only two distinct y values means both cells' top rules and both cells' bottom rules
    // coincide.
    EXPECT_EQ(2u, rules.size()) << "the row's top and bottom rules, each shared by both cells";
}

// A report page with ResetPageNumbers numbers its sheets from 1, and "of" counts its own.
TEST(Layout, ResetPageNumbersStartsTheCountAgain)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 6; ++i)
        rows.push_back({QStringLiteral("Item%1").arg(i)});
    const Rendered r = renderFixture(QStringLiteral("reset-page-numbers.fr3"), masterDataJson({QStringLiteral("item")}, rows));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // A cover page and two sheets of items.
    ASSERT_EQ(3u, r.report.pages.size());
    EXPECT_TRUE(r.pdf.pageText(0).contains(QStringLiteral("Cover 1/1"))) << qPrintable(r.pdf.pageText(0));
    // The second report page restarts at 1, and its total counts only its own two sheets.
    EXPECT_TRUE(r.pdf.pageText(1).contains(QStringLiteral("Sheet 1/2"))) << qPrintable(r.pdf.pageText(1));
    EXPECT_TRUE(r.pdf.pageText(2).contains(QStringLiteral("Sheet 2/2"))) << qPrintable(r.pdf.pageText(2));
}

// Orders with their lines (SlaveData rows of the order) in a subreport under each order.
QString subreportJson(int linesOfA)
{
    // Order A gets linesOfA detail rows x1, x2, ... with amount 1 each. B always gets y1 (3) and
    // y2 (5). Each A row carries its own trailing comma, so zero A rows still give valid JSON.
    QString rows;
    for (int i = 1; i <= linesOfA; ++i)
        rows += QStringLiteral("[\"A\",\"x%1\",\"1\"],").arg(i);
    return QStringLiteral("{\"MasterData\":{\"columns\":[{\"caption\":\"order\",\"field\":\"order\",\"type\":\"text\"}],"
                          "\"dataSet\":[[\"A\"],[\"B\"]]},"
                          "\"SlaveData\":{\"columns\":[{\"caption\":\"order\",\"field\":\"order\",\"type\":\"text\"},"
                          "{\"caption\":\"sku\",\"field\":\"sku\",\"type\":\"text\"},"
                          "{\"caption\":\"amount\",\"field\":\"amount\",\"type\":\"number\"}],"
                          "\"dataSet\":[%1[\"B\",\"y1\",\"3\"],[\"B\",\"y2\",\"5\"]]}}")
        .arg(rows);
}

TEST(Layout, SubreportPrintsItsPageAtItsPlaceUnderEachRow)
{
    // Two lines for A make Amount 2; B's make 3 + 5 = 8.
    const Rendered r = renderFixture(QStringLiteral("subreport.fr3"), subreportJson(2));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // The subreport's page is no page of its own, and its page header ("Never printed")
    // prints nowhere.
    ASSERT_EQ(1u, r.pdf.pages.size());
    const QStringList expected = {
        QStringLiteral("Orders"),   QStringLiteral("Order A"), QStringLiteral("Lines"),    QStringLiteral("x1"),
        QStringLiteral("x2"),       QStringLiteral("Amount 2"), QStringLiteral("Order B"), QStringLiteral("Lines"),
        QStringLiteral("y1"),       QStringLiteral("y2"),       QStringLiteral("Amount 8"), QStringLiteral("End of orders"),
    };
    EXPECT_EQ(expected, allLines(r.pdf));
    // Its bands are moved right by the object's place (60 px) and start at its top.
    const PdfWord *order = r.pdf.first(QStringLiteral("Order"));
    const PdfWord *lines = r.pdf.first(QStringLiteral("Lines"));
    ASSERT_TRUE(order && lines);
    // 0.75 pt per px: the subreport's bands start 60 px right of the main band's text.
    EXPECT_NEAR(60 * 0.75, lines->xMin - order->xMin, 1.0);
    // The subreport starts under its 20 px row, 4 px further down by the object's place in the
    // band.
    EXPECT_NEAR((20 + 4) * 0.75, lines->yMin - order->yMin, 1.5);
}

TEST(Layout, SubreportContinuesOnTheNextPagesAndWhatFollowsPrintsBelowIt)
{
    // Seventy lines for order A run onto a second sheet, and B follows them there.
    const Rendered r = renderFixture(QStringLiteral("subreport.fr3"), subreportJson(70));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(2u, r.pdf.pages.size());
    const QStringList all = allLines(r.pdf);
    EXPECT_EQ(1, all.count(QStringLiteral("Amount 70")));
    EXPECT_TRUE(all.contains(QStringLiteral("x70")));
    // Order B and its lines follow A's last line on the second page.
    EXPECT_EQ(all.indexOf(QStringLiteral("x70")) + 2, all.indexOf(QStringLiteral("Order B")));
    const PdfWord *last = r.pdf.first(QStringLiteral("x70"));
    // "Order B" is read back as two words; this finds the B.
    const PdfWord *b = r.pdf.first(QStringLiteral("B"));
    ASSERT_TRUE(last && b);
    EXPECT_EQ(1, last->page);
    EXPECT_EQ(1, b->page);
    EXPECT_EQ(QStringLiteral("End of orders"), all.last());
    // Its header, reprinted at the top of the second sheet, stays as far right.
    const std::vector<PdfWord> captions = r.pdf.find(QStringLiteral("Lines"));
    // Three "Lines" captions: A's first sheet, A's reprint at the top of the second sheet, and
    // B's.
    ASSERT_EQ(3u, captions.size());
    EXPECT_EQ(1, captions[1].page);
    EXPECT_NEAR(captions[0].xMin, captions[1].xMin, 0.5);
}

// The subreport is pointed at a page that does not exist (Page9) and then at the main page itself
// (Page1). Either way it prints nothing and warns.
TEST(Layout, SubreportNamingNoPrintablePageWarnsAndPrintsNothing)
{
    QFile file(fixturePath(QStringLiteral("subreport.fr3")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    for (const char *page : {"Page9", "Page1"}) {
        QByteArray changed = xml;
        // The fixture's subreport names its page as Page="Page2"; only that attribute changes.
        changed.replace("Page=\"Page2\"", QByteArray("Page=\"") + page + "\"");
        const std::unique_ptr<Template> tpl = Template::fromText(changed);
        ASSERT_TRUE(tpl);
        auto data = dataFromJson(subreportJson(2));
        const Rendered r = render(*tpl, data.get(), QStringLiteral("subreport-bad.pdf"));
        EXPECT_TRUE(diagnosticsText(r.report).contains(QStringLiteral("it prints nothing"))) << page;
        // Nothing under the orders; the page no subreport prints is a page of its own.
        ASSERT_EQ(2u, r.pdf.pages.size()) << page;
        // Under the orders nothing of the subreport prints.
        EXPECT_EQ(QStringLiteral("Orders Order A Order B End of orders"), r.pdf.pageText(0)) << page;
        // Page2, no longer used by the subreport, prints as an ordinary page after the main one.
        EXPECT_TRUE(r.pdf.pageText(1).startsWith(QStringLiteral("Never printed"))) << page;
    }
}

namespace {

// The black bars the page has inside `rect` (page pixels), left to right.
std::vector<QRectF> barsIn(const PreparedPage &page, const QRectF &rect)
{
    // Keeps the black filled rects whose centre lies in rect.
    std::vector<QRectF> bars;
    for (const DisplayItem &item : page.items) {
        if (item.kind == ItemKind::Rect && item.fill == 0xff000000 && rect.contains(item.rect.center()))
            bars.push_back(item.rect);
    }
    // Sorted left to right, the order modulesOf needs.
    std::sort(bars.begin(), bars.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    return bars;
}

// MSI: start 110, each digit as four bits from the highest (1 is 110, 0 is 100), stop 1001.
QString msiModules(const QString &digits)
{
    // Starts with the start pattern; each digit adds four bit patterns, highest bit first. For
    // example "12" adds 100 100 100 110 for 0001, then 100 100 110 100 for 0010, before the stop.
    QString out = QStringLiteral("110");
    for (QChar d : digits) {
        for (int bit = 3; bit >= 0; --bit)
            out += ((d.unicode() - u'0') >> bit) & 1 ? QStringLiteral("110") : QStringLiteral("100");
    }
    return out + QStringLiteral("1001");
}

// The modules the bars make, one module the narrowest bar's width.
QString modulesOf(const std::vector<QRectF> &bars)
{
    // The narrowest bar is taken as one module. Every bar is assumed to be a whole number of
    // modules wide.
    double narrow = std::numeric_limits<double>::max();
    for (const QRectF &b : bars)
        narrow = std::min(narrow, b.width());
    QString out;
    const double left = bars.front().left();
    for (const QRectF &b : bars) {
        // Each bar's start and end are converted to module offsets from the first bar's left edge
        // and rounded to whole modules.
        const int from = qRound((b.left() - left) / narrow);
        const int to = qRound((b.right() - left) / narrow);
        // leftJustified pads the string with 0 (space) up to the bar's start, then the bar adds
        // 1s. With a 3 px module, bars at 0–6 and 9–12 px give "11", then "110" + "1" = "1101".
        out = out.leftJustified(from, QLatin1Char('0')) + QString(to - from, QLatin1Char('1'));
    }
    return out;
}

} // namespace

// Every supported bar type must scan back from a 300 dpi render. The types the reader lacks are
// checked bar by bar against their patterns.
TEST(Layout, EveryBarTypePrintsACodeThatReadsBack)
{
    const Rendered r = renderFixture(QStringLiteral("barcodes-all-types.fr3"));
    ASSERT_EQ(1u, r.report.pages.size());
    // Not a single diagnostic, warnings included.
    EXPECT_EQ(0u, r.report.diagnostics.size()) << qPrintable(diagnosticsText(r.report));
    const double dpi = 300;
    const QImage page = renderPageImage(r.report, 0, dpi);
    ASSERT_FALSE(page.isNull());
    // The title band starts 10 px below the top margin; each case's box is relative to it.
    const double m = 10 * kPixelsPerMm, top = m + 10; // the margin and the title band's place
    struct Case {
        QRectF rect; // design pixels inside the title band
        const char *scanned;
    };
    const Case cases[] = {
        {{20, 0, 300, 70}, "12345678"},
        {{380, 0, 300, 70}, "12345678901231"}, // ITF-14 with its check digit
        {{20, 90, 300, 70}, "KOVRA-39"},
        {{380, 90, 300, 70}, "K+O+V+R+A39"}, // extended Code 39 as a reader without full ASCII sees it
        {{20, 180, 300, 70}, "KOVRA93"},
        {{380, 180, 300, 70}, "kovra93"},
        {{20, 270, 300, 70}, "ABC-128"},
        {{380, 270, 300, 70}, "12345678"},
        {{20, 360, 300, 70}, "010950110153000317250101"}, // GS1-128: the AIs and their data
        {{380, 360, 300, 70}, "40156"}, // Codabar without its start and stop characters
        {{20, 450, 300, 70}, "96385074"},
        {{380, 450, 300, 70}, "5901234123457"},
        {{20, 540, 300, 70}, "036000291452"},
        {{380, 540, 300, 70}, "01234565"},
        {{20, 910, 120, 120}, "https://kovra.example/发票?id=42"},
        {{160, 910, 120, 120}, "KOVRA DATA MATRIX 2026"},
        {{440, 910, 120, 70}, "Kovra PDF417 invoice 42"},
        {{580, 910, 120, 120}, "Kovra Aztec 42"},
    };
    for (const Case &c : cases) {
        // Moves the case's box from band coordinates to page pixels.
        const QRectF rect = c.rect.translated(m, top);
        EXPECT_EQ(std::string(c.scanned), decodeRegion(page, rect, dpi)) << c.scanned;
    }
    // GS1 Data Matrix: the AIs in brackets come back as their digits.
    EXPECT_NE(std::string::npos, decodeRegion(page, QRectF(300, 910, 120, 120).translated(m, top), dpi).find("0109501101530003"));

    // Codes no reader here reads: their bars against the published patterns. MSI with its
    // modulo-10 check digit (CalcCheckSum): 1234 -> 12344.
    const std::vector<QRectF> msi = barsIn(r.report.pages[0], QRectF(20, 630, 300, 70).translated(m, top));
    ASSERT_FALSE(msi.empty());
    EXPECT_EQ(msiModules(QStringLiteral("12344")), modulesOf(msi));
    // PostNet: a tall frame bar, five bars a digit (two tall), the check digit (1+2+3+4+5
    // -> 5), a tall frame bar. A tall bar fills both rows.
    const char *postnetDigits[] = {"00011", "00101", "00110", "01001", "01010", "01010"};
    // The expected PostNet string uses T for a tall bar and s for a short one, one letter per bar,
    // frame bars included.
    QString expected = QStringLiteral("T");
    for (const char *d : postnetDigits)
        expected += QString::fromLatin1(d).replace(u'1', u'T').replace(u'0', u's');
    expected += u'T';
    // A tall bar is drawn as two rects at one x, one in each row; counting rects per x (in tenths
    // of a pixel) tells tall from short.
    std::map<int, int> rowsAtX;
    for (const QRectF &b : barsIn(r.report.pages[0], QRectF(380, 630, 300, 70).translated(m, top)))
        ++rowsAtX[qRound(b.left() * 10)];
    QString postnet;
    for (const auto &[x, rows] : rowsAtX)
        postnet += rows == 2 ? u'T' : u's';
    EXPECT_EQ(expected, postnet);
}

// Options passed to encodeBarcode change the symbol: the first flag calculates the check digit,
// the second sets QR error correction, and the third adds quiet modules around the symbol.
TEST(Layout, BarcodeOptionsChangeTheSymbol)
{
    const QString url = QStringLiteral("https://kovra.example/invoice/2026/000042");
    BarcodeSymbol low, high, framed;
    QString error;
    ASSERT_TRUE(encodeBarcode(QStringLiteral("bcCodeQR"), url, &low, &error, {false, 1, 0})) << qPrintable(error);
    ASSERT_TRUE(encodeBarcode(QStringLiteral("bcCodeQR"), url, &high, &error, {false, 4, 0})) << qPrintable(error);
    ASSERT_TRUE(encodeBarcode(QStringLiteral("bcCodeQR"), url, &framed, &error, {false, 1, 4})) << qPrintable(error);
    // Level 4 correction must need a larger QR symbol than level 1 for the same text.
    EXPECT_GT(high.width, low.width); // more error correction, a larger symbol
    // Four quiet modules on each side make the symbol 8 modules wider.
    EXPECT_EQ(low.width + 8, framed.width);
    // The top row and left column of the framed symbol are all light.
    for (int i = 0; i < framed.width; ++i)
        EXPECT_FALSE(framed.dark(i, 0) || framed.dark(0, i)) << i;
    // EAN-13 with a wrong check digit: replaced when the template calculates it, else refused.
    BarcodeSymbol ean;
    // With check digit calculation on, the wrong final digit is replaced by the right one. With it
    // off, the same text is refused with an error about the check digit.
    EXPECT_TRUE(encodeBarcode(QStringLiteral("bcCodeEAN13"), QStringLiteral("5901234123450"), &ean, &error, {true, 0, 0}));
    EXPECT_EQ(QStringLiteral("5901234123457"), ean.humanText);
    EXPECT_FALSE(encodeBarcode(QStringLiteral("bcCodeEAN13"), QStringLiteral("5901234123450"), &ean, &error, {false, 0, 0}));
    EXPECT_TRUE(error.contains(QStringLiteral("check digit"))) << qPrintable(error);
    // Code 39 adds its modulo-43 check character only when asked.
    BarcodeSymbol plain, checked;
    ASSERT_TRUE(encodeBarcode(QStringLiteral("bcCode39"), QStringLiteral("ABC"), &plain, &error, {false, 0, 0}));
    ASSERT_TRUE(encodeBarcode(QStringLiteral("bcCode39"), QStringLiteral("ABC"), &checked, &error, {true, 0, 0}));
    // The check character adds 13 modules to the plain symbol's width.
    EXPECT_EQ(plain.width + 13, checked.width);
}
