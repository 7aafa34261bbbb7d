// The table exports (XLSX, ODS, DBF) of the report's table model (ReportTable.h), each
// read back by an independent reader (read_sheet.py: openpyxl for XLSX, the ZIP and XML
// of the OpenDocument format for ODS, dbfread for DBF) on the demo's stock list (groups,
// subtotals, a total, page headers and footers over six pages) and the Chinese invoice
// (merged title, logo, amounts, 60 rows over two pages). What the engine records of each
// printed object (PrintedObject) and the number formats are checked on their own.
#include "Exports.h"
#include "Engine.h"
#include "PreparedFile.h"
#include "ReportFixtures.h"
#include "ReportTable.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace kovra;
using namespace kovra::exports;
using namespace kovra::test;
using engine::PreparedReport;

namespace {

// The file read back as JSON by read_sheet.py; `encoding` for a DBF read in another code
// page than its header declares.
QJsonObject readBack(const QString &path, const QString &encoding = QString())
{
    // Runs read_sheet.py on the exported file and parses its standard output as JSON.
    QProcess p;
    QStringList args{sourceDir() + QStringLiteral("tests/unit/report/export/read_sheet.py"), path};
    if (!encoding.isEmpty())
        args.append(encoding);
    // Debian's interpreter, which has Debian's openpyxl and dbfread.
    p.start(QStringLiteral("/usr/bin/python3"), args);
    // A timeout, crash or non-zero exit adds a non-fatal failure and returns an empty object, so
    // later lookups in the test see no sheets and fail on their own checks.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "read_sheet.py " << qPrintable(path) << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    EXPECT_EQ(QJsonParseError::NoError, error.error) << qPrintable(error.errorString());
    return doc.object();
}

// Returns the column letters of a cell reference, for example "AB12" gives "AB".
QString columnOf(const QString &ref)
{
    return QRegularExpression(QStringLiteral("^([A-Z]+)")).match(ref).captured(1);
}

// Returns the row number that ends a cell reference, for example "AB12" gives 12. A reference with
// no digits gives 0.
int rowOf(const QString &ref)
{
    return QRegularExpression(QStringLiteral("(\\d+)$")).match(ref).captured(1).toInt();
}

// The references of the cells whose value is `text`, in no order.
QStringList refsOf(const QJsonObject &cells, const QString &text)
{
    QStringList refs;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        // Values are compared through QVariant text, so a number cell holding 68015.16 matches the
        // string "68015.16", as in the ODS test.
        if (it.value().toObject().value(QStringLiteral("value")).toVariant().toString() == text)
            refs.append(it.key());
    }
    return refs;
}

QString refOf(const QJsonObject &cells, const QString &text)
{
    const QStringList refs = refsOf(cells, text);
    // The text must appear in exactly one cell. When it is missing, the failure is recorded and
    // value(0) gives an empty reference.
    EXPECT_EQ(1, refs.size()) << "cells with " << qPrintable(text) << ": " << qPrintable(refs.join(u' '));
    return refs.value(0);
}

bool anyValueContains(const QJsonObject &cells, const QString &part)
{
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("value")).toVariant().toString().contains(part))
            return true;
    }
    return false;
}

QJsonObject cell(const QJsonObject &cells, const QString &column, int row)
{
    // Builds the reference from the column and row, for example "C" and 7 give "C7". A cell the
    // reader did not report gives an empty object, whose value and type are undefined.
    return cells.value(column + QString::number(row)).toObject();
}

class SpreadsheetExports : public ::testing::Test
{
protected:
    // Both reports are prepared once for the whole suite because each needs a full engine run.
    // Tests get them only as const references, so none of them can change them for the others.
    static void SetUpTestSuite()
    {
        s_stock = new PreparedReport(prepareDemo(QStringLiteral("4001")));
        s_invoice = new PreparedReport(prepareInvoice(60));
    }
    static void TearDownTestSuite()
    {
        delete s_stock;
        delete s_invoice;
        // The pointers are reset so that a later suite setup starts from a clean state.
        s_stock = s_invoice = nullptr;
    }
    void SetUp() override
    {
        // Every test relies on these page counts, since the page breaks, page footers and sheet
        // counts are all derived from them, so the test stops at once if they differ.
        ASSERT_EQ(6u, stock().pages.size()) << "the stock list takes six pages";
        ASSERT_EQ(2u, invoice().pages.size()) << "the invoice with 60 rows takes two pages";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test writes into its own fresh folder named after the test. Any '/' becomes '_' so
        // the name stays one path component.
        folder = freshFolder(QStringLiteral("sheets-%1").arg(QString::fromUtf8(info->name())).replace(u'/', u'_'));
    }
    static const PreparedReport &stock() { return *s_stock; }
    static const PreparedReport &invoice() { return *s_invoice; }

    QString write(const PreparedReport &report, ExportFormat format, const QString &name,
                  const ExportOptions &options = {})
    {
        const QString path = folder + name;
        // The path is returned even when the export fails. The failure is recorded here, and the
        // reader then reports the file as unreadable.
        const ExportResult r = exportReport(report, format, path, options);
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        return path;
    }

    // The stock list's items as a sheet holds them: every row with a code under the
    // heading "编码 Code" has its quantity, price and amount as numbers in the columns of
    // their headings. Returns the sum of the amounts.
    static double checkStockItems(const QJsonObject &cells, const QString &amountFormat, int *items)
    {
        // Columns are found through their headings, so the check works for any column order the
        // exporter chooses. Each heading must occur exactly once.
        const QString code = columnOf(refOf(cells, QStringLiteral("编码 Code")));
        const QString qty = columnOf(refOf(cells, QStringLiteral("数量 Qty")));
        const QString price = columnOf(refOf(cells, QStringLiteral("单价 Price")));
        const QString amount = columnOf(refOf(cells, QStringLiteral("金额 Amount")));
        EXPECT_FALSE(code.isEmpty() || qty.isEmpty() || price.isEmpty() || amount.isEmpty());
        double sum = 0;
        *items = 0;
        // Item rows are found by a code cell in the code column matching SKU- followed by five
        // digits. Headings, subtotals and totals in that column are skipped.
        static const QRegularExpression sku(QStringLiteral("^SKU-\\d{5}$"));
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (columnOf(it.key()) != code
                || !sku.match(it.value().toObject().value(QStringLiteral("value")).toString()).hasMatch())
                continue;
            const int row = rowOf(it.key());
            const QJsonObject q = cell(cells, qty, row);
            const QJsonObject p = cell(cells, price, row);
            const QJsonObject a = cell(cells, amount, row);
            EXPECT_EQ(QStringLiteral("n"), q.value(QStringLiteral("type")).toString()) << qPrintable(it.key());
            EXPECT_EQ(QStringLiteral("n"), p.value(QStringLiteral("type")).toString()) << qPrintable(it.key());
            EXPECT_EQ(QStringLiteral("n"), a.value(QStringLiteral("type")).toString()) << qPrintable(it.key());
            // Quantities are not checked for a format, only price and amount.
            EXPECT_EQ(amountFormat, p.value(QStringLiteral("format")).toString());
            EXPECT_EQ(amountFormat, a.value(QStringLiteral("format")).toString());
            const double product = q.value(QStringLiteral("value")).toDouble() * p.value(QStringLiteral("value")).toDouble();
            // A tolerance of half a cent allows for the rounding of price times quantity to two
            // decimals in the report's data.
            EXPECT_NEAR(product, a.value(QStringLiteral("value")).toDouble(), 0.005) << qPrintable(it.key());
            sum += a.value(QStringLiteral("value")).toDouble();
            ++*items;
        }
        return sum;
    }

    QString folder;
    static PreparedReport *s_stock;
    static PreparedReport *s_invoice;
};
PreparedReport *SpreadsheetExports::s_stock = nullptr;
PreparedReport *SpreadsheetExports::s_invoice = nullptr;

// --- what the engine keeps of each printed object --------------------------------------

TEST_F(SpreadsheetExports, PreparedPagesKeepEachObjectsValueFormatAndBand)
{
    // The first page is used for the band and item checks. The search below covers all pages.
    const engine::PreparedPage &page = stock().pages.front();
    ASSERT_FALSE(page.objects.empty());
    ASSERT_FALSE(page.bands.empty());
    const auto &styles = stock().styles.valueStyles();
    // valueStyle indexes the report's shared list of value styles. The test asserts below that the
    // index is never negative before it uses one.
    auto style = [&](const engine::PrintedObject *o) -> const engine::ValueStyle & {
        return styles.at(size_t(o->valueStyle));
    };
    // Amount, quantity and subtotal keep their first occurrence, so amount is the first page's
    // first item row. Title keeps the last, which is fine because the title prints once.
    const engine::PrintedObject *amount = nullptr, *qty = nullptr, *subtotal = nullptr, *title = nullptr;
    for (const engine::PreparedPage &p : stock().pages) {
        for (const engine::PrintedObject &o : p.objects) {
            ASSERT_GE(o.valueStyle, 0);
            const QString &name = style(&o).object;
            if (name == u"Amount" && !amount)
                amount = &o;
            if (name == u"Qty" && !qty)
                qty = &o;
            if (name == u"Subtotal" && !subtotal)
                subtotal = &o;
            if (name == u"Title")
                title = &o;
            ASSERT_GE(o.band, 0);
            // Every printed object's band index must point into its own page's band list.
            ASSERT_LT(size_t(o.band), p.bands.size());
        }
    }
    ASSERT_TRUE(amount && qty && subtotal && title);
    EXPECT_EQ(engine::BandKind::MasterData, engine::BandKind(page.bands[size_t(amount->band)].kind));
    EXPECT_EQ(engine::BandKind::Title, engine::BandKind(page.bands[size_t(title->band)].kind));
    EXPECT_EQ(QStringLiteral("%2.2n"), style(amount).format.formatStr);
    EXPECT_EQ(engine::DisplayFormat::Numeric, style(amount).format.kind);
    EXPECT_TRUE(amount->value.isValid());
    // The first item's amount prints grouped with two decimals, and the object keeps the number
    // itself beside that text.
    EXPECT_EQ(QStringLiteral("68,015.16"), amount->text);
    EXPECT_NEAR(68015.16, amount->value.toDouble(), 1e-6);
    EXPECT_EQ(213.0, qty->value.toDouble());
    EXPECT_EQ(1, qty->hAlign) << "right-aligned";
    // One expression with text around it: the value and the text before it.
    EXPECT_EQ(QStringLiteral("小计 Subtotal "), style(subtotal).prefix);
    EXPECT_TRUE(style(subtotal).suffix.isEmpty());
    EXPECT_TRUE(subtotal->text.startsWith(QStringLiteral("小计 Subtotal ")));
    // A text with two values keeps no value, only its text.
    for (const engine::PreparedPage &p : stock().pages) {
        for (const engine::PrintedObject &o : p.objects) {
            // GrandTotal and PageOf each combine two values in one text, so neither carries a
            // single value.
            if (style(&o).object == u"GrandTotal" || style(&o).object == u"PageOf") {
                EXPECT_FALSE(o.value.isValid()) << qPrintable(o.text);
            }
        }
    }
    // The object's box holds the items it drew.
    ASSERT_GT(amount->itemCount, 0);
    // Every row's amount shares the object's one value style.
    EXPECT_EQ(1, std::count_if(styles.begin(), styles.end(), [](const engine::ValueStyle &v) { return v.object == u"Amount"; }));
    // firstItem indexes page.items, and the object's first drawn item is the text of its value.
    const engine::DisplayItem &text = page.items[size_t(amount->firstItem)];
    EXPECT_EQ(engine::ItemKind::Text, text.kind);
    EXPECT_EQ(QStringLiteral("68,015.16"), text.text);
    // The box is widened by one unit on each side so rounding at the edges does not fail the
    // containment check.
    EXPECT_TRUE(amount->rect.adjusted(-1, -1, 1, 1).contains(text.rect));
    // Headers printed again on the next pages are marked so.
    int repeated = 0;
    // Page 2 is used because the first page's headers are not repeats.
    for (const engine::PrintedBand &b : stock().pages[1].bands)
        repeated += b.repeated ? 1 : 0;
    EXPECT_GE(repeated, 1);
    // marginsMm[0] is the first of the page's margins. The XLSX and ODS tests expect 10 mm as the
    // left margin.
    EXPECT_EQ(10.0, page.marginsMm[0]);
}

TEST(CellFormats, PrintTheTextTheReportPrinted)
{
    // Builds a numeric value style from a format string and an optional text in front of it, and
    // returns the Excel number format code that the cell export derives from it.
    auto code = [](const QString &formatStr, const QVariant &value, const QString &prefix = QString()) {
        engine::ValueStyle o;
        o.format = engine::DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), formatStr);
        o.prefix = prefix;
        CellFormat f;
        EXPECT_TRUE(cellFormatFor(o, value, TableCell::Number, &f));
        return f.excelCode();
    };
    // With the n conversion the number is grouped, so %2.2n gives "#,##0.00", while the f
    // conversion gives no grouping.
    EXPECT_EQ(QStringLiteral("#,##0.00"), code(QStringLiteral("%2.2n"), 45.5));
    EXPECT_EQ(QStringLiteral("0.00"), code(QStringLiteral("%2.2f"), 45.5));
    EXPECT_EQ(QStringLiteral("#,##0.000"), code(QStringLiteral("%.3n"), 45.5));
    EXPECT_EQ(QStringLiteral("0"), code(QStringLiteral("%d"), 7));
    // A precision on %d pads with zeros, so %.3d gives "000" and 7 prints as 007.
    EXPECT_EQ(QStringLiteral("000"), code(QStringLiteral("%.3d"), 7));
    EXPECT_EQ(QStringLiteral("General"), code(QString(), 7));
    // A format string that is already an Excel code passes through unchanged.
    EXPECT_EQ(QStringLiteral("#,##0.00;(#,##0.00)"), code(QStringLiteral("#,##0.00;(#,##0.00)"), 7));
    // Text around the value stays, before the sign of a negative number as printed.
    EXPECT_EQ(QStringLiteral("\"Total: \"#,##0.00;\"Total: -\"#,##0.00"), code(QStringLiteral("%2.2n"), 1, QStringLiteral("Total: ")));
    // Text found inside the format string itself is split the same way, into a quoted prefix "Σ "
    // and a quoted suffix " kg".
    EXPECT_EQ(QStringLiteral("\"Σ \"0.00\" kg\";\"Σ -\"0.00\" kg\""), code(QStringLiteral("Σ %2.2f kg"), 1));

    engine::ValueStyle date;
    const QVariant day = QDateTime(QDate(2026, 3, 18), QTime(0, 0));
    date.format = engine::DisplayFormat::fromProperties(QStringLiteral("fkDateTime"), QStringLiteral("yyyy-mm-dd"));
    CellFormat f;
    ASSERT_TRUE(cellFormatFor(date, day, TableCell::DateTime, &f));
    // Literal separators in a date format are escaped with a backslash in the Excel code.
    EXPECT_EQ(QStringLiteral("yyyy\\-mm\\-dd"), f.excelCode());
    date.format = engine::DisplayFormat::fromProperties(QStringLiteral("fkDateTime"), QStringLiteral("dd.mm.yyyy hh:nn"));
    ASSERT_TRUE(cellFormatFor(date, day, TableCell::DateTime, &f));
    // The report's "nn" for minutes becomes Excel's "mm", and the colon is escaped like the dots.
    EXPECT_EQ(QStringLiteral("dd\\.mm\\.yyyy hh\\:mm"), f.excelCode());
    EXPECT_DOUBLE_EQ(46099.0, spreadsheetDate(QDateTime(QDate(2026, 3, 18), QTime(0, 0))));
    // The time of day is a fraction of a day, so noon adds 0.5 to the day's serial number 46099.
    EXPECT_DOUBLE_EQ(46099.5, spreadsheetDate(QDateTime(QDate(2026, 3, 18), QTime(12, 0))));
}

// A prepared report saved and opened again exports the same table; an edited text is what
// the table holds; pages that kept nothing of their objects still give their texts.
TEST_F(SpreadsheetExports, SavedReportsEditsAndOldFilesKeepTheTable)
{
    const QString saved = folder + QStringLiteral("stock.kovrarep");
    QString error;
    // The report is saved and loaded again, and the counts of pages, objects and value styles must
    // survive that round trip before the reloaded report is exported.
    ASSERT_TRUE(engine::savePreparedReport(stock(), saved, &error)) << qPrintable(error);
    std::optional<PreparedReport> reopened = engine::loadPreparedReport(saved, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    ASSERT_EQ(stock().pages.size(), reopened->pages.size());
    EXPECT_EQ(stock().pages[0].objects.size(), reopened->pages[0].objects.size());
    EXPECT_EQ(stock().styles.valueStyles().size(), reopened->styles.valueStyles().size());
    const QJsonObject book = readBack(write(*reopened, ExportFormat::Xlsx, QStringLiteral("reopened.xlsx")));
    const QJsonObject cells = book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("cells")).toObject();
    int items = 0;
    // The amounts of all 300 items must sum to 15,819,636.20 within a cent, which matches the
    // report's printed total.
    EXPECT_NEAR(15819636.20, checkStockItems(cells, QStringLiteral("#,##0.00"), &items), 0.01);
    EXPECT_EQ(300, items);
    const QJsonObject heading = cells.value(refOf(cells, QStringLiteral("数量 Qty"))).toObject();
    EXPECT_EQ(QStringLiteral("宋体"), heading.value(QStringLiteral("font")).toString()) << "the template's font is kept";

    // An edit of the first amount on the first page.
    PreparedReport edited = *reopened;
    engine::PreparedPage &page = edited.pages[0];
    int amountItem = -1;
    // The search goes through every item and keeps the last text item equal to the first amount's
    // printed text.
    for (int i = 0; i < int(page.items.size()); ++i) {
        if (page.items[size_t(i)].text == u"68,015.16")
            amountItem = i;
    }
    ASSERT_GE(amountItem, 0);
    page.items[size_t(amountItem)].text = QStringLiteral("(withdrawn)");
    // The page is told about the edit, so that the object no longer supplies the old value and the
    // table uses the edited text.
    engine::textItemEdited(page, amountItem);
    // Only page 0 is turned into a table, because the edit is on the first page.
    const ReportTable table = reportTable(edited, {0});
    bool found = false;
    for (const TableCell &c : table.cells) {
        if (c.text == u"(withdrawn)") {
            EXPECT_EQ(TableCell::Text, c.type);
            found = true;
        }
        // No cell may still carry the old number 68015.16 after the edit.
        EXPECT_NE(68015.16, c.number);
    }
    EXPECT_TRUE(found);

    // Pages without their objects (a file saved before they were kept): the texts, numbers
    // as numbers.
    PreparedReport old = *reopened;
    // Removing objects and bands makes the table builder rely only on the drawn texts.
    for (engine::PreparedPage &p : old.pages) {
        p.objects.clear();
        p.bands.clear();
    }
    const ReportTable texts = reportTable(old, {0});
    int numbers = 0;
    bool code = false;
    for (const TableCell &c : texts.cells) {
        numbers += c.type == TableCell::Number ? 1 : 0;
        code = code || c.text == u"SKU-00001";
    }
    EXPECT_TRUE(code);
    // Without objects, number-like texts such as "213" must still become number cells, and more
    // than 20 of them must exist.
    EXPECT_GT(numbers, 20) << "the quantities (\"213\")";
}

// --- the table model -----------------------------------------------------------------------

TEST_F(SpreadsheetExports, TheTablePutsEachPrintedColumnIntoOneColumn)
{
    // The table covers all six pages of the stock list.
    const std::vector<int> pages = {0, 1, 2, 3, 4, 5};
    const ReportTable table = reportTable(stock(), pages);
    ASSERT_FALSE(table.columns.empty());
    // Every item's quantity starts in one column, and every amount in one.
    int qtyColumn = -1, amountColumn = -1, items = 0;
    for (const TableCell &c : table.cells) {
        if (c.name == u"Qty") {
            // Each Qty or Amount cell must lie in the same column as the first one found.
            EXPECT_TRUE(qtyColumn < 0 || qtyColumn == c.column);
            qtyColumn = c.column;
            EXPECT_EQ(TableCell::Number, c.type);
            ++items;
        } else if (c.name == u"Amount") {
            EXPECT_TRUE(amountColumn < 0 || amountColumn == c.column);
            amountColumn = c.column;
            EXPECT_EQ(TableCell::Number, c.type);
            EXPECT_EQ(2, c.format.decimals);
            EXPECT_TRUE(c.format.grouping);
        }
    }
    EXPECT_EQ(300, items);
    // Amounts lie to the right of quantities, as they are printed.
    EXPECT_GT(amountColumn, qtyColumn);
    // The edges of the captions and totals that are no column of the data (the end of the
    // left-aligned "Printed" line, the start of the right-aligned grand total) make none:
    // the sheet has the report's five columns, each item's value in a cell of its own.
    EXPECT_EQ(5u, table.columns.size());
    for (const TableCell &c : table.cells) {
        if (c.name == u"Code" || c.name == u"ItemName" || c.name == u"Qty" || c.name == u"Price"
            || c.name == u"Amount") {
            EXPECT_EQ(1, c.columnSpan) << qPrintable(c.name);
        }
    }
    // Cells never overlap.
    std::set<std::pair<int, int>> taken;
    for (const TableCell &c : table.cells) {
        for (int r = c.row; r < c.row + c.rowSpan; ++r) {
            for (int k = c.column; k < c.column + c.columnSpan; ++k)
                EXPECT_TRUE(taken.insert({r, k}).second) << "cell " << r << "," << k << " twice";
        }
    }
    // Page headers once: one "Printed" line; every page: six.
    auto count = [](const ReportTable &t, const QString &name) {
        return std::count_if(t.cells.begin(), t.cells.end(), [&](const TableCell &c) { return c.name == name; });
    };
    // By default page headers and footers are kept once, so each appears a single time across the
    // six pages.
    EXPECT_EQ(1, count(table, QStringLiteral("Printed")));
    EXPECT_EQ(1, count(table, QStringLiteral("PageOf")));
    EXPECT_EQ(1, count(table, QStringLiteral("HQty")));
    TableOptions every;
    every.pageBands = PageBands::EveryPage;
    const ReportTable all = reportTable(stock(), pages, every);
    EXPECT_EQ(6, count(all, QStringLiteral("Printed")));
    EXPECT_EQ(6, count(all, QStringLiteral("PageOf")));
    EXPECT_EQ(6, count(all, QStringLiteral("HQty")));
    TableOptions never;
    never.pageBands = PageBands::Never;
    const ReportTable none = reportTable(stock(), pages, never);
    EXPECT_EQ(0, count(none, QStringLiteral("Printed")));
    EXPECT_EQ(0, count(none, QStringLiteral("PageOf")));
    // HQty is a column heading, so PageBands::Never keeps it even though the page bands are
    // dropped.
    EXPECT_EQ(1, count(none, QStringLiteral("HQty"))) << "the heading itself is no page header";
    // Rows of a page start where the page does.
    int starts = 0;
    for (const TableRow &r : table.rows)
        starts += r.pageStart ? 1 : 0;
    // Exactly one row per page is marked as the start of its page, six in all.
    EXPECT_EQ(6, starts);
}

// --- XLSX --------------------------------------------------------------------------------

TEST_F(SpreadsheetExports, XlsxStockListIsATableToSum)
{
    ExportOptions options;
    // The title names the only sheet, and the test checks below that it is the workbook's title
    // too.
    options.title = QStringLiteral("库存清单");
    const QJsonObject book = readBack(write(stock(), ExportFormat::Xlsx, QStringLiteral("stock.xlsx"), options));
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(1, sheets.size());
    const QJsonObject sheet = sheets[0].toObject();
    EXPECT_EQ(QStringLiteral("库存清单"), sheet.value(QStringLiteral("name")).toString());
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();

    int items = 0;
    const double sum = checkStockItems(cells, QStringLiteral("#,##0.00"), &items);
    EXPECT_EQ(300, items);
    EXPECT_NEAR(15819636.20, sum, 0.01) << "the amounts add up to the report's total";

    // The headings once, bold, with the frame's bottom line; the page header and footer once.
    const QJsonObject heading = cells.value(refOf(cells, QStringLiteral("数量 Qty"))).toObject();
    EXPECT_TRUE(heading.value(QStringLiteral("bold")).toBool());
    // The border string lists the drawn sides, and the heading's frame must include the bottom
    // side 'b'.
    EXPECT_TRUE(heading.value(QStringLiteral("border")).toString().contains(u'b'));
    EXPECT_EQ(QStringLiteral("right"), heading.value(QStringLiteral("align")).toString());
    EXPECT_EQ(QStringLiteral("宋体"), heading.value(QStringLiteral("font")).toString());
    // With page bands kept once, the footer that remains comes from the last page, "Page 6 of 6",
    // and the first page's footer is absent.
    EXPECT_TRUE(anyValueContains(cells, QStringLiteral("Page 6 of 6")));
    EXPECT_FALSE(anyValueContains(cells, QStringLiteral("Page 1 of 6")));
    // Subtotals are numbers that print with their caption.
    int subtotals = 0;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        // A subtotal's caption is part of its number format, so the cell stays a number of type
        // "n" and still prints "小计 Subtotal …".
        if (c.value(QStringLiteral("format")).toString().startsWith(QStringLiteral("\"小计 Subtotal \"#,##0.00"))) {
            EXPECT_EQ(QStringLiteral("n"), c.value(QStringLiteral("type")).toString());
            ++subtotals;
        }
    }
    EXPECT_GE(subtotals, 2);
    EXPECT_TRUE(anyValueContains(cells, QStringLiteral("合计 Total 300 items: 15,819,636.20")));
    // The print date is a date that prints with its caption.
    bool printed = false;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        if (c.value(QStringLiteral("format")).toString().startsWith(QStringLiteral("\"打印日期 Printed \""))) {
            // The print date is a date cell of type "d", with its caption held in the format code.
            EXPECT_EQ(QStringLiteral("d"), c.value(QStringLiteral("type")).toString());
            EXPECT_TRUE(c.value(QStringLiteral("format")).toString().contains(QStringLiteral("yyyy")));
            printed = true;
        }
    }
    EXPECT_TRUE(printed);
    // The title spans the page's width.
    QString title;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("value")).toString().contains(QStringLiteral("库存清单 Stock list")))
            title = it.key();
    }
    ASSERT_FALSE(title.isEmpty());
    bool titleMerged = false;
    // Merged ranges are read back as "A1:E1" style text, so the title is merged when a range
    // starts at its own reference followed by ':'.
    for (const QJsonValue &m : sheet.value(QStringLiteral("merged")).toArray())
        titleMerged = titleMerged || m.toString().startsWith(title + u':');
    EXPECT_TRUE(titleMerged);
    // Layout: a data row is 18 pixels, 13.5 points; the page's paper and margins; a break
    // where each page ended, and the headings repeated on every printed page.
    const QString code = refOf(cells, QStringLiteral("SKU-00001"));
    // Row heights are read back in points, and a data row 18 pixels high is 13.5 points (18 ×
    // 0.75).
    EXPECT_DOUBLE_EQ(13.5, sheet.value(QStringLiteral("rows")).toObject().value(QString::number(rowOf(code))).toDouble());
    const QJsonObject print = sheet.value(QStringLiteral("print")).toObject();
    EXPECT_EQ(9, print.value(QStringLiteral("paper")).toInt()) << "A4";
    EXPECT_EQ(QStringLiteral("portrait"), print.value(QStringLiteral("orientation")).toString());
    // The 10 mm margins are stored in inches, 10 / 25.4 ≈ 0.3937.
    EXPECT_NEAR(10 / 25.4, print.value(QStringLiteral("left")).toDouble(), 1e-3);
    EXPECT_NEAR(10 / 25.4, print.value(QStringLiteral("bottom")).toDouble(), 1e-3);
    // A break after each of the first five pages gives five breaks for six pages.
    EXPECT_EQ(5, sheet.value(QStringLiteral("breaks")).toArray().size());
    const int headingRow = rowOf(refOf(cells, QStringLiteral("数量 Qty")));
    // The heading row repeats on every printed page, written as an absolute row range such as
    // $4:$4.
    EXPECT_EQ(QStringLiteral("$%1:$%1").arg(headingRow), print.value(QStringLiteral("repeatRows")).toString());
    EXPECT_EQ(QStringLiteral("库存清单"), book.value(QStringLiteral("title")).toString());
}

TEST_F(SpreadsheetExports, XlsxSheetPerPageWithEveryPagesHeaders)
{
    ExportOptions options;
    options.title = QStringLiteral("库存清单");
    options.sheetPerPage = true;
    options.pageBands = PageBands::EveryPage;
    const QJsonObject book = readBack(write(stock(), ExportFormat::Xlsx, QStringLiteral("pages.xlsx"), options));
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    // One sheet per page gives six sheets, each named after the title followed by its page number.
    ASSERT_EQ(6, sheets.size());
    for (int i = 0; i < sheets.size(); ++i) {
        const QJsonObject sheet = sheets[i].toObject();
        EXPECT_EQ(QStringLiteral("库存清单 %1").arg(i + 1), sheet.value(QStringLiteral("name")).toString());
        const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
        // With page bands on every page, each sheet holds its own page's footer and its own
        // heading.
        EXPECT_TRUE(anyValueContains(cells, QStringLiteral("Page %1 of 6").arg(i + 1)));
        EXPECT_EQ(1, refsOf(cells, QStringLiteral("数量 Qty")).size());
        // A sheet holding a single page has no page breaks.
        EXPECT_TRUE(sheet.value(QStringLiteral("breaks")).toArray().isEmpty());
    }
}

TEST_F(SpreadsheetExports, XlsxInvoiceHasItsAmountsLogoAndMergedTitle)
{
    const QJsonObject book = readBack(write(invoice(), ExportFormat::Xlsx, QStringLiteral("invoice.xlsx")));
    const QJsonObject sheet = book.value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    const QString no = columnOf(refOf(cells, QStringLiteral("序号")));
    const QString name = columnOf(refOf(cells, QStringLiteral("品名")));
    const QString qty = columnOf(refOf(cells, QStringLiteral("数量")));
    const QString price = columnOf(refOf(cells, QStringLiteral("单价")));
    const QString amount = columnOf(refOf(cells, QStringLiteral("金额")));
    // The heading appears again on page 2, but only one 金额 cell may remain in the table.
    EXPECT_EQ(1, refsOf(cells, QStringLiteral("金额")).size()) << "the heading printed again is left out";
    const QJsonObject heading = cells.value(refOf(cells, QStringLiteral("序号"))).toObject();
    EXPECT_TRUE(heading.value(QStringLiteral("fill")).toString().endsWith(QStringLiteral("F0F0F0")));
    EXPECT_EQ(QStringLiteral("lrtb"), heading.value(QStringLiteral("border")).toString());

    int items = 0;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        // Item rows are the numeric cells in the sequence-number column, so headings and totals in
        // that column are skipped.
        if (columnOf(it.key()) != no || c.value(QStringLiteral("type")).toString() != u"n")
            continue;
        ++items;
        const int row = rowOf(it.key());
        const int n = c.value(QStringLiteral("value")).toInt();
        const QString itemName = cell(cells, name, row).value(QStringLiteral("value")).toString();
        if (n == 1) {
            EXPECT_EQ(QStringLiteral("无线鼠标"), itemName);
            EXPECT_EQ(20.0, cell(cells, qty, row).value(QStringLiteral("value")).toDouble());
            EXPECT_EQ(45.5, cell(cells, price, row).value(QStringLiteral("value")).toDouble());
            EXPECT_EQ(QStringLiteral("#,##0.00"), cell(cells, price, row).value(QStringLiteral("format")).toString());
            EXPECT_EQ(910.0, cell(cells, amount, row).value(QStringLiteral("value")).toDouble());
            EXPECT_EQ(QStringLiteral("#,##0.00"), cell(cells, amount, row).value(QStringLiteral("format")).toString());
        } else if (n == 3) {
            // A price given as text ("¥318.00") prints as a number under the numeric format
            // ("318.00"), and is one.
            EXPECT_EQ(QStringLiteral("n"), cell(cells, price, row).value(QStringLiteral("type")).toString());
            EXPECT_EQ(318.0, cell(cells, price, row).value(QStringLiteral("value")).toDouble());
        } else if (n == 60) {
            EXPECT_EQ(QStringLiteral("USB-C 数据线 60"), itemName);
        }
    }
    EXPECT_EQ(60, items);
    const QString title = refOf(cells, QStringLiteral("销 售 发 票"));
    bool merged = false;
    for (const QJsonValue &m : sheet.value(QStringLiteral("merged")).toArray())
        merged = merged || m.toString().startsWith(title + u':');
    EXPECT_TRUE(merged) << "the title spans its columns";
    EXPECT_TRUE(anyValueContains(cells, QStringLiteral("金额大写：")));
    // The total quantity comes as text ("84") and prints as the number it is.
    const QString total = refOf(cells, QStringLiteral("合计"));
    // The total's quantity is read in the quantity column on the 合计 row.
    const QJsonObject totalQty = cell(cells, qty, rowOf(total));
    EXPECT_EQ(QStringLiteral("n"), totalQty.value(QStringLiteral("type")).toString());
    EXPECT_EQ(84.0, totalQty.value(QStringLiteral("value")).toDouble());
    // The logo is the invoice's only picture.
    EXPECT_EQ(1, sheet.value(QStringLiteral("pictures")).toInt()) << "the logo";
    // As with the stock list, only the last page's footer remains.
    EXPECT_TRUE(anyValueContains(cells, QStringLiteral("第 2 页 / 共 2 页")));
    EXPECT_FALSE(anyValueContains(cells, QStringLiteral("第 1 页 / 共 2 页")));
}

// --- ODS ---------------------------------------------------------------------------------

TEST_F(SpreadsheetExports, OdsStockListHasTypedCellsStylesAndSpans)
{
    ExportOptions options;
    options.title = QStringLiteral("库存清单");
    const QJsonObject doc = readBack(write(stock(), ExportFormat::Ods, QStringLiteral("stock.ods"), options));
    // The reader also checks that the mimetype member comes first and is stored uncompressed, as
    // OpenDocument requires.
    EXPECT_EQ(QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), doc.value(QStringLiteral("mimetype")).toString());
    EXPECT_TRUE(doc.value(QStringLiteral("mimetypeFirstAndStored")).toBool());
    const QJsonArray sheets = doc.value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(1, sheets.size());
    const QJsonObject sheet = sheets[0].toObject();
    EXPECT_EQ(QStringLiteral("库存清单"), sheet.value(QStringLiteral("name")).toString());
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    int items = 0;
    const double sum = checkStockItems(cells, QStringLiteral("#,##0.00"), &items);
    EXPECT_EQ(300, items);
    EXPECT_NEAR(15819636.20, sum, 0.01);
    // The ODS cell keeps the raw value, "68015.16", and its displayed text, "68,015.16",
    // separately.
    const QJsonObject amount = cells.value(refOf(cells, QStringLiteral("68015.16"))).toObject();
    EXPECT_EQ(QStringLiteral("68,015.16"), amount.value(QStringLiteral("text")).toString());
    const QJsonObject heading = cells.value(refOf(cells, QStringLiteral("数量 Qty"))).toObject();
    EXPECT_TRUE(heading.value(QStringLiteral("bold")).toBool());
    // Here the whole border string must be "b", while the XLSX test only requires 'b' to be among
    // the sides.
    EXPECT_EQ(QStringLiteral("b"), heading.value(QStringLiteral("border")).toString());
    EXPECT_EQ(QStringLiteral("宋体"), heading.value(QStringLiteral("font")).toString());
    bool subtotal = false;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        if (c.value(QStringLiteral("format")).toString() == u"\"小计 Subtotal \"#,##0.00") {
            EXPECT_EQ(QStringLiteral("n"), c.value(QStringLiteral("type")).toString());
            subtotal = true;
        }
    }
    EXPECT_TRUE(subtotal);
    EXPECT_FALSE(sheet.value(QStringLiteral("merged")).toArray().isEmpty());
    // Five breaks between six pages, as in the XLSX export.
    EXPECT_EQ(5, sheet.value(QStringLiteral("breaks")).toArray().size());
    EXPECT_FALSE(sheet.value(QStringLiteral("columns")).toArray().isEmpty());
    const QJsonObject print = doc.value(QStringLiteral("print")).toObject();
    // The page size is written in millimetres, and the A4 width is 210 mm.
    EXPECT_EQ(QStringLiteral("210.00mm"), print.value(QStringLiteral("width")).toString());
    EXPECT_EQ(QStringLiteral("portrait"), print.value(QStringLiteral("orientation")).toString());
    EXPECT_EQ(QStringLiteral("10.00mm"), print.value(QStringLiteral("left")).toString());
}

TEST_F(SpreadsheetExports, OdsInvoiceHasItsLogoAndAmounts)
{
    ExportOptions options;
    // One sheet per page: the 60-row invoice gives two sheets, the first holding the logo.
    options.sheetPerPage = true;
    const QJsonObject doc = readBack(write(invoice(), ExportFormat::Ods, QStringLiteral("invoice.ods"), options));
    const QJsonArray sheets = doc.value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(2, sheets.size());
    const QJsonObject first = sheets[0].toObject();
    EXPECT_EQ(1, first.value(QStringLiteral("pictures")).toInt());
    const QString picture = first.value(QStringLiteral("pictureFiles")).toArray().at(0).toString();
    // The picture file must be present in the archive and listed in its manifest.
    EXPECT_TRUE(doc.value(QStringLiteral("files")).toArray().contains(picture));
    EXPECT_TRUE(doc.value(QStringLiteral("manifest")).toArray().contains(picture));
    const QJsonObject cells = first.value(QStringLiteral("cells")).toObject();
    const QString amount = columnOf(refOf(cells, QStringLiteral("金额")));
    const QString name = refOf(cells, QStringLiteral("无线鼠标"));
    const QJsonObject value = cell(cells, amount, rowOf(name));
    EXPECT_EQ(QStringLiteral("n"), value.value(QStringLiteral("type")).toString());
    EXPECT_EQ(910.0, value.value(QStringLiteral("value")).toDouble());
    // The amount is both a number and its printed text, with two decimals and no grouping.
    EXPECT_EQ(QStringLiteral("910.00"), value.value(QStringLiteral("text")).toString());
    EXPECT_TRUE(anyValueContains(sheets[1].toObject().value(QStringLiteral("cells")).toObject(), QStringLiteral("USB-C 数据线 60")));
}

// --- DBF ---------------------------------------------------------------------------------

TEST_F(SpreadsheetExports, DbfHoldsTheStockListsRowsAsRecords)
{
    ExportOptions options;
    // The code page sets the text encoding and the header's language driver byte, which the reader
    // reports as cp936 and 0x7A.
    options.dbfCodePage = QStringLiteral("cp936");
    const QString path = write(stock(), ExportFormat::Dbf, QStringLiteral("stock.dbf"), options);
    // Every text fits its character field, so no memo file is written.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("stock.dbt"))) << "no memo needed";
    const QJsonObject table = readBack(path);
    EXPECT_EQ(QStringLiteral("cp936"), table.value(QStringLiteral("encoding")).toString());
    EXPECT_EQ(0x7A, table.value(QStringLiteral("languageDriver")).toInt());
    QHash<QString, QJsonObject> fields;
    QStringList names;
    for (const QJsonValue &f : table.value(QStringLiteral("fields")).toArray()) {
        fields.insert(f.toObject().value(QStringLiteral("name")).toString(), f.toObject());
        names.append(f.toObject().value(QStringLiteral("name")).toString());
    }
    // Field names are the printed objects' names in upper case, in the table's column order.
    EXPECT_EQ((QStringList{QStringLiteral("CODE"), QStringLiteral("ITEMNAME"), QStringLiteral("QTY"),
                           QStringLiteral("PRICE"), QStringLiteral("AMOUNT")}),
              names);
    EXPECT_EQ(QStringLiteral("C"), fields.value(QStringLiteral("CODE")).value(QStringLiteral("type")).toString());
    EXPECT_EQ(QStringLiteral("N"), fields.value(QStringLiteral("QTY")).value(QStringLiteral("type")).toString());
    // Quantities have no decimals and amounts have two, following the printed formats.
    EXPECT_EQ(0, fields.value(QStringLiteral("QTY")).value(QStringLiteral("decimals")).toInt());
    EXPECT_EQ(QStringLiteral("N"), fields.value(QStringLiteral("AMOUNT")).value(QStringLiteral("type")).toString());
    EXPECT_EQ(2, fields.value(QStringLiteral("AMOUNT")).value(QStringLiteral("decimals")).toInt());
    const QJsonArray records = table.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(300, records.size());
    const QJsonObject first = records[0].toObject();
    EXPECT_EQ(QStringLiteral("SKU-00001"), first.value(QStringLiteral("CODE")).toString());
    EXPECT_EQ(QStringLiteral("中性笔 0.5mm"), first.value(QStringLiteral("ITEMNAME")).toString());
    EXPECT_EQ(213, first.value(QStringLiteral("QTY")).toInt());
    // Prices are read back exactly as the record stores them.
    EXPECT_NEAR(319.32, first.value(QStringLiteral("PRICE")).toDouble(), 1e-9);
    double sum = 0;
    for (const QJsonValue &r : records)
        sum += r.toObject().value(QStringLiteral("AMOUNT")).toDouble();
    // The records' amounts add up to the same total as the XLSX and ODS exports.
    EXPECT_NEAR(15819636.20, sum, 0.01);
}

TEST_F(SpreadsheetExports, DbfPutsLongTextsIntoAMemoFileAndNamesUtf8)
{
    // A name longer than a character field holds.
    const QString longName = QStringLiteral("无线鼠标 ") + QString(120, QChar(u'长')) + QStringLiteral(" end");
    QString json = invoiceJson(4);
    // Only the exact JSON string "无线鼠标" is replaced. With four rows the demo's names carry no
    // numbers, so the first row is the one changed.
    json.replace(QStringLiteral("\"无线鼠标\""), u'"' + longName + u'"');
    auto tpl = engine::Template::fromText(invoiceTemplateText());
    // No image resolver is given, since only the table's texts and numbers are checked.
    ReportData data;
    data.parseReportData(json);
    engine::ReportEngine engine(*tpl, data.dataSets());
    const PreparedReport report = engine.prepare();
    ExportOptions options;
    options.dbfCodePage = QStringLiteral("utf-8");
    const QString path = write(report, ExportFormat::Dbf, QStringLiteral("invoice.dbf"), options);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("invoice.dbt")));
    // With UTF-8 text, a .cpg file beside the table names the encoding.
    EXPECT_EQ(QByteArray("UTF-8"), readFile(folder + QStringLiteral("invoice.cpg")));
    // The reader is told to decode as UTF-8, as the .cpg file declares, instead of relying on the
    // header byte.
    const QJsonObject table = readBack(path, QStringLiteral("utf-8"));
    EXPECT_EQ(0x83, table.value(QStringLiteral("version")).toInt()) << "dBase III with a memo file";
    QString nameField;
    for (const QJsonValue &f : table.value(QStringLiteral("fields")).toArray()) {
        if (f.toObject().value(QStringLiteral("type")).toString() == u"M")
            nameField = f.toObject().value(QStringLiteral("name")).toString();
    }
    // The field whose long text moved to the memo file is reported with type "M".
    EXPECT_EQ(QStringLiteral("LINENAME"), nameField);
    const QJsonArray records = table.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(4, records.size());
    EXPECT_EQ(longName, records[0].toObject().value(QStringLiteral("LINENAME")).toString());
    EXPECT_EQ(QStringLiteral("机械键盘"), records[1].toObject().value(QStringLiteral("LINENAME")).toString());
    // The second record keeps the demo's second row, with its name, amount and line number.
    EXPECT_EQ(2390.0, records[1].toObject().value(QStringLiteral("LINEAMOUNT")).toDouble());
    EXPECT_EQ(2, records[1].toObject().value(QStringLiteral("LINENO")).toInt());
}

TEST(DbfCodePages, FollowTheLocaleAndHaveTheirLanguageDriverBytes)
{
    // The code page is chosen from the locale, and each code page is checked against the language
    // driver byte the export writes.
    EXPECT_EQ(0x7A, dbfCodePageFor(QLocale(QStringLiteral("zh_CN"))).languageDriver);
    EXPECT_EQ(QByteArray("CP936"), dbfCodePageFor(QLocale(QStringLiteral("zh_CN"))).name);
    EXPECT_EQ(0x78, dbfCodePageFor(QLocale(QStringLiteral("zh_TW"))).languageDriver);
    EXPECT_EQ(0x7C, dbfCodePageFor(QLocale(QStringLiteral("th_TH"))).languageDriver);
    EXPECT_EQ(0x03, dbfCodePageFor(QLocale(QStringLiteral("id_ID"))).languageDriver);
    EXPECT_EQ(0xC9, dbfCodePageFor(QLocale(QStringLiteral("ru_RU"))).languageDriver);
    EXPECT_EQ(QByteArray("UTF-8"), dbfCodePageFor(QLocale(QStringLiteral("vi_VN"))).name);
    EXPECT_EQ(0x7A, dbfCodePage(QStringLiteral("GBK"))->languageDriver);
    // UTF-8 has language driver byte 0, so readers need the .cpg file to know the encoding.
    EXPECT_EQ(0x00, dbfCodePage(QStringLiteral("UTF-8"))->languageDriver);
    // An unknown code page name gives no value instead of a default.
    EXPECT_FALSE(dbfCodePage(QStringLiteral("klingon")).has_value());
}

// --- the command line -----------------------------------------------------------------------

TEST_F(SpreadsheetExports, KovraReportWritesOdsAndDbfBySuffixWithTheirFlags)
{
    // The command line tool is looked for next to the test binary. Without it the test is skipped
    // rather than failed.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/kovra-report");
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "kovra-report is not built beside the tests";
    const QString demo = sourceDir() + QStringLiteral("tools/demo-erp/templates/");
    const QString ods = folder + QStringLiteral("stock.ods");
    int exitCode = -1;
    // The output format comes from the file suffix, here .ods, and the flags ask for one sheet per
    // page with page bands on every page.
    run(tool, {QStringLiteral("render"), demo + QStringLiteral("4001.fr3"), demo + QStringLiteral("4001.data.json"),
               QStringLiteral("-o"), ods, QStringLiteral("--sheet-per-page"), QStringLiteral("--page-headers"),
               QStringLiteral("every")},
        &exitCode, 120000);
    EXPECT_EQ(0, exitCode);
    const QJsonArray sheets = readBack(ods).value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(6, sheets.size());
    // The third sheet holds page 3's own footer, which shows the flags took effect.
    EXPECT_TRUE(anyValueContains(sheets[2].toObject().value(QStringLiteral("cells")).toObject(), QStringLiteral("Page 3 of 6")));

    const QString dbf = folder + QStringLiteral("stock.dbf");
    // The .dbf suffix selects DBF, and --dbf-codepage sets its encoding. The 300 records must come
    // back.
    run(tool, {QStringLiteral("render"), demo + QStringLiteral("4001.fr3"), demo + QStringLiteral("4001.data.json"),
               QStringLiteral("-o"), dbf, QStringLiteral("--dbf-codepage"), QStringLiteral("cp936")},
        &exitCode, 120000);
    EXPECT_EQ(0, exitCode);
    EXPECT_EQ(300, readBack(dbf).value(QStringLiteral("records")).toArray().size());

    run(tool, {QStringLiteral("render"), demo + QStringLiteral("4001.fr3"), QStringLiteral("-o"), dbf,
               QStringLiteral("--page-headers"), QStringLiteral("sometimes")},
        &exitCode, 120000);
    // "sometimes" is not an accepted --page-headers value, and the tool must end with exit code 2.
    EXPECT_EQ(2, exitCode) << "a wrong flag is a wrong command line";
}

} // namespace
