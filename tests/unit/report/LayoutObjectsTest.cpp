// Report objects and totals in the layout: running totals and statistics, pictures from
// files and embedded in the template, highlight conditions, objects shifted by a memo that
// grows.
#include "ReportTestSupport.h"
#include "Render.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

QStringList lineTexts(const PdfContent &pdf)
{
    std::vector<PdfWord> words = pdf.words;
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.yMin - b.yMin) > 2)
            return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    QStringList lines;
    double y = -100;
    int page = -1;
    for (const PdfWord &w : words) {
        if (lines.isEmpty() || w.page != page || std::abs(w.yMin - y) > 2)
            lines.append(w.text);
        else
            lines.last() += u' ' + w.text;
        y = w.yMin;
        page = w.page;
    }
    return lines;
}

TEST(LayoutTotals, RunningTotalAverageMinimumMaximumCount)
{
    const QString json = masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                        {{QStringLiteral("a"), QStringLiteral("4")},
                                         {QStringLiteral("b"), QStringLiteral("8")},
                                         {QStringLiteral("c"), QStringLiteral("6")}},
                                        {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("totals-average-minimum-running.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    EXPECT_EQ((QStringList{QStringLiteral("a running 4"), QStringLiteral("b running 12"), QStringLiteral("c running 18"),
                           QStringLiteral("avg 6 min 4 max 8 count 3")}),
              lineTexts(r.pdf));
}

TEST(LayoutPictures, FileFromAFieldEmbeddedImageAndAMissingOne)
{
    const QString logo = kovra::test::sandbox() + QStringLiteral("logo.png");
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(logo));
    const QString json = QStringLiteral("{\"Head\":[{\"caption\":\"logo\",\"field\":\"logo\",\"value\":\"%1\"}]}").arg(logo);
    const Rendered r = renderFixture(QStringLiteral("pictures-file-and-embedded.fr3"), json);
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QImage page = renderPageImage(r.report, 0, 96);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(QColor(Qt::red).rgb(), page.pixel(60, 35));   // the file, stretched into 100 x 50
    EXPECT_EQ(QColor(Qt::red).rgb(), page.pixel(105, 55));
    EXPECT_EQ(QColor(Qt::blue).rgb(), page.pixel(180, 40)); // the embedded picture
    EXPECT_EQ(QColor(Qt::white).rgb(), page.pixel(280, 40)); // nothing to show: only its frame
    EXPECT_NE(QColor(Qt::white).rgb(), page.pixel(250, 40));
    // No file, field or stored picture at all: its fill and frame still print.
    EXPECT_EQ(QColor(Qt::cyan).rgb(), page.pixel(60, 130));
    EXPECT_EQ(QColor(Qt::black).rgb(), page.pixel(10, 130));
    bool warned = false;
    for (const Diagnostic &d : r.report.diagnostics)
        warned = warned || d.message.contains(QStringLiteral("\"nothing\""));
    EXPECT_TRUE(warned) << qPrintable(diagnosticsText(r.report));
}

TEST(LayoutHighlight, ConditionChangesFontAndFill)
{
    const QString json = masterDataJson({QStringLiteral("qty")}, {{QStringLiteral("5")}, {QStringLiteral("-3")}},
                                        {QStringLiteral("qty")});
    const Rendered r = renderFixture(QStringLiteral("highlight-condition.fr3"), json);
    ASSERT_EQ(1u, r.report.pages.size());
    const auto &styles = r.report.styles.textStyles();
    int checked = 0;
    int fills = 0;
    for (const DisplayItem &item : r.report.pages[0].items) {
        if (item.kind == ItemKind::Rect && item.fill == 0xffffff00)
            ++fills;
        if (item.kind != ItemKind::Text)
            continue;
        const TextStyle &s = styles.at(size_t(item.style));
        if (item.text == QStringLiteral("5")) {
            EXPECT_EQ(0xff000000u, s.colour);
            EXPECT_EQ(0, s.fontStyle & FontBold);
            ++checked;
        } else if (item.text == QStringLiteral("-3")) {
            EXPECT_EQ(0xffff0000u, s.colour);
            EXPECT_EQ(FontBold, s.fontStyle & FontBold);
            ++checked;
        }
    }
    EXPECT_EQ(2, checked);
    EXPECT_EQ(1, fills);
}

TEST(LayoutStretch, ObjectsBelowAGrowingMemoMoveDown)
{
    const QString body = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    const Rendered r = renderFixture(QStringLiteral("shift-below-stretched-memo.fr3"),
                                     masterDataJson({QStringLiteral("body")}, {{body}}));
    const PdfWord *first = r.pdf.first(QStringLiteral("one"));
    const PdfWord *twelve = r.pdf.first(QStringLiteral("twelve"));
    const PdfWord *below = r.pdf.first(QStringLiteral("Below"));
    const PdfWord *aside = r.pdf.first(QStringLiteral("Aside"));
    const PdfWord *after = r.pdf.first(QStringLiteral("After"));
    ASSERT_TRUE(first && twelve && below && aside && after);
    EXPECT_GT(twelve->yMin, first->yMin + 20); // the memo grew to several lines
    EXPECT_NEAR(22 * kPtPerPx, aside->yMin - first->yMin, 0.5); // not under the memo: stays
    EXPECT_GT(below->yMin, twelve->yMax);                        // under it: moved down
    EXPECT_GE(after->yMin, below->yMin + 20 * kPtPerPx - 0.5);   // the band grew with it
}

TEST(LayoutRotation, RotatedMemoReadsUpTheObject)
{
    const Rendered r = renderFixture(QStringLiteral("memo-rotation.fr3"));
    const PdfWord *upright = r.pdf.first(QStringLiteral("Upright"));
    const PdfWord *sideways = r.pdf.first(QStringLiteral("Sideways"));
    ASSERT_TRUE(upright && sideways);
    EXPECT_GT(upright->xMax - upright->xMin, upright->yMax - upright->yMin);
    EXPECT_GT(sideways->yMax - sideways->yMin, 2 * (sideways->xMax - sideways->xMin)); // runs up the page
    // Inside the object's box: 300..330 px across, 0..200 px down from the title's top.
    const double left = 10 * kPtPerMm + 300 * kPtPerPx;
    EXPECT_GE(sideways->xMin, left - 2.5); // letters may reach beyond the line box
    EXPECT_LE(sideways->xMax, left + 30 * kPtPerPx + 2.5);
    EXPECT_LE(sideways->yMax, 10 * kPtPerMm + 200 * kPtPerPx + 0.5);
}

TEST(LayoutShapes, LinesShapesAndCheckBoxesAreDrawn)
{
    const Rendered r = renderFixture(QStringLiteral("lines-shapes-checkbox.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QImage page = renderPageImage(r.report, 0, 96);
    ASSERT_FALSE(page.isNull());
    const QRgb white = QColor(Qt::white).rgb();
    EXPECT_EQ(QColor(Qt::blue).rgb(), page.pixel(150, 5));   // the line, 4 px wide
    EXPECT_EQ(white, page.pixel(150, 12));
    EXPECT_EQ(QColor(Qt::red).rgb(), page.pixel(40, 50));    // ellipse centre
    EXPECT_EQ(white, page.pixel(12, 22));                    // outside the ellipse, inside its box
    EXPECT_EQ(QColor(Qt::green).rgb(), page.pixel(130, 50)); // round rectangle
    EXPECT_EQ(QColor(Qt::blue).rgb(), page.pixel(220, 70));  // triangle, near its base
    EXPECT_EQ(white, page.pixel(195, 25));                   // above its sloping side
    EXPECT_NE(white, page.pixel(30, 140));                   // the cross of the ticked box
    EXPECT_EQ(white, page.pixel(120, 140));                  // the unticked box shows no mark
}

TEST(LayoutFormats, EachExpressionTakesItsFormat)
{
    const Rendered r = renderFixture(QStringLiteral("formats-per-expression.fr3"));
    EXPECT_EQ((QStringList{QStringLiteral("first 1.50 second 2.500 inline 3.3")}), lineTexts(r.pdf));
}

TEST(LayoutClipping, TextIsCutAtTheMemoUnlessClippedIsFalse)
{
    const Rendered r = renderFixture(QStringLiteral("memo-clipped-text.fr3"));
    const QImage page = renderPageImage(r.report, 0, 96);
    ASSERT_FALSE(page.isNull());
    auto inkBetween = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (qGray(page.pixel(x, y)) < 128)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkBetween(12, 68, 12, 38));   // inside the clipped memo
    EXPECT_FALSE(inkBetween(72, 200, 10, 40)); // nothing beyond its right edge
    EXPECT_TRUE(inkBetween(72, 200, 60, 90));  // Clipped="False": the text runs on
}

// Labels whose box is a little narrower than their text plus both gaps, as designers size
// them: each prints whole on one line inside its box; text wider than the box still wraps.
TEST(LayoutClipping, OneLineLabelsSizedToTheirTextPrintWhole)
{
    const Rendered r = renderFixture(QStringLiteral("one-line-labels.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    struct Case {
        const char *name;
        double top, height, left, width; // the memo's box in pixels
        QStringList lines;
    };
    const Case cases[] = {
        {"Chinese", 0, 18.9, 10, 98.27, {QStringLiteral("建设单位：")}},
        {"Receipt", 30, 18.9, 10, 117.17, {QStringLiteral("Recebi(emos) de")}},
        {"Label", 60, 15.12, 10, 55.53, {QStringLiteral("ALTURA:")}},
        {"Heading", 90, 11.34, 10, 44.98, {QStringLiteral("Perc.ICMS")}},
        {"Long", 120, 60, 10, 117.17, {QStringLiteral("Recebi(emos)"), QStringLiteral("de Fulano")}},
    };
    for (const Case &c : cases) {
        std::vector<PdfWord> words;
        for (const PdfWord &w : r.pdf.words) {
            const double middle = (w.yMin + w.yMax) / 2 / kPtPerPx;
            if (middle > c.top && middle < c.top + c.height)
                words.push_back(w);
        }
        PdfContent inBox;
        inBox.words = words;
        EXPECT_EQ(c.lines, lineTexts(inBox)) << c.name;
        for (const PdfWord &w : words) {
            EXPECT_GE(w.xMin, c.left * kPtPerPx - 0.1) << c.name << " " << qPrintable(w.text);
            EXPECT_LE(w.xMax, (c.left + c.width) * kPtPerPx + 0.1) << c.name << " " << qPrintable(w.text);
        }
    }
}

} // namespace

// Gradients in their styles, a frame's drop shadow and arrow heads on lines.
TEST(LayoutShapes, GradientsShadowsAndArrowHeadsAreDrawn)
{
    const Rendered r = renderFixture(QStringLiteral("gradient-shadow-arrows.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    const QImage page = renderPageImage(r.report, 0, 96);
    ASSERT_FALSE(page.isNull());
    auto near = [&](int x, int y, QRgb want) {
        const QRgb got = page.pixel(x, y);
        return std::abs(qRed(got) - qRed(want)) <= 12 && std::abs(qGreen(got) - qGreen(want)) <= 12
            && std::abs(qBlue(got) - qBlue(want)) <= 12;
    };
    const struct {
        int x, y;
        QRgb colour;
        const char *what;
    } cases[] = {
        {11, 30, qRgb(255, 0, 0), "horizontal: the begin colour at the left"},
        {109, 30, qRgb(0, 0, 255), "horizontal: the end colour at the right"},
        {60, 30, qRgb(128, 0, 128), "horizontal: half way"},
        {180, 40, qRgb(0, 128, 0), "elliptic: the end colour at the centre"},
        {131, 11, qRgb(255, 255, 255), "elliptic: the begin colour in the corner"},
        {280, 11, qRgb(0, 0, 0), "to the middle line: the begin colour at the top"},
        {280, 40, qRgb(255, 255, 255), "to the middle line: the end colour in the middle"},
        {280, 69, qRgb(0, 0, 0), "to the middle line: the begin colour at the bottom"},
        {113, 110, qRgb(128, 128, 128), "shadow along the right edge"},
        {60, 133, qRgb(128, 128, 128), "shadow along the bottom edge"},
        {113, 93, qRgb(255, 255, 255), "the shadow starts its width below the top"},
        {60, 110, qRgb(255, 255, 255), "inside the shadowed memo"},
        {195, 165, qRgb(255, 0, 0), "a solid arrow head at the line's end"},
        {100, 165, qRgb(255, 255, 255), "beside the line, away from the head"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(near(c.x, c.y, c.colour)) << c.what << ": " << std::hex << page.pixel(c.x, c.y);
    EXPECT_NE(QColor(Qt::white).rgb(), page.pixel(20, 216)); // a stroke of the open head at the start
    EXPECT_TRUE(near(25, 217, qRgb(255, 255, 255)));          // open: nothing between its strokes
}

// The text lines of a page, in the order they were laid out.
static std::vector<DisplayItem> textItems(const PreparedPage &page)
{
    std::vector<DisplayItem> lines;
    for (const DisplayItem &item : page.items) {
        if (item.kind == ItemKind::Text)
            lines.push_back(item);
    }
    return lines;
}

// Dot-matrix pages print on a grid of character cells: 9.6 pixels (a tenth of an inch)
// across, 17 down; a line with TruncOutboundText off runs on past its box unwrapped.
TEST(LayoutDotMatrix, TextSitsOnTheCharacterGrid)
{
    const Rendered r = renderFixture(QStringLiteral("dot-matrix-grid.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(1u, r.report.pages.size());
    const std::vector<DisplayItem> lines = textItems(r.report.pages[0]);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(QStringLiteral("------------------------------"), lines[0].text); // 30 cells, one line
    // Font sizes snap to whole device pixels, so the cell is 9.6 pixels within half a percent.
    EXPECT_NEAR(30 * 9.6, lines[0].rect.width(), 30 * 9.6 * 0.005);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(5 * 9.6, lines[size_t(i)].rect.width(), 5 * 9.6 * 0.005) << i;
        EXPECT_NEAR(34 + (i - 1) * 17, lines[size_t(i)].rect.top(), 0.5) << i;
        EXPECT_NEAR(17, lines[size_t(i)].rect.height(), 0.5) << i;
    }
    // The box's vertical strokes meet from line to line: its left edge is dark from the
    // middle of the first line (the corner) to the middle of the last, across both joins.
    const QImage page = renderPageImage(r.report, 0, 96);
    for (int y = 34 + 10; y <= 34 + 2 * 17 + 7; ++y)
        EXPECT_TRUE(qGray(page.pixel(4, y)) < 128 || qGray(page.pixel(5, y)) < 128) << "gap at y " << y;
}

// CharSpacing adds its pixels after every character, in the layout and on paper alike.
TEST(LayoutText, CharSpacingWidensTheLineAsMeasuredAndAsDrawn)
{
    const Rendered r = renderFixture(QStringLiteral("char-spacing.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(1u, r.report.pages.size());
    const std::vector<DisplayItem> lines = textItems(r.report.pages[0]);
    ASSERT_EQ(2u, lines.size());
    EXPECT_NEAR(lines[0].rect.width() + 6 * 5, lines[1].rect.width(), 0.5);
    // The ink of the spaced line reaches 5 pixels further for each of the five gaps.
    const QImage page = renderPageImage(r.report, 0, 96);
    auto inkRight = [&](int top, int bottom) {
        int right = -1;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < page.width(); ++x) {
                if (qGray(page.pixel(x, y)) < 128)
                    right = std::max(right, x);
            }
        }
        return right;
    };
    const int plain = inkRight(10, 30);
    const int spaced = inkRight(50, 70);
    ASSERT_GT(plain, 0);
    EXPECT_NEAR(plain + 25, spaced, 2);
}
