// XLSX through libxlsxwriter: the report's table (ReportTable.h) as one sheet (or one a
// page), each cell typed with the number format that shows its value as it printed, its
// font, alignment, frame and fill, merged ranges, column widths and row heights from the
// layout, pictures over the cells, and the page's paper, orientation and margins.
#include "TableWriters.h"

#include "TemplateSchema.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kovra::exports {

using engine::PenStyle;
using engine::PreparedReport;
using engine::TextStyle;

namespace {

// Excel's paper sizes (the ones templates use) by their size in millimetres.
uint8_t excelPaper(QSizeF mm)
{
    // Width and height are taken as the short and long side, so a landscape sheet (297 × 210) is
    // matched the same as its portrait size (210 × 297).
    const double w = std::min(mm.width(), mm.height());
    const double h = std::max(mm.width(), mm.height());
    struct Paper {
        uint8_t index;
        double w, h;
    };
    static const Paper papers[] = {
        {9, 210, 297},   {8, 297, 420},   {11, 148, 210},  {1, 215.9, 279.4}, {5, 215.9, 355.6},
        {13, 182, 257},  {12, 250, 354},  {7, 184.2, 266.7}, {3, 279.4, 431.8}, {70, 105, 148},
    };
    // A paper matches when both sides are within 2 mm of a listed size. The first match wins;
    // otherwise 0 is returned and the caller leaves the sheet's paper unset.
    for (const Paper &p : papers) {
        if (std::abs(p.w - w) < 2 && std::abs(p.h - h) < 2)
            return p.index;
    }
    return 0; // the printer's default
}

// Maps a frame pen to the nearest Excel border. Dot and Double ignore the width. The dashed styles
// switch to their medium form above 1.5 px. A solid pen is thin up to 1.5 px, medium up to 2.5 px
// and thick above that, so a width of 2 gives medium.
uint8_t borderStyle(const PenStyle &pen)
{
    switch (pen.style) {
    case engine::LineStyle::Dash:
        return pen.width > 1.5 ? LXW_BORDER_MEDIUM_DASHED : LXW_BORDER_DASHED;
    case engine::LineStyle::Dot:
        return LXW_BORDER_DOTTED;
    case engine::LineStyle::DashDot:
        return pen.width > 1.5 ? LXW_BORDER_MEDIUM_DASH_DOT : LXW_BORDER_DASH_DOT;
    case engine::LineStyle::DashDotDot:
        return pen.width > 1.5 ? LXW_BORDER_MEDIUM_DASH_DOT_DOT : LXW_BORDER_DASH_DOT_DOT;
    case engine::LineStyle::Double:
        return LXW_BORDER_DOUBLE;
    case engine::LineStyle::Solid:
        break;
    }
    if (pen.width > 2.5)
        return LXW_BORDER_THICK;
    if (pen.width > 1.5)
        return LXW_BORDER_MEDIUM;
    return LXW_BORDER_THIN;
}

lxw_color_t rgb(QRgb c)
{
    // Drops the alpha byte, because libxlsxwriter colours are plain 0xRRGGBB.
    return lxw_color_t(c & 0xffffff);
}

// Column widths are in characters of the default font: 7 pixels each and 5 of padding.
double columnChars(double px)
{
    // For example, a 75 px column is (75 - 5) / 7 = 10 characters. Columns narrower than 12 px are
    // scaled linearly instead (6 px gives 0.5), so that narrow columns do not come out negative.
    return px >= 12 ? (px - 5) / 7.0 : px / 12.0;
}

// Hands out one workbook format per distinct combination of looks and number format, so that cells
// that look alike share a format instead of each adding a new one to the book.
class Formats
{
public:
    Formats(lxw_workbook *book, const engine::StyleTable &styles) : m_book(book), m_styles(styles) {}

    // The key holds every field the format is built from. A field that affects the format but is
    // left out of the key would make different cells share one wrong format.
    lxw_format *of(const TableCell &cell)
    {
        const QString numberFormat = cell.type == TableCell::Number || cell.type == TableCell::DateTime
            ? cell.format.excelCode()
            : QString();
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                .arg(cell.style)
                                .arg(cell.hAlign)
                                .arg(cell.vAlign)
                                .arg(int(cell.wrap))
                                .arg(cell.rotation)
                                .arg(cell.frameSides)
                                .arg(cell.framePen)
                                .arg(cell.fill, 0, 16)
                                .arg(numberFormat);
        // A cached format is returned as it is; formats are owned by the workbook and live until
        // it is closed.
        if (lxw_format *f = m_formats.value(key))
            return f;
        lxw_format *f = workbook_add_format(m_book);
        if (!f)
            return nullptr;
        // An out-of-range or -1 style index leaves the font at the workbook default.
        if (cell.style >= 0 && size_t(cell.style) < m_styles.textStyles().size()) {
            const TextStyle &ts = m_styles.textStyles()[size_t(cell.style)];
            // The font name is the template's family if set, otherwise the first listed family,
            // otherwise none.
            const QString family = !ts.templateFamily.isEmpty() ? ts.templateFamily
                : ts.families.isEmpty()                        ? QString()
                                                               : ts.families.front();
            if (!family.isEmpty()) {
                // The UTF-8 bytes are stored in m_names so the pointer handed to the format stays
                // valid.
                m_names.push_back(family.toUtf8());
                format_set_font_name(f, m_names.back().constData());
            }
            // Pixels become points (× 0.75), rounded to half a point, and never below 1. For
            // example, 13 px gives 9.75 pt, then 19.5 rounds to 20, then 20 / 2 = 10 pt.
            format_set_font_size(f, std::max(1.0, std::round(ts.pixelSize * 0.75 * 2) / 2));
            if (ts.fontStyle & engine::FontBold)
                format_set_bold(f);
            if (ts.fontStyle & engine::FontItalic)
                format_set_italic(f);
            if (ts.fontStyle & engine::FontUnderline)
                format_set_underline(f, LXW_UNDERLINE_SINGLE);
            if (ts.fontStyle & engine::FontStrikeOut)
                format_set_font_strikeout(f);
            // Black text is left as the default font colour rather than written explicitly.
            if ((ts.colour & 0xffffff) != 0)
                format_set_font_color(f, rgb(ts.colour));
        }
        switch (cell.hAlign) {
        case 1:
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        case 2:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case 3:
            format_set_align(f, LXW_ALIGN_JUSTIFY);
            break;
        default:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        }
        // Vertical alignment is set on the same format; libxlsxwriter keeps horizontal and
        // vertical alignment separately, so this call does not undo the one above.
        format_set_align(f, cell.vAlign == 1   ? LXW_ALIGN_VERTICAL_CENTER
                            : cell.vAlign == 2 ? LXW_ALIGN_VERTICAL_BOTTOM
                                               : LXW_ALIGN_VERTICAL_TOP);
        if (cell.wrap)
            format_set_text_wrap(f);
        // Only quarter turns are kept: 90 stays 90 and 270 becomes -90. Any other rotation is
        // written unrotated.
        if (cell.rotation == 90 || cell.rotation == 270)
            format_set_rotation(f, int16_t(cell.rotation == 90 ? 90 : -90));
        // Frame sides are written only with a valid pen index; each set bit of frameSides gets the
        // same border style and colour.
        if (cell.frameSides && cell.framePen >= 0 && size_t(cell.framePen) < m_styles.pens().size()) {
            const PenStyle &pen = m_styles.pens()[size_t(cell.framePen)];
            const uint8_t style = borderStyle(pen);
            const lxw_color_t colour = rgb(pen.colour);
            if (cell.frameSides & 1) {
                format_set_left(f, style);
                format_set_left_color(f, colour);
            }
            if (cell.frameSides & 2) {
                format_set_right(f, style);
                format_set_right_color(f, colour);
            }
            if (cell.frameSides & 4) {
                format_set_top(f, style);
                format_set_top_color(f, colour);
            }
            if (cell.frameSides & 8) {
                format_set_bottom(f, style);
                format_set_bottom_color(f, colour);
            }
        }
        if (qAlpha(cell.fill) != 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            // libxlsxwriter takes 0 for "no colour": pure black is written as nearly black.
            format_set_bg_color(f, rgb(cell.fill) == 0 ? 0x000001 : rgb(cell.fill));
        }
        // "General" is the workbook's default, so it is not set as an explicit number format.
        if (!numberFormat.isEmpty() && numberFormat != u"General") {
            m_names.push_back(numberFormat.toUtf8());
            format_set_num_format(f, m_names.back().constData());
        }
        m_formats.insert(key, f);
        return f;
    }

private:
    lxw_workbook *m_book;
    const engine::StyleTable &m_styles;
    QHash<QString, lxw_format *> m_formats;
    std::vector<QByteArray> m_names; // strings the formats point to until the book is closed
};

} // namespace

bool writeXlsxTable(const PreparedReport &report, const ReportTable &table, const QString &file,
                    const ExportOptions &options, QString *error)
{
    // With constant_memory off, the whole sheet is held in memory, so merged ranges and pictures
    // can be written in any row order. The temporary files go beside the output file.
    lxw_workbook_options wbOptions{};
    wbOptions.constant_memory = LXW_FALSE;
    const QByteArray tmpdir = QFile::encodeName(QFileInfo(file).absolutePath());
    wbOptions.tmpdir = const_cast<char *>(tmpdir.constData());
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(file).constData(), &wbOptions);
    if (!book) {
        *error = QStringLiteral("cannot write the XLSX file %1").arg(file);
        return false;
    }
    const QByteArray title = options.title.toUtf8();
    lxw_doc_properties properties{};
    properties.title = const_cast<char *>(title.constData());
    properties.comments = const_cast<char *>("Kovra ERP");
    workbook_set_properties(book, &properties);

    Formats formats(book, report.styles);
    lxw_error status = LXW_NO_ERROR;
    // Keeps the first failure only; later calls still run, but their errors do not replace it.
    auto check = [&](lxw_error e) {
        if (status == LXW_NO_ERROR && e != LXW_NO_ERROR)
            status = e;
    };
    std::vector<QByteArray> pictures; // PNG bytes, kept until the book is closed

    // The sheets: the whole table, or a range of rows for each page.
    struct Sheet {
        // Index into table.rows of the sheet's first row; sheet rows are numbered from 0 relative
        // to it.
        int firstRow;
        int rowCount;
        QString name;
    };
    std::vector<Sheet> sheets;
    const QString base = sheetName(options.title);
    // Rows are grouped by runs of the same page. For example, pages [0,0,1] give sheets {0, 2,
    // "<base> 1"} and {2, 1, "<base> 2"}. The base is cut so that name plus suffix stays within 31
    // characters.
    if (options.sheetPerPage && !table.rows.empty()) {
        int start = 0;
        for (int r = 1; r <= int(table.rows.size()); ++r) {
            if (r == int(table.rows.size()) || table.rows[size_t(r)].page != table.rows[size_t(start)].page) {
                const QString suffix = QStringLiteral(" %1").arg(table.rows[size_t(start)].page + 1);
                sheets.push_back({start, r - start, base.left(31 - int(suffix.size())) + suffix});
                start = r;
            }
        }
    } else {
        sheets.push_back({0, int(table.rows.size()), base});
    }

    // The cell and picture cursors carry over from sheet to sheet: cells and pictures are ordered
    // by row, so each sheet takes those whose row is before its end.
    size_t nextCell = 0;
    size_t nextPicture = 0;
    for (const Sheet &s : sheets) {
        if (status != LXW_NO_ERROR)
            break;
        const QByteArray name = s.name.toUtf8();
        // If the name is refused, the library's default sheet name is used instead of failing.
        lxw_worksheet *sheet = workbook_add_worksheet(book, name.constData());
        if (!sheet)
            sheet = workbook_add_worksheet(book, nullptr);
        if (!sheet) {
            status = LXW_ERROR_MEMORY_MALLOC_FAILED;
            break;
        }
        // Print setup from the first page.
        if (const uint8_t paper = excelPaper(table.paperMm))
            worksheet_set_paper(sheet, paper);
        if (table.landscape)
            worksheet_set_landscape(sheet);
        else
            worksheet_set_portrait(sheet);
        // The library takes left, right, top, bottom in inches, while marginsMm is left, top,
        // right, bottom in millimetres; hence the index order 0, 2, 1, 3.
        worksheet_set_margins(sheet, table.marginsMm[0] / 25.4, table.marginsMm[2] / 25.4, table.marginsMm[1] / 25.4,
                              table.marginsMm[3] / 25.4);
        double width = 0;
        for (const TableColumn &c : table.columns)
            width += c.width;
        // The paper width minus the side margins, in pixels. If the columns are wider by more than
        // a pixel, the print is scaled down. For example, 700 printable for 1000 wide gives
        // floor(70) = 70%, kept between 10 and 100.
        const double printable = (table.paperMm.width() - table.marginsMm[0] - table.marginsMm[2]) * engine::kPixelsPerMm;
        if (width > printable + 1 && printable > 0)
            worksheet_set_print_scale(sheet, uint16_t(std::clamp(int(std::floor(100 * printable / width)), 10, 100)));

        for (size_t c = 0; c < table.columns.size(); ++c)
            check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columnChars(table.columns[c].width), nullptr));
        std::vector<lxw_row_t> breaks;
        int headerFirst = -1, headerLast = -1;
        for (int r = 0; r < s.rowCount; ++r) {
            const TableRow &row = table.rows[size_t(s.firstRow + r)];
            // Row heights are in points: pixels × 0.75.
            check(worksheet_set_row(sheet, lxw_row_t(r), row.height * 0.75, nullptr));
            // A break goes before each page's first row except the sheet's first; the list is
            // capped below 1024 entries.
            if (options.pageBreaks && row.pageStart && r > 0 && breaks.size() < 1023)
                breaks.push_back(lxw_row_t(r));
            // The column headings of the first page repeat on every printed page.
            if (row.band == quint8(engine::BandKind::Header) && (headerLast < 0 || headerLast == r - 1)
                && (headerFirst < 0 || table.rows[size_t(s.firstRow + headerFirst)].page == row.page)) {
                if (headerFirst < 0)
                    headerFirst = r;
                headerLast = r;
            }
        }
        if (!breaks.empty()) {
            // The list ends with 0, as worksheet_set_h_pagebreaks expects.
            breaks.push_back(0);
            check(worksheet_set_h_pagebreaks(sheet, breaks.data()));
        }
        // Headings are repeated on printed pages only when they were kept once and all pages share
        // one sheet.
        if (headerFirst >= 0 && options.pageBands == PageBands::Once && !options.sheetPerPage)
            check(worksheet_repeat_rows(sheet, lxw_row_t(headerFirst), lxw_row_t(headerLast)));

        const int endRow = s.firstRow + s.rowCount;
        for (; nextCell < table.cells.size() && table.cells[nextCell].row < endRow && status == LXW_NO_ERROR;
             ++nextCell) {
            const TableCell &cell = table.cells[nextCell];
            const lxw_row_t r = lxw_row_t(cell.row - s.firstRow);
            const lxw_col_t c = lxw_col_t(cell.column);
            lxw_format *f = formats.of(cell);
            // A span that runs past the sheet's last row is cut at that row.
            const int lastRow = std::min(cell.row + cell.rowSpan, endRow) - 1 - s.firstRow;
            if (cell.rowSpan > 1 || cell.columnSpan > 1) {
                // The merge writes an empty string; the value written next to its top-left cell
                // with the same format replaces it.
                check(worksheet_merge_range(sheet, r, c, lxw_row_t(lastRow), lxw_col_t(cell.column + cell.columnSpan - 1),
                                            "", f));
            }
            switch (cell.type) {
            case TableCell::Empty:
                // An empty cell inside a merged range is already formatted by the merge, so only
                // single cells get a blank.
                if (cell.rowSpan == 1 && cell.columnSpan == 1)
                    check(worksheet_write_blank(sheet, r, c, f));
                break;
            case TableCell::Text: {
                QString text = cell.text;
                // Control characters other than tab and newline are dropped, and the text is cut
                // at 32767 UTF-16 units, the most a cell holds.
                text.removeIf([](QChar ch) { return ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n'; });
                const QByteArray utf8 = text.left(32767).toUtf8();
                check(worksheet_write_string(sheet, r, c, utf8.constData(), f));
                break;
            }
            case TableCell::Number:
                check(worksheet_write_number(sheet, r, c, cell.number, f));
                break;
            case TableCell::DateTime:
                // Dates are written as date numbers; the cell's format shows them as dates.
                check(worksheet_write_number(sheet, r, c, spreadsheetDate(cell.dateTime), f));
                break;
            }
        }
        for (; nextPicture < table.pictures.size() && table.pictures[nextPicture].row < endRow
               && status == LXW_NO_ERROR;
             ++nextPicture) {
            const TablePicture &p = table.pictures[nextPicture];
            // The picture is re-encoded as PNG. If that fails, or the image is empty, the picture
            // is skipped and the sheet goes on.
            QImage image = p.image.convertToFormat(QImage::Format_ARGB32);
            image.setDotsPerMeterX(3780); // 96 per inch: its pixels are the sheet's pixels
            image.setDotsPerMeterY(3780);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || image.width() <= 0 || image.height() <= 0)
                continue;
            pictures.push_back(png);
            lxw_image_options io{};
            io.x_offset = int32_t(std::lround(p.dx));
            io.y_offset = int32_t(std::lround(p.dy));
            // Scale = shown size / image size; a 200 × 100 image shown at 100 × 50 gets 0.5 × 0.5.
            io.x_scale = p.size.width() / image.width();
            io.y_scale = p.size.height() / image.height();
            // The picture moves with its cells but keeps its size when rows or columns are
            // resized.
            io.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
            check(worksheet_insert_image_buffer_opt(sheet, lxw_row_t(p.row - s.firstRow), lxw_col_t(p.column),
                                                    reinterpret_cast<const unsigned char *>(pictures.back().constData()),
                                                    size_t(pictures.back().size()), &io));
        }
    }
    // The book is closed even after an error, so its formats and buffers are freed. Its result
    // counts only if nothing failed before.
    const lxw_error closed = workbook_close(book);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR) {
        *error = QStringLiteral("cannot write the XLSX file %1: %2").arg(file, QString::fromUtf8(lxw_strerror(status)));
        return false;
    }
    return true;
}

QString sheetName(const QString &title)
{
    QString name = title;
    // Removes the characters sheet names refuse and control characters, then trims and cuts to 31.
    // For example, "Q1: Sales/Costs" becomes "Q1 SalesCosts".
    name.removeIf([](QChar c) { return QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20; });
    name = name.trimmed().left(31);
    return name.isEmpty() ? QStringLiteral("Report") : name;
}

} // namespace kovra::exports
