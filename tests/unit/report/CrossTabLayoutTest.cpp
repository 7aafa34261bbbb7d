// Cross-tabs printed: a data-bound table of sales by month and region read back from the
// PDF (its sums worked out by hand, cells in their rows and columns), a table that continues
// on a second page with its headers, one filled by the script, and the real templates.
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

QString salesJson(const std::vector<QStringList> &rows)
{
    return masterDataJson({QStringLiteral("region"), QStringLiteral("month"), QStringLiteral("amount")}, rows,
                          {QStringLiteral("amount")});
}

// The words on the line of `label` (same page, about the same height), left to right.
QStringList lineOf(const PdfContent &pdf, const QString &label)
{
    const PdfWord *at = pdf.first(label);
    if (!at)
        return {};
    std::vector<PdfWord> words;
    for (const PdfWord &w : pdf.words) {
        if (w.page == at->page && std::abs(w.yMin - at->yMin) < 3)
            words.push_back(w);
    }
    std::sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
    QStringList out;
    for (const PdfWord &w : words)
        out.append(w.text);
    return out;
}

std::unique_ptr<Template> fixtureWith(const QString &fixture, const QString &from, const QString &to)
{
    QByteArray text = kovra::test::readFile(kovra::test::sourceDir() + QStringLiteral("tests/fixtures/engine/") + fixture);
    text.replace(from.toUtf8(), to.toUtf8());
    return Template::fromText(text);
}

} // namespace

TEST(CrossTab, SalesByMonthAndRegionWithTotals)
{
    const QString json = salesJson({{QStringLiteral("North"), QStringLiteral("2024-01"), QStringLiteral("100")},
                                    {QStringLiteral("South"), QStringLiteral("2024-01"), QStringLiteral("50.5")},
                                    {QStringLiteral("North"), QStringLiteral("2024-02"), QStringLiteral("20")},
                                    {QStringLiteral("North"), QStringLiteral("2024-01"), QStringLiteral("30")},
                                    {QStringLiteral("East"), QStringLiteral("2024-02"), QStringLiteral("7.25")},
                                    {QStringLiteral("South"), QStringLiteral("2024-03"), QStringLiteral("12")}});
    const Rendered r = renderFixture(QStringLiteral("cross-tab-sales-by-region.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // Rows and columns sorted ascending; an empty cell where nothing was sold; the column
    // "Year total" sums each row, the row "All regions" each column, and the grand total.
    struct Line {
        const char *label;
        QStringList words;
    } lines[] = {
        {"region", {QStringLiteral("region"), QStringLiteral("2024-01"), QStringLiteral("2024-02"), QStringLiteral("2024-03"),
                    QStringLiteral("Year"), QStringLiteral("total")}},
        {"East", {QStringLiteral("East"), QStringLiteral("7.25"), QStringLiteral("7.25")}},
        {"North", {QStringLiteral("North"), QStringLiteral("130.00"), QStringLiteral("20.00"), QStringLiteral("150.00")}},
        {"South", {QStringLiteral("South"), QStringLiteral("50.50"), QStringLiteral("12.00"), QStringLiteral("62.50")}},
        {"All", {QStringLiteral("All"), QStringLiteral("regions"), QStringLiteral("180.50"), QStringLiteral("27.25"),
                 QStringLiteral("12.00"), QStringLiteral("219.75")}},
    };
    double lastY = -1;
    for (const Line &l : lines) {
        EXPECT_EQ(l.words, lineOf(r.pdf, QString::fromLatin1(l.label))) << l.label;
        const PdfWord *w = r.pdf.first(QString::fromLatin1(l.label));
        ASSERT_TRUE(w) << l.label;
        EXPECT_GT(w->yMin, lastY) << l.label << " prints below the line before it";
        lastY = w->yMin;
    }
    // Cells sit under their column's header: the right-aligned 20.00 ends within 2024-02's
    // column, left of 2024-03's.
    const PdfWord *feb = r.pdf.first(QStringLiteral("2024-02"));
    const PdfWord *mar = r.pdf.first(QStringLiteral("2024-03"));
    const PdfWord *twenty = r.pdf.first(QStringLiteral("20.00"));
    ASSERT_TRUE(feb && mar && twenty);
    EXPECT_GT(twenty->xMax, feb->xMin);
    EXPECT_LT(twenty->xMax, mar->xMin);
    // The band grew to hold the table: what follows it prints below its last row.
    const PdfWord *end = r.pdf.first(QStringLiteral("End"));
    ASSERT_TRUE(end);
    EXPECT_GT(end->yMin, r.pdf.first(QStringLiteral("All"))->yMax);
}

TEST(CrossTab, SwitchesHideHeadersAndTotals)
{
    const QString json = salesJson({{QStringLiteral("North"), QStringLiteral("2024-01"), QStringLiteral("3")},
                                    {QStringLiteral("South"), QStringLiteral("2024-02"), QStringLiteral("4")}});
    const QString three = QStringLiteral("3.00");
    // The fixture hides the title; each case shows it again and sets one more switch. The
    // title names the column field; the total column's caption belongs to the column header.
    struct Case {
        const char *switches;
        bool header, totalRow, totalColumnCaption;
        QStringList north;
    } cases[] = {
        {"", true, true, true, {QStringLiteral("North"), three, three}},
        {"ShowColumnHeader=\"False\"", false, true, false, {QStringLiteral("North"), three, three}},
        {"ShowRowTotal=\"False\"", true, false, true, {QStringLiteral("North"), three, three}},
        {"ShowColumnTotal=\"False\"", true, true, false, {QStringLiteral("North"), three}},
    };
    for (const Case &c : cases) {
        auto tpl = fixtureWith(QStringLiteral("cross-tab-sales-by-region.fr3"), QStringLiteral("ShowTitle=\"False\""),
                               QString::fromLatin1(c.switches));
        ASSERT_TRUE(tpl);
        auto data = dataFromJson(json);
        const Rendered r = render(*tpl, data.get(), QStringLiteral("cross-switches"));
        EXPECT_EQ(c.header, r.pdf.first(QStringLiteral("month")) != nullptr) << c.switches;
        EXPECT_EQ(c.header, r.pdf.first(QStringLiteral("2024-01")) != nullptr) << c.switches;
        EXPECT_EQ(c.totalRow, r.pdf.first(QStringLiteral("All")) != nullptr) << c.switches;
        EXPECT_EQ(c.totalColumnCaption, r.pdf.first(QStringLiteral("Year")) != nullptr) << c.switches;
        EXPECT_EQ(c.north, lineOf(r.pdf, QStringLiteral("North"))) << c.switches;
    }
}

TEST(CrossTab, TallTableContinuesWithItsHeadersRepeated)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 80; ++i)
        rows.push_back({QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("M1"), QStringLiteral("1")});
    for (bool repeat : {true, false}) {
        auto tpl = fixtureWith(QStringLiteral("cross-tab-sales-by-region.fr3"), QStringLiteral("ShowTitle=\"False\""),
                               repeat ? QStringLiteral("ShowTitle=\"False\"")
                                      : QStringLiteral("ShowTitle=\"False\" RepeatHeaders=\"False\""));
        ASSERT_TRUE(tpl);
        auto data = dataFromJson(salesJson(rows));
        const Rendered r = render(*tpl, data.get(), QStringLiteral("cross-pages"));
        ASSERT_EQ(2u, r.pdf.pages.size());
        // Every row once, in order, across the two pages; the header at the top of each.
        std::vector<PdfWord> labels;
        for (const PdfWord &w : r.pdf.words) {
            if (w.text.startsWith(u'R') && w.text.size() == 4)
                labels.push_back(w);
        }
        ASSERT_EQ(80u, labels.size());
        int secondPageFirst = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(QStringLiteral("R%1").arg(int(i) + 1, 3, 10, QLatin1Char('0')), labels[i].text);
            if (labels[i].page == 1 && !secondPageFirst)
                secondPageFirst = int(i);
        }
        ASSERT_GT(secondPageFirst, 0);
        const std::vector<PdfWord> headers = r.pdf.find(QStringLiteral("region"));
        ASSERT_EQ(repeat ? 2u : 1u, headers.size()) << repeat;
        if (repeat) {
            EXPECT_EQ(1, headers[1].page);
            EXPECT_LT(headers[1].yMax, labels[size_t(secondPageFirst)].yMin);
        }
        EXPECT_EQ((QStringList{QStringLiteral("All"), QStringLiteral("regions"), QStringLiteral("80.00"),
                               QStringLiteral("80.00")}),
                  lineOf(r.pdf, QStringLiteral("All")));
    }
}

TEST(CrossTab, ScriptFillsTheManualCrossTab)
{
    // Nuts before Bolts (rows descending), Mon before Tue (columns in the order added);
    // Bolts/Mon was given 4 and 1, a cell without a function adds them.
    const Rendered r = renderFixture(QStringLiteral("cross-tab-filled-by-script.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ((QStringList{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Total")}),
              lineOf(r.pdf, QStringLiteral("Mon")));
    EXPECT_EQ((QStringList{QStringLiteral("Nuts"), QStringLiteral("6.00"), QStringLiteral("6.00")}),
              lineOf(r.pdf, QStringLiteral("Nuts")));
    EXPECT_EQ((QStringList{QStringLiteral("Bolts"), QStringLiteral("5.00"), QStringLiteral("5.00"), QStringLiteral("10.00")}),
              lineOf(r.pdf, QStringLiteral("Bolts")));
    EXPECT_LT(r.pdf.first(QStringLiteral("Nuts"))->yMin, r.pdf.first(QStringLiteral("Bolts"))->yMin);
}

TEST(CrossTab, DamagedMemosBlockPrintsWithDefaultStyles)
{
    auto tpl = fixtureWith(QStringLiteral("cross-tab-sales-by-region.fr3"), QStringLiteral("PropData=\"05"),
                           QStringLiteral("PropData=\"FF05"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(salesJson({{QStringLiteral("North"), QStringLiteral("Q1"), QStringLiteral("2")},
                                        {QStringLiteral("North"), QStringLiteral("Q2"), QStringLiteral("3")}}));
    const Rendered r = render(*tpl, data.get(), QStringLiteral("cross-damaged"));
    EXPECT_TRUE(diagnosticsText(r.report).contains(QStringLiteral("Memos"))) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ((QStringList{QStringLiteral("North"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5")}),
              lineOf(r.pdf, QStringLiteral("North")));
    EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("Grand Total")));
}

TEST(CrossTab, CorpusTemplatesNoLongerUsePlaceholders)
{
    for (const char *name : {"01-cross-manual-zh-bookstore-wsale.fr3", "03-cross-manual-en-marine-loadreport.fr3"}) {
        const QString path = kovra::test::sharedDir() + QStringLiteral("corpus/objects/") + QString::fromLatin1(name);
        const QByteArray original = kovra::test::readFile(path);
        ASSERT_FALSE(original.isEmpty()) << name;
        auto tpl = Template::fromText(original);
        ASSERT_TRUE(tpl) << name;
        const Rendered r = render(*tpl, QList<kovra::ReportDataSet *>(), QStringLiteral("corpus-cross"));
        for (const Diagnostic &d : r.report.diagnostics) {
            EXPECT_FALSE(d.message.contains(QStringLiteral("CrossView"))) << name << qPrintable(d.toString());
            EXPECT_FALSE(d.message.contains(QStringLiteral("Memos"))) << name << qPrintable(d.toString());
        }
        EXPECT_FALSE(r.pdf.allText().contains(QStringLiteral("CrossView"))) << name;
        // Their cell events are named, and said not to run.
        EXPECT_TRUE(diagnosticsText(r.report).contains(QStringLiteral("event (Cross1On"))) << name;

        // Saved back, the object with its stored Memos block is as it was.
        const QByteArray saved = tpl->toText();
        const qsizetype at = original.indexOf("<TfrxCrossView");
        ASSERT_GE(at, 0) << name;
        const QByteArray element = original.mid(at, original.indexOf("/>", at) - at);
        EXPECT_TRUE(saved.contains(element)) << name;
    }
}

TEST(CrossTab, InABandOverItsOwnDatasetEveryRowStillPrints)
{
    // The cross-tab reads the whole dataset in each row of a band over that dataset; the
    // band's rows go on from where they were.
    QByteArray text = kovra::test::readFile(kovra::test::sourceDir()
                                            + QStringLiteral("tests/fixtures/engine/cross-tab-sales-by-region.fr3"));
    text.replace("<TfrxReportSummary Name=\"ReportSummary1\"",
                 "<TfrxMasterData Name=\"MasterData1\" DataSet=\"MasterData\" DataSetName=\"MasterData\"");
    text.replace("</TfrxReportSummary>", "</TfrxMasterData>");
    auto tpl = Template::fromText(text);
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(salesJson({{QStringLiteral("North"), QStringLiteral("Q1"), QStringLiteral("2")},
                                        {QStringLiteral("South"), QStringLiteral("Q1"), QStringLiteral("3")},
                                        {QStringLiteral("East"), QStringLiteral("Q2"), QStringLiteral("4")}}));
    const Rendered r = render(*tpl, data.get(), QStringLiteral("cross-own-dataset"));
    EXPECT_EQ(3u, r.pdf.find(QStringLiteral("End")).size());
    EXPECT_EQ(3u, r.pdf.find(QStringLiteral("9.00")).size()); // each table's grand total
}

TEST(CrossTab, ScriptValuesAreUsedUpByEachRow)
{
    // In a data band the script adds the same values for every row: every row's table shows
    // them once, not the sum of all rows so far.
    QByteArray text = kovra::test::readFile(kovra::test::sourceDir()
                                            + QStringLiteral("tests/fixtures/engine/cross-tab-filled-by-script.fr3"));
    text.replace("<TfrxReportTitle Name=\"ReportTitle1\"",
                 "<TfrxMasterData Name=\"ReportTitle1\" DataSet=\"MasterData\" DataSetName=\"MasterData\"");
    text.replace("</TfrxReportTitle>", "</TfrxMasterData>");
    auto tpl = Template::fromText(text);
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(salesJson({{QStringLiteral("North"), QStringLiteral("Q1"), QStringLiteral("2")},
                                        {QStringLiteral("South"), QStringLiteral("Q1"), QStringLiteral("3")}}));
    const Rendered r = render(*tpl, data.get(), QStringLiteral("cross-script-rows"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ(2u, r.pdf.find(QStringLiteral("16.00")).size());
    EXPECT_TRUE(r.pdf.find(QStringLiteral("32.00")).empty());
}

TEST(CrossTab, TableWiderThanItsBandIsCutWithAWarning)
{
    std::vector<QStringList> rows;
    for (int m = 1; m <= 40; ++m)
        rows.push_back({QStringLiteral("North"), QStringLiteral("Month%1").arg(m, 2, 10, QLatin1Char('0')), QStringLiteral("1")});
    const Rendered r = renderFixture(QStringLiteral("cross-tab-sales-by-region.fr3"), salesJson(rows));
    EXPECT_TRUE(diagnosticsText(r.report).contains(QStringLiteral("wider than its band"))) << qPrintable(diagnosticsText(r.report));
    // The first months print, inside the page; the last ones and the total column do not.
    ASSERT_TRUE(r.pdf.first(QStringLiteral("Month01")));
    EXPECT_FALSE(r.pdf.first(QStringLiteral("Month40")));
    EXPECT_FALSE(r.pdf.first(QStringLiteral("Year")));
    for (const PdfWord &w : r.pdf.words)
        EXPECT_LT(w.xMax, r.pdf.pages[0].width) << qPrintable(w.text);
}
