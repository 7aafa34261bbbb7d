/*
 * Writes a prepared report to files in one of the export formats. exportReport checks the page
 * list and, for raster formats, the resolution. It then writes either one image per page (PNG,
 * JPEG, BMP, GIF) or a single file through the format's writer: PDF, multi-page TIFF, HTML with
 * SVG pages, layout text, CSV, XML spreadsheet, XLSX, ODS or DBF. Every file is first written
 * under a temporary name held by StagedFiles and renamed onto its target only when the whole
 * export succeeded; whatever was not renamed is deleted. Progress and cancellation both travel
 * through step and the options' callback, and parsePageRange turns typed page lists into the
 * zero-based indices the options carry.
 */
#include "Exports.h"

#include "Format.h"
#include "PageText.h"
#include "PdfStructure.h"
#include "Render.h"
#include "TableWriters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <gif_lib.h>
#include <tiffio.h>

#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace kovra::exports {

using engine::DisplayItem;
using engine::ItemKind;
using engine::PreparedPage;
using engine::PreparedReport;

namespace {

// Files written under temporary names beside their targets and renamed into place only
// by commit(); whatever was not committed is removed.
class StagedFiles
{
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;
    // Removes every temporary file not yet committed or discarded. So any failing or cancelled
    // path of exportReport leaves no temporary file behind.
    ~StagedFiles()
    {
        for (const auto &[temp, target] : m_files)
            QFile::remove(temp);
    }

    // A new empty temporary file beside `target`; empty with a message on failure.
    QString stage(const QString &target, QString *error)
    {
        // Refuses a target with no file name, in a missing folder or naming a folder, before
        // anything is created.
        const QFileInfo info(target);
        if (info.fileName().isEmpty()) {
            *error = QStringLiteral("no file name given");
            return {};
        }
        if (!info.absoluteDir().exists()) {
            *error = QStringLiteral("cannot write %1: the folder %2 does not exist")
                         .arg(target, QDir::toNativeSeparators(info.absolutePath()));
            return {};
        }
        if (info.isDir()) {
            *error = QStringLiteral("cannot write %1: it is a folder").arg(target);
            return {};
        }
        // The temporary file sits in the target's own folder under a hidden name with a random
        // ending. The final rename therefore stays within one file system and replaces the target
        // in one step.
        QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        // The file must outlive this QTemporaryFile object; removing it is left to the class.
        temp.setAutoRemove(false);
        if (!temp.open()) {
            *error = QStringLiteral("cannot write into the folder %1: %2")
                         .arg(QDir::toNativeSeparators(info.absolutePath()), temp.errorString());
            return {};
        }
        // Only the name is kept; each writer opens the file again by its path.
        const QString path = temp.fileName();
        temp.close();
        m_files.emplace_back(path, info.absoluteFilePath());
        return path;
    }

    // Moves every staged file to its target.
    bool commit(QString *error)
    {
        for (auto it = m_files.begin(); it != m_files.end();) {
            const auto &[temp, target] = *it;
            // Exported files are ordinary documents: readable like the one they replace.
            QFile::Permissions perms = QFile::exists(target)
                ? QFile::permissions(target)
                : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                   | QFile::ReadOther);
            QFile::setPermissions(temp, perms);
            // std::rename replaces an existing target. On failure the loop stops: files renamed
            // before stay at their targets and in committed(), and the destructor removes the
            // rest.
            if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
                *error = QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            m_committed.append(target);
            // Erasing the entry keeps the destructor from touching the renamed file.
            it = m_files.erase(it);
        }
        return true;
    }

    // Removes a staged file that is not wanted after all (by the temporary name stage gave).
    void discard(const QString &temp)
    {
        // A name that stage did not return is ignored.
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            if (it->first == temp) {
                QFile::remove(temp);
                m_files.erase(it);
                return;
            }
        }
    }

    const QStringList &committed() const { return m_committed; }

private:
    std::vector<std::pair<QString, QString>> m_files;
    QStringList m_committed;
};

// Beyond the write and flush, also checks close(), where buffered data reaches the disk and can
// still fail.
bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Calls the progress callback; false when the user cancelled.
bool step(const ExportOptions &options, int done, int total)
{
    // Without a callback the export always goes on. done and total count pages.
    return !options.progress || options.progress(done, total);
}

// A single target keeps its name; several get the page number before the suffix. For page 3 of 5,
// "out/report.png" gives "out/report-3.png", and "out/report" also gives "out/report-3.png"
// through the format's suffix.
QString pageFileName(const QString &path, int pageNumber, int count, ExportFormat format)
{
    if (count == 1)
        return path;
    const QFileInfo info(path);
    QString base = info.filePath();
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return QStringLiteral("%1-%2.%3").arg(base).arg(pageNumber).arg(suffix.isEmpty() ? exportSuffix(format) : suffix);
}

// --- PDF --------------------------------------------------------------------------------

bool writePdf(const PreparedReport &report, const std::vector<int> &pages, const QString &file,
              const ExportOptions &options, QString *error, bool *cancelled)
{
    // Pages go one by one into the PDF. After finish, addPdfStructure adds the document info, with
    // the export title as fallback title, and the outline.
    engine::PdfOutput pdf;
    if (!pdf.begin(file, options.title, error))
        return false;
    int done = 0;
    for (int p : pages) {
        if (!pdf.addPage(report.pages[size_t(p)], report.styles))
            break;
        if (!step(options, ++done, int(pages.size()))) {
            *cancelled = true;
            QString ignored;
            // A cancelled PDF is still finished so the file is closed. Its error is ignored, and
            // exportReport removes the staged file.
            pdf.finish(&ignored);
            return false;
        }
    }
    if (!pdf.finish(error))
        return false;
    engine::DocumentInfo info = report.info;
    if (info.title.isEmpty())
        info.title = options.title;
    return engine::addPdfStructure(file, info, report.outline, pages, error);
}

// --- GIF (giflib) -------------------------------------------------------------------------

// A page with at most 256 colours exactly; any other with the greys of text and shading,
// a colour cube and the page's most frequent colours, each pixel to its nearest entry.
// Reports are mostly flat colours: no dithering, so text stays crisp.
QImage toIndexed(const QImage &page)
{
    const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
    // Counts each distinct colour with alpha forced opaque. The counts choose the palette, and the
    // keys let the nearest-colour search run once per colour rather than per pixel.
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QList<QRgb> table;
    if (counts.size() <= 256) {
        // The palette is exact, in hash order.
        table = counts.keys();
    } else {
        // 32 greys from 0 to 255, since i * 255 / 31 gives 0, 8, 16, ... 255.
        for (int i = 0; i < 32; ++i) {
            const int g = i * 255 / 31;
            table.append(qRgb(g, g, g));
        }
        // A 6×6×6 cube in steps of 51 adds 216 entries, 248 in all. That leaves up to 8 slots for
        // the most frequent colours not yet present.
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 6; ++b)
                    table.append(qRgb(r * 51, g * 51, b * 51));
            }
        }
        std::vector<std::pair<qint64, QRgb>> frequent;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            frequent.emplace_back(it.value(), it.key());
        // Most frequent first; equal counts put the larger colour value first.
        std::sort(frequent.begin(), frequent.end(), std::greater<>());
        for (const auto &[count, colour] : frequent) {
            if (table.size() >= 256)
                break;
            if (!table.contains(colour))
                table.append(colour);
        }
    }
    QHash<QRgb, uchar> nearest;
    nearest.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QRgb c = it.key();
        int best = 0;
        int bestDistance = INT_MAX;
        for (int i = 0; i < table.size(); ++i) {
            const int dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]), db = qBlue(c) - qBlue(table[i]);
            // Squared distance weighted 3, 4 and 2 for red, green and blue. A tie keeps the
            // earlier palette entry.
            const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        nearest.insert(c, uchar(best));
    }
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    indexed.setDotsPerMeterX(rgb.dotsPerMeterX());
    indexed.setDotsPerMeterY(rgb.dotsPerMeterY());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = nearest.value(line[x] | 0xff000000u);
    }
    return indexed;
}

bool writeGif(const QImage &page, const QString &file, QString *error)
{
    const QImage indexed = toIndexed(page);
    const QList<QRgb> table = indexed.colorTable();
    // giflib colour maps need a power-of-two size of at least 2, so 5 colours give 8 and the
    // unused entries stay black.
    int size = 2;
    while (size < table.size())
        size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (qsizetype i = 0; i < table.size(); ++i)
        colours[size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                          GifByteType(qBlue(table[i]))};
    int code = 0;
    GifFileType *gif = EGifOpenFileName(QFile::encodeName(file).constData(), false, &code);
    if (!gif) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, QString::fromUtf8(GifErrorString(code)));
        return false;
    }
    ColorMapObject *map = GifMakeMapObject(size, colours.data());
    // One screen of the image's size with 8 bits of colour resolution, background index 0 and the
    // global map. It holds one non-interlaced image with no local map covering it.
    bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType *>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
    // Read before closing, because EGifCloseFile frees the structure.
    const int writeError = gif->Error;
    // A write error keeps the code the write left. A close that fails after good writes reports
    // the close's own code.
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        ok = false;
    } else if (!ok) {
        code = writeError;
    }
    GifFreeMapObject(map);
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(file, QString::fromUtf8(GifErrorString(code)));
    return ok;
}

// --- images -----------------------------------------------------------------------------

bool writeImages(const PreparedReport &report, const std::vector<int> &pages, ExportFormat format,
                 const QString &path, const ExportOptions &options, StagedFiles &staged, QString *error,
                 bool *cancelled)
{
    // Each page is staged, rendered and written in turn, with one progress step per page. After an
    // error or cancel, the pages already written are still only temporaries, and exportReport's
    // StagedFiles removes them.
    const int count = int(pages.size());
    int done = 0;
    for (int p : pages) {
        const QString target = pageFileName(path, p + 1, count, format);
        const QString temp = staged.stage(target, error);
        if (temp.isEmpty())
            return false;
        // A null image means the page cannot be drawn at this resolution.
        const QImage image = engine::renderPageImage(report, p, options.dpi);
        if (image.isNull()) {
            *error = QStringLiteral("page %1 cannot be drawn at %2 dpi").arg(p + 1).arg(options.dpi);
            return false;
        }
        if (format == ExportFormat::Gif) {
            if (!writeGif(image, temp, error))
                return false;
        } else {
            const QByteArray kind = format == ExportFormat::Png ? QByteArrayLiteral("png")
                : format == ExportFormat::Jpeg                  ? QByteArrayLiteral("jpeg")
                                                                : QByteArrayLiteral("bmp");
            QImageWriter writer(temp, kind);
            if (format == ExportFormat::Jpeg)
                writer.setQuality(std::clamp(options.jpegQuality, 0, 100));
            if (!writer.write(image)) {
                *error = QStringLiteral("cannot write %1: %2").arg(target, writer.errorString());
                return false;
            }
        }
        if (!step(options, ++done, count)) {
            *cancelled = true;
            return false;
        }
    }
    return true;
}

// --- TIFF (libtiff), every page in one file ------------------------------------------------

bool writeTiff(const PreparedReport &report, const std::vector<int> &pages, const QString &file,
               const ExportOptions &options, QString *error, bool *cancelled)
{
    // All pages go into one file, one directory per page, written straight to the staged path.
    TIFF *tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif) {
        *error = QStringLiteral("cannot write the TIFF file %1").arg(file);
        return false;
    }
    const int count = int(pages.size());
    bool ok = true;
    int done = 0;
    for (int p : pages) {
        // RGB888 matches the three 8-bit samples declared below, so each scan line is passed as it
        // is.
        const QImage image = engine::renderPageImage(report, p, options.dpi).convertToFormat(QImage::Format_RGB888);
        if (image.isNull()) {
            *error = QStringLiteral("page %1 cannot be drawn at %2 dpi").arg(p + 1).arg(options.dpi);
            ok = false;
            break;
        }
        // Set again for each page before its first scan line, because TIFFWriteDirectory closes a
        // page's directory and the next one starts with default tags.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Zero-based page number with the page count: the first of 4 pages is 0 of 4.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(done), uint16_t(count));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // LZW with the horizontal predictor (2), which stores differences between neighbouring
        // pixels.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(2));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.dpi));
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "Kovra ERP");
        for (int y = 0; ok && y < image.height(); ++y)
            ok = TIFFWriteScanline(tif, const_cast<uchar *>(image.constScanLine(y)), uint32_t(y), 0) == 1;
        // TIFFWriteDirectory ends the page. A failed scan line or directory stops the export with
        // an error naming the page.
        if (!ok || !TIFFWriteDirectory(tif)) {
            *error = QStringLiteral("cannot write page %1 into the TIFF file %2").arg(p + 1).arg(file);
            ok = false;
            break;
        }
        if (!step(options, ++done, count)) {
            *cancelled = true;
            ok = false;
            break;
        }
    }
    // Closed on every path; after a failure the caller removes the staged file.
    TIFFClose(tif);
    return ok;
}

// --- CSV --------------------------------------------------------------------------------

QString csvField(const QString &text, QChar separator)
{
    // Quotes a field holding the separator, a quote, a line break, or a leading or trailing blank,
    // and doubles the quotes inside. The text say "hi" becomes "say ""hi""".
    const bool quote = text.contains(separator) || text.contains(u'"') || text.contains(u'\n')
        || text.contains(u'\r') || text.startsWith(u' ') || text.endsWith(u' ');
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QByteArray csvText(const TableGrid &grid, const ExportOptions &options)
{
    QString out;
    for (const TableGrid::Row &row : grid.rows) {
        QStringList fields;
        for (const QString &cell : row.cells)
            fields.append(csvField(cell, options.separator));
        // Rows end with CR LF whatever the platform.
        out += fields.join(options.separator);
        out += QStringLiteral("\r\n");
    }
    // An optional UTF-8 byte order mark goes before the UTF-8 text.
    QByteArray bytes = options.byteOrderMark ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
    return bytes + out.toUtf8();
}

// --- HTML: every page as an SVG drawing, text kept as text ------------------------------

QString xmlText(QString text)
{
    // Characters XML cannot hold are dropped.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
    // With the control characters gone, &, <, > and " are escaped.
    return text.toHtmlEscaped();
}

QString num(double v)
{
    // Rounds to hundredths and prints up to 10 significant digits without trailing zeros: 3.14159
    // gives "3.14", 2.0 gives "2".
    return QString::number(std::round(v * 100) / 100, 'g', 10);
}

QString cssColour(QRgb c)
{
    // Alpha is dropped and six hex digits are zero-padded, so qRgb(0, 0, 255) gives "#0000ff".
    // svgStroke carries alpha separately as stroke-opacity.
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

QString svgStroke(const engine::PenStyle &pen)
{
    QString s = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(cssColour(pen.colour), num(pen.width));
    if (qAlpha(pen.colour) < 255)
        s += QStringLiteral(" stroke-opacity=\"%1\"").arg(num(qAlpha(pen.colour) / 255.0));
    // Dash patterns scale with the pen width, at least 1. A Dash pen of width 0.5 gives "4 2", one
    // of width 2 gives "8 4".
    const double w = std::max(1.0, pen.width);
    switch (pen.style) {
    case engine::LineStyle::Dash:
        s += QStringLiteral(" stroke-dasharray=\"%1 %2\"").arg(num(4 * w), num(2 * w));
        break;
    case engine::LineStyle::Dot:
        s += QStringLiteral(" stroke-dasharray=\"%1 %1\"").arg(num(w));
        break;
    case engine::LineStyle::DashDot:
        s += QStringLiteral(" stroke-dasharray=\"%1 %2 %2 %2\"").arg(num(4 * w), num(w));
        break;
    case engine::LineStyle::DashDotDot:
        s += QStringLiteral(" stroke-dasharray=\"%1 %2 %2 %2 %2 %2\"").arg(num(4 * w), num(w));
        break;
    case engine::LineStyle::Solid:
    // Double lines get no dash pattern and draw here as one solid line.
    case engine::LineStyle::Double:
        break;
    }
    return s;
}

// Builds one HTML page with every exported page as an inline SVG. Text styles become CSS classes,
// pictures are embedded once and reused, and each display item becomes one SVG element. pageDone
// runs after each page; if it returns false, the build stops with an empty string.
QString htmlText(const PreparedReport &report, const std::vector<int> &pages, const ExportOptions &options,
                 const std::function<bool(int)> &pageDone)
{
    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n<style>\n")
               .arg(xmlText(options.title));
    // On screen: a grey background with page shadows. In print: neither, and a page break after
    // every page.
    out += QStringLiteral("body{background:#8c8c8c;margin:0;padding:12px 0}\n"
                          "svg.page{display:block;margin:0 auto 12px auto;background:#fff;"
                          "box-shadow:0 1px 4px rgba(0,0,0,.5)}\n"
                          "svg.page text{white-space:pre}\n"
                          "@media print{body{background:none;padding:0}"
                          "svg.page{margin:0;box-shadow:none;page-break-after:always}}\n");
    const auto &styles = report.styles.textStyles();
    // Style i becomes class "s" + i, which text items with style index i use.
    for (size_t i = 0; i < styles.size(); ++i) {
        const engine::TextStyle &s = styles[i];
        QStringList families;
        for (const QString &f : s.families)
            families.append(u'\'' + QString(f).remove(u'\'').remove(u'<').remove(u'>') + u'\'');
        families.append(QStringLiteral("sans-serif"));
        out += QStringLiteral(".s%1{font-family:%2;font-size:%3px;fill:%4")
                   .arg(i)
                   .arg(families.join(u','), num(s.pixelSize), cssColour(s.colour));
        if (s.fontStyle & engine::FontBold)
            out += QStringLiteral(";font-weight:bold");
        if (s.fontStyle & engine::FontItalic)
            out += QStringLiteral(";font-style:italic");
        if (s.fontStyle & (engine::FontUnderline | engine::FontStrikeOut)) {
            out += QStringLiteral(";text-decoration:");
            if (s.fontStyle & engine::FontUnderline)
                out += QStringLiteral(" underline");
            if (s.fontStyle & engine::FontStrikeOut)
                out += QStringLiteral(" line-through");
        }
        out += QStringLiteral("}\n");
    }
    out += QStringLiteral("</style>\n</head>\n<body>\n");

    // Pictures once, used by every page that shows them.
    std::vector<bool> used(report.styles.images().size(), false);
    // Marks only the pictures the exported pages show, so pictures found only on other pages are
    // not embedded.
    for (int p : pages) {
        for (const DisplayItem &item : report.pages[size_t(p)].items) {
            if (item.kind == ItemKind::Image && item.index >= 0 && size_t(item.index) < used.size())
                used[size_t(item.index)] = true;
        }
    }
    if (std::find(used.begin(), used.end(), true) != used.end()) {
        out += QStringLiteral("<svg width=\"0\" height=\"0\" style=\"position:absolute\">\n<defs>\n");
        for (size_t i = 0; i < used.size(); ++i) {
            if (!used[i])
                continue;
            const QImage &image = report.styles.images()[i];
            QByteArray png;
            {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
            // viewBox is the picture's pixel size and preserveAspectRatio is none, so each <use>
            // stretches the picture to its item's rectangle.
            out += QStringLiteral("<symbol id=\"img%1\" viewBox=\"0 0 %2 %3\" preserveAspectRatio=\"none\">"
                                  "<image width=\"%2\" height=\"%3\" href=\"data:image/png;base64,%4\"/></symbol>\n")
                       .arg(i)
                       .arg(image.width())
                       .arg(image.height())
                       .arg(QString::fromLatin1(png.toBase64()));
        }
        out += QStringLiteral("</defs>\n</svg>\n");
    }

    int done = 0;
    for (int p : pages) {
        const PreparedPage &page = report.pages[size_t(p)];
        const QString w = num(page.sizePx.width());
        const QString h = num(page.sizePx.height());
        // Ids use the one-based page number in the report, not the position in the export.
        out += QStringLiteral("<svg class=\"page\" id=\"page%1\" xmlns=\"http://www.w3.org/2000/svg\" "
                              "width=\"%2\" height=\"%3\" viewBox=\"0 0 %2 %3\">\n")
                   .arg(p + 1)
                   .arg(w, h);
        for (const DisplayItem &item : page.items) {
            QString transform;
            // The item's angle goes to SVG's rotate negated, turning about the item's pivot.
            if (item.angle != 0)
                transform = QStringLiteral(" transform=\"rotate(%1 %2 %3)\"")
                                .arg(-item.angle)
                                .arg(num(item.pivot.x()), num(item.pivot.y()));
            // Rotated items are placed relative to their pivot, as the renderer draws them.
            const QPointF shift = item.angle != 0 ? item.pivot : QPointF();
            const QRectF r = item.rect.translated(shift);
            auto fillAttr = [&] {
                if (qAlpha(item.fill) == 0)
                    return QStringLiteral(" fill=\"none\"");
                return QStringLiteral(" fill=\"%1\"").arg(cssColour(item.fill));
            };
            auto strokeAttr = [&] {
                if (item.style < 0 || size_t(item.style) >= report.styles.pens().size())
                    return QString();
                return svgStroke(report.styles.pens()[size_t(item.style)]);
            };
            switch (item.kind) {
            case ItemKind::Text:
                // A text whose style index is outside the styles is left out.
                if (item.style < 0 || size_t(item.style) >= styles.size())
                    break;
                // SVG places text by its baseline, so y is the rectangle's top plus the item's
                // baseline offset.
                out += QStringLiteral("<text class=\"s%1\" x=\"%2\" y=\"%3\"%4>%5</text>\n")
                           .arg(item.style)
                           .arg(num(r.left()), num(r.top() + item.baseline), transform, xmlText(item.text));
                break;
            case ItemKind::Line:
                // A line runs from the top-left to the bottom-right corner of its rectangle.
                out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"%5%6/>\n")
                           .arg(num(r.left()), num(r.top()), num(r.right()), num(r.bottom()), strokeAttr(), transform);
                break;
            case ItemKind::Rect:
            case ItemKind::RoundRect:
                out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5%6%7%8/>\n")
                           .arg(num(r.left()), num(r.top()), num(r.width()), num(r.height()))
                           .arg(item.kind == ItemKind::RoundRect ? QStringLiteral(" rx=\"%1\"").arg(num(item.radius))
                                                                 : QString(),
                                fillAttr(), strokeAttr(), transform);
                break;
            case ItemKind::Ellipse:
                out += QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\"%5%6%7/>\n")
                           .arg(num(r.center().x()), num(r.center().y()), num(r.width() / 2), num(r.height() / 2),
                                fillAttr(), strokeAttr(), transform);
                break;
            case ItemKind::Polygon: {
                // Points come from the page's polygon list at the item's index; an index outside
                // that list drops the item.
                if (item.index < 0 || size_t(item.index) >= page.polygons.size())
                    break;
                QStringList points;
                for (const QPointF &pt : page.polygons[size_t(item.index)])
                    points.append(num(pt.x() + shift.x()) + u',' + num(pt.y() + shift.y()));
                out += QStringLiteral("<polygon points=\"%1\"%2%3%4/>\n")
                           .arg(points.join(u' '), fillAttr(), strokeAttr(), transform);
                break;
            }
            case ItemKind::Image:
                // Every index that passes this check was marked in used, so its symbol exists.
                if (item.index < 0 || size_t(item.index) >= used.size())
                    break;
                out += QStringLiteral("<use href=\"#img%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\"%6/>\n")
                           .arg(item.index)
                           .arg(num(r.left()), num(r.top()), num(r.width()), num(r.height()), transform);
                break;
            }
        }
        out += QStringLiteral("</svg>\n");
        // A false from pageDone means cancel. exportReport checks its own flag, so the empty
        // result is never written.
        if (!pageDone(++done))
            return {};
    }
    out += QStringLiteral("</body>\n</html>\n");
    return out;
}

// --- spreadsheets -------------------------------------------------------------------------

QByteArray xmlSpreadsheet(const TableGrid &grid, const ExportOptions &options)
{
    // SpreadsheetML: one worksheet named after the export title, column widths, then rows of cells
    // typed Number or String.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    xml.writeDefaultNamespace(ss);
    xml.writeNamespace(ss, QStringLiteral("ss"));
    xml.writeStartElement(ss, QStringLiteral("Workbook"));
    xml.writeStartElement(ss, QStringLiteral("Worksheet"));
    xml.writeAttribute(ss, QStringLiteral("Name"), sheetName(options.title));
    xml.writeStartElement(ss, QStringLiteral("Table"));
    for (double w : grid.columnWidths) {
        xml.writeEmptyElement(ss, QStringLiteral("Column"));
        // Grid widths are pixels; 0.75 converts them to points at 96 pixels per inch.
        xml.writeAttribute(ss, QStringLiteral("Width"), num(w * 0.75)); // points
    }
    for (const TableGrid::Row &row : grid.rows) {
        xml.writeStartElement(ss, QStringLiteral("Row"));
        // Empty cells are not written, and the next written cell carries its one-based column as
        // Index. For cells "a", "", "", "b", "a" goes without Index and "b" with Index 4.
        int skipped = 0;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const QString &text = row.cells[c];
            if (text.isEmpty()) {
                ++skipped;
                continue;
            }
            xml.writeStartElement(ss, QStringLiteral("Cell"));
            if (skipped > 0)
                xml.writeAttribute(ss, QStringLiteral("Index"), QString::number(c + 1));
            skipped = 0;
            xml.writeStartElement(ss, QStringLiteral("Data"));
            double value = 0;
            // A text that cellNumber reads as a number is written in general form with "." as
            // decimal point, whatever the text showed.
            if (cellNumber(text, &value)) {
                xml.writeAttribute(ss, QStringLiteral("Type"), QStringLiteral("Number"));
                xml.writeCharacters(engine::generalNumber(value, engine::kGeneralPrecision, u'.'));
            } else {
                xml.writeAttribute(ss, QStringLiteral("Type"), QStringLiteral("String"));
                // Control characters are dropped as in xmlText; the writer escapes markup itself.
                xml.writeCharacters(QString(text).removeIf([](QChar ch) {
                    return ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r';
                }));
            }
            xml.writeEndElement(); // Data
            xml.writeEndElement(); // Cell
        }
        xml.writeEndElement(); // Row
    }
    xml.writeEndDocument();
    return bytes;
}

} // namespace

std::optional<ExportFormat> exportFormatForFile(const QString &fileName)
{
    // Decided by the suffix alone, case ignored: "Report.PDF" gives Pdf and "scan.TIFF" gives
    // Tiff. A name without a known suffix gives nullopt.
    const QString s = QFileInfo(fileName).suffix().toLower();
    if (s == u"pdf")
        return ExportFormat::Pdf;
    if (s == u"png")
        return ExportFormat::Png;
    if (s == u"jpg" || s == u"jpeg")
        return ExportFormat::Jpeg;
    if (s == u"bmp")
        return ExportFormat::Bmp;
    if (s == u"gif")
        return ExportFormat::Gif;
    if (s == u"tif" || s == u"tiff")
        return ExportFormat::Tiff;
    if (s == u"csv")
        return ExportFormat::Csv;
    if (s == u"txt")
        return ExportFormat::Text;
    if (s == u"htm" || s == u"html")
        return ExportFormat::Html;
    if (s == u"xml")
        return ExportFormat::XmlSpreadsheet;
    if (s == u"xlsx")
        return ExportFormat::Xlsx;
    if (s == u"ods")
        return ExportFormat::Ods;
    if (s == u"dbf")
        return ExportFormat::Dbf;
    return std::nullopt;
}

QString exportSuffix(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf:
        return QStringLiteral("pdf");
    case ExportFormat::Png:
        return QStringLiteral("png");
    case ExportFormat::Jpeg:
        return QStringLiteral("jpg");
    case ExportFormat::Bmp:
        return QStringLiteral("bmp");
    case ExportFormat::Gif:
        return QStringLiteral("gif");
    case ExportFormat::Tiff:
        return QStringLiteral("tif");
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    case ExportFormat::Text:
        return QStringLiteral("txt");
    case ExportFormat::Html:
        return QStringLiteral("html");
    case ExportFormat::XmlSpreadsheet:
        return QStringLiteral("xml");
    case ExportFormat::Xlsx:
        return QStringLiteral("xlsx");
    case ExportFormat::Ods:
        return QStringLiteral("ods");
    case ExportFormat::Dbf:
        return QStringLiteral("dbf");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString exportFormatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf:
        return QStringLiteral("PDF");
    case ExportFormat::Png:
        return QStringLiteral("PNG");
    case ExportFormat::Jpeg:
        return QStringLiteral("JPEG");
    case ExportFormat::Bmp:
        return QStringLiteral("BMP");
    case ExportFormat::Gif:
        return QStringLiteral("GIF");
    case ExportFormat::Tiff:
        return QStringLiteral("TIFF");
    case ExportFormat::Csv:
        return QStringLiteral("CSV");
    case ExportFormat::Text:
        return QStringLiteral("Text");
    case ExportFormat::Html:
        return QStringLiteral("HTML");
    case ExportFormat::XmlSpreadsheet:
        return QStringLiteral("XML spreadsheet");
    case ExportFormat::Xlsx:
        return QStringLiteral("Excel (XLSX)");
    case ExportFormat::Ods:
        return QStringLiteral("OpenDocument spreadsheet (ODS)");
    case ExportFormat::Dbf:
        return QStringLiteral("dBase (DBF)");
    }
    return {};
}

bool writesFilePerPage(ExportFormat format)
{
    // The raster formats except TIFF, which keeps every page in one file.
    return format == ExportFormat::Png || format == ExportFormat::Jpeg || format == ExportFormat::Bmp
        || format == ExportFormat::Gif;
}

ExportResult exportReport(const PreparedReport &report, ExportFormat format, const QString &path,
                          const ExportOptions &options)
{
    ExportResult result;
    const int pageCount = int(report.pages.size());
    // An empty page list means every page in order. Indices are zero-based; messages show them
    // one-based.
    std::vector<int> pages = options.pages;
    if (pages.empty()) {
        pages.resize(size_t(pageCount));
        std::iota(pages.begin(), pages.end(), 0);
    }
    // Reached only when the report itself has no pages.
    if (pages.empty()) {
        result.error = QStringLiteral("the report has no pages to export");
        return result;
    }
    for (int p : pages) {
        if (p < 0 || p >= pageCount) {
            result.error = QStringLiteral("the report has no page %1").arg(p + 1);
            return result;
        }
    }
    // The resolution is checked only for the raster formats, which render pages to images.
    if ((format == ExportFormat::Png || format == ExportFormat::Jpeg || format == ExportFormat::Bmp
         || format == ExportFormat::Gif || format == ExportFormat::Tiff)
        && !(options.dpi >= 10 && options.dpi <= 1200)) {
        result.error = QStringLiteral("the resolution %1 dpi is outside 10 to 1200").arg(options.dpi);
        return result;
    }

    StagedFiles staged;
    QString error;
    bool cancelled = false;
    bool ok = false;
    if (writesFilePerPage(format)) {
        ok = writeImages(report, pages, format, path, options, staged, &error, &cancelled);
    } else {
        // Every other format writes one staged file for the target path.
        const QString temp = staged.stage(path, &error);
        if (!temp.isEmpty()) {
            const int total = int(pages.size());
            switch (format) {
            case ExportFormat::Pdf:
                ok = writePdf(report, pages, temp, options, &error, &cancelled);
                // A PDF failure that is not a cancel gets a message naming the target path instead
                // of the temporary one.
                if (!ok && !cancelled)
                    error = QStringLiteral("cannot write the PDF file %1").arg(path);
                break;
            case ExportFormat::Tiff:
                ok = writeTiff(report, pages, temp, options, &error, &cancelled);
                break;
            case ExportFormat::Html: {
                // The HTML is built whole in memory and written only if no progress step cancelled
                // it.
                const QString html = htmlText(report, pages, options, [&](int done) {
                    cancelled = !step(options, done, total);
                    return !cancelled;
                });
                ok = !cancelled && writeBytes(temp, html.toUtf8(), &error);
                break;
            }
            case ExportFormat::Text:
                ok = writeBytes(temp, layoutText(report, pages).toUtf8(), &error);
                break;
            case ExportFormat::Csv:
                ok = writeBytes(temp, csvText(tableGrid(report, pages), options), &error);
                break;
            case ExportFormat::XmlSpreadsheet:
                ok = writeBytes(temp, xmlSpreadsheet(tableGrid(report, pages), options), &error);
                break;
            case ExportFormat::Xlsx:
            case ExportFormat::Ods: {
                TableOptions tableOptions;
                tableOptions.pageBands = options.pageBands;
                const ReportTable table = reportTable(report, pages, tableOptions);
                ok = format == ExportFormat::Xlsx ? writeXlsxTable(report, table, temp, options, &error)
                                                  : writeOdsTable(report, table, temp, options, &error);
                break;
            }
            case ExportFormat::Dbf: {
                TableOptions tableOptions;
                tableOptions.pageBands = options.pageBands;
                const ReportTable table = reportTable(report, pages, tableOptions);
                const QFileInfo info(path);
                const QString base = info.absolutePath() + u'/' + info.completeBaseName();
                // The extra files follow the case of the table's suffix: "DBF" gives ".DBT" and
                // ".CPG", while "dbf" or "Dbf" give lower case.
                const bool upper = info.suffix() == info.suffix().toUpper() && info.suffix() != info.suffix().toLower();
                DbfFiles files;
                files.table = temp;
                // Both extra files are staged before writeDbfTable runs, so a folder problem stops
                // the export first; the ones it did not write are discarded after.
                files.memo = staged.stage(base + (upper ? QStringLiteral(".DBT") : QStringLiteral(".dbt")), &error);
                files.codePage = staged.stage(base + (upper ? QStringLiteral(".CPG") : QStringLiteral(".cpg")), &error);
                bool memo = false, codePage = false;
                ok = !files.memo.isEmpty() && !files.codePage.isEmpty()
                    && writeDbfTable(table, files, options, &memo, &codePage, &error);
                if (ok && !memo)
                    staged.discard(files.memo);
                if (ok && !codePage)
                    staged.discard(files.codePage);
                break;
            }
            default:
                error = QStringLiteral("unknown export format");
                break;
            }
            // Formats written at once report their pages when done.
            if (ok && format != ExportFormat::Pdf && format != ExportFormat::Tiff && format != ExportFormat::Html
                && !step(options, total, total)) {
                cancelled = true;
                ok = false;
            }
        }
    }
    // Only a complete export is renamed into place; otherwise the staged files are deleted when
    // staged goes out of scope.
    if (ok)
        ok = staged.commit(&error);
    result.ok = ok;
    // A cancel counts only if the export did not finish, and a cancelled export gets no error
    // message.
    result.cancelled = cancelled && !ok;
    // Files renamed before a failing commit are listed too.
    result.files = staged.committed();
    if (!ok && !result.cancelled)
        result.error = error.isEmpty() ? QStringLiteral("the export failed") : error;
    return result;
}

// Reads page lists such as "1-3, 5, 2" into zero-based indices in order of first mention, without
// repeats: {0, 1, 2, 4}. Each item must be a page number or an ascending range within 1 to
// pageCount. The first bad item ends parsing with a message and leaves *pages untouched.
bool parsePageRange(QStringView text, int pageCount, std::vector<int> *pages, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    std::vector<int> result;
    // Any page above pageCount is refused before the marking loop, so seen is indexed only with
    // pages 1 to pageCount.
    std::vector<bool> seen(size_t(std::max(0, pageCount)), false);
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("No pages are given. Type page numbers such as 1-3,5."));
    const QList<QStringView> items = text.split(u',');
    for (QStringView raw : items) {
        const QStringView item = raw.trimmed();
        if (item.isEmpty())
            return fail(QStringLiteral("\"%1\" has an empty item between commas. Type page numbers such as 1-3,5.")
                            .arg(text.toString()));
        auto number = [&](QStringView t, int *value) {
            const QStringView s = t.trimmed();
            // Only ASCII digits, at most 9, so toInt cannot overflow. Signs are not digits, so
            // "-3" splits at its dash into an empty start and fails as a range.
            if (s.isEmpty() || s.size() > 9)
                return false;
            for (QChar c : s) {
                if (c < u'0' || c > u'9')
                    return false;
            }
            *value = s.toInt();
            return true;
        };
        int from = 0, to = 0;
        // The first dash splits a range: in "2-4-6" the end part "4-6" is not a number, so the
        // item fails.
        const qsizetype dash = item.indexOf(u'-');
        if (dash < 0) {
            if (!number(item, &from))
                return fail(QStringLiteral("\"%1\" is not a page number.").arg(item.toString()));
            to = from;
        } else {
            if (!number(item.left(dash), &from) || !number(item.mid(dash + 1), &to))
                return fail(QStringLiteral("\"%1\" is not a page range such as 2-4.").arg(item.toString()));
            if (from > to)
                return fail(QStringLiteral("The range \"%1\" runs backwards.").arg(item.toString()));
        }
        if (from < 1)
            return fail(QStringLiteral("Pages are numbered from 1; there is no page %1.").arg(from));
        if (to > pageCount)
            return fail(pageCount == 1 ? QStringLiteral("There is no page %1: the report has 1 page.").arg(to)
                                       : QStringLiteral("There is no page %1: the report has %2 pages.")
                                             .arg(to)
                                             .arg(pageCount));
        // Pages given by an earlier item are skipped and keep their first position.
        for (int p = from; p <= to; ++p) {
            if (!seen[size_t(p - 1)]) {
                seen[size_t(p - 1)] = true;
                result.push_back(p - 1);
            }
        }
    }
    *pages = std::move(result);
    return true;
}

} // namespace kovra::exports
