// What our PDFs carry beyond the drawn pages, read back by independent readers: the
// bookmarks (qpdf --json), the document's properties (pdfinfo), text that copies out as it
// was printed in Thai, Chinese and Cyrillic (pdftotext in its three reading modes), and a
// file qpdf finds sound after the update.
#include "Engine.h"
#include "Exports.h"
#include "PageQueue.h"
#include "PdfStructure.h"
#include "Render.h"
#include "ReportData.h"
#include "ReportFixtures.h"
#include "Template.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::exports;
using namespace kovra::test;
using engine::PreparedReport;

namespace {

std::unique_ptr<engine::Template> fixture(const QString &name)
{
    engine::TemplateLoadError error;
    auto tpl = engine::Template::fromFile(sourceDir() + QStringLiteral("tests/fixtures/engine/") + name, &error);
    EXPECT_TRUE(tpl) << qPrintable(error.toString());
    return tpl;
}

// Groups "Fruit" (Apple, Pear) and "Veg" (Leek), each row with the stores North and South
// as detail rows; "Veg" starts the second page.
PreparedReport outlineReport()
{
    auto tpl = fixture(QStringLiteral("outline-groups-rows-details.fr3"));
    ReportData data(nullptr);
    data.parseReportData(QStringLiteral(
        "{\"MasterData\":{\"columns\":[{\"caption\":\"category\",\"field\":\"category\",\"type\":\"text\"},"
        "{\"caption\":\"item\",\"field\":\"item\",\"type\":\"text\"}],\"dataSet\":[[\"Fruit\",\"Apple\"],"
        "[\"Fruit\",\"Pear\"],[\"Veg\",\"Leek\"]]},\"SlaveData\":{\"columns\":[{\"caption\":\"store\","
        "\"field\":\"store\",\"type\":\"text\"}],\"dataSet\":[[\"North\"],[\"South\"]]}}"));
    engine::ReportEngine engine(*tpl, data.dataSets());
    return engine.prepare();
}

PreparedReport scriptsReport()
{
    auto tpl = fixture(QStringLiteral("properties-thai-chinese-cyrillic.fr3"));
    engine::ReportEngine engine(*tpl, {});
    return engine.prepare();
}

// The bookmarks as "title>page" lines, children indented by two blanks.
QString bookmarks(const QString &pdf)
{
    int code = 0;
    const QString json = run(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), pdf},
                             &code);
    EXPECT_EQ(0, code) << qPrintable(json);
    QString out;
    std::function<void(const QJsonArray &, int)> walk = [&](const QJsonArray &items, int depth) {
        for (const QJsonValue &v : items) {
            const QJsonObject o = v.toObject();
            out += QString(depth * 2, u' ') + o.value(QLatin1String("title")).toString() + u'>'
                + QString::number(o.value(QLatin1String("destpageposfrom1")).toInt()) + u'\n';
            walk(o.value(QLatin1String("kids")).toArray(), depth + 1);
        }
    };
    walk(QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("outlines")).toArray(), 0);
    return out;
}

// pdfinfo's "Key: value" lines as a map.
QMap<QString, QString> properties(const QString &pdf)
{
    QMap<QString, QString> out;
    for (const QString &line : run(QStringLiteral("pdfinfo"), {pdf}).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            out.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return out;
}

bool soundPdf(const QString &pdf, QString *why)
{
    int code = 0;
    *why = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
    return code == 0;
}

} // namespace

TEST(PdfStructure, BookmarksFollowTheOutlineAndThePagesWritten)
{
    const PreparedReport report = outlineReport();
    ASSERT_EQ(2u, report.pages.size());
    const QString folder = freshFolder(QStringLiteral("pdf-bookmarks"));
    const struct {
        const char *name;
        std::vector<int> pages;
        QString expected;
    } cases[] = {
        {"every page", {},
         u"Category Fruit>1\n  Apple>1\n    North>1\n    South>1\n  Pear>1\n    North>1\n    South>1\n"
         u"Category Veg>2\n  Leek>2\n    North>2\n    South>2\n"_qs},
        // The first page left out: its entries go, the second page's become the first.
        {"second page only", {1}, u"Category Veg>1\n  Leek>1\n    North>1\n    South>1\n"_qs},
        {"pages in reverse", {1, 0},
         u"Category Fruit>2\n  Apple>2\n    North>2\n    South>2\n  Pear>2\n    North>2\n    South>2\n"
         u"Category Veg>1\n  Leek>1\n    North>1\n    South>1\n"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = folder + QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".pdf");
        ExportOptions options;
        options.pages = c.pages;
        const ExportResult r = exportReport(report, ExportFormat::Pdf, pdf, options);
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        QString why;
        EXPECT_TRUE(soundPdf(pdf, &why)) << qPrintable(why);
        EXPECT_EQ(c.expected, bookmarks(pdf));
        EXPECT_EQ(QString::number(c.pages.empty() ? 2 : c.pages.size()), properties(pdf).value(u"Pages"_qs));
    }

    // A report without an outline has no bookmarks, and the file is sound all the same.
    const QString plain = folder + QStringLiteral("invoice.pdf");
    ASSERT_TRUE(exportReport(prepareInvoice(4), ExportFormat::Pdf, plain).ok);
    EXPECT_EQ(QString(), bookmarks(plain));
    QString why;
    EXPECT_TRUE(soundPdf(plain, &why)) << qPrintable(why);
}

// The title is the report's name, else the first line of its description, else what the
// caller names the document; author and subject come from the report options.
TEST(PdfStructure, PropertiesComeFromTheReportOptions)
{
    const QString folder = freshFolder(QStringLiteral("pdf-properties"));
    const QString page = QStringLiteral("<TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Top=\"0\" "
                                        "Height=\"40\"><TfrxMemoView Name=\"M\" Width=\"200\" Height=\"20\" "
                                        "Text=\"Hello\"/></TfrxReportTitle></TfrxReportPage>");
    const struct {
        const char *name;
        QString options;
        QString title, author, subject;
    } cases[] = {
        {"name", u"ReportOptions.Name=\"Stock list\" ReportOptions.Author=\"Warehouse office\" "
                 u"ReportOptions.Description.Text=\"Stock by category\""_qs,
         u"Stock list"_qs, u"Warehouse office"_qs, u"Stock by category"_qs},
        {"description", u"ReportOptions.Description.Text=\"Monthly sales&#13;&#10;by region\""_qs,
         u"Monthly sales"_qs, {}, u"Monthly sales\r\nby region"_qs},
        {"nothing", {}, u"caller's title"_qs, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\" %1>%2"
                                            "</TfrxReport>")
                                 .arg(c.options, page);
        auto tpl = engine::Template::fromText(text.toUtf8());
        ASSERT_TRUE(tpl);
        engine::ReportEngine engine(*tpl, {});
        const PreparedReport report = engine.prepare();
        EXPECT_EQ(c.title.startsWith(u"caller"_qs) ? QString() : c.title, report.info.title);
        EXPECT_EQ(c.subject, report.info.subject);

        // Both ways of writing a PDF: from prepared pages, and straight from the engine.
        const QString exported = folder + QString::fromLatin1(c.name) + QStringLiteral("-export.pdf");
        ExportOptions options;
        options.title = u"caller's title"_qs;
        ASSERT_TRUE(exportReport(report, ExportFormat::Pdf, exported, options).ok);
        const QString streamed = folder + QString::fromLatin1(c.name) + QStringLiteral("-streamed.pdf");
        QString error;
        ASSERT_TRUE(engine::prepareToPdf(engine, {}, streamed, u"caller's title"_qs, nullptr, &error))
            << qPrintable(error);
        for (const QString &pdf : {exported, streamed}) {
            const QMap<QString, QString> p = properties(pdf);
            EXPECT_EQ(c.title, p.value(u"Title"_qs)) << qPrintable(pdf);
            EXPECT_EQ(c.author, p.value(u"Author"_qs)) << qPrintable(pdf);
            // pdfinfo shows a line break of the subject as it is.
            EXPECT_EQ(c.subject.section(u'\r', 0, 0), p.value(u"Subject"_qs)) << qPrintable(pdf);
            EXPECT_EQ(u"Kovra ERP"_qs, p.value(u"Creator"_qs)) << qPrintable(pdf);
        }
    }
}

// Copied out of the PDF, each line reads as it was printed: Thai with its tone marks and
// its vowels above and below (forms the font moves left or down included), Chinese and
// Cyrillic. pdftotext's reading modes all honour the text the PDF gives for a run.
TEST(PdfStructure, TextCopiesOutAsPrinted)
{
    const PreparedReport report = scriptsReport();
    ASSERT_EQ(1u, report.pages.size());
    const QString folder = freshFolder(QStringLiteral("pdf-scripts"));
    const QString pdf = folder + QStringLiteral("scripts.pdf");
    const ExportResult r = exportReport(report, ExportFormat::Pdf, pdf);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    QString why;
    EXPECT_TRUE(soundPdf(pdf, &why)) << qPrintable(why);
    const QStringList printed = {
        u"ร้านกาแฟบ้าน ป้ายฟ้า ปู่ ญี่ปุ่น ฐูน ฎีกา น้ำ"_qs,
        u"สินค้า 12 ชิ้น ราคา ฿1,250.00"_qs,
        u"发票金额合计"_qs,
        u"Счёт-фактура № 5, итого"_qs,
    };
    const struct {
        const char *mode;
        QStringList args;
    } modes[] = {
        {"reading order", {}},
        {"layout", {u"-layout"_qs}},
        {"raw", {u"-raw"_qs}},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        const QString text = run(u"pdftotext"_qs, m.args + QStringList{pdf, u"-"_qs});
        QStringList lines;
        for (const QString &line : text.split(u'\n'))
            lines << line.trimmed();
        for (const QString &line : printed)
            EXPECT_TRUE(lines.contains(line)) << qPrintable(line) << " not in:\n" << qPrintable(text);
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) << "a private-use character: " << qPrintable(text);
    }
}

TEST(PdfStructure, ThaiPresentationFormsStandForTheirLetters)
{
    const struct {
        char32_t form, letter;
    } cases[] = {
        {0xF700, 0x0E10}, {0xF70A, 0x0E48}, {0xF70B, 0x0E49}, {0xF70F, 0x0E0D}, {0xF710, 0x0E31},
        {0xF713, 0x0E48}, {0xF718, 0x0E38}, {0xF71A, 0x0E3A}, {0xF71B, 0xF71B}, {0x0E49, 0x0E49},
        {0x0041, 0x0041},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.letter, engine::thaiPresentationFormBase(c.form)) << std::hex << unsigned(c.form);
}

// A file that is not a PDF is reported, not taken for one.
TEST(PdfStructure, AFileThatIsNotAPdfIsReported)
{
    const QString folder = freshFolder(QStringLiteral("pdf-not-a-pdf"));
    const QString path = folder + QStringLiteral("notes.pdf");
    writeFile(path, "just some notes\n");
    QString error;
    EXPECT_FALSE(engine::addPdfStructure(path, {}, {}, {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("notes.pdf"))) << qPrintable(error);
    EXPECT_EQ(QByteArray("just some notes\n"), readFile(path)) << "left as it was";
}
