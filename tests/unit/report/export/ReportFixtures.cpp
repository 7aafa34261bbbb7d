/*
 * Builds test inputs from the demo ERP's template folder and reads exported files back so that
 * tests can check them. invoiceJson widens the demo invoice's data to any row count, and
 * prepareInvoice, prepareDemo, invoiceJob and stockListJob turn template text plus data into
 * either an engine-prepared report or a ReportJob. Every function that resolves images creates its
 * ImageResolver first and keeps it alive for as long as the ReportData that points at it. pdfInfo,
 * readCsv and zipMember go the other way: they parse pdfinfo's output, CSV bytes and ZIP archives
 * so tests can compare results without any export code.
 */
#include "ReportFixtures.h"

#include "Engine.h"
#include "TemplateFetch.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <zlib.h>

namespace kovra::test {

namespace {
QString demoDir()
{
    // Every fixture path is built from this folder, so the demo templates, their data and their
    // images must stay together under it.
    return sourceDir() + QStringLiteral("tools/demo-erp/templates/");
}
} // namespace

QString invoiceJson(int rows)
{
    // The demo file holds a JSON object whose MasterData.dataSet is an array of row arrays, and
    // the first cell of each row is the item name.
    QJsonObject root = QJsonDocument::fromJson(readFile(demoDir() + QStringLiteral("1001.data.json"))).object();
    QJsonObject master = root.value(QStringLiteral("MasterData")).toObject();
    const QJsonArray demo = master.value(QStringLiteral("dataSet")).toArray();
    // When rows is no more than the demo's row count, the demo data is returned unchanged and
    // never cut down, so invoiceJson(2) still has every demo row.
    if (rows > demo.size()) {
        QJsonArray all;
        for (int i = 0; i < rows; ++i) {
            // Rows cycle through the demo's rows. With four demo rows and rows = 6, i = 4 copies
            // row 0 and i = 5 copies row 1.
            QJsonArray row = demo.at(i % demo.size()).toArray();
            // Only copies past the demo's own rows get a number, i + 1, after the name. In the
            // example above, i = 4 gives "<name> 5", so every item name in the result is unique.
            if (i >= demo.size())
                row[0] = QStringLiteral("%1 %2").arg(row.at(0).toString()).arg(i + 1);
            all.append(row);
        }
        // QJsonObject values are copies, so the changed array must be written back into master,
        // and master back into root, before serialising.
        master.insert(QStringLiteral("dataSet"), all);
        root.insert(QStringLiteral("MasterData"), master);
    }
    // Compact JSON text is what parseReportData takes here, the same as the demo file's data.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QByteArray invoiceTemplateText()
{
    // Returns the raw UTF-8 bytes. Callers either parse them with Template::fromText or keep them
    // as the job's template text.
    return readFile(demoDir() + QStringLiteral("1001.fr3"));
}

std::unique_ptr<ImageResolver> demoImages()
{
    // No downloads: the pictures are files of the demo's templates.
    return std::make_unique<ImageResolver>(demoDir() + QStringLiteral("images/"), demoDir() + QStringLiteral("images/"));
}

// images is declared before data, so it is destroyed after data, and the raw pointer that data
// holds stays valid through prepare().
engine::PreparedReport prepareInvoice(int rows)
{
    auto tpl = engine::Template::fromText(invoiceTemplateText());
    auto images = demoImages();
    ReportData data(images.get());
    data.parseReportData(invoiceJson(rows));
    engine::ReportEngine engine(*tpl, data.dataSets());
    // The template, data and resolver are all local, so the prepared report the caller gets must
    // not depend on them after prepare() returns.
    return engine.prepare();
}

engine::PreparedReport prepareDemo(const QString &id)
{
    // The template and its data share the ID: "4001" reads 4001.fr3 and 4001.data.json from the
    // demo folder.
    auto tpl = engine::Template::fromText(readFile(demoDir() + id + QStringLiteral(".fr3")));
    auto images = demoImages();
    ReportData data(images.get());
    data.parseReportData(QString::fromUtf8(readFile(demoDir() + id + QStringLiteral(".data.json"))));
    engine::ReportEngine engine(*tpl, data.dataSets());
    return engine.prepare();
}

std::shared_ptr<ReportJob> invoiceJob(ReportMode mode, bool silent, int rows)
{
    // The job owns its resolver and data. images is assigned before data, so the pointer given to
    // ReportData refers to an object the job keeps.
    auto job = std::make_shared<ReportJob>();
    job->mode = mode;
    job->silent = silent;
    job->etrId = QStringLiteral("1001");
    job->images = demoImages();
    job->data = std::make_unique<ReportData>(job->images.get());
    job->data->parseReportData(invoiceJson(rows));
    job->reportTemplate.utf8 = invoiceTemplateText();
    // The template hash is set to the report ID rather than computed from the text.
    job->reportTemplate.hash = QStringLiteral("1001");
    // The parsed document is derived from the same utf8 bytes, so the two copies of the template
    // always agree.
    job->reportTemplate.document = LoadTemplateText(job->reportTemplate.utf8);
    return job;
}

std::shared_ptr<ReportJob> stockListJob(ReportMode mode, bool silent, int rows, const QString &warehouse)
{
    QJsonArray data;
    // Quantities cycle 2, 3, …, 7, 1: i % 7 + 1 gives 2 for i = 1 and 1 for i = 7, so every
    // quantity is 1 to 7.
    for (int i = 1; i <= rows; ++i)
        data.append(QJsonArray{QStringLiteral("Item %1").arg(i), QString::number(i % 7 + 1)});
    const QJsonObject root{
        {QStringLiteral("Head"),
         QJsonArray{QJsonObject{{QStringLiteral("caption"), QStringLiteral("Warehouse")},
                                {QStringLiteral("field"), QStringLiteral("warehouse")},
                                {QStringLiteral("value"), warehouse}}}},
        {QStringLiteral("MasterData"),
         QJsonObject{{QStringLiteral("columns"),
                      QJsonArray{QJsonObject{{QStringLiteral("caption"), QStringLiteral("Item")},
                                             {QStringLiteral("field"), QStringLiteral("item")},
                                             {QStringLiteral("type"), QStringLiteral("string")}},
                                 QJsonObject{{QStringLiteral("caption"), QStringLiteral("Qty")},
                                             {QStringLiteral("field"), QStringLiteral("qty")},
                                             {QStringLiteral("type"), QStringLiteral("number")}}}},
                     {QStringLiteral("dataSet"), data}}},
    };
    auto job = std::make_shared<ReportJob>();
    job->mode = mode;
    job->silent = silent;
    job->mtrId = QStringLiteral("7");
    // This ReportData gets no image resolver, because the stock list fixture has no pictures.
    job->data = std::make_unique<ReportData>();
    job->data->parseReportData(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
    job->reportTemplate.utf8 = readFile(sourceDir() + QStringLiteral("tests/fixtures/engine/list-header-footer-summary.fr3"));
    job->reportTemplate.document = LoadTemplateText(job->reportTemplate.utf8);
    return job;
}

PdfInfo pdfInfo(const QString &path)
{
    PdfInfo info;
    // run() returns the tool's text output. With MultilineOption, ^ matches at the start of each
    // line, so "Pages:" and "Page size:" are found wherever they appear.
    const QString text = run(QStringLiteral("pdfinfo"), {path});
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                           .match(text);
    // Fields that pdfinfo does not report stay 0, so a missing or unreadable PDF gives pages == 0.
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    // Only the first "Page size" line is matched, so width and height describe the first page.
    const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption)
                          .match(text);
    if (size.hasMatch()) {
        info.width = size.captured(1).toDouble();
        info.height = size.captured(2).toDouble();
    }
    return info;
}

std::vector<QStringList> readCsv(const QByteArray &bytes, QChar separator)
{
    QString text = QString::fromUtf8(bytes);
    // A leading U+FEFF byte order mark is dropped so it does not become part of the first field.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes, separators and line breaks are plain text. A doubled quote is one literal
        // quote, so "b""c" reads as b"c, and a single quote ends the quoted part.
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            // any records that the current line has content, so a line holding only "" still
            // counts as a row.
            any = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end, so a\r\nb gives two rows, not an extra empty row
            // between them.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row.append(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            // A blank line in the middle, "\n\n", still yields a row holding one empty field. Only
            // the text after the last line break needs any to be counted.
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last line is kept only when it has content. Text ending in a newline therefore adds no
    // trailing empty row.
    if (any) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

// Finds the member by name in the central directory, then reads its data through the local header
// that the directory points to.
QByteArray zipMember(const QByteArray &archive, const QString &name)
{
    // Local file headers: signature, version, flags, method, time, date, crc, sizes, name.
    auto u16 = [&](qsizetype at) { return quint16(uchar(archive[at]) | uchar(archive[at + 1]) << 8); };
    // Both readers are little-endian, as every ZIP number is. u32 joins two 16-bit halves, low
    // half first.
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // The central directory has the sizes even when the local header defers them.
    const QByteArray central("PK\x01\x02", 4);
    // The scan moves from one central directory signature to the next. Each entry needs its 46
    // fixed bytes before its name, so the loop stops when fewer remain.
    for (qsizetype at = archive.indexOf(central); at >= 0 && at + 46 <= archive.size();
         at = archive.indexOf(central, at + 4)) {
        // In the central entry, offset 10 holds the compression method, 20 the compressed size, 24
        // the uncompressed size, 28 the name length and 42 the local header's offset. The name
        // starts at offset 46.
        const int method = u16(at + 10);
        const quint32 packed = u32(at + 20);
        const quint32 size = u32(at + 24);
        const int nameLength = u16(at + 28);
        const quint32 local = u32(at + 42);
        if (QString::fromUtf8(archive.mid(at + 46, nameLength)) != name)
            continue;
        // A member's data follows its 30-byte local header, the name (length at local+26) and the
        // extra field (length at local+28). The local name length is read again because it may
        // differ from the central copy.
        const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
        const QByteArray raw = archive.mid(data, packed);
        // Method 0 means stored, so the bytes are returned as they are. Any other method is
        // inflated as deflate.
        if (method == 0)
            return raw;
        QByteArray out(qsizetype(size), '\0');
        z_stream z{};
        // A negative window size makes zlib read raw deflate with no zlib header, which is how ZIP
        // stores members.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return {};
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // The output buffer is sized to the recorded uncompressed size. One Z_FINISH call must
        // reach the end of the stream, or the result is empty.
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        return rc == Z_STREAM_END ? out : QByteArray();
    }
    return {};
}

} // namespace kovra::test
