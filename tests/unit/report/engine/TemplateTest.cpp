// The template model: reading numbers, colours and fonts as templates write them, the
// unedited round trip of real templates, edits in the file's own number style, load errors.
#include "EngineTestSupport.h"
#include "Template.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <functional>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// One row of the number-reading table: the text as a template writes it, whether it should parse,
// and the value expected. The value is only compared when the text parses.
struct NumberCase {
    const char *text;
    bool ok;
    double value;
};

// Comma and dot are both read as the decimal separator, exponents may be signed, and surrounding
// spaces are ignored. Empty text, letters and a second separator ("1.2.3") all fail.
TEST(TemplateNumbers, ReadsBothDecimalSeparatorsAndExponents)
{
    const NumberCase cases[] = {
        {"18.89765", true, 18.89765},
        {"18,89765", true, 18.89765},
        {"-13,3333330154419", true, -13.3333330154419},
        {"5E-8", true, 5e-8},
        {"-6,94E-6", true, -6.94e-6},
        {" 12 ", true, 12},
        {"0", true, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"1.2.3", false, 0},
    };
    for (const NumberCase &c : cases) {
        bool ok = false;
        const double v = parseTemplateNumber(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(c.ok, ok) << c.text;
        if (c.ok) {
            // The tolerance scales with the expected value, so "18.89765" may differ by about
            // 1.9e-11. For "0" the tolerance is zero, so the result must be exactly 0.
            EXPECT_NEAR(c.value, v, std::abs(c.value) * 1e-12) << c.text;
        }
    }
}

// formatTemplateNumber writes with whichever separator it is given. Whole values drop the fraction
// (3.0 becomes "3"). Very small or very large values use E notation with no plus sign or padded
// exponent: 5e-8 becomes "5E-8" and 1e20 becomes "1E20".
TEST(TemplateNumbers, WritesInTheFileStyle)
{
    struct Case {
        double value;
        char separator;
        const char *text;
    };
    // The same 0.5 appears with both separators, so the separator comes only from the argument and
    // never from the value or the locale.
    const Case cases[] = {
        {0.5, '.', "0.5"},       {0.5, ',', "0,5"},      {3.0, ',', "3"},
        {5e-8, ',', "5E-8"},     {1e20, '.', "1E20"},    {-13.3333330154419, ',', "-13,3333330154419"},
        {718.1107, '.', "718.1107"}, {-1.5e-6, '.', "-1.5E-6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text), formatTemplateNumber(c.value, QLatin1Char(c.separator))) << c.text;
}

// Colour numbers are BGR: the low byte is red. So 255 gives 0xffff0000, and 16711680 (0xFF0000)
// gives blue, 0xff0000ff. 536870911 decodes as no colour, and the negative numbers map to the
// fixed RGB values in the table. An unrecognised negative value such as -16777000 falls back to
// opaque black.
TEST(TemplateColours, DecodesBgrNoneAndSystemColours)
{
    struct Case {
        qint64 value;
        bool none;
        QRgb rgb;
    };
    const Case cases[] = {
        {0, false, 0xff000000},          {255, false, 0xffff0000},         {16711680, false, 0xff0000ff},
        {8421504, false, 0xff808080},    {536870911, true, 0},             {-16777208, false, 0xff000000},
        {-16777211, false, 0xffffffff},  {-2147483640, false, 0xff000000}, {-16777216, false, 0xffc8c8c8},
        {-16777201, false, 0xfff0f0f0},  {-16777194, false, 0xffe3e3e3},  {-16777000, false, 0xff000000},
    };
    // Called with only the value, decodeTemplateColour uses the BGR reading that the second
    // argument switches off in the next test.
    for (const Case &c : cases) {
        const TemplateColour colour = decodeTemplateColour(c.value);
        EXPECT_EQ(c.none, colour.none) << c.value;
        if (!c.none) {
            // The rgb of a "none" colour is not checked, because no value for it is promised.
            EXPECT_EQ(c.rgb, colour.rgb) << c.value;
        }
    }
}

// Files of the cross-platform edition write ARGB: there -16777216 is opaque black, and an
// alpha of 0 is no colour.
TEST(TemplateColours, ArgbFilesMeanOpaqueBlackByTheSameNumber)
{
    // The same number means different things in the two modes. Read as ARGB it is opaque black;
    // read as BGR it is the table's 0xffc8c8c8.
    EXPECT_EQ(0xff000000u, decodeTemplateColour(-16777216, true).rgb);
    EXPECT_EQ(0xffc8c8c8u, decodeTemplateColour(-16777216, false).rgb);
    // The qint32 cast turns the unsigned ARGB word into the signed number a file would store. With
    // full alpha the channels come back unchanged.
    EXPECT_EQ(0xff336699u, decodeTemplateColour(qint64(qint32(0xff336699u)), true).rgb);
    // An alpha of 0 makes the colour "none" whatever the channels hold.
    EXPECT_TRUE(decodeTemplateColour(0x00336699, true).none);
}

// Names are matched without regard to case and after trimming spaces (" CLRED "), and "clnone"
// gives no colour. An unknown name reports failure through ok and returns the caller's default
// untouched.
TEST(TemplateColours, ReadsTheDesignersColourNames)
{
    struct Case {
        const char *text;
        bool ok;
        bool none;
        QRgb rgb;
    };
    const Case cases[] = {
        {"clBlack", true, false, 0xff000000},  {"clWhite", true, false, 0xffffffff},
        {"clRed", true, false, 0xffff0000},    {"clGreen", true, false, 0xff008000},
        {"clBlue", true, false, 0xff0000ff},   {"clYellow", true, false, 0xffffff00},
        {"clGray", true, false, 0xff808080},   {"clSilver", true, false, 0xffc0c0c0},
        {"clNavy", true, false, 0xff000080},   {"clMaroon", true, false, 0xff800000},
        {"clLime", true, false, 0xff00ff00},   {"clAqua", true, false, 0xff00ffff},
        {" CLRED ", true, false, 0xffff0000},  {"clnone", true, true, 0},
        {"clNoSuchColour", false, false, 0xff123456}, // the default stays
    };
    // Names mean the same in a file that writes its colour numbers as ARGB.
    for (const char *argb : {"", " ReportOptions.IsFMXReport=\"True\""}) {
        for (const Case &c : cases) {
            // Each name is loaded twice, once in a plain report and once with IsFMXReport set.
            // This shows names are not affected by the ARGB switch that changes how numbers are
            // read.
            auto t = Template::fromText(QByteArray("<TfrxReport") + argb + "><TfrxReportPage Name=\"P\" Color=\"" +
                                        c.text + "\"/></TfrxReport>");
            ASSERT_TRUE(t);
            bool ok = false;
            // The default 0xff123456 matches no listed name, so the unknown-name row can tell that
            // the fallback was returned.
            const TemplateColour colour =
                t->root()->children()[0]->colour(u"Color", TemplateColour::solid(0xff123456), &ok);
            EXPECT_EQ(c.ok, ok) << c.text << argb;
            EXPECT_EQ(c.none, colour.none) << c.text << argb;
            if (!c.none) {
                EXPECT_EQ(c.rgb, colour.rgb) << c.text << argb;
            }
        }
    }
}

// An object's font starts from the font passed in and overrides only what it writes itself. The
// memo takes Style and Color from its own attributes, and Name and Height from the page.
TEST(TemplateFonts, PropertiesOverInheritedFont)
{
    auto t = Template::fromText(
        "<TfrxReport><TfrxReportPage Name=\"P\" Font.Name=\"SimSun\" Font.Height=\"-16\">"
        "<TfrxMemoView Name=\"M\" Font.Style=\"5\" Font.Color=\"255\"/></TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(t);
    const TemplateObject *page = t->root()->children()[0].get();
    const TemplateFont pageFont = page->font();
    // The page's font is built without a base; the memo's is built on the page's, so inheritance
    // happens only when the caller passes the parent font.
    const TemplateFont memoFont = page->children()[0]->font(pageFont);
    EXPECT_EQ(QStringLiteral("SimSun"), memoFont.name);
    // Font.Height -16 gives a pixelSize of 16: the negative height is read as its size in pixels.
    EXPECT_EQ(16, memoFont.pixelSize());
    EXPECT_EQ(5, memoFont.style);
    EXPECT_EQ(0xffff0000u, memoFont.colour.rgb);
    EXPECT_EQ(13, TemplateFont().pixelSize()); // Arial 10 pt when nothing is written
}

// Every element, attribute name and attribute value of a parsed XML text, in order.
QStringList flatten(const QByteArray &xml)
{
    // Flattens a parsed XML document into one line per element and per attribute, so two texts can
    // be compared item by item and a difference can be reported by its position.
    pugi::xml_document doc;
    QStringList out;
    // A text that fails to parse flattens to a single marker item instead of an empty list.
    if (!doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default, pugi::encoding_utf8)) {
        out.append(QStringLiteral("<unreadable>"));
        return out;
    }
    // std::function lets the lambda call itself. The depth becomes leading spaces, so the same
    // name at two levels gives different items.
    std::function<void(const pugi::xml_node &, int)> walk = [&](const pugi::xml_node &n, int depth) {
        out.append(QString(depth, u' ') + QString::fromUtf8(n.name()));
        for (const pugi::xml_attribute &a : n.attributes())
            out.append(QString(depth, u' ') + u'@' + QString::fromUtf8(a.name()) + u'=' + QString::fromUtf8(a.value()));
        // Only element children are walked. Text, comments and whitespace are not in the list, so
        // comparisons ignore them, while attribute order still counts.
        for (const pugi::xml_node &c : n.children(  )) {
            if (c.type() == pugi::node_element)
                walk(c, depth + 1);
        }
    };
    // Starting at the document element leaves the XML declaration out of the comparison.
    walk(doc.document_element(), 0);
    return out;
}

// Every one of the 21 corpus templates must load and save to the same elements and attributes in
// the same order. A second save must then repeat the first byte for byte.
TEST(TemplateRoundTrip, CorpusTemplatesSaveBackUnchanged)
{
    const QStringList files = corpusTemplates();
    ASSERT_EQ(21, files.size());
    for (const QString &file : files) {
        const QByteArray original = kovra::test::readFile(corpusPath(file));
        TemplateLoadError error;
        auto t = Template::fromText(original, &error);
        ASSERT_TRUE(t) << qPrintable(file) << ": " << qPrintable(error.toString());
        const QByteArray saved = t->toText();
        // The original goes through QString::fromUtf8 and back. Invalid UTF-8 bytes thus become
        // replacement characters in the expected list, as loading reads them.
        const QStringList expected = flatten(QString::fromUtf8(original).toUtf8());
        const QStringList actual = flatten(saved);
        // Comparing sizes first keeps the item loop inside both lists. ASSERT stops at the first
        // differing item, so only one mismatch is reported per file.
        ASSERT_EQ(expected.size(), actual.size()) << qPrintable(file);
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_EQ(expected[i], actual[i]) << qPrintable(file) << " item " << i;
        // Loading the saved text and saving again gives the same bytes.
        auto again = Template::fromText(saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(saved, again->toText()) << qPrintable(file);
    }
}

// Each template remembers the decimal separator its own numbers use, and edits are later written
// with it.
TEST(TemplateRoundTrip, DetectsTheNumberStyleOfTheFile)
{
    struct Case {
        const char *file;
        char separator;
    };
    const Case cases[] = {{"01-simple-list-header-footer.fr3", ','},
                          {"02-chinese-fixed-rows-script-child-band.fr3", '.'},
                          {"09-fmx-edition-variables.fr3", ','},
                          {"14-chinese-page-columns-pictures-shape.fr3", '.'}};
    for (const Case &c : cases) {
        auto t = Template::fromFile(corpusPath(QString::fromUtf8(c.file)));
        ASSERT_TRUE(t) << c.file;
        EXPECT_EQ(QChar(QLatin1Char(c.separator)), t->decimalSeparator()) << c.file;
    }
}

// File 01 uses a comma, so the edited Left of 12.5 is saved as "12,5". Setting Top to the value it
// already holds does not mark it edited. Width and CreateDate are never touched and keep their
// original text.
TEST(TemplateEdits, EditedNumbersUseTheFileStyleAndOthersKeepTheirText)
{
    auto t = Template::fromFile(corpusPath(QStringLiteral("01-simple-list-header-footer.fr3")));
    ASSERT_TRUE(t);
    TemplateObject *memo = t->root()->findObject(u"Memo5");
    ASSERT_TRUE(memo);
    memo->setNumber(u"Left", 12.5);
    memo->setNumber(u"Top", 0); // the same value: the text stays as it was
    EXPECT_TRUE(memo->isEdited(u"Left"));
    EXPECT_FALSE(memo->isEdited(u"Top"));
    const QString saved = QString::fromUtf8(t->toText());
    EXPECT_TRUE(saved.contains(QStringLiteral("Left=\"12,5\""))) << qPrintable(saved.left(2000));
    EXPECT_TRUE(saved.contains(QStringLiteral("Width=\"230,55133\"")));
    EXPECT_TRUE(saved.contains(QStringLiteral("ReportOptions.CreateDate=\"45575,0208904861\"")));
}

// Properties added to an object that had none are dropped on saving when they equal the class
// default (Visible true, GapX 2). WordWrap false and HAlign haRight differ from it and are
// written.
TEST(TemplateEdits, NewPropertiesEqualToTheirDefaultAreLeftOut)
{
    auto t = Template::fromText("<TfrxReport><TfrxReportPage Name=\"Page1\"><TfrxMemoView Name=\"M\"/>"
                                "</TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(t);
    TemplateObject *memo = t->root()->findObject(u"M");
    memo->setBoolean(u"Visible", true);     // default: left out
    memo->setNumber(u"GapX", 2);            // default: left out
    memo->setBoolean(u"WordWrap", false);   // not the default: written
    memo->setText(u"HAlign", QStringLiteral("haRight"));
    const QString saved = QString::fromUtf8(t->toText());
    EXPECT_FALSE(saved.contains(QStringLiteral("Visible")));
    EXPECT_FALSE(saved.contains(QStringLiteral("GapX")));
    EXPECT_TRUE(saved.contains(QStringLiteral("WordWrap=\"False\"")));
    EXPECT_TRUE(saved.contains(QStringLiteral("HAlign=\"haRight\"")));
}

// Elements of unknown classes, an untyped inner element and unknown root attributes survive
// loading and saving.
TEST(TemplateLoad, KeepsUnknownElementsAndAttributesInOrder)
{
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<TfrxReport Zeta=\"1\" Alpha=\"2\"><TfrxFIBQuery Name=\"Q\" SQL.Text=\"select 1\"/>"
                            "<TfrxReportPage Name=\"P\"><TfrxSomethingNew Name=\"N\" B=\"x\" A=\"y\"><Inner/></TfrxSomethingNew>"
                            "</TfrxReportPage></TfrxReport>";
    auto t = Template::fromText(text);
    ASSERT_TRUE(t);
    const auto &props = t->root()->properties();
    // Exactly two properties, kept in file order (Zeta before Alpha), so loading neither sorts nor
    // adds attributes.
    ASSERT_EQ(2u, props.size());
    EXPECT_EQ(QStringLiteral("Zeta"), props[0].name);
    EXPECT_EQ(QStringLiteral("Alpha"), props[1].name);
    EXPECT_EQ(flatten(text), flatten(t->toText()));
}

TEST(TemplateLoad, InvalidUtf8BytesReadAsReplacementCharacters)
{
    // These bytes are not valid UTF-8. The test only requires a non-empty name made entirely of
    // replacement characters; the number of characters is left open.
    const QByteArray text = "<TfrxReport><TfrxReportPage Name=\"P\" Font.Name=\"\xCB\xCE\xCC\xE5\"/></TfrxReport>";
    auto t = Template::fromText(text);
    ASSERT_TRUE(t);
    const QString name = t->root()->children()[0]->text(u"Font.Name");
    EXPECT_FALSE(name.isEmpty());
    for (QChar c : name)
        EXPECT_EQ(QChar::ReplacementCharacter, c);
}

TEST(TemplateLoad, ErrorsNameThePlaceAndTheProblem)
{
    struct Case {
        const char *text;
        const char *element;
        const char *message;
        int line;
    };
    const Case cases[] = {
        {"<TfrxReport>\n<TfrxReportPage Name=\"P\">\n<TfrxMemoView Name=\"M\" Left=\"1\"></TfrxReportPage></TfrxReport>",
         "TfrxMemoView", "mismatch", 3},
        {"<TfrxReport>\n<TfrxReportPage Name=\"P\" Left=\"1></TfrxReport>", "TfrxReportPage", "attribute", 2},
        {"<Workbook/>", "Workbook", "not a report", 1},
        {"   ", "", "empty", 0},
    };
    for (const Case &c : cases) {
        TemplateLoadError error;
        EXPECT_FALSE(Template::fromText(QByteArray(c.text), &error)) << c.text;
        EXPECT_EQ(QString::fromUtf8(c.element), error.element) << c.text;
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.message), Qt::CaseInsensitive))
            << c.text << " -> " << qPrintable(error.message);
        EXPECT_EQ(c.line, error.line) << c.text;
    }
}

// A root element named "inherited" still loads as a report and keeps that class name as written.
TEST(TemplateLoad, InheritedRootReadsAsAReport)
{
    auto t = Template::fromFile(corpusPath(QStringLiteral("11-inherited-root-simple-list.fr3")));
    ASSERT_TRUE(t);
    EXPECT_EQ(QStringLiteral("inherited"), t->root()->className());
}

// Line breaks written as character references in an attribute are kept as "\r\n" through loading,
// saving and loading again.
TEST(TemplateLoad, LineBreaksInTextValuesSurviveTheRoundTrip)
{
    auto t = Template::fromText("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"M\" "
                                "Text=\"a&#13;&#10;b\"/></TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(t);
    EXPECT_EQ(QStringLiteral("a\r\nb"), t->root()->findObject(u"M")->text(u"Text"));
    auto again = Template::fromText(t->toText());
    EXPECT_EQ(QStringLiteral("a\r\nb"), again->root()->findObject(u"M")->text(u"Text"));
}

// Carriage returns in an element's text (written as references, or raw in the file) come
// back from a save unchanged, and a second save writes the same text as the first.
TEST(TemplateLoad, CarriageReturnsInElementTextSurviveTheRoundTrip)
{
    struct Case {
        const char *text; // the page element's text as written in the file
        const char16_t *content;
    };
    // Referenced carriage returns are kept. Raw "\r\n" and lone "\r" in the file come back as
    // "\n", because XML parsing normalises raw line ends before the model sees them.
    const Case cases[] = {
        {"a&#13;&#10;b", u"a\r\nb"},
        {"a&#13;b&#13;", u"a\rb\r"},
        {"begin&#13;&#10;&#13;&#10;end.\" Engi\n    ", u"begin\r\n\r\nend.\" Engi\n    "},
        {"a\r\nb\rc", u"a\nb\nc"}, // raw line ends read as "\n", as XML reads them
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("<TfrxReport><TfrxReportPage Name=\"P\">") + c.text
            + "<TfrxMemoView Name=\"M\"/></TfrxReportPage></TfrxReport>";
        auto t = Template::fromText(text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(QString::fromUtf16(c.content), t->root()->children()[0]->content()) << c.text;
        const QByteArray saved = t->toText();
        auto again = Template::fromText(saved);
        ASSERT_TRUE(again) << saved.constData();
        EXPECT_EQ(QString::fromUtf16(c.content), again->root()->children()[0]->content()) << saved.constData();
        // The second save must repeat the first byte for byte, so once a file has been saved, the
        // form of its text no longer changes.
        EXPECT_EQ(saved, again->toText()) << c.text;
    }
}

// The XML declaration keeps version, encoding and standalone when they have their own
// forms; anything else the parser took for declaration attributes is dropped, so the saved
// text loads again (a value holding "?>" ended the declaration early) and saves the same.
TEST(TemplateLoad, DeclarationKeepsOnlyWhatItCanHold)
{
    struct Case {
        const char *declaration;
        const char *saved; // the declaration as saved
    };
    // Unknown declaration attributes are dropped, and a repeated version keeps the first one.
    // Invalid version, encoding or standalone values are replaced by "1.0", "utf-8" and "no".
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"},
        {"<?xml version=\"1.0\" FileLink=\"&lt;Head&gt;?&gt;\" encoding=\"utf-8\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
        {"<?xml version=\"1.0\" esion=\"1.0\" version=\"1.1\"?>", "<?xml version=\"1.0\"?>"},
        {"<?xml version=\"2\" encoding=\"utf&lt;8\" standalone=\"maybe\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(c.declaration) + "\n<TfrxReport Name=\"R\"><TfrxReportPage Name=\"P\"/></TfrxReport>";
        auto t = Template::fromText(text);
        ASSERT_TRUE(t) << c.declaration;
        const QByteArray saved = t->toText();
        // The saved text begins with the declaration followed by a newline, before the root
        // element.
        EXPECT_TRUE(saved.startsWith(QByteArray(c.saved) + '\n')) << saved.constData();
        auto again = Template::fromText(saved);
        ASSERT_TRUE(again) << saved.constData();
        // Reloading must find the page named P. This shows nothing from the declaration leaked
        // into the body.
        EXPECT_EQ(QStringLiteral("P"), again->root()->children()[0]->name());
        EXPECT_EQ(saved, again->toText()) << c.declaration;
    }
}

// Frame.Typ is read from a plain number or from a set, where [ftLeft,ftTop] comes to 5. "0,5"
// reads as 0.5 and 255 as red by the BGR rule. With no Frame attributes the frame has type 0 and
// width 1.
TEST(TemplateFrames, NumberAndSetForms)
{
    auto t = Template::fromText("<TfrxReport><TfrxReportPage Name=\"P\">"
                                "<TfrxMemoView Name=\"A\" Frame.Typ=\"9\" Frame.Width=\"0,5\" Frame.Color=\"255\" Frame.Style=\"fsDot\"/>"
                                "<TfrxMemoView Name=\"B\" Frame.Typ=\"[ftLeft,ftTop]\"/><TfrxMemoView Name=\"C\"/>"
                                "</TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(t);
    const TemplateFrame a = t->root()->findObject(u"A")->frame();
    EXPECT_EQ(9, a.typ);
    EXPECT_EQ(0.5, a.width);
    EXPECT_EQ(0xffff0000u, a.colour.rgb);
    EXPECT_EQ(QStringLiteral("fsDot"), a.style);
    EXPECT_EQ(5, t->root()->findObject(u"B")->frame().typ);
    const TemplateFrame c = t->root()->findObject(u"C")->frame();
    EXPECT_EQ(0, c.typ);
    EXPECT_EQ(1, c.width);
}

// An unreadable number is not a load error. Preparing the report raises a diagnostic naming the
// object's path (page, band, memo) and the property, and the page is still produced.
TEST(TemplateProblems, UnreadableNumbersAreReportedWithTheObject)
{
    auto t = Template::fromText("<TfrxReport><TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Height=\"40\">"
                                "<TfrxMemoView Name=\"Memo1\" Left=\"abc\" Width=\"100\" Height=\"20\" Text=\"x\"/>"
                                "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    ASSERT_TRUE(t);
    ReportEngine engine(*t, {});
    const PreparedReport report = engine.prepare();
    bool reported = false;
    // Any one matching diagnostic is enough; the others are printed only when none matches.
    for (const Diagnostic &d : report.diagnostics)
        reported = reported || (d.object == QStringLiteral("Page1.T.Memo1") && d.message.contains(QStringLiteral("Left")));
    EXPECT_TRUE(reported) << qPrintable(diagnosticsText(report));
    EXPECT_EQ(1u, report.pages.size());
}

} // namespace
