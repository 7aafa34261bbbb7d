// Report scripts in the band layout: templates whose scripts hide, colour, fill and count
// are prepared, written as PDF and read back; the diagnostics name the procedure, line and
// column of a script error.
#include "ReportTestSupport.h"
#include "ReportDataSet.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// The text lines of all pages: words of about the same height joined left to right.
QStringList lines(const PdfContent &pdf)
{
    QStringList out;
    for (int page = 0; page < int(pdf.pages.size()); ++page) {
        std::vector<PdfWord> words;
        for (const PdfWord &w : pdf.words) {
            if (w.page == page)
                words.push_back(w);
        }
        std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
            if (std::abs(a.yMin - b.yMin) > 2)
                return a.yMin < b.yMin;
            return a.xMin < b.xMin;
        });
        double lastY = -100;
        bool first = true;
        for (const PdfWord &w : words) {
            if (first || std::abs(w.yMin - lastY) > 2)
                out.append(w.text);
            else
                out.last() += u' ' + w.text;
            lastY = w.yMin;
            first = false;
        }
    }
    return out;
}

// The text style a prepared page draws `text` with; null when the text is not there.
const TextStyle *styleOf(const PreparedReport &report, const QString &text)
{
    for (const PreparedPage &page : report.pages) {
        for (const DisplayItem &item : page.items) {
            if (item.kind == ItemKind::Text && item.text == text && item.style >= 0)
                return &report.styles.textStyles()[size_t(item.style)];
        }
    }
    return nullptr;
}

const Diagnostic *findDiagnostic(const PreparedReport &report, const QString &part)
{
    for (const Diagnostic &d : report.diagnostics) {
        if (d.message.contains(part))
            return &d;
    }
    return nullptr;
}

class RowsDataSet : public kovra::ReportDataSet
{
public:
    RowsDataSet(QString name, QStringList fields, std::vector<QVariantList> rows)
        : m_name(std::move(name)), m_fields(std::move(fields)), m_rows(std::move(rows))
    {
    }
    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_fields; }
    bool enabled() const override { return true; }
    bool hasCursor() const override { return true; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    void prior() override { --m_row; }
    bool eof() const override { return m_row >= int(m_rows.size()); }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(const QString &field) override
    {
        const qsizetype column = m_fields.indexOf(field);
        if (column < 0 || m_row < 0 || m_row >= int(m_rows.size()))
            return {};
        return m_rows[size_t(m_row)].value(column);
    }

private:
    QString m_name;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    int m_row = 0;
};

TEST(ScriptLayout, OnBeforePrintHidesZeroDiscountsRowByRow)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("discount")},
                                        {{QStringLiteral("Apple"), QStringLiteral("5")},
                                         {QStringLiteral("Pear"), QStringLiteral("0")},
                                         {QStringLiteral("Plum"), QStringLiteral("2.5")},
                                         {QStringLiteral("Fig"), QStringLiteral("0")}},
                                        {QStringLiteral("discount")});
    const Rendered r = renderFixture(QStringLiteral("script-hide-zero-discount.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    // The script hides the memo for zero rows only; the rows after them show it again.
    EXPECT_EQ((QStringList{QStringLiteral("Apple disc 5"), QStringLiteral("Pear"), QStringLiteral("Plum disc 2.5"),
                           QStringLiteral("Fig")}),
              lines(r.pdf));

    // The script leaves the compiled report as it found it: preparing again gives the same.
    auto tpl = loadFixture(QStringLiteral("script-hide-zero-discount.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(json);
    ReportEngine engine(*tpl, data->dataSets());
    const PreparedReport first = engine.prepare();
    const PreparedReport second = engine.prepare();
    ASSERT_EQ(1u, first.pages.size());
    ASSERT_EQ(1u, second.pages.size());
    EXPECT_EQ(first.pages[0].items.size(), second.pages[0].items.size());
    EXPECT_EQ(6u, first.pages[0].items.size()); // four item texts and two discounts
}

TEST(ScriptLayout, OnBeforePrintColoursNegativeAmountsForThatRowOnly)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("amount")},
                                        {{QStringLiteral("Rent"), QStringLiteral("100")},
                                         {QStringLiteral("Refund"), QStringLiteral("-30")},
                                         {QStringLiteral("Fee"), QStringLiteral("12")}},
                                        {QStringLiteral("amount")});
    const Rendered r = renderFixture(QStringLiteral("script-negative-amounts-red.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ((QStringList{QStringLiteral("Rent 100"), QStringLiteral("Refund -30"), QStringLiteral("Fee 12")}), lines(r.pdf));
    const TextStyle *negative = styleOf(r.report, QStringLiteral("-30"));
    const TextStyle *before = styleOf(r.report, QStringLiteral("100"));
    const TextStyle *after = styleOf(r.report, QStringLiteral("12"));
    ASSERT_TRUE(negative && before && after);
    EXPECT_EQ(0xffff0000u, negative->colour);
    EXPECT_EQ(1, negative->fontStyle & 1);
    EXPECT_EQ(0xff000000u, before->colour);
    EXPECT_EQ(0xff000000u, after->colour);
    EXPECT_EQ(0, after->fontStyle & 1);
}

TEST(ScriptLayout, EventsVariablesShowBandAndErrors)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("a"), QStringLiteral("3")},
                                         {QStringLiteral("b"), QStringLiteral("7")},
                                         {QStringLiteral("c"), QStringLiteral("2")}},
                                        {QStringLiteral("qty")});
    PrepareOptions options;
    options.variables.insert(QStringLiteral("Customer"), QStringLiteral("ACME"));
    const Rendered r = renderFixture(QStringLiteral("script-events-variables.fr3"), json, options);
    EXPECT_EQ((QStringList{
                  // The page's OnBeforePrint set the heading, with an expression, before any row.
                  QStringLiteral("Orders of ACME (0)"),
                  // A memo's OnAfterData replaced one computed text.
                  QStringLiteral("a 3 flag"), QStringLiteral("b seven flag"), QStringLiteral("c 2 flag"),
                  // The footer's OnBeforePrint showed the child band twice before the footer.
                  QStringLiteral("child-line"), QStringLiteral("child-line"),
                  // Script globals and a report variable the script set, in memo expressions.
                  QStringLiteral("rows 3 total 12 avg 4 main-ran"),
                  // A change the rows made to a footer memo shows when the footer prints.
                  QStringLiteral("last c"),
                  // A failing event is reported; its band still prints.
                  QStringLiteral("summary-end")}),
              lines(r.pdf));

    EXPECT_EQ(1, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const Diagnostic *error = findDiagnostic(r.report, QStringLiteral("division by zero"));
    ASSERT_TRUE(error) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ(Severity::Error, error->severity);
    EXPECT_EQ(QStringLiteral("Page1.ReportSummary1"), error->object);
    EXPECT_EQ(QStringLiteral("script error in SummaryOnBeforePrint, line 35, column 24: division by zero"), error->message);
    const Diagnostic *missing = findDiagnostic(r.report, QStringLiteral("NoSuchProcedure"));
    ASSERT_TRUE(missing) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ(Severity::Warning, missing->severity);
    EXPECT_EQ(QStringLiteral("Page1.MasterData1.Flag"), missing->object);
}

TEST(ScriptLayout, RunawayLoopStopsWithOneErrorAndTheReportPrints)
{
    const QString json = masterDataJson({QStringLiteral("item")}, {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    const Rendered r = renderFixture(QStringLiteral("script-runaway-loop.fr3"), json);
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), lines(r.pdf));
    ASSERT_EQ(1, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const Diagnostic *error = findDiagnostic(r.report, QStringLiteral("statements in one call"));
    ASSERT_TRUE(error) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ(QStringLiteral("Page1.MasterData1"), error->object);
    EXPECT_TRUE(error->message.startsWith(QStringLiteral("script error in MasterData1OnBeforePrint, line 7, column 5: more than "
                                                         "10000000 statements")))
        << qPrintable(error->message);
}

// Small templates written out in the test: the script text goes into ScriptText.Text.
std::unique_ptr<Template> templateWithScript(const QString &script, const QString &bands, const QString &pageEvent = {})
{
    QString escaped = script.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("&#13;&#10;"));
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                       "<TfrxReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\">\n"
                                       "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\"%3>%2</TfrxReportPage>\n"
                                       "</TfrxReport>\n")
                            .arg(escaped, bands, pageEvent);
    return Template::fromText(xml.toUtf8());
}

TEST(ScriptLayout, ProblemsOfTheScriptAreDiagnosticsNotFailures)
{
    const QString band = QStringLiteral("<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Width=\"700\" Height=\"20\" RowCount=\"2\" "
                                        "OnBeforePrint=\"Row\"><TfrxMemoView Name=\"Memo1\" Width=\"200\" Height=\"18\" "
                                        "Text=\"row [Line#]\"/></TfrxMasterData>");
    struct Case {
        QString script;
        QString diagnostic; // the start of the only error (or warning, when errors is 0)
        int errors;
        QStringList printed;
    };
    const Case cases[] = {
        // A script that does not parse is not run at all.
        {QStringLiteral("procedure Row(Sender: TfrxComponent);\nbegin\n  Memo1.Visible := \nend;\nbegin end."),
         QStringLiteral("script error in Row, line 4, column 1: a value expected but the word 'end' found (the script is not run)"), 1,
         {QStringLiteral("row 1"), QStringLiteral("row 2")}},
        // An error in the main block; the events still run.
        {QStringLiteral("procedure Row(Sender: TfrxComponent);\nbegin\n  Memo1.Visible := <Line#> = 2;\nend;\nbegin\n  Memo1.Nope := 1;\nend."),
         QStringLiteral("script error in the main block, line 6, column 3: Memo1 has no property 'Nope' that a script can set"), 1,
         {QStringLiteral("row 2")}},
        // Hiding a band from its own event; the band prints again when the event says so.
        {QStringLiteral("procedure Row(Sender: TfrxComponent);\nbegin\n  MasterData1.Visible := <Line#> <> 1;\nend;\nbegin end."),
         QString(), 0, {QStringLiteral("row 2")}},
        // Showing a band from its own event would never end: refused with an error.
        {QStringLiteral("procedure Row(Sender: TfrxComponent);\nbegin\n  Engine.ShowBand(MasterData1);\nend;\nbegin end."),
         QStringLiteral("script error in Row, line 3, column 9: Engine.ShowBand: MasterData1 is printing already"), 1,
         {QStringLiteral("row 1"), QStringLiteral("row 2")}},
        // Starting a page from the main block: there is no page yet.
        {QStringLiteral("procedure Row(Sender: TfrxComponent);\nbegin\nend;\nbegin\n  Engine.NewPage;\nend."),
         QStringLiteral("script error in the main block, line 5, column 9: Engine.NewPage: a new page can start only from events"), 1,
         {QStringLiteral("row 1"), QStringLiteral("row 2")}},
    };
    for (const Case &c : cases) {
        auto tpl = templateWithScript(c.script, band);
        ASSERT_TRUE(tpl) << qPrintable(c.script);
        ReportEngine engine(*tpl, {});
        const PreparedReport report = engine.prepare();
        EXPECT_EQ(c.errors, errorCount(report)) << qPrintable(c.script) << "\n" << qPrintable(diagnosticsText(report));
        if (!c.diagnostic.isEmpty()) {
            const Diagnostic *d = nullptr;
            for (const Diagnostic &x : report.diagnostics)
                d = d ? d : (x.severity == Severity::Error ? &x : nullptr);
            ASSERT_TRUE(d) << qPrintable(c.script);
            EXPECT_TRUE(d->message.startsWith(c.diagnostic)) << qPrintable(d->message);
        }
        QStringList printed;
        for (const PreparedPage &p : report.pages) {
            for (const DisplayItem &item : p.items) {
                if (item.kind == ItemKind::Text)
                    printed << item.text;
            }
        }
        EXPECT_EQ(c.printed, printed) << qPrintable(c.script);
    }

    auto other = Template::fromText(QByteArrayLiteral("<TfrxReport ScriptLanguage=\"C++Script\" ScriptText.Text=\"{ }\">"
                                                      "<TfrxReportPage Name=\"Page1\"/></TfrxReport>"));
    ASSERT_TRUE(other);
    ReportEngine engine(*other, {});
    const PreparedReport report = engine.prepare();
    EXPECT_EQ(0, errorCount(report));
    EXPECT_TRUE(findDiagnostic(report, QStringLiteral("scripts in C++Script are not supported")))
        << qPrintable(diagnosticsText(report));
}

// A real template: 25 rows on every page, the last page filled with empty rows by the
// footer's OnBeforePrint showing a child band.
TEST(ScriptLayout, CorpusTemplateFixesTwentyFiveRowsPerPage)
{
    auto tpl = Template::fromFile(corpusPath(QStringLiteral("02-chinese-fixed-rows-script-child-band.fr3")));
    ASSERT_TRUE(tpl);
    TemplateObject *master = tpl->root()->findObject(u"MasterData1");
    ASSERT_TRUE(master);
    master->setInteger(u"RowCount", 30);
    const Rendered r = render(*tpl, nullptr, QStringLiteral("script-corpus-02"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(2u, r.pdf.pages.size());
    // The column footer's "[Page#] / [TotalPages#]": its "/" on each page.
    const std::vector<PdfWord> slashes = r.pdf.find(QStringLiteral("/"));
    ASSERT_EQ(2u, slashes.size()) << qPrintable(r.pdf.allText());
    const PdfWord *one = &slashes[0];
    const PdfWord *two = &slashes[1];
    EXPECT_EQ(1, two->page);
    const PdfWord *row1 = r.pdf.first(QStringLiteral("1"));
    const PdfWord *row26 = r.pdf.first(QStringLiteral("26"));
    ASSERT_TRUE(row1 && row26);
    EXPECT_EQ(0, row1->page);
    EXPECT_EQ(1, row26->page);
    EXPECT_TRUE(r.pdf.first(QStringLiteral("25")) && r.pdf.first(QStringLiteral("25"))->page == 0);
    // The column footer follows 25 rows on both pages: the second page's five rows were
    // padded with twenty empty ones.
    EXPECT_NEAR(one->yMin - row1->yMin, two->yMin - row26->yMin, 0.5);
    EXPECT_NEAR(25 * 34.01574803 * kPtPerPx, two->yMin - row26->yMin, 12);
}

// Another real template: its script sets a variable the memo prints and bolds synthetic
// accounts.
TEST(ScriptLayout, CorpusTemplateSetsVariableAndFontStylePerRow)
{
    auto tpl = Template::fromFile(corpusPath(QStringLiteral("12-script-font-style-mojibake-text.fr3")));
    ASSERT_TRUE(tpl);
    RowsDataSet accounts(QStringLiteral("frxCentroCusto"),
                         {QStringLiteral("CODIGO"), QStringLiteral("NOME_AUX"), QStringLiteral("TIPO")},
                         {{QStringLiteral("1"), QStringLiteral("Receitas"), QStringLiteral("S")},
                          {QStringLiteral("1.01"), QStringLiteral("Vendas"), QStringLiteral("A")},
                          {QStringLiteral("2"), QStringLiteral("Despesas"), QStringLiteral("S")}});
    PrepareOptions options;
    options.variables.insert(QStringLiteral("EMPRESA"), QStringLiteral("Kovra"));
    ReportEngine engine(*tpl, {&accounts});
    const PreparedReport report = engine.prepare(options);
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    const TextStyle *synthetic = styleOf(report, QStringLiteral("Receitas"));
    const TextStyle *analytic = styleOf(report, QStringLiteral("Vendas"));
    const TextStyle *syntheticAgain = styleOf(report, QStringLiteral("Despesas"));
    ASSERT_TRUE(synthetic && analytic && syntheticAgain);
    EXPECT_EQ(1, synthetic->fontStyle & 1);
    EXPECT_EQ(0, analytic->fontStyle & 1);
    EXPECT_EQ(1, syntheticAgain->fontStyle & 1);
    int sintetica = 0, analitica = 0;
    for (const DisplayItem &item : report.pages[0].items) {
        sintetica += item.text.startsWith(QStringLiteral("Sint"));
        analitica += item.text.startsWith(QStringLiteral("Anal"));
    }
    EXPECT_EQ(2, sintetica);
    EXPECT_EQ(1, analitica);
}

// The demo ERP server's statement sample: its script hides zero discounts, marks returns
// in bold red and counts them under the total.
TEST(ScriptLayout, DemoStatementSample)
{
    const QString folder = kovra::test::sourceDir() + QStringLiteral("tools/demo-erp/templates/");
    auto tpl = Template::fromFile(folder + QStringLiteral("1002.fr3"));
    ASSERT_TRUE(tpl);
    QFile json(folder + QStringLiteral("1002.data.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    auto data = dataFromJson(QString::fromUtf8(json.readAll()));
    const Rendered r = render(*tpl, data.get(), QStringLiteral("script-demo-1002"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QString text = r.pdf.allText();
    EXPECT_TRUE(r.pdf.first(QStringLiteral("120.00")) && r.pdf.first(QStringLiteral("40.00"))) << qPrintable(text);
    EXPECT_FALSE(r.pdf.first(QStringLiteral("0.00"))) << qPrintable(text); // the zero discounts
    EXPECT_TRUE(text.contains(QStringLiteral("其中退货 1 笔"))) << qPrintable(text);
    const TextStyle *refund = styleOf(r.report, QStringLiteral("-636.00"));
    const TextStyle *sale = styleOf(r.report, QStringLiteral("910.00"));
    ASSERT_TRUE(refund && sale);
    EXPECT_EQ(0xffff0000u, refund->colour);
    EXPECT_EQ(1, refund->fontStyle & 1);
    EXPECT_EQ(0xff000000u, sale->colour);
    EXPECT_EQ(0, sale->fontStyle & 1);
}

} // namespace

// The summary moved to the foot of the sheet, right above the page footer, as invoices do.
TEST(ScriptLayout, EnginePageHeightPutsTheSummaryAboveThePageFooter)
{
    const QString bands = QStringLiteral(
        "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Width=\"700\" Height=\"20\" RowCount=\"2\">"
        "<TfrxMemoView Name=\"Memo1\" Width=\"200\" Height=\"18\" Text=\"row [Line#]\"/></TfrxMasterData>"
        "<TfrxReportSummary Name=\"ReportSummary1\" Top=\"80\" Width=\"700\" Height=\"30\" OnBeforePrint=\"Summary\">"
        "<TfrxMemoView Name=\"Memo2\" Width=\"200\" Height=\"18\" Text=\"total\"/></TfrxReportSummary>"
        "<TfrxPageFooter Name=\"PageFooter1\" Top=\"120\" Width=\"700\" Height=\"25\">"
        "<TfrxMemoView Name=\"Memo3\" Width=\"200\" Height=\"18\" Text=\"footer\"/></TfrxPageFooter>");
    const QString script = QStringLiteral(
        "procedure Summary(Sender: TfrxComponent);\nbegin\n  Memo2.Text := IntToStr(Round(Engine.PageWidth)) + ' total';\n  if Engine.FreeSpace > ReportSummary1.Height then\n"
        "    Engine.CurY := Engine.PageHeight - ReportSummary1.Height - PageFooter1.Height - 1;\nend;\nbegin end.");
    auto tpl = templateWithScript(script, bands);
    ASSERT_TRUE(tpl);
    ReportEngine engine(*tpl, {});
    const PreparedReport report = engine.prepare();
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    ASSERT_EQ(1u, report.pages.size());
    double summaryTop = -1, footerTop = -1;
    QString summaryText;
    for (const DisplayItem &item : report.pages[0].items) {
        if (item.kind != ItemKind::Text)
            continue;
        if (item.text.endsWith(QStringLiteral(" total"))) {
            summaryTop = item.rect.top();
            summaryText = item.text;
        } else if (item.text == QStringLiteral("footer")) {
            footerTop = item.rect.top();
        }
    }
    // A4 with the default 10 mm margins: 190 mm wide inside them.
    EXPECT_EQ(QStringLiteral("%1 total").arg(qRound(190 * kPixelsPerMm)), summaryText);
    EXPECT_NEAR(footerTop - 30 - 1, summaryTop, 1.5);
}
