// Texts of prepared pages as rows and columns: pages built item by item, so each rule is
// seen on its own.
#include "PageText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::exports;

namespace {

// Builds a one-page report for the tests: an A4 portrait page, one text style and one pen. Each
// call then appends one item to the last page. Items refer to that style and that pen through the
// indexes stored in `style` and `pen`.
class PageBuilder
{
public:
    PageBuilder()
    {
        report.pages.emplace_back();
        PreparedPage &p = report.pages.back();
        p.paperMm = QSizeF(210, 297);
        // The pixel size is derived from the paper size in millimetres, so the page geometry stays
        // consistent with kPixelsPerMm.
        p.sizePx = p.paperMm * kPixelsPerMm;
        style = report.styles.textStyle(TextStyle{{QStringLiteral("DejaVu Sans")}, 13, 0, 0xff000000});
        pen = report.styles.pen(PenStyle{});
    }
    // A text run whose line box is 15 px high, left edge x, top y, width w.
    void text(double x, double y, double w, const QString &t)
    {
        DisplayItem item;
        item.kind = ItemKind::Text;
        item.style = style;
        // The box is always 15 px high and the baseline sits 12 px below its top. The
        // line-grouping and layout tests below count on this 15 px line height.
        item.rect = QRectF(x, y, w, 15);
        item.baseline = 12;
        item.text = t;
        report.pages.back().items.push_back(item);
    }
    void vline(double x, double top, double bottom)
    {
        DisplayItem item;
        item.kind = ItemKind::Line;
        item.style = pen;
        // A vertical border is a rectangle of zero width that runs from `top` to `bottom`.
        item.rect = QRectF(QPointF(x, top), QPointF(x, bottom));
        report.pages.back().items.push_back(item);
    }
    PreparedReport report;
    int style = 0;
    int pen = 0;
};

// The expected grid has three rows (y 50, 100 and 120) and three columns. The borders at 100 and
// 200 give the first two columns. The right-aligned "20" (left edge 180) and "2,390" (left edge
// 160) both fall in the 100..200 box, so they share its column. The unboxed runs "paid", "in" and
// "full" are joined with blanks into one cell, and their column is 400..478, so its width is 78.
TEST(TableGrid, BoxedTextsTakeTheColumnOfTheirBoxUnboxedOnesTheirOwn)
{
    PageBuilder b;
    // Two framed cells, 100..200 and 200..300, rows at y 100 and 120; right-aligned numbers
    // of different widths in the first cell.
    b.vline(100, 95, 140);
    b.vline(200, 95, 140);
    b.vline(300, 95, 140);
    b.text(180, 100, 16, QStringLiteral("20"));
    b.text(160, 120, 36, QStringLiteral("2,390"));
    b.text(205, 100, 40, QStringLiteral("M220"));
    b.text(205, 120, 30, QStringLiteral("K87"));
    // Unframed texts: a title, and words of one line split into runs.
    b.text(400, 50, 60, QStringLiteral("Invoice"));
    b.text(400, 120, 30, QStringLiteral("paid"));
    b.text(434, 120, 20, QStringLiteral("in"));
    b.text(458, 120, 20, QStringLiteral("full"));
    const TableGrid grid = tableGrid(b.report, {0});
    ASSERT_EQ(3u, grid.rows.size());
    const std::vector<QString> title{QString(), QString(), QStringLiteral("Invoice")};
    const std::vector<QString> first{QStringLiteral("20"), QStringLiteral("M220"), QString()};
    const std::vector<QString> second{QStringLiteral("2,390"), QStringLiteral("K87"), QStringLiteral("paid in full")};
    EXPECT_EQ(title, grid.rows[0].cells);
    EXPECT_EQ(first, grid.rows[1].cells);
    EXPECT_EQ(second, grid.rows[2].cells);
    EXPECT_EQ((std::vector<double>{100, 200, 400}), grid.columnLefts);
    EXPECT_EQ((std::vector<double>{100, 200, 78}), grid.columnWidths);
}

// The border at x 150 lies between "left", which ends at 149, and "right", which starts at 151, so
// the two texts become two cells rather than one.
TEST(TableGrid, TextsOnEitherSideOfABorderStaySeparate)
{
    PageBuilder b;
    b.vline(150, 0, 200);
    b.text(120, 100, 29, QStringLiteral("left"));
    b.text(151, 100, 30, QStringLiteral("right"));
    const TableGrid grid = tableGrid(b.report, {0});
    ASSERT_EQ(1u, grid.rows.size());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("left"), QStringLiteral("right")}), grid.rows[0].cells);
}

// "b" is 4 px below "a", which is less than half of the 15 px line (7.5), so both share one line.
// "c" is 9 px below "a", which is more than half a line, so it starts a new line.
TEST(PageLines, TextsOfOneLineShareItEvenWhenTheirBoxesDifferALittle)
{
    PageBuilder b;
    b.text(10, 100, 30, QStringLiteral("a"));
    b.text(100, 104, 30, QStringLiteral("b")); // within half a line
    b.text(10, 109, 30, QStringLiteral("c"));  // the next line
    const auto lines = pageLines(b.report, 0);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(2u, lines[0].pieces.size());
    EXPECT_EQ(QStringLiteral("c"), lines[1].pieces[0].text);
}

TEST(LayoutText, LinesAtTheirPlacesWithBlankLinesForGaps)
{
    PageBuilder b;
    b.text(0, 0, 70, QStringLiteral("Heading"));   // 7 columns of 10 px
    b.text(0, 15, 30, QStringLiteral("abc"));
    b.text(100, 15, 20, QStringLiteral("无"));      // two columns wide
    b.text(20, 30, 20, QStringLiteral("de"));
    b.text(0, 75, 20, QStringLiteral("ok"));       // two blank lines above
    EXPECT_EQ(QStringLiteral("Heading\nabc       无\n  de\n\n\nok\n"), layoutText(b.report, {0}));
}

// CJK and full-width letters count two columns each, and combining marks count none. For example,
// "ที่" is three code units but one column, and "a" followed by U+0301 is one column.
TEST(DisplayWidth, WideAndCombiningCharacters)
{
    const std::pair<const char16_t *, int> cases[] = {
        {u"abc", 3}, {u"无线鼠标", 8}, {u"ที่", 1}, {u"ＡＢ", 4}, {u"", 0}, {u"a\u0301", 1},
    };
    for (const auto &[text, width] : cases)
        EXPECT_EQ(width, displayWidth(QStringView(text))) << qPrintable(QString::fromUtf16(text));
}

// Only plain decimals are accepted, with an optional minus sign, commas in groups of three and
// surrounding blanks. Refused: leading zeros ("007"), a bad grouping ("1,23"), exponents, currency
// signs, units and a 16-digit number. `v` is preset to -1, and its value is checked only for
// accepted cases.
TEST(CellNumber, PlainNumbersOnly)
{
    const std::tuple<const char16_t *, bool, double> cases[] = {
        {u"12", true, 12},          {u"-3.5", true, -3.5},   {u"1,234.50", true, 1234.5}, {u" 7 ", true, 7},
        {u"0", true, 0},            {u"0.25", true, 0.25},   {u"007", false, 0},          {u"1,23", false, 0},
        {u"12a", false, 0},         {u"", false, 0},         {u"1234567890123456", false, 0},
        {u"¥318.00", false, 0},     {u"1.5 米", false, 0},   {u"1e5", false, 0},
    };
    for (const auto &[text, isNumber, value] : cases) {
        double v = -1;
        EXPECT_EQ(isNumber, cellNumber(QString::fromUtf16(text), &v)) << qPrintable(QString::fromUtf16(text));
        if (isNumber) {
            EXPECT_EQ(value, v) << qPrintable(QString::fromUtf16(text));
        }
    }
}

} // namespace
