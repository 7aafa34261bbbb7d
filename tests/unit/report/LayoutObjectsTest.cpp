// Report objects and totals in the layout: running totals and statistics, pictures from
// files and embedded in the template, highlight conditions, objects shifted by a memo that
// grows.
#include "Format.h"
#include "Hyphenation.h"
#include "ReportTestSupport.h"
#include "Render.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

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

// The text items of a page whose left edge lies in [left, right) and top in [top, bottom).
static std::vector<DisplayItem> textItemsIn(const PreparedPage &page, double left, double right, double top,
                                            double bottom)
{
    std::vector<DisplayItem> items;
    for (const DisplayItem &item : textItems(page)) {
        if (item.rect.left() >= left && item.rect.left() < right && item.rect.top() >= top && item.rect.top() < bottom)
            items.push_back(item);
    }
    return items;
}

// Lines are set at the font's size plus LineSpacing, wrapped and hard lines alike: the
// four lines of a 58.6-pixel box of 11-pixel Times New Roman with LineSpacing 4 (as a
// real label's sender box has them) all print inside it, and a memo that stretches takes
// the height its lines and the gap between its paragraphs need.
TEST(LayoutText, LinesFollowAtTheFontSizePlusTheLineSpacing)
{
    const Rendered r = renderFixture(QStringLiteral("memo-line-pitch.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(1u, r.report.pages.size());
    const PreparedPage &page = r.report.pages[0];
    struct Case {
        const char *memo;
        double left, right, top, bottom; // where its lines start
        double pitch, gap;               // the gap after the first paragraph (before "hard")
        double firstTop;
    };
    const Case cases[] = {
        {"Sender", 0, 350, 0, 100, 11 + 4, 0, 10 + 1},
        {"Loose", 360, 460, 0, 100, 13 + 6, 0, 10 + 1},
        {"Grows", 0, 100, 100, 160, 13 + 6, 5, 100 + 1}, // the band starts under the 100-pixel title
    };
    for (const Case &c : cases) {
        const std::vector<DisplayItem> lines = textItemsIn(page, c.left, c.right, c.top, c.bottom);
        ASSERT_GE(lines.size(), 3u) << c.memo;
        double top = c.firstTop;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text == u"hard")
                top += c.gap;
            EXPECT_NEAR(top, lines[i].rect.top(), 0.01) << c.memo << " " << qPrintable(lines[i].text);
            EXPECT_TRUE(lines[i].clip.isEmpty()) << c.memo << ": cut " << qPrintable(lines[i].text);
            top += c.pitch;
        }
        if (QByteArray(c.memo) == "Sender") {
            EXPECT_EQ(4u, lines.size());
        }
    }
    // The stretching memo: its lines above the last at the pitch, the last its 15-pixel
    // cell (Arial's 13-pixel ascent and descent in whole pixels) and the spacing, and both
    // gaps; the memo below moves down by what it grew.
    const std::vector<DisplayItem> grows = textItemsIn(page, 0, 100, 100, 160);
    const DisplayItem &last = grows.back();
    ASSERT_EQ(u"hard", last.text);
    const double height = last.rect.top() - 100 + 15 + 6 + 1;
    const std::vector<DisplayItem> below = textItemsIn(page, 0, 100, 100 + 19, 400);
    ASSERT_FALSE(below.empty());
    const DisplayItem *moved = nullptr;
    for (const DisplayItem &item : below) {
        if (item.text == u"below")
            moved = &item;
    }
    ASSERT_NE(nullptr, moved);
    EXPECT_NEAR(100 + 19 + (height - 18.89765) + 1, moved->rect.top(), 0.01);
}

// ParagraphGap adds its pixels after every paragraph but the last (not after wrapped
// lines); FirstParagraphOffset indents the first line of every paragraph.
TEST(LayoutText, ParagraphGapAndFirstParagraphOffset)
{
    const Rendered r = renderFixture(QStringLiteral("memo-paragraphs.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(1u, r.report.pages.size());
    const PreparedPage &page = r.report.pages[0];
    const std::vector<DisplayItem> plain = textItemsIn(page, 0, 190, 0, 300);
    const std::vector<DisplayItem> spaced = textItemsIn(page, 190, 400, 0, 300);
    ASSERT_GE(plain.size(), 4u); // the first paragraph wraps
    ASSERT_GE(spaced.size(), plain.size());
    const double pitch = 13 + 2;
    const double gap = 8;
    const double indent = 20;
    double top = 10 + 1;
    double plainTop = 10 + 1;
    int paragraph = 0;
    for (size_t i = 0; i < spaced.size(); ++i) {
        const DisplayItem &line = spaced[i];
        const bool starts = line.text.startsWith(u"The") || line.text.startsWith(u"near") || line.text.startsWith(u"at");
        if (starts && i > 0) {
            top += gap;
            ++paragraph;
        }
        EXPECT_NEAR(top, line.rect.top(), 0.01) << qPrintable(line.text);
        EXPECT_NEAR(200 + 2 + (starts ? indent : 0), line.rect.left(), 0.01) << qPrintable(line.text);
        EXPECT_LE(line.rect.right(), 200 + 150 - 2 + 0.01) << qPrintable(line.text);
        top += pitch;
    }
    EXPECT_EQ(2, paragraph);
    for (const DisplayItem &line : plain) {
        EXPECT_NEAR(plainTop, line.rect.top(), 0.01) << qPrintable(line.text);
        EXPECT_NEAR(10 + 2, line.rect.left(), 0.01) << qPrintable(line.text);
        plainTop += pitch;
    }
}

// Underlines rule the memo like ruled paper: a rule under every text line and on at the
// line pitch to the bottom of the box, across its width, in the frame's colour and width.
TEST(LayoutText, UnderlinesRuleTheMemoDownToItsBottom)
{
    const Rendered r = renderFixture(QStringLiteral("memo-underlines.fr3"));
    EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
    ASSERT_EQ(1u, r.report.pages.size());
    const PreparedPage &page = r.report.pages[0];
    // Arial's 13-pixel line box is 14.52 pixels; lines follow at 15.
    const double box = 13 * 1.1172;
    const struct {
        const char *memo;
        double left, width, top, height;
        QRgb colour;
        double penWidth;
        int rules;
    } cases[] = {
        {"Ruled", 10, 200, 10, 80, 0xffff0000, 2, 5},
        {"Blank", 220, 120, 10, 50, 0xff0000ff, 1, 3},
        {"Plain", 10, 200, 120, 50, 0xffff0000, 1, 0},
    };
    for (const auto &c : cases) {
        std::vector<double> ys;
        for (const DisplayItem &item : page.items) {
            if (item.kind != ItemKind::Line || item.rect.top() != item.rect.bottom() || item.rect.left() != c.left
                || item.rect.top() <= c.top || item.rect.top() >= c.top + c.height)
                continue;
            EXPECT_NEAR(c.left + c.width, item.rect.right(), 1e-9) << c.memo;
            const PenStyle &pen = r.report.styles.pens().at(size_t(item.style));
            EXPECT_EQ(c.colour, pen.colour) << c.memo;
            EXPECT_EQ(c.penWidth, pen.width) << c.memo;
            ys.push_back(item.rect.top());
        }
        std::sort(ys.begin(), ys.end());
        ASSERT_EQ(size_t(c.rules), ys.size()) << c.memo;
        for (size_t i = 0; i < ys.size(); ++i)
            EXPECT_NEAR(c.top + 1 + box + 15 * double(i), ys[i], 0.01) << c.memo << " rule " << i;
    }
    // On paper: the first rule under "first line", the last near the bottom.
    const QImage image = renderPageImage(r.report, 0, 96);
    ASSERT_FALSE(image.isNull());
    for (int y : {25, 85}) { // the rules at 25.5 and 85.5, 2 pixels wide
        const QRgb px = image.pixel(150, y);
        EXPECT_TRUE(qRed(px) > 200 && qGreen(px) < 80 && qBlue(px) < 80) << "y " << y << " " << std::hex << px;
    }
}

// WordBreak hyphenates words longer than the memo's line by their language (the report
// locale's for Latin script, Russian or Ukrainian for Cyrillic), with a hyphen drawn at
// the end of the line; a memo without it breaks such words after the last letter that
// fits, and so do they all when no hyphenation patterns are installed.
TEST(LayoutText, WordBreakHyphenatesLongWordsByTheirLanguage)
{
    // The report locale for this test only, whatever way it ends.
    struct LocaleScope {
        FormatSettings saved = FormatSettings::current();
        LocaleScope() { FormatSettings::setCurrent(*FormatSettings::fromLocaleName(QStringLiteral("pt_BR"))); }
        ~LocaleScope() { FormatSettings::setCurrent(saved); }
    } locale;
    const struct {
        const char *memo;
        double left, right, top, bottom;
        QString text;
        bool hyphenated;
    } cases[] = {
        {"Latin", 10, 100, 0, 140, QStringLiteral("Lei inconstitucionalissimamente"), true},
        {"Russian", 120, 210, 0, 140, QStringLiteral("Достопримечательность"), true},
        {"Ukrainian", 230, 300, 0, 140, QStringLiteral("Відповідальність"), true},
        {"Plain", 10, 100, 140, 300, QStringLiteral("Lei inconstitucionalissimamente"), false},
    };
    for (const bool patterns : {true, false}) {
        const QString directory = hyphenationDirectory();
        if (!patterns)
            setHyphenationDirectory(kovra::test::freshFolder(QStringLiteral("no-hyphenation")));
        const Rendered r = renderFixture(QStringLiteral("memo-word-break.fr3"));
        setHyphenationDirectory(directory);
        EXPECT_EQ(0, errorCount(r.report)) << qPrintable(diagnosticsText(r.report));
        EXPECT_TRUE(r.report.diagnostics.empty()) << qPrintable(diagnosticsText(r.report));
        ASSERT_EQ(1u, r.report.pages.size());
        int hyphenated = 0;
        for (const auto &c : cases) {
            const std::vector<DisplayItem> lines = textItemsIn(r.report.pages[0], c.left, c.right, c.top, c.bottom);
            ASSERT_GE(lines.size(), 2u) << c.memo;
            QString joined;
            int hyphens = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                QString t = lines[i].text;
                EXPECT_LE(lines[i].rect.right(), c.right - 2 + 0.01) << c.memo << " " << qPrintable(t);
                if (t.endsWith(u'-')) {
                    ++hyphens;
                    t.chop(1);
                }
                joined += t;
            }
            EXPECT_EQ(QString(c.text).remove(u' '), joined) << c.memo << " patterns " << patterns;
            hyphenated += hyphens;
            if (c.hyphenated && patterns) {
                EXPECT_EQ(int(lines.size()) - (c.text.contains(u' ') ? 2 : 1), hyphens) << c.memo;
            } else {
                EXPECT_EQ(0, hyphens) << c.memo << " patterns " << patterns;
            }
        }
        // The hyphens are drawn: they are in the PDF's text.
        int drawn = 0;
        for (const PdfWord &w : r.pdf.words)
            drawn += w.text.endsWith(u'-') ? 1 : 0;
        EXPECT_EQ(hyphenated, drawn);
        EXPECT_EQ(patterns, drawn > 0);
    }
}
