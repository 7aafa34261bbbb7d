// Rich-text objects printed: the stored RTF with its expressions, fonts and scripts read
// back from the PDF, the object stretching its band, and the corpus template that has one.
#include "EngineTestSupport.h"
#include "RichText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include <cmath>
#include <map>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// Builds the hex text of a single PropData block holding `rtf`: a name-length byte of 8 (the
// length of "RichEdit"), the name, a 0x0a byte, a 32-bit length, the RTF and a closing NUL, all
// upper-case hex.
QString propData(const QByteArray &rtf)
{
    QByteArray block;
    block += char(8);
    block += "RichEdit";
    block += char(0x0a);
    // The length counts the NUL appended after the RTF, so a 10-byte RTF is stored with length 11.
    const quint32 n = quint32(rtf.size() + 1);
    // The length is written low byte first: 11 becomes 0B 00 00 00.
    block += char(n & 0xff);
    block += char((n >> 8) & 0xff);
    block += char((n >> 16) & 0xff);
    block += char((n >> 24) & 0xff);
    block += rtf;
    block += '\0';
    // toHex yields only ASCII digits and letters, so Latin-1 decoding loses nothing.
    return QString::fromLatin1(block.toHex().toUpper());
}

// A report title holding one rich-text object with `attributes` and `rtf`, and a memo
// "Endmark" right below it.
std::unique_ptr<Template> richTemplate(const QByteArray &rtf, const QString &attributes = {})
{
    // The 10 mm margins put the object's top-left at 10 mm on the page, and the memo at Top 20
    // sits just under the 19-pixel-high object. The optional attributes are spliced in raw before
    // PropData.
    const QString text =
        QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
                       "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                       "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\" Stretched=\"True\">"
                       "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"19\" %1 PropData=\"%2\"/>"
                       "<TfrxMemoView Name=\"Below\" Left=\"0\" Top=\"20\" Width=\"200\" Height=\"19\" Text=\"Endmark\"/>"
                       "</TfrxReportTitle></TfrxReportPage></TfrxReport>")
            .arg(attributes, propData(rtf));
    TemplateLoadError error;
    auto tpl = Template::fromText(text.toUtf8(), &error);
    // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in void functions. A
    // failed load returns null, and each caller asserts on it.
    EXPECT_TRUE(tpl) << qPrintable(error.toString());
    return tpl;
}

// Sets the report variable that every [CUSTOMER] expression in these tests resolves to.
PrepareOptions withCustomer()
{
    PrepareOptions options;
    options.variables.insert(QStringLiteral("CUSTOMER"), QStringLiteral("Acme"));
    return options;
}

} // namespace

TEST(RichText, PropDataBlocksByName)
{
    // propDataBlock is expected to find the Memo and RichEdit blocks in this string by name, and
    // no Chart block.
    const QString two = QStringLiteral("044D656D6F0A0200000041420852696368456469740A03000000787900");
    EXPECT_EQ(QByteArray("AB"), propDataBlock(two, "Memo"));
    // The returned bytes keep the trailing NUL that the stored length counts.
    EXPECT_EQ(QByteArray("xy\0", 3), propDataBlock(two, "RichEdit"));
    EXPECT_EQ(QByteArray(), propDataBlock(two, "Chart"));
    // A length beyond the data, a cut header, no hex at all.
    EXPECT_EQ(QByteArray(), propDataBlock(QStringLiteral("0852696368456469740AFF000000787900"), "RichEdit"));
    // The header ends partway through the name, so nothing can be read.
    EXPECT_EQ(QByteArray(), propDataBlock(QStringLiteral("085269"), "RichEdit"));
    EXPECT_EQ(QByteArray(), propDataBlock(QString(), "RichEdit"));
}

TEST(RichText, PrintsScriptsStylesTablesAndPictures)
{
    auto tpl = loadFixture(QStringLiteral("rich-text-scripts-and-styles.fr3"));
    ASSERT_TRUE(tpl);
    // The fixture uses [CUSTOMER], so it is rendered with the variable set, and no diagnostic of
    // any level is allowed.
    const Rendered r = render(*tpl, {}, QStringLiteral("rich-text"), withCustomer());
    EXPECT_TRUE(r.report.diagnostics.empty()) << qPrintable(diagnosticsText(r.report));
    const QString text = r.pdf.allText();
    for (const char *expected : {"Terms", "delivery", "Customer:", "Acme", "中文服务", "中文", "Привет", "мир", "italic,",
                                 "underlined,", "struck,", "red,", "marked", "First", "Second", "right", "aligned", "Item",
                                 "Amount", "Oak", "12", "after", "table"}) {
        // Each word must appear as a PDF word of its own, and the message shows the whole text if
        // it doesn't.
        EXPECT_TRUE(r.pdf.first(QString::fromUtf8(expected))) << expected << " in: " << qPrintable(text);
    }
    // The Thai text is looked for in the joined page text rather than as a single word.
    EXPECT_TRUE(text.contains(QStringLiteral("สวัสดีครับ"))) << qPrintable(text);
    // No '[' left anywhere means every bracketed expression was replaced by its value.
    EXPECT_FALSE(text.contains(u'[')) << qPrintable(text);
    // Exactly two bullet glyphs: one per bullet paragraph, and no bullet text printed twice.
    EXPECT_EQ(2, r.pdf.find(QStringLiteral("•")).size()) << qPrintable(text);

    // Laid out at the object's width less the gaps: centred and right-aligned paragraphs.
    const PdfWord *terms = r.pdf.first(QStringLiteral("Terms"));
    const PdfWord *right = r.pdf.first(QStringLiteral("aligned"));
    const PdfWord *customer = r.pdf.first(QStringLiteral("Customer:"));
    ASSERT_TRUE(terms && right && customer);
    // The page's left margin in points, which is where the object's box starts.
    const double left = 10 * kPtPerMm;
    // A left-aligned paragraph starts 2 pixels in, the object's gap.
    EXPECT_NEAR(left + 2 * kPtPerPx, customer->xMin, 1.5);
    // The right-aligned word ends 2 pixels short of the far edge of the fixture's object, taken
    // here as 400 pixels wide.
    EXPECT_NEAR(left + (400 - 2) * kPtPerPx, right->xMax, 2);
    // Centring puts "Terms" well past the first hundred pixels of the box.
    EXPECT_GT(terms->xMin, left + 100 * kPtPerPx);
    // The bullet paragraphs are indented, their text after the bullet's tab.
    const PdfWord *first = r.pdf.first(QStringLiteral("First"));
    ASSERT_TRUE(first);
    // A 24-pixel indent past the gap.
    EXPECT_NEAR(left + (2 + 24) * kPtPerPx, first->xMin, 2);

    // The object grew with its text; the memo below moved down with it.
    const PdfWord *end = r.pdf.first(QStringLiteral("Endmark"));
    const PdfWord *after = r.pdf.first(QStringLiteral("after"));
    ASSERT_TRUE(end && after);
    // The memo prints entirely below the object's last paragraph, so the band must have grown and
    // moved it.
    EXPECT_GT(end->yMin, after->yMax);
}

TEST(RichText, ExpressionsAndGaps)
{
    struct Case {
        const char *what;
        QByteArray rtf;
        QString attributes;
        const char *expected; // the page's words
    };
    // Each case is rendered with CUSTOMER set to "Acme", and the page text ends with the memo's
    // "Endmark". For example, "[1.5 #n%2.2f]" formats 1.5 with two decimals as "1.50". A report of
    // a single page gives both Page# and TotalPages# the value 1.
    const Case cases[] = {
        {"brackets split by formatting", R"({\rtf1 Dear {\b [}CUSTOMER{\b ]}, hello\par})", {}, "Dear Acme, hello Endmark"},
        {"two expressions and an inline format", R"({\rtf1 [CUSTOMER]-[1.5 #n%2.2f]\par})", {}, "Acme-1.50 Endmark"},
        {"page numbers of a two-pass report", R"({\rtf1 Page [Page#] of [TotalPages#]\par})", {}, "Page 1 of 1 Endmark"},
        {"expressions off", R"({\rtf1 [CUSTOMER]\par})", QStringLiteral("AllowExpressions=\"False\""),
         "[CUSTOMER] Endmark"},
        {"empty brackets are text", R"({\rtf1 a[]b\par})", {}, "a[]b Endmark"},
        {"no RTF at all", "", {}, "Endmark"},
    };
    for (const Case &c : cases) {
        auto tpl = richTemplate(c.rtf, c.attributes);
        ASSERT_TRUE(tpl);
        const Rendered r = render(*tpl, {}, QStringLiteral("rich-expr"), withCustomer());
        // Only errors count here, and the message names the case.
        EXPECT_EQ(0, errorCount(r.report)) << c.what << qPrintable(diagnosticsText(r.report));
        EXPECT_EQ(QString::fromUtf8(c.expected), r.pdf.pageText(0)) << c.what;
    }

    // GapX and GapY place the text inside the box.
    for (int gap : {2, 20}) {
        auto tpl = richTemplate(R"({\rtf1 Gap\par})",
                                QStringLiteral("GapX=\"%1\" GapY=\"%1\" StretchMode=\"smActualHeight\"").arg(gap));
        const Rendered r = render(*tpl, {}, QStringLiteral("rich-gap"));
        const PdfWord *w = r.pdf.first(QStringLiteral("Gap"));
        ASSERT_TRUE(w);
        // x = 10 mm + the gap in pixels, both converted to points.
        EXPECT_NEAR(10 * kPtPerMm + gap * kPtPerPx, w->xMin, 1.0) << gap;
        // The word's top must lie below the top margin plus the gap, allowing 1 point of slack.
        EXPECT_GT(w->yMin, 10 * kPtPerMm + gap * kPtPerPx - 1) << gap;
    }
}

TEST(RichText, StretchModes)
{
    // Ten lines in a box of one: cut at the box without stretching, grown with it.
    QByteArray rtf = "{\\rtf1\\fs20 ";
    // Ten 10-point lines: only the first fits the 19-pixel box.
    for (int i = 1; i <= 10; ++i)
        rtf += "Line" + QByteArray::number(i) + "\\par ";
    rtf += "}";
    struct Case {
        const char *mode;
        bool lastLinePrints;
    };
    // smDontStretch keeps the box at one line, so Line10 is cut off. Both growing modes print it.
    for (const Case c : {Case{"smDontStretch", false}, Case{"smActualHeight", true}, Case{"smMaxHeight", true}}) {
        auto tpl = richTemplate(rtf, QStringLiteral("StretchMode=\"%1\"").arg(QLatin1String(c.mode)));
        const Rendered r = render(*tpl, {}, QStringLiteral("rich-stretch"));
        EXPECT_TRUE(r.pdf.first(QStringLiteral("Line1"))) << c.mode;
        EXPECT_EQ(c.lastLinePrints, r.pdf.first(QStringLiteral("Line10")) != nullptr) << c.mode;
        // An object that takes the band's height lies over the memo below, as a memo does.
        if (c.lastLinePrints && QByteArray(c.mode) == "smActualHeight") {
            const PdfWord *end = r.pdf.first(QStringLiteral("Endmark"));
            ASSERT_TRUE(end);
            EXPECT_GT(end->yMin, r.pdf.first(QStringLiteral("Line10"))->yMax) << c.mode;
        }
    }
}

TEST(RichText, CorpusInvoicePrintsItsRichText)
{
    // The template is read as raw bytes so that its RichView element can be compared byte for byte
    // after saving.
    const QString path = kovra::test::sharedDir() + QStringLiteral("corpus/objects/04-rich-subreport-sv-timber-invoice.fr3");
    const QByteArray original = kovra::test::readFile(path);
    ASSERT_FALSE(original.isEmpty());
    TemplateLoadError error;
    auto tpl = Template::fromText(original, &error);
    ASSERT_TRUE(tpl) << qPrintable(error.toString());
    const Rendered r = render(*tpl, {}, QStringLiteral("corpus-rich"));
    // Any diagnostic naming the class would mean the object was not handled as a rich-text view.
    for (const Diagnostic &d : r.report.diagnostics)
        EXPECT_FALSE(d.message.contains(QStringLiteral("TfrxRichView"))) << qPrintable(d.toString());
    EXPECT_FALSE(r.pdf.allText().contains(QStringLiteral("TfrxRichView")));

    // Saved back, the object and its stored RTF are as they were.
    const QByteArray saved = tpl->toText();
    // Everything from "<TfrxRichView" up to its "/>" is taken, which includes PropData. Finding it
    // unchanged in the saved text shows the stored RTF round-trips as it was.
    const qsizetype at = original.indexOf("<TfrxRichView");
    ASSERT_GE(at, 0);
    const QByteArray element = original.mid(at, original.indexOf("/>", at) - at); // the attributes
    EXPECT_TRUE(saved.contains(element)) << element.constData();
}

TEST(RichText, JustifiedLinesReachBothEdges)
{
    QByteArray text;
    // Four copies of the sentence wrap into several lines at 300 pixels.
    for (int i = 0; i < 4; ++i)
        text += "Terms and conditions line up with both edges of the box when justified. ";
    auto tpl = richTemplate("{\\rtf1\\qj\\fs20 " + text + "\\par}", QStringLiteral("StretchMode=\"smActualHeight\""));
    const Rendered r = render(*tpl, {}, QStringLiteral("rich-justify"));
    // Words are grouped into lines by their rounded top, and each line keeps its largest right
    // edge.
    std::map<int, double> lineEnds; // a line's top (rounded) -> its right end
    for (const PdfWord &w : r.pdf.words) {
        if (w.text != QStringLiteral("Endmark"))
            lineEnds[int(std::lround(w.yMin))] = std::max(lineEnds[int(std::lround(w.yMin))], w.xMax);
    }
    // At least three lines means at least two lines that are not the last.
    ASSERT_GE(lineEnds.size(), 3u);
    // The inner right edge: the margin plus the 300-pixel width less the 2-pixel gap.
    const double right = 10 * kPtPerMm + (300 - 2) * kPtPerPx;
    int full = 0;
    // Every line except the last must end within 1.5 points of the edge, and full counts those
    // lines.
    for (auto it = lineEnds.begin(); std::next(it) != lineEnds.end(); ++it, ++full)
        EXPECT_NEAR(right, it->second, 1.5) << "line at " << it->first;
    // Justification leaves the last line unstretched, so it ends at least 10 points short of the
    // edge.
    EXPECT_LT(std::prev(lineEnds.end())->second, right - 10); // the last line is not stretched
    EXPECT_GE(full, 2);
}

TEST(RichText, SplitsAcrossPagesBetweenLines)
{
    QByteArray rtf = "{\\rtf1\\fs20 ";
    // Ninety 10-point rows overflow one A4 page but fit on two.
    for (int i = 1; i <= 90; ++i)
        rtf += "Row" + QByteArray::number(i) + "\\par ";
    rtf += "}";
    const QString text =
        QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
                       "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                       "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Stretched=\"True\" RowCount=\"1\" AllowSplit=\"True\">"
                       "<TfrxRichView Name=\"Rich1\" Width=\"300\" Height=\"19\" StretchMode=\"smActualHeight\" "
                       "PropData=\"%1\"/></TfrxMasterData></TfrxReportPage></TfrxReport>")
            .arg(propData(rtf));
    // A single-row master band that may split, so the object is cut between lines rather than
    // moved whole to the next page.
    auto tpl = Template::fromText(text.toUtf8());
    ASSERT_TRUE(tpl);
    const Rendered r = render(*tpl, {}, QStringLiteral("rich-split"));
    ASSERT_EQ(2u, r.pdf.pages.size());
    int previousPage = 0;
    for (int i = 1; i <= 90; ++i) {
        const auto found = r.pdf.find(QStringLiteral("Row%1").arg(i));
        // Each row prints exactly once: no line is lost or repeated at the cut.
        ASSERT_EQ(1u, found.size()) << i;
        // Pages never go backwards from row to row.
        EXPECT_GE(found.front().page, previousPage) << i;
        previousPage = found.front().page;
    }
    // The last row ends on the second page, index 1.
    EXPECT_EQ(1, previousPage);
}

TEST(RichText, ItemsCarryStylesColoursAndDecorations)
{
    // The colour table's first entry is empty, so \cf1 is the red entry (200,0,0) and \highlight2
    // is the yellow one.
    const QByteArray rtf = R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red200\green0\blue0;\red255\green255\blue0;})"
                           R"(\f0\fs20 plain \b bold\b0  \i slanted\i0  \cf1 red\cf0  \ul under\ulnone  \highlight2 marked\highlight0\par})";
    QStringList warnings;
    // Reads the RTF straight from PropData hex, as the engine does, and a clean input must give no
    // warnings.
    const auto source = readRichText(propData(rtf), &warnings);
    ASSERT_TRUE(source);
    EXPECT_TRUE(warnings.isEmpty());
    // Lays out a clone at 500 pixels wide, so the source document is not touched by the layout.
    const RichLayout layout = layoutRichText(std::shared_ptr<QTextDocument>(source->clone()), 500);
    EXPECT_GT(layout.height, 10);
    StyleTable styles;
    const QPointF origin(100, 50);
    // Every item is placed relative to the origin. The styles table is filled as the items are
    // made, and each item refers into it by index.
    const std::vector<RichItem> items = richTextItems(layout, origin, QRectF(), styles);

    auto text = [&](const QString &word) -> const DisplayItem * {
        for (const RichItem &i : items) {
            // Words are matched after trimming, since text items can carry surrounding spaces.
            if (i.item.kind == ItemKind::Text && i.item.text.trimmed() == word)
                return &i.item;
        }
        return nullptr;
    };
    struct Case {
        const char *word;
        int fontStyle;
        QRgb colour;
    };
    // 0xff000000 is opaque black, the colour expected where no colour was set.
    for (const Case &c : {Case{"plain", 0, 0xff000000}, Case{"bold", FontBold, 0xff000000},
                          Case{"slanted", FontItalic, 0xff000000}, Case{"red", 0, qRgb(200, 0, 0)},
                          Case{"under", 0, 0xff000000}, Case{"marked", 0, 0xff000000}}) {
        const DisplayItem *item = text(QString::fromLatin1(c.word));
        ASSERT_TRUE(item) << c.word;
        const TextStyle &style = styles.textStyles().at(size_t(item->style));
        EXPECT_EQ(c.fontStyle, style.fontStyle) << c.word;
        EXPECT_EQ(c.colour, style.colour) << c.word;
        // \fs20 is in half points: 10 points, which is 10 × 96 / 72 ≈ 13.33 pixels.
        EXPECT_NEAR(20.0 / 2 * 96 / 72, style.pixelSize, 0.01) << c.word; // 10 points
        EXPECT_GE(item->rect.left(), origin.x()) << c.word;
        EXPECT_GE(item->rect.top(), origin.y()) << c.word;
    }
    // The underline: a line or a thin bar under the underlined word only.
    const DisplayItem *under = text(QStringLiteral("under"));
    const DisplayItem *plain = text(QStringLiteral("plain"));
    auto decorationBelow = [&](const DisplayItem &word) {
        for (const RichItem &i : items) {
            const QRectF r = i.item.rect.normalized();
            // A decoration is a line, or a rect under 3 pixels tall, whose top lies between the
            // word's baseline (less 1) and its bottom (plus 1), and which spans the word's
            // horizontal centre.
            if ((i.item.kind == ItemKind::Line || (i.item.kind == ItemKind::Rect && r.height() < 3))
                && r.top() > word.rect.top() + word.baseline - 1 && r.top() < word.rect.bottom() + 1
                && r.left() < word.rect.center().x() && r.right() > word.rect.center().x())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(decorationBelow(*under));
    // The plain word has no such decoration, so the underline is limited to its own run.
    EXPECT_FALSE(decorationBelow(*plain));
    // The highlight: a yellow fill behind the word.
    const DisplayItem *marked = text(QStringLiteral("marked"));
    bool highlighted = false;
    for (const RichItem &i : items) {
        // The highlight is a yellow-filled rect that contains the centre of the marked word.
        if (i.item.kind == ItemKind::Rect && i.item.fill == qRgb(255, 255, 0)
            && i.item.rect.contains(marked->rect.center()))
            highlighted = true;
    }
    EXPECT_TRUE(highlighted);
}
