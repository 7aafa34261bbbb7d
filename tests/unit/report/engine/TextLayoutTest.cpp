// Line breaking and measuring of memo text, HTML tags, and the fonts that stand in for the
// templates' fonts.
#include "Fonts.h"
#include "Format.h"
#include "Hyphenation.h"
#include "TestSupport.h"
#include "TextLayout.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kovra::engine;

namespace {

// Fixture for the layout tests: style() registers a TextStyle in the shared styles table and
// returns its index. The measurer reads that same table, so any index style() returns can go
// straight to layout(), width(), lineHeight() and ascent().
class TextLayoutTest : public ::testing::Test
{
protected:
    // Builds a style for a template font name at px pixels, using the family list
    // fontFamiliesFor(font, charset) gives. It returns the index styles.textStyle() assigns. The
    // defaults are 13 pixels and charset 1.
    int style(const QString &font, double px = 13, int charset = 1)
    {
        TextStyle s;
        s.families = fontFamiliesFor(font, charset);
        s.pixelSize = px;
        return styles.textStyle(s);
    }
    // A line's text is its runs' texts concatenated. A space at which the layout broke the line is
    // in no run, which is why the tests rejoin wrapped lines with a space.
    static QString joinRuns(const TextLine &line)
    {
        QString s;
        for (const TextRun &r : line.runs)
            s += r.text;
        return s;
    }

    StyleTable styles;
    // Declared after styles because members are built in declaration order and the measurer takes
    // the table by reference.
    TextMeasurer measurer{styles};
};

TEST_F(TextLayoutTest, WrappedLinesFitTheWidthAndKeepEveryWord)
{
    const int arial = style(QStringLiteral("Arial"));
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog near the riverbank at dawn");
    // The widths run from narrower than two words to wide enough for the whole sentence, so both
    // the wrapping case and the single-line case are met.
    for (double width : {60.0, 100.0, 150.0, 250.0, 1000.0}) {
        TextOptions o;
        o.width = width;
        auto block = measurer.layout(text, arial, o);
        QStringList lines;
        for (const TextLine &line : block->lines) {
            // The 0.01 allows for rounding in summed advances; a line may never be wider than the
            // width asked for.
            EXPECT_LE(line.width, width + 0.01) << width;
            lines.append(joinRuns(line));
        }
        // Joining with one space rebuilds the text only if every break fell on one of its single
        // spaces and dropped exactly that space, so no word was split or lost.
        EXPECT_EQ(text, lines.join(u' ')) << width;
        if (width >= 1000) {
            EXPECT_EQ(1u, block->lines.size());
        } else {
            EXPECT_GT(block->lines.size(), 1u) << width;
        }
        const double n = double(block->lines.size());
        // Spacing goes between lines, not after the last one: three lines of height h at spacing s
        // give 3h + 2s.
        EXPECT_NEAR(n * block->lineHeight + (n - 1) * o.lineSpacing, block->height, 1e-9);
    }
}

// Text with no spaces may break between any two characters; the lines must fill up and lose
// nothing.
TEST_F(TextLayoutTest, ChineseBreaksBetweenCharacters)
{
    const int song = style(QStringLiteral("宋体"), 13, 134);
    const QString text = QStringLiteral("中华人民共和国国务院办公厅关于进一步加强财务管理工作的通知");
    TextOptions o;
    o.width = 70;
    auto block = measurer.layout(text, song, o);
    QString joined;
    for (size_t i = 0; i < block->lines.size(); ++i) {
        const TextLine &line = block->lines[i];
        EXPECT_LE(line.width, o.width + 0.01);
        // Only lines before the last must be full; the last takes whatever remains.
        if (i + 1 < block->lines.size()) {
            EXPECT_GE(line.width, o.width - 14); // full but for less than one character
        }
        joined += joinRuns(line);
    }
    // Joined with no separator, since breaking between characters drops nothing.
    EXPECT_EQ(text, joined);
    // At width 70 the 29 characters of the text need at least five lines.
    EXPECT_GE(block->lines.size(), 5u);
}

TEST_F(TextLayoutTest, NoWrapParagraphsAndEmptyLines)
{
    const int arial = style(QStringLiteral("Arial"));
    // Each case gives the text, whether to wrap, and the lines expected at width 40.
    struct Case {
        QString text;
        bool wrap;
        QStringList lines;
    };
    // Without wrapping, a sentence far wider than 40 stays one line. CRLF, LF and CR each end a
    // line. An empty line between two CRLFs survives as an empty line. Trailing spaces are dropped
    // from the line. Empty text yields no lines at all, rather than one empty line.
    const Case cases[] = {
        {QStringLiteral("one two three four five six seven"), false, {QStringLiteral("one two three four five six seven")}},
        {QStringLiteral("a\r\nb\nc\rd"), true, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\r\n\r\nb"), true, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("trailing  "), true, {QStringLiteral("trailing")}},
        {QString(), true, {}},
    };
    for (const Case &c : cases) {
        TextOptions o;
        o.width = 40;
        o.wordWrap = c.wrap;
        auto block = measurer.layout(c.text, arial, o);
        QStringList lines;
        for (const TextLine &line : block->lines)
            lines.append(joinRuns(line));
        // Comparing whole lists also checks the number of lines.
        EXPECT_EQ(c.lines, lines) << qPrintable(c.text);
    }
}

TEST_F(TextLayoutTest, AParagraphWithinTheFitWidthStaysOnOneLine)
{
    // Text a few pixels wider than the width: one line when the fit width holds it, broken
    // when it does not; plain simple characters, the full layout (HTML) and shaped Thai.
    struct Case {
        QString text;
        int style;
        bool html;
    };
    const int arial = style(QStringLiteral("Arial"), 15);
    const Case cases[] = {
        {QStringLiteral("Recebi(emos) de"), arial, false},
        {QStringLiteral("建设单位："), style(QStringLiteral("宋体"), 19, 134), false},
        {QStringLiteral("Recebi(emos) <b>de</b>"), arial, true},
        {QStringLiteral("สวัสดีครับ ท่าน"), style(QStringLiteral("Tahoma"), 15, 222), false},
    };
    for (const Case &c : cases) {
        TextOptions measure;
        measure.wordWrap = false;
        measure.html = c.html;
        // natural is the one-line width with wrapping off, using the same HTML setting the case
        // uses.
        const double natural = measurer.layout(c.text, c.style, measure)->width;
        TextOptions o;
        o.html = c.html;
        // The width is 3 under the natural width, so on its own it would force a break.
        o.width = natural - 3;
        // A fit width 0.25 above the natural width holds the line, and 0.25 below does not. With
        // natural 100, the width is 97 and the fit widths are 100.25 (one line) and 99.75 (two
        // lines).
        for (double slack : {0.25, -0.25}) {
            o.fitWidth = natural + slack;
            auto block = measurer.layout(c.text, c.style, o);
            if (slack > 0) {
                ASSERT_EQ(1u, block->lines.size()) << qPrintable(c.text);
                // The kept line is measured at its natural width, not stretched to the fit width.
                EXPECT_NEAR(natural, block->lines[0].width, 0.01) << qPrintable(c.text);
            } else {
                EXPECT_EQ(2u, block->lines.size()) << qPrintable(c.text);
            }
        }
    }
    // Text longer than the fit width breaks where it would without one.
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog near the riverbank at dawn");
    TextOptions o;
    o.width = 150;
    const auto plain = measurer.layout(text, arial, o);
    // 154 is above the width of 150, but the whole paragraph is far wider than either. The lines
    // must therefore be exactly those laid out without a fit width.
    o.fitWidth = 154;
    const auto fitted = measurer.layout(text, arial, o);
    ASSERT_EQ(plain->lines.size(), fitted->lines.size());
    for (size_t i = 0; i < plain->lines.size(); ++i)
        EXPECT_EQ(joinRuns(plain->lines[i]), joinRuns(fitted->lines[i])) << i;
}

// Each justified line except the last is spread so its last run ends at the width; the last line
// keeps its natural width.
TEST_F(TextLayoutTest, JustifiedLinesFillTheWidthButTheLast)
{
    const int arial = style(QStringLiteral("Arial"));
    TextOptions o;
    o.width = 150;
    o.justify = true;
    auto block = measurer.layout(QStringLiteral("The quick brown fox jumps over the lazy dog near the riverbank at dawn"),
                                 arial, o);
    ASSERT_GT(block->lines.size(), 2u);
    for (size_t i = 0; i + 1 < block->lines.size(); ++i) {
        // A line's right edge is its last run's x plus its width; within 0.5 of the width counts
        // as filled.
        const TextRun &last = block->lines[i].runs.back();
        EXPECT_NEAR(o.width, last.x + last.width, 0.5) << i;
    }
    const TextLine &lastLine = block->lines.back();
    // The last line must stop more than 1 short of the width, so it was not spread.
    EXPECT_LT(lastLine.runs.back().x + lastLine.runs.back().width, o.width - 1);
}

TEST_F(TextLayoutTest, LinesKeepTheHeightOfTheTemplatesFont)
{
    // The named font's design line metrics, whatever font stands in for it here.
    struct Case {
        QString font;
        double px;
        double height;
        double ascent;
    };
    // Expected height and ascent are px times per-em values: the first case expects a line height
    // of 13 × 1.1172 ≈ 14.52 and an ascent of 13 × 0.9053 ≈ 11.77. The last two cases, one name
    // written in two scripts, expect the same values.
    const Case cases[] = {
        {QStringLiteral("Arial"), 13, 13 * 1.1172, 13 * 0.9053},
        {QStringLiteral("Times New Roman"), 16, 16 * 1.1074, 16 * 0.8911},
        {QStringLiteral("SimSun"), 12, 12.0, 12 * 0.8594},
        {QStringLiteral("宋体"), 12, 12.0, 12 * 0.8594},
    };
    for (const Case &c : cases) {
        TextStyle s;
        s.families = fontFamiliesFor(c.font);
        s.pixelSize = c.px;
        ASSERT_TRUE(designLineMetrics(c.font, &s.ascentEm, &s.descentEm)) << qPrintable(c.font);
        const int index = styles.textStyle(s);
        EXPECT_NEAR(c.height, measurer.lineHeight(index), 0.01) << qPrintable(c.font);
        EXPECT_NEAR(c.ascent, measurer.ascent(index), 0.01) << qPrintable(c.font);
    }
    double a = 0, d = 0;
    // For a name it does not know it returns false. A style built without per-em values still gets
    // a line height from the font itself, here above its 13 pixels.
    EXPECT_FALSE(designLineMetrics(QStringLiteral("DejaVu Sans"), &a, &d));
    EXPECT_GT(measurer.lineHeight(style(QStringLiteral("DejaVu Sans"))), 13);
}

TEST_F(TextLayoutTest, WidthsScaleWithTheFontSize)
{
    // Measured at eight times the size, widths scale linearly, so what is measured at
    // 96 per inch is what a 1200 per inch device draws.
    const QString text = QStringLiteral("Quantity 1,234,567.89 Total");
    const double w10 = measurer.width(text, style(QStringLiteral("Arial"), 10));
    const double w40 = measurer.width(text, style(QStringLiteral("Arial"), 40));
    // Four times the size must give four times the width, within 0.002 of the ratio.
    EXPECT_NEAR(4.0, w40 / w10, 0.002);
}

TEST_F(TextLayoutTest, ShortLinesMeasureAsTheFullLayoutDoes)
{
    // One-line texts of simple characters are measured from their advances; text with HTML
    // tags always goes through the full text layout. Both must agree.
    const int arial = style(QStringLiteral("Arial"));
    const int song = style(QStringLiteral("SimSun"), 12, 134);
    // The texts cover Latin, mixed Latin and Chinese, Cyrillic, accented letters, full-width
    // punctuation and letter pairs that fonts may join or kern; none holds a tag.
    const QString texts[] = {
        QStringLiteral("Quantity 1,234.56"), QStringLiteral("Item 42 零件 spare part"), QStringLiteral("Сумма прописью"),
        QStringLiteral("ÀÉÎÕÜ ñ ç ß"),       QStringLiteral("中文测试：（全角）"),    QStringLiteral("fi fl ff AV To"),
    };
    for (int s : {arial, song}) {
        for (const QString &text : texts) {
            TextOptions plain;
            plain.wordWrap = false;
            // full copies plain and only adds html, so the two layouts differ in the path taken,
            // not in their options.
            TextOptions full = plain;
            full.html = true;
            const double fast = measurer.layout(text, s, plain)->width;
            const double layout = measurer.layout(text, s, full)->width;
            EXPECT_NEAR(layout, fast, 0.01) << qPrintable(text);
        }
    }
}

// Lines follow each other at the pitch asked for, wrapped and hard lines alike; the gap
// between paragraphs comes after a paragraph's last line only.
TEST_F(TextLayoutTest, LinesFollowAtThePitchWithGapsBetweenParagraphs)
{
    const int arial = style(QStringLiteral("Arial"));
    // The first paragraph wraps into two lines at this width, the second is one.
    const QString text = QStringLiteral("alpha beta gamma delta\r\nepsilon");
    // Each case sets the line spacing, a fixed pitch (0 for none) and the paragraph gap, along
    // with the line tops expected.
    struct Case {
        double lineSpacing, pitch, gap;
        std::vector<double> tops; // in pitches (p) and gaps (g): p * a + g * b
    };
    // Measured once; the first case's tops follow from it.
    const double lineHeight = measurer.lineHeight(arial);
    // Without a pitch, lines follow at lineHeight + spacing. A pitch of 17 replaces the spacing of
    // 4, giving tops 0, 17, 34. With pitch 15 and gap 6, the gap comes only after the first
    // paragraph's second line: 0, 15, then 15 + 15 + 6 = 36. Pitch 13 with gap 10.5 gives 26 +
    // 10.5 = 36.5.
    const Case cases[] = {
        {2, 0, 0, {0, lineHeight + 2, 2 * (lineHeight + 2)}},
        {4, 17, 0, {0, 17, 34}},
        {2, 15, 6, {0, 15, 36}},
        {0, 13, 10.5, {0, 13, 36.5}},
    };
    for (const Case &c : cases) {
        TextOptions o;
        o.width = 90;
        o.lineSpacing = c.lineSpacing;
        o.linePitch = c.pitch;
        o.paragraphGap = c.gap;
        auto block = measurer.layout(text, arial, o);
        ASSERT_EQ(3u, block->lines.size());
        // The third line must be the second paragraph, which shows the first paragraph did wrap
        // into two lines.
        EXPECT_EQ(QStringLiteral("epsilon"), joinRuns(block->lines[2]));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(c.tops[i], block->lines[i].top, 1e-9) << c.pitch << " " << c.gap << " line " << i;
        // The block ends at the last line's top plus one line height; no spacing or gap follows
        // the last line.
        EXPECT_NEAR(c.tops[2] + lineHeight, block->height, 1e-9);
    }
}

// The first line of every paragraph starts the indent in, and has that much less room.
TEST_F(TextLayoutTest, TheFirstLineOfEveryParagraphIsIndented)
{
    const int arial = style(QStringLiteral("Arial"));
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog\nnear the riverbank at dawn today");
    // Indent 0 checks that the test's own bookkeeping holds without an indent.
    for (double indent : {0.0, 24.0}) {
        TextOptions o;
        o.width = 120;
        o.firstLineIndent = indent;
        auto block = measurer.layout(text, arial, o);
        QStringList words;
        bool paragraphStart = true;
        for (const TextLine &line : block->lines) {
            ASSERT_FALSE(line.runs.empty());
            // paragraphStart is true for the first line and for the line after the one ending in
            // "dog", the last word of the first paragraph.
            EXPECT_NEAR(paragraphStart ? indent : 0.0, line.runs.front().x, 1e-9) << qPrintable(joinRuns(line));
            // The indent counts against the width, so an indented first line must still fit within
            // 120.
            EXPECT_LE(line.width, o.width + 0.01) << qPrintable(joinRuns(line));
            words += joinRuns(line).split(u' ');
            paragraphStart = joinRuns(line).endsWith(u"dog");
        }
        // The text is split on any whitespace, the newline included. It must match the words of
        // all lines in order, so nothing is lost at either paragraph's breaks.
        EXPECT_EQ(text.split(QRegularExpression(QStringLiteral("\\s"))), words) << indent;
    }
    // One short line takes the indent too.
    TextOptions o;
    o.width = 200;
    o.firstLineIndent = 10;
    auto one = measurer.layout(QStringLiteral("Total"), arial, o);
    ASSERT_EQ(1u, one->lines.size());
    EXPECT_NEAR(10, one->lines[0].runs.front().x, 1e-9);
    // The line's width includes the indent: 10 plus the measured width of "Total".
    EXPECT_NEAR(10 + measurer.width(QStringLiteral("Total"), arial), one->lines[0].width, 0.01);
}

// Words longer than the line break where their language allows, with a hyphen measured
// and drawn at the end of the line; without hyphenation, or without the language's
// patterns, they break after the last character that fits, as before.
TEST_F(TextLayoutTest, LongWordsAreHyphenatedInTheirLanguage)
{
    const int arial = style(QStringLiteral("Arial"));
    // FormatSettings::current() is global and check() changes it for each case, so it is saved
    // here and restored at the end.
    const FormatSettings saved = FormatSettings::current();
    struct Case {
        QString text;
        const char *locale;
        double width;
    };
    // Each case is a text, the locale whose settings apply while it is laid out, and a width
    // narrower than its long word.
    const Case cases[] = {
        {QStringLiteral("Inconstitucionalissimamente"), "pt_BR", 70},
        {QStringLiteral("Anticonstitutionnellement"), "fr_FR", 60},
        {QStringLiteral("Достопримечательность"), "ru_RU", 70},
        {QStringLiteral("Відповідальність і обов'язки"), "uk_UA", 55},
        {QStringLiteral("see internationalization"), "C", 60},
    };
    // Sets the case's locale and lays the text out with or without hyphenation. It then rebuilds
    // the text from the lines and checks every hyphen. patterns says whether hyphenation
    // dictionaries can be found, so hyphens are expected only when both flags are true.
    auto check = [&](TextMeasurer &m, const Case &c, bool hyphenate, bool patterns) {
        FormatSettings::setCurrent(*FormatSettings::fromLocaleName(QString::fromLatin1(c.locale)));
        TextOptions o;
        o.width = c.width;
        o.hyphenate = hyphenate;
        auto block = m.layout(c.text, arial, o);
        // Every width is chosen so that each text needs more than one line.
        ASSERT_GT(block->lines.size(), 1u) << qPrintable(c.text);
        QString joined;
        int hyphens = 0;
        for (size_t i = 0; i < block->lines.size(); ++i) {
            const TextLine &line = block->lines[i];
            QString t = joinRuns(line);
            EXPECT_LE(line.width, c.width + 0.01) << qPrintable(t);
            // Lines broken at a space lost it; others join as they are.
            if (!joined.isEmpty() && c.text.mid(joined.size(), 1) == QStringLiteral(" "))
                joined += u' ';
            if (t.endsWith(u'-')) {
                ++hyphens;
                t.chop(1);
                // The hyphen is part of the line's measured width.
                EXPECT_NEAR(line.runs.back().x + line.runs.back().width, line.width, 0.01) << qPrintable(t);
                // Broken inside a word, at a place of the word's language.
                const qsizetype at = joined.size() + t.size();
                // at is the break's index in the original text: the characters already joined plus
                // this line's text without its hyphen. With 8 characters joined and "tu" on this
                // line, at is 10. Scanning letters both ways from it finds the word the break fell
                // in.
                qsizetype from = at;
                // A word ends at any non-letter, so an apostrophe, as in the Ukrainian case, also
                // bounds it.
                while (from > 0 && c.text[from - 1].isLetter())
                    --from;
                qsizetype to = at;
                while (to < c.text.size() && c.text[to].isLetter())
                    ++to;
                const QString word = c.text.mid(from, to - from);
                const QString language = hyphenationLanguage(word, hasUkrainianLetters(c.text),
                                                             FormatSettings::current().localeName);
                const std::vector<int> points = hyphenationPoints(word, language);
                // The break's offset inside the word must be one of the points hyphenationPoints
                // gives for that word in the language chosen for it.
                EXPECT_TRUE(std::find(points.begin(), points.end(), int(at - from)) != points.end())
                    << qPrintable(word) << " at " << (at - from);
            }
            joined += t;
        }
        // Holds with and without hyphenation: hyphens are chopped and lost spaces restored, so no
        // character may be dropped or doubled.
        EXPECT_EQ(c.text, joined) << "hyphenate " << hyphenate;
        if (hyphenate && patterns) {
            EXPECT_GT(hyphens, 0) << qPrintable(c.text);
        } else {
            // Without hyphenation or without patterns, no line may end in a hyphen; long words
            // then break after the last character that fits.
            EXPECT_EQ(0, hyphens) << qPrintable(c.text);
        }
    };
    for (const Case &c : cases) {
        check(measurer, c, false, true);
        check(measurer, c, true, true);
    }
    {
        // No dictionaries installed: words break as without hyphenation.
        const QString directory = hyphenationDirectory();
        // An empty fresh folder as the dictionary directory leaves no patterns to find; the
        // previous directory is restored after the loop.
        setHyphenationDirectory(kovra::test::freshFolder(QStringLiteral("no-patterns")));
        TextMeasurer fresh{styles}; // laid out anew, not from the cache
        for (const Case &c : cases)
            check(fresh, c, true, false);
        setHyphenationDirectory(directory);
    }
    FormatSettings::setCurrent(saved);
}

// parseHtmlText returns the plain text and fills spans with the start, length, font style flags
// and optional colour of each styled stretch.
TEST(HtmlText, TagsBecomeStyledSpans)
{
    struct Case {
        QString html;
        QString text;
        std::vector<HtmlSpan> spans;
    };
    // Nested tags give one span per stretch with the flags combined, so in "a<i>b<u>c</u></i>" b
    // is italic and c is italic and underlined. Colours come back with full alpha in the top byte,
    // whether quoted, hex or named. br becomes a newline and entities are decoded. A bare < or >
    // and an unknown tag such as p stay as text. Tag names match in any case.
    const Case cases[] = {
        {QStringLiteral("<b>x</b>y"), QStringLiteral("xy"), {{0, 1, FontBold, false, 0}}},
        {QStringLiteral("a<i>b<u>c</u></i>"), QStringLiteral("abc"), {{1, 1, FontItalic, false, 0}, {2, 1, FontItalic | FontUnderline, false, 0}}},
        {QStringLiteral("<font color=\"#ff0000\">r</font>g"), QStringLiteral("rg"), {{0, 1, 0, true, 0xffff0000}}},
        {QStringLiteral("<font color=blue>b</font>"), QStringLiteral("b"), {{0, 1, 0, true, 0xff0000ff}}},
        {QStringLiteral("a<br>b"), QStringLiteral("a\nb"), {}},
        {QStringLiteral("5 < 6 &amp; 7 > 2"), QStringLiteral("5 < 6 & 7 > 2"), {}},
        {QStringLiteral("<p>kept</p>"), QStringLiteral("<p>kept</p>"), {}},
        {QStringLiteral("<B>upper</B>"), QStringLiteral("upper"), {{0, 5, FontBold, false, 0}}},
    };
    for (const Case &c : cases) {
        std::vector<HtmlSpan> spans;
        EXPECT_EQ(c.text, parseHtmlText(c.html, &spans)) << qPrintable(c.html);
        ASSERT_EQ(c.spans.size(), spans.size()) << qPrintable(c.html);
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(c.spans[i].start, spans[i].start) << qPrintable(c.html);
            EXPECT_EQ(c.spans[i].length, spans[i].length) << qPrintable(c.html);
            EXPECT_EQ(c.spans[i].fontStyle, spans[i].fontStyle) << qPrintable(c.html);
            EXPECT_EQ(c.spans[i].hasColour, spans[i].hasColour) << qPrintable(c.html);
            // The colour value is compared only where one is expected.
            if (c.spans[i].hasColour) {
                EXPECT_EQ(c.spans[i].colour, spans[i].colour) << qPrintable(c.html);
            }
        }
    }
}

// fontFamiliesFor returns an ordered family list whose first entry is the one chosen for the name;
// the Chinese and Thai fallback families must be in every list.
TEST(Fonts, TemplateFontsMapToInstalledFamiliesWithChineseAndThaiFallbacks)
{
    struct Case {
        QString name;
        int charset;
        QString first; // empty: any installed family other than the fallbacks
    };
    const QString chinese = kChineseFamily.toString();
    const QString thai = kThaiFamily.toString();
    // Names match in any case. A charset can override the name: charset 134 sends a Latin name to
    // the Chinese fallback and 222 sends one to the Thai fallback. Chinese names, an @-prefixed
    // name and a name of U+FFFD replacement characters go to the Chinese fallback.
    const Case cases[] = {
        {QStringLiteral("Verdana"), 1, QString()},
        // Metric-compatible stand-ins, and faces of the same style for Chinese Song and Kai.
        {QStringLiteral("Arial"), 1, QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), 1, QStringLiteral("Liberation Sans")},
        {QStringLiteral("Arial Narrow"), 1, QStringLiteral("Liberation Sans Narrow")},
        {QStringLiteral("Times New Roman"), 0, QStringLiteral("Liberation Serif")},
        {QStringLiteral("Courier New"), 1, QStringLiteral("Liberation Mono")},
        {QStringLiteral("Lucida Console"), 1, QStringLiteral("Liberation Mono")},
        {QStringLiteral("Calibri"), 1, QStringLiteral("Carlito")},
        {QStringLiteral("Cambria"), 1, QStringLiteral("Caladea")},
        {QStringLiteral("Tahoma"), 1, QStringLiteral("Tahoma")},
        {QStringLiteral("宋体"), 1, QStringLiteral("AR PL UMing CN")},
        {QStringLiteral("SimSun"), 134, QStringLiteral("AR PL UMing CN")},
        {QStringLiteral("楷体"), 1, QStringLiteral("AR PL UKai CN")},
        {QStringLiteral("黑体"), 1, chinese},
        {QStringLiteral("@Microsoft YaHei"), 1, chinese},
        {QStringLiteral("\uFFFD\uFFFD"), 1, chinese},
        {QStringLiteral("Arial"), 134, chinese},
        {QStringLiteral("Angsana New"), 0, thai},
        {QStringLiteral("Tahoma"), 222, thai},
    };
    for (const Case &c : cases) {
        const QStringList families = fontFamiliesFor(c.name, c.charset);
        ASSERT_FALSE(families.isEmpty());
        if (c.first.isEmpty()) {
            EXPECT_NE(chinese, families.first()) << qPrintable(c.name);
            QString family = families.first();
            // The family name before any " [" suffix is what QFontDatabase is asked about.
            family = family.section(QStringLiteral(" ["), 0, 0);
            EXPECT_TRUE(QFontDatabase::hasFamily(family)) << qPrintable(families.first());
        } else {
            EXPECT_EQ(c.first, families.first()) << qPrintable(c.name);
        }
        EXPECT_TRUE(families.contains(chinese)) << qPrintable(c.name);
        EXPECT_TRUE(families.contains(thai)) << qPrintable(c.name);
    }
    // Both fallback families must actually be installed where the tests run.
    EXPECT_TRUE(QFontDatabase::hasFamily(chinese));
    EXPECT_TRUE(QFontDatabase::hasFamily(thai));
}

} // namespace
