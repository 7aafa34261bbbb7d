// The template schema: it knows every class real templates use, its rows are consistent
// with themselves, the paper sizes are the ones the engine and the page settings used, and
// the saver and compiler take their defaults from it.
#include "EngineTestSupport.h"
#include "Template.h"
#include "TemplateSchema.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>


using namespace kovra::engine;
using namespace kovra::engine::test;
namespace schema = kovra::engine::schema;

namespace {

void collectClasses(const TemplateObject &o, const QString &file, QMap<QString, QString> &classes)
{
    if (!classes.contains(o.className()))
        classes.insert(o.className(), file);
    for (const auto &c : o.children())
        collectClasses(*c, file, classes);
}

} // namespace

TEST(TemplateSchema, KnowsEveryClassTheCorpusUses)
{
    QMap<QString, QString> classes; // class name -> the first file using it
    QStringList files;
    for (const QString &f : corpusTemplates())
        files.append(corpusPath(f));
    const QDir objects(corpusPath(QString()) + QStringLiteral("/../objects"));
    for (const QString &f : objects.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        files.append(objects.filePath(f));
    ASSERT_GE(files.size(), 21);
    for (const QString &path : files) {
        auto tpl = Template::fromFile(path);
        ASSERT_TRUE(tpl) << qPrintable(path);
        collectClasses(*tpl->root(), QFileInfo(path).fileName(), classes);
    }
    for (auto it = classes.cbegin(); it != classes.cend(); ++it)
        EXPECT_TRUE(schema::findClass(it.key())) << qPrintable(it.key()) << " (in " << qPrintable(it.value()) << ")";
}

TEST(TemplateSchema, RowsAgreeWithThemselves)
{
    QSet<QString> classNames;
    for (const schema::ClassInfo &c : schema::classes()) {
        const QString cls = c.name.toString();
        EXPECT_FALSE(classNames.contains(cls)) << "class listed twice: " << qPrintable(cls);
        classNames.insert(cls);
        EXPECT_FALSE(c.caption.isEmpty()) << qPrintable(cls);
        EXPECT_EQ(&c, schema::findClass(c.name)) << qPrintable(cls);
        if (c.kind == schema::ClassKind::Band) {
            EXPECT_NE(BandKind::PageObjects, c.band) << qPrintable(cls);
        }
        if (c.insertCommand && c.kind == schema::ClassKind::ReportObject) {
            EXPECT_TRUE(c.isDrawnObject()) << qPrintable(cls);
            EXPECT_GT(c.insertWidth, 0) << qPrintable(cls);
        }

        QSet<QString> names;
        for (const schema::Property *p : c.properties) {
            const QString where = cls + u'.' + p->name.toString();
            // A second row of the same name in one class would never be found.
            EXPECT_FALSE(names.contains(p->name.toString())) << "listed twice: " << qPrintable(where);
            names.insert(p->name.toString());
            EXPECT_EQ(p, c.property(p->name)) << qPrintable(where);
            if (!p->hasDefault())
                continue;
            switch (p->type) {
            case schema::PropertyType::Enum:
                ASSERT_FALSE(p->values.empty()) << qPrintable(where);
                EXPECT_GE(p->defaultInt(), 0) << qPrintable(where);
                ASSERT_LT(size_t(p->defaultInt()), p->values.size()) << qPrintable(where);
                EXPECT_EQ(p->values[size_t(p->defaultInt())], p->defaultText) << qPrintable(where);
                break;
            case schema::PropertyType::Bool:
                EXPECT_EQ(p->defaultBool() ? u"True" : u"False", p->defaultText) << qPrintable(where);
                break;
            case schema::PropertyType::Length:
            case schema::PropertyType::Integer:
            case schema::PropertyType::Flags:
            case schema::PropertyType::Colour: {
                bool ok = false;
                EXPECT_EQ(p->defaultValue, parseTemplateNumber(p->defaultText, &ok)) << qPrintable(where);
                EXPECT_TRUE(ok) << qPrintable(where);
                break;
            }
            default:
                break;
            }
            if (p->type != schema::PropertyType::Enum) {
                EXPECT_TRUE(p->values.empty()) << qPrintable(where);
            }
        }
    }
}

// The two lists the engine and the page settings kept before the schema: every size either
// had is the schema's, and the layout prints a page of that number at that size.
TEST(TemplateSchema, PaperSizesAreTheOnesTheLayoutAndThePageSettingsUsed)
{
    const struct {
        int number;
        double width, height;
    } cases[] = {
        {1, 215.9, 279.4}, {2, 215.9, 279.4}, {3, 279.4, 431.8}, {5, 215.9, 355.6}, {7, 184.15, 266.7},
        {8, 297, 420},     {9, 210, 297},     {10, 210, 297},    {11, 148, 210},    {12, 250, 354},
        {13, 182, 257},    {256, 210, 297},   {4711, 210, 297},
    };
    for (const auto &c : cases) {
        const schema::Paper &paper = schema::paperSize(c.number);
        EXPECT_EQ(c.width, paper.widthMm) << c.number;
        EXPECT_EQ(c.height, paper.heightMm) << c.number;

        const QByteArray text = "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperSize=\"" + QByteArray::number(c.number)
                              + "\"><TfrxReportTitle Name=\"T\" Height=\"20\"/></TfrxReportPage></TfrxReport>";
        auto tpl = Template::fromText(text);
        ASSERT_TRUE(tpl);
        ReportEngine engine(*tpl, {});
        const PreparedReport r = engine.prepare({});
        ASSERT_EQ(1u, r.pages.size()) << c.number;
        EXPECT_NEAR(c.width, r.pages[0].paperMm.width(), 1e-9) << c.number;
        EXPECT_NEAR(c.height, r.pages[0].paperMm.height(), 1e-9) << c.number;
    }
    // What the page settings offer, in their order.
    QStringList offered;
    for (const schema::Paper &p : schema::paperSizes()) {
        if (p.offered)
            offered.append(QStringLiteral("%1 %2").arg(p.number).arg(p.name.toString()));
    }
    EXPECT_EQ(QStringList({QStringLiteral("9 A4"), QStringLiteral("8 A3"), QStringLiteral("11 A5"),
                           QStringLiteral("13 B5 (JIS)"), QStringLiteral("12 B4 (JIS)"), QStringLiteral("1 Letter"),
                           QStringLiteral("5 Legal"), QStringLiteral("7 Executive")}),
              offered);
}

// A property an edit adds is left out on saving when it equals its class's default, so a
// name that means different defaults in two classes is judged by the object's class.
TEST(TemplateSchema, TheSaverLeavesOutWhatEqualsTheClassDefault)
{
    const struct {
        const char *cls, *property, *value;
        bool written;
    } cases[] = {
        {"TfrxMasterData", "Stretched", "False", false},
        {"TfrxMasterData", "Stretched", "True", true},
        {"TfrxPictureView", "Stretched", "False", true}, // a picture stretches unless told not to
        {"TfrxPictureView", "Stretched", "True", false},
        {"TfrxMemoView", "Color", "536870911", false},
        {"TfrxMemoView", "Font.Height", "-13,0", false},
        {"TfrxMemoView", "HAlign", "haleft", false},
        {"TfrxMemoView", "HAlign", "haRight", true},
        {"TfrxMemoView", "Left", "0", true}, // a place has no default: it is always written
        {"TfrxBarCodeView", "BarType", "bcCode39", false},
        {"TfrxBarcode2DView", "BarType", "bcCode39", true},
        {"TfrxSomethingNew", "Visible", "True", false}, // an unknown class: the name's usual default
        {"TfrxSomethingNew", "Frobnicate", "0", true},
    };
    for (const auto &c : cases) {
        auto tpl = Template::fromText("<TfrxReport/>");
        ASSERT_TRUE(tpl);
        TemplateObject *o = tpl->root()->addChild(QString::fromUtf8(c.cls));
        o->setText(u"Name", QStringLiteral("X"));
        o->setText(QString::fromUtf8(c.property), QString::fromUtf8(c.value));
        const QByteArray saved = tpl->toText();
        EXPECT_EQ(c.written, saved.contains(QByteArray(c.property) + "=\"" + c.value + "\""))
            << c.cls << " " << c.property << "=" << c.value << "\n"
            << saved.constData();
    }
}

// The compiler's enumerations take their values by the schema's order.
TEST(TemplateSchema, EnumerationIndexesFollowTheValues)
{
    const struct {
        const schema::Property *property;
        const char16_t *text;
        int index;
    } cases[] = {
        {&schema::prop::HAlign, u"haBlock", 3},      {&schema::prop::HAlign, u"hablock", 0},
        {&schema::prop::VAlign, u"vaBottom", 2},     {&schema::prop::Align, u"baClient", 6},
        {&schema::prop::ShiftMode, u"smDontShift", 2}, {&schema::prop::StretchMode, u"smMaxHeight", 2},
        {&schema::prop::Shape, u"skDiagonal2", 6},    {&schema::prop::Shape, u"skStar", 0},
        {&schema::prop::CheckStyle, u"csPlus", 3},    {&schema::prop::Orientation, u"poLandscape", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.index, c.property->enumIndex(QStringView(c.text))) << qPrintable(QString::fromUtf16(c.text));
}
