// Every export written and read back: PDF through poppler, images and TIFF pages through
// Qt's image readers, CSV through a reader of our own, HTML and the XML spreadsheet as
// text and XML, XLSX by unpacking its sheet. The report is the demo ERP's Chinese invoice
// with 60 item rows, two pages.
#include "Exports.h"
#include "Engine.h"
#include "PageText.h"
#include "Render.h"
#include "ReportFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>

using namespace kovra;
using namespace kovra::exports;
using namespace kovra::test;
using engine::PreparedReport;

namespace {

// Fixture sharing one prepared invoice among all tests of the suite and its parameterised
// subclasses. SetUp checks the invoice has two pages and gives each test its own fresh folder;
// paths are built by appending file names to it.
class Exports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Prepared once per suite and only read by the tests; TearDownTestSuite deletes it and
        // clears the pointer.
        s_report = new PreparedReport(prepareInvoice(60));
    }
    static void TearDownTestSuite()
    {
        delete s_report;
        s_report = nullptr;
    }
    void SetUp() override
    {
        // Several tests count on exactly two pages, such as the two numbered image files and the
        // TIFF image count.
        ASSERT_EQ(2u, report().pages.size()) << "the invoice with 60 rows should take two pages";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised test names contain '/', for example one ending in "/png". It is replaced
        // so the name fits in one folder name.
        folder = freshFolder(QStringLiteral("export-%1").arg(QString::fromUtf8(info->name())).replace(u'/', u'_'));
    }
    static const PreparedReport &report() { return *s_report; }
    // Every name in the folder, hidden ones included (left-over temporary files).
    QStringList folderEntries() const
    {
        // QDir::Hidden also lists names starting with a dot. QDir::Name sorts the list, so it can
        // be compared with an expected list.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString folder;
    static PreparedReport *s_report;
};
PreparedReport *Exports::s_report = nullptr;

// Mean difference of the colour channels of two images of the same size (255: unlike).
double meanDifference(const QImage &a, const QImage &b)
{
    // Images of different sizes count as wholly unlike.
    if (a.size() != b.size())
        return 255;
    // Both are converted to RGB32 so their scan lines can be read as QRgb whatever format was read
    // back; alpha takes no part.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // The sum over three channels is divided by three times the pixel count, so the result runs
    // from 0 to 255. A 1×1 pair differing by 255 in red only gives 85.
    return sum / (3.0 * x.width() * x.height());
}

// Exports all pages, then only the second, checking each file's page count, page size in points
// and which item rows its text holds.
TEST_F(Exports, PdfHoldsTheChosenPagesAtTheTemplatesPaperSize)
{
    const QString all = folder + QStringLiteral("invoice.pdf");
    ExportResult r = exportReport(report(), ExportFormat::Pdf, all);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(QStringList{all}, r.files);
    PdfInfo info = pdfInfo(all);
    EXPECT_EQ(2, info.pages);
    // Width and height in points, each within 1.
    EXPECT_NEAR(595.3, info.width, 1.0);
    EXPECT_NEAR(841.9, info.height, 1.0);
    const QString text = pdfText(all);
    EXPECT_TRUE(text.contains(QStringLiteral("机械键盘 42"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("USB-C 数据线 60")));

    const QString second = folder + QStringLiteral("second.pdf");
    ExportOptions options;
    // Page indices are zero-based: {1} is the second page.
    options.pages = {1};
    r = exportReport(report(), ExportFormat::Pdf, second, options);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(1, pdfInfo(second).pages);
    const QString secondText = pdfText(second);
    EXPECT_TRUE(secondText.contains(QStringLiteral("USB-C 数据线 60")));
    EXPECT_FALSE(secondText.contains(QStringLiteral("机械键盘 42")));
    // Whitespace is stripped so the footer matches however the extracted text spaces its
    // characters.
    EXPECT_TRUE(QString(secondText).remove(QRegularExpression(QStringLiteral("\\s"))).contains(QStringLiteral("第2页/共2页")));
}

// One image format, with the name QImageReader must report for its files.
struct ImageCase {
    ExportFormat format;
    const char *readerFormat;
    double tolerance; // mean channel difference allowed against the page drawn directly
};

class ImageExports : public Exports, public ::testing::WithParamInterface<ImageCase> {};

// Two pages give invoice-1 and invoice-2 beside the path. Each is read back with the expected
// reader and compared with the page rendered at the same 72 dpi. One chosen page is written under
// the path as given.
TEST_P(ImageExports, OneFilePerPageThatReadsBackAsThePage)
{
    const ImageCase &c = GetParam();
    ExportOptions options;
    options.dpi = 72;
    const QString path = folder + QStringLiteral("invoice.") + exportSuffix(c.format);
    const ExportResult r = exportReport(report(), c.format, path, options);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const QString base = folder + QStringLiteral("invoice-%1.") + exportSuffix(c.format);
    // Numbered from 1, with the number placed before the suffix.
    ASSERT_EQ((QStringList{base.arg(1), base.arg(2)}), r.files);
    EXPECT_FALSE(QFile::exists(path)) << "two pages give numbered files only";
    QImage pages[2];
    for (int i = 0; i < 2; ++i) {
        QImageReader reader(r.files[i]);
        EXPECT_EQ(QByteArray(c.readerFormat), reader.format());
        pages[i] = reader.read();
        ASSERT_FALSE(pages[i].isNull()) << qPrintable(reader.errorString());
        const QImage direct = engine::renderPageImage(report(), i, 72);
        EXPECT_EQ(direct.size(), pages[i].size());
        EXPECT_LE(meanDifference(direct, pages[i]), c.tolerance) << "page " << i + 1;
    }
    EXPECT_GT(meanDifference(pages[0], pages[1]), 1.0) << "the two pages are different pictures";
    // Prefixing each sorted folder entry with the folder must give exactly r.files; the "^"
    // pattern matches at the start of each name. So no other file, temporary or not, is left.
    EXPECT_EQ(r.files, folderEntries().replaceInStrings(QRegularExpression(QStringLiteral("^")), folder));

    // One page asked for: the file name as given.
    options.pages = {1};
    const QString single = folder + QStringLiteral("page2.") + exportSuffix(c.format);
    const ExportResult one = exportReport(report(), c.format, single, options);
    ASSERT_TRUE(one.ok) << qPrintable(one.error);
    EXPECT_EQ(QStringList{single}, one.files);
    // The single page must match the second page of the first export within 0.01.
    EXPECT_LE(meanDifference(QImage(single), pages[1]), 0.01);
}

// Lossless formats must match exactly, while the lossy ones get a tolerance; each instance is
// named by its format's suffix.
INSTANTIATE_TEST_SUITE_P(Formats, ImageExports,
                         ::testing::Values(ImageCase{ExportFormat::Png, "png", 0.0},
                                           ImageCase{ExportFormat::Bmp, "bmp", 0.0},
                                           ImageCase{ExportFormat::Jpeg, "jpeg", 4.0},
                                           ImageCase{ExportFormat::Gif, "gif", 2.0}),
                         [](const auto &info) { return exportSuffix(info.param.format).toStdString(); });

TEST_F(Exports, TiffHoldsEveryPageInOneFile)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"))
        << "Qt's TIFF reader is missing (qt6-image-formats-plugins)";
    ExportOptions options;
    options.dpi = 60;
    const QString path = folder + QStringLiteral("invoice.tif");
    const ExportResult r = exportReport(report(), ExportFormat::Tiff, path, options);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    QImageReader reader(path);
    // Both pages are stored in the one file as two images.
    ASSERT_EQ(2, reader.imageCount());
    for (int i = 0; i < 2; ++i) {
        if (i > 0) {
            ASSERT_TRUE(reader.jumpToNextImage());
        }
        const QImage page = reader.read();
        ASSERT_FALSE(page.isNull()) << qPrintable(reader.errorString());
        // Each page must equal the page rendered at 60 dpi exactly.
        EXPECT_EQ(0.0, meanDifference(engine::renderPageImage(report(), i, 60), page)) << "page " << i + 1;
        // dotsPerMeterX × 0.0254 gives dots per inch: 60 dpi is about 2362.2 per meter, which
        // converts back to 60.0.
        EXPECT_NEAR(60.0, page.dotsPerMeterX() * 0.0254, 0.5);
    }
}

// The columns of the header row by caption.
int columnOf(const QStringList &row, const QString &caption)
{
    // -1 when no cell of the row has that caption, as indexOf returns.
    return int(row.indexOf(caption));
}

// CSV from a report prepared here from invoice JSON, edited so one item name holds the separator
// and quotes.
TEST_F(Exports, CsvPutsEachRowsTextsIntoTheColumnsOfTheirPlaces)
{
    // A name with the separator and quotes must come back whole.
    QString json = invoiceJson(60);
    // The second item's name becomes one with a semicolon and double quotes inside, escaped for
    // JSON.
    json.replace(QStringLiteral("\"机械键盘\""), QStringLiteral("\"键盘; \\\"机械\\\"\""));
    auto tpl = engine::Template::fromText(invoiceTemplateText());
    ReportData data;
    data.parseReportData(json);
    // A report of its own, so the shared report other tests read stays unchanged.
    engine::ReportEngine engine(*tpl, data.dataSets());
    const PreparedReport quoted = engine.prepare();

    const QString path = folder + QStringLiteral("invoice.csv");
    const ExportResult r = exportReport(quoted, ExportFormat::Csv, path);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const QByteArray bytes = readFile(path);
    // The file must start with the UTF-8 byte order mark.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Fields are separated by ';', the same character the edited name holds, so that name must
    // come back quoted and whole.
    const std::vector<QStringList> rows = readCsv(bytes, u';');
    // The header is the first row holding the 品名 caption.
    const auto header = std::find_if(rows.begin(), rows.end(), [](const QStringList &row) {
        return row.contains(QStringLiteral("品名"));
    });
    ASSERT_NE(rows.end(), header);
    const int no = columnOf(*header, QStringLiteral("序号"));
    const int name = columnOf(*header, QStringLiteral("品名"));
    const int model = columnOf(*header, QStringLiteral("规格"));
    const int qty = columnOf(*header, QStringLiteral("数量"));
    const int amount = columnOf(*header, QStringLiteral("金额"));
    // The columns must exist and stand in this order from left to right.
    ASSERT_TRUE(no >= 0 && name > no && model > name && qty > model && amount > qty) << qPrintable(header->join(u'|'));

    int items = 0;
    for (const QStringList &row : rows) {
        EXPECT_EQ(header->size(), row.size()) << "every row has every column: " << qPrintable(row.join(u'|'));
        bool isNumber = false;
        const int n = row.value(no).toInt(&isNumber);
        // Rows whose number cell is not an integer, such as the header, are skipped; item rows
        // must count up from 1 with no gaps.
        if (!isNumber)
            continue;
        ++items;
        EXPECT_EQ(items, n);
        if (n == 1) {
            EXPECT_EQ(QStringLiteral("无线鼠标"), row.value(name));
            EXPECT_EQ(QStringLiteral("M220 黑色"), row.value(model));
            EXPECT_EQ(QStringLiteral("20"), row.value(qty));
            EXPECT_EQ(QStringLiteral("910.00"), row.value(amount));
        } else if (n == 2) {
            // The separator and quotes survive the quoting round trip.
            EXPECT_EQ(QStringLiteral("键盘; \"机械\""), row.value(name));
            EXPECT_EQ(QStringLiteral("2,390.00"), row.value(amount));
        } else if (n == 60) {
            EXPECT_EQ(QStringLiteral("USB-C 数据线 60"), row.value(name));
        }
    }
    // Each of the 60 items appears once.
    EXPECT_EQ(60, items);
}

TEST_F(Exports, PlainTextKeepsThePageLayout)
{
    const QString path = folder + QStringLiteral("invoice.txt");
    const ExportResult r = exportReport(report(), ExportFormat::Text, path);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const QString text = QString::fromUtf8(readFile(path));
    // Pages are separated by form feeds, so two pages give two parts.
    const QStringList pages = text.split(u'\f');
    ASSERT_EQ(2, pages.size());
    const QStringList lines = pages[0].split(u'\n');
    auto lineWith = [&](const QString &needle) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(needle))
                return i;
        }
        return -1;
    };
    // Where a text starts and ends, in columns of the grid.
    auto start = [&](int line, const QString &needle) {
        // The display width of everything before needle on the line, so characters count as
        // displayWidth counts them.
        return displayWidth(QStringView(lines[line]).left(lines[line].indexOf(needle)));
    };
    const int header = lineWith(QStringLiteral("品名"));
    const int first = lineWith(QStringLiteral("无线鼠标"));
    const int second = lineWith(QStringLiteral("机械键盘"));
    ASSERT_GE(header, 0);
    // Item rows come right after the header, one line each.
    EXPECT_EQ(header + 1, first) << qPrintable(pages[0]);
    EXPECT_EQ(first + 1, second);
    // Texts of one column start in the same grid column on both rows.
    EXPECT_EQ(start(first, QStringLiteral("无线鼠标")), start(second, QStringLiteral("机械键盘")));
    // Below, right-aligned amounts are compared by end column, which is start plus length:
    // "910.00" has 6 characters and "2,390.00" has 8, and the ends may differ by 1.
    EXPECT_EQ(start(first, QStringLiteral("M220")), start(second, QStringLiteral("K87")));
    // Right-aligned amounts end in the same column.
    EXPECT_NEAR(start(first, QStringLiteral("910.00")) + 6, start(second, QStringLiteral("2,390.00")) + 8, 1);
    EXPECT_LT(start(first, QStringLiteral("M220")), start(first, QStringLiteral("910.00")));
    // The footer on the second page is matched with its spaces.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("第 2 页 / 共 2 页")));
}

TEST_F(Exports, HtmlDrawsEveryPageWithItsTextsInPlace)
{
    const QString path = folder + QStringLiteral("invoice.html");
    const ExportResult r = exportReport(report(), ExportFormat::Html, path);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const QString html = QString::fromUtf8(readFile(path));
    // Each page is an SVG element of class page.
    EXPECT_EQ(2, html.count(QStringLiteral("<svg class=\"page\"")));
    // The logo is embedded once and used where the first page shows it.
    EXPECT_EQ(1, html.count(QStringLiteral("<symbol ")));
    EXPECT_EQ(1, html.count(QStringLiteral("<use ")));
    // Captures x and y of the SVG text element for the first item's name.
    const auto match = QRegularExpression(QStringLiteral("<text class=\"s\\d+\" x=\"([\\d.]+)\" y=\"([\\d.]+)\">无线鼠标</text>"))
                           .match(html);
    ASSERT_TRUE(match.hasMatch());
    const engine::DisplayItem *item = nullptr;
    for (const engine::DisplayItem &i : report().pages[0].items) {
        if (i.kind == engine::ItemKind::Text && i.text == QStringLiteral("无线鼠标"))
            item = &i;
    }
    ASSERT_NE(nullptr, item);
    EXPECT_NEAR(item->rect.left(), match.captured(1).toDouble(), 0.01);
    // The text's y is its baseline: the item's top plus its baseline offset.
    EXPECT_NEAR(item->rect.top() + item->baseline, match.captured(2).toDouble(), 0.01);
    EXPECT_TRUE(html.contains(QStringLiteral(">第 2 页 / 共 2 页</text>")));
}

// Rows of an XML spreadsheet: cell texts by column (ss:Index honoured), with their types.
struct SheetCell {
    QString text;
    QString type;
};
// Walks start elements in order. A Row starts a new row, a Cell appends a cell to the last row,
// and a Data sets that cell's type and text.
std::vector<std::vector<SheetCell>> readXmlSpreadsheet(const QByteArray &bytes, QString *error)
{
    std::vector<std::vector<SheetCell>> rows;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"Row") {
            rows.emplace_back();
        } else if (xml.name() == u"Cell") {
            const QString index = xml.attributes().value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"),
                                                         QStringLiteral("Index"))
                                      .toString();
            // ss:Index is one-based. For Index 4 the row is resized to 3 cells, padding skipped
            // columns with empty cells, and the new cell lands at position 3, which is column 4.
            if (!index.isEmpty())
                rows.back().resize(size_t(index.toInt() - 1));
            rows.back().emplace_back();
        } else if (xml.name() == u"Data") {
            rows.back().back().type = xml.attributes()
                                          .value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"),
                                                 QStringLiteral("Type"))
                                          .toString();
            rows.back().back().text = xml.readElementText();
        }
    }
    // A parse error is reported through error; the rows read so far are still returned.
    if (xml.hasError())
        *error = xml.errorString();
    return rows;
}

int findColumn(const std::vector<SheetCell> &row, const QString &text)
{
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i].text == text)
            return int(i);
    }
    return -1;
}

TEST_F(Exports, XmlSpreadsheetHasNumbersAsNumbersInTheirColumns)
{
    const QString path = folder + QStringLiteral("invoice.xml");
    const ExportResult r = exportReport(report(), ExportFormat::XmlSpreadsheet, path);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    QString error;
    const auto rows = readXmlSpreadsheet(readFile(path), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    int amount = -1, qty = -1;
    bool checked = false;
    // Rows before the header leave amount at -1. The first row holding 金额 fixes both columns, and
    // later rows are checked only if they hold 机械键盘.
    for (const auto &row : rows) {
        if (amount < 0) {
            amount = findColumn(row, QStringLiteral("金额"));
            qty = findColumn(row, QStringLiteral("数量"));
            continue;
        }
        const int name = findColumn(row, QStringLiteral("机械键盘"));
        if (name < 0)
            continue;
        ASSERT_LT(size_t(amount), row.size());
        EXPECT_EQ(QStringLiteral("Number"), row[size_t(amount)].type);
        // The amount must be a Number whose text parses as 2390; the quantity text must be 10 and
        // the name a String.
        EXPECT_EQ(2390.0, row[size_t(amount)].text.toDouble());
        EXPECT_EQ(QStringLiteral("10"), row[size_t(qty)].text);
        EXPECT_EQ(QStringLiteral("String"), row[size_t(name)].type);
        checked = true;
    }
    EXPECT_TRUE(checked) << "no row with 机械键盘 under the header";
}

TEST_F(Exports, XlsxSheetHoldsTheRowsWithNumbers)
{
    const QString path = folder + QStringLiteral("invoice.xlsx");
    ExportOptions options;
    options.title = QStringLiteral("销售发票");
    const ExportResult r = exportReport(report(), ExportFormat::Xlsx, path, options);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const QByteArray archive = readFile(path);
    const QByteArray sheet = zipMember(archive, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QByteArray strings = zipMember(archive, QStringLiteral("xl/sharedStrings.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    ASSERT_FALSE(strings.isEmpty());
    // The title option becomes the sheet's name in workbook.xml.
    EXPECT_TRUE(zipMember(archive, QStringLiteral("xl/workbook.xml")).contains("name=\"销售发票\""));

    QStringList shared;
    QXmlStreamReader s(strings);
    // Collects the text of every t element in document order, so a shared string index i refers to
    // shared[i].
    while (s.readNextStartElement() || !s.atEnd()) {
        if (s.isStartElement() && s.name() == u"t")
            shared.append(s.readElementText());
        else
            s.readNext();
    }
    // Cells by reference ("B7"), strings resolved.
    QHash<QString, QString> cells;
    QHash<QString, bool> numeric;
    QXmlStreamReader x(sheet);
    QString ref, type;
    // Each c element sets ref and type, and its v value is stored under ref. A type of "s" means v
    // is an index into shared. Cells with no type or type "n" count as numbers.
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"c") {
            ref = x.attributes().value(QStringLiteral("r")).toString();
            type = x.attributes().value(QStringLiteral("t")).toString();
        } else if (x.isStartElement() && x.name() == u"v") {
            const QString v = x.readElementText();
            cells.insert(ref, type == u"s" ? shared.value(v.toInt()) : v);
            numeric.insert(ref, type.isEmpty() || type == u"n");
        }
    }
    ASSERT_FALSE(x.hasError()) << qPrintable(x.errorString());
    // Splits a reference into its letters and digits: "B7" gives "B" and "7".
    auto split = [](const QString &r) {
        const auto m = QRegularExpression(QStringLiteral("^([A-Z]+)(\\d+)$")).match(r);
        return std::make_pair(m.captured(1), m.captured(2));
    };
    QString amountColumn, nameRow;
    // The 金额 header cell gives the amount column, and the item name cell gives the row.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (it.value() == QStringLiteral("金额"))
            amountColumn = split(it.key()).first;
        if (it.value() == QStringLiteral("无线鼠标 5"))
            nameRow = split(it.key()).second;
    }
    ASSERT_FALSE(amountColumn.isEmpty());
    ASSERT_FALSE(nameRow.isEmpty());
    // The column letters and row digits are recombined: "F" and "12" give "F12".
    const QString amountCell = amountColumn + nameRow;
    // The amount is stored as the number 910, without the two decimals shown in the text exports.
    EXPECT_EQ(QStringLiteral("910"), cells.value(amountCell));
    EXPECT_TRUE(numeric.value(amountCell));
}

TEST_F(Exports, AFolderThatDoesNotExistIsAClearError)
{
    // The file lies in a subfolder that does not exist.
    const QString path = folder + QStringLiteral("missing/invoice.pdf");
    const ExportResult r = exportReport(report(), ExportFormat::Pdf, path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("does not exist"))) << qPrintable(r.error);
    // Failure lists no files and leaves no file on disk.
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

struct CancelCase {
    ExportFormat format;
};
class CancelledExports : public Exports, public ::testing::WithParamInterface<ExportFormat> {};

// Old contents at the path and at the first numbered page file must survive a cancelled export,
// and no temporary file may remain.
TEST_P(CancelledExports, LeaveNothingBehindAndKeepTheOldFile)
{
    const ExportFormat format = GetParam();
    const QString path = folder + QStringLiteral("invoice.") + exportSuffix(format);
    const QString pageFile = folder + QStringLiteral("invoice-1.") + exportSuffix(format);
    writeFile(path, "old");
    writeFile(pageFile, "old page");
    ExportOptions options;
    options.dpi = 30;
    // The callback returns false as soon as it is called with done of 1 or more, so the export is
    // cancelled after its first step.
    options.progress = [](int done, int) { return done < 1; };
    const ExportResult r = exportReport(report(), format, path, options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    // A cancel is reported through cancelled, with no error text.
    EXPECT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    EXPECT_EQ(QByteArray("old"), readFile(path));
    EXPECT_EQ(QByteArray("old page"), readFile(pageFile));
    // Only the two old files remain, listed in the order folderEntries sorts them.
    EXPECT_EQ((QStringList{QStringLiteral("invoice-1.") + exportSuffix(format),
                           QStringLiteral("invoice.") + exportSuffix(format)}),
              folderEntries())
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Formats, CancelledExports,
                         ::testing::Values(ExportFormat::Pdf, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Html,
                                           ExportFormat::Csv, ExportFormat::Xlsx),
                         [](const auto &info) { return exportSuffix(info.param).toStdString(); });

// Zero-based page 2 does not exist in a two-page report. The message names it one-based as page 3,
// and nothing is written.
TEST_F(Exports, RefusesPagesTheReportDoesNotHave)
{
    ExportOptions options;
    options.pages = {0, 2};
    const ExportResult r = exportReport(report(), ExportFormat::Csv, folder + QStringLiteral("x.csv"), options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("no page 3"))) << qPrintable(r.error);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(Exports, AFolderInPlaceOfTheFileIsAnError)
{
    // A directory takes the file's name, so the text export must fail and leave that directory as
    // it was.
    QDir(folder).mkdir(QStringLiteral("taken.txt"));
    const ExportResult r = exportReport(report(), ExportFormat::Text, folder + QStringLiteral("taken.txt"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("taken.txt")).isDir());
}

TEST(ExportFormats, ChosenByTheFileSuffix)
{
    // Suffixes match in any case. jpg and jpeg, tif and tiff, and htm and html are alike. xls, odt
    // and a name without a suffix give no format.
    const std::pair<const char16_t *, std::optional<ExportFormat>> cases[] = {
        {u"a.pdf", ExportFormat::Pdf},   {u"a.PNG", ExportFormat::Png},       {u"a.jpeg", ExportFormat::Jpeg},
        {u"a.jpg", ExportFormat::Jpeg},  {u"a.bmp", ExportFormat::Bmp},       {u"a.gif", ExportFormat::Gif},
        {u"a.tif", ExportFormat::Tiff},  {u"a.tiff", ExportFormat::Tiff},     {u"a.csv", ExportFormat::Csv},
        {u"a.txt", ExportFormat::Text},  {u"a.htm", ExportFormat::Html},      {u"a.html", ExportFormat::Html},
        {u"a.xml", ExportFormat::XmlSpreadsheet}, {u"a.xlsx", ExportFormat::Xlsx}, {u"a.xls", std::nullopt},
        {u"a.ods", ExportFormat::Ods},   {u"a.DBF", ExportFormat::Dbf},       {u"a.odt", std::nullopt},
        {u"noext", std::nullopt},
    };
    for (const auto &[name, format] : cases)
        EXPECT_EQ(format, exportFormatForFile(QString::fromUtf16(name))) << qPrintable(QString::fromUtf16(name));
}

} // namespace
