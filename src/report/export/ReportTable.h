// A prepared report as one table: the model that the spreadsheet exports (XLSX, ODS, DBF)
// write, and that word-processor exports can write as tables. docs/exports.md describes
// its rules; in short:
//
// - Columns come from the left and right edges of every object that prints something,
//   across all the pages given: objects that share an edge share a column edge, edges
//   closer than the tolerance are one. An object spans the columns between its edges.
// - Rows come from the tops of the objects, page by page: objects whose tops are within
//   the tolerance start one row; a row ends at the next row's top, or earlier where the
//   bands of its objects end (gaps between bands are not kept). An object spans the rows
//   that start above its bottom.
// - Each cell keeps its value typed (a number, a date, text) with a format that shows it
//   as it printed, and its font, alignment, frame and fill; pictures, barcodes and check
//   boxes float over the cells as pictures.
// - Page headers and footers (and column headers, and headers printed again on a new
//   page) are kept once, on every page, or never.
#pragma once

#include "DisplayList.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <vector>

namespace kovra::exports {

enum class PageBands {
    Once,      // the first page's headers, the last page's footers, no headers printed again
    EveryPage, // as printed
    Never,     // none
};

struct TableOptions {
    PageBands pageBands = PageBands::Once;
    // Edges and tops closer than this (pixels at 96 per inch) are one; 4 px is 3 points.
    double tolerance = 4;
};

// How a cell shows its value: a number format both XLSX and ODS can express.
struct CellFormat {
    enum Kind : std::uint8_t {
        General,    // the number's shortest form ("45.5"), or text as it is
        Fixed,      // `decimals` digits after the point, thousands grouped when `grouping`
        Scientific, // mantissa with `decimals` digits, "E+" and a three-digit exponent
        DateTime,   // `parts`
    } kind = General;
    int decimals = 0;
    int integerDigits = 1; // at least this many digits before the point ("%.3d": 3)
    bool grouping = false;
    // Literal text around the value: the memo's text around its expression, currency signs.
    QString prefix;
    QString suffix;
    // Negative numbers: the text before and after the digits (by default "-" after the
    // prefix, as the report prints it).
    QString negativePrefix;
    QString negativeSuffix;
    // DateTime: the format's parts in order, each a field ("yyyy", "yy", "m", "mm", "mmm",
    // "mmmm", "d", "dd", "ddd", "dddd", "h", "hh", "n", "nn" (minutes), "s", "ss",
    // "AM/PM") or literal text (`literal`).
    struct Part {
        QString text;
        bool literal = false;
    };
    std::vector<Part> parts;
    // A spreadsheet picture the template gave ("#,##0.00;(#,##0.00)"), written as it is
    // into XLSX; ODS writes the Fixed form above.
    QString picture;

    bool operator==(const CellFormat &) const = default;

    // The format code of an XLSX number format ("#,##0.00", "\"Total \"0", "yyyy\-mm\-dd").
    QString excelCode() const;
};

struct TableCell {
    enum Type : std::uint8_t { Empty, Text, Number, DateTime };
    Type type = Empty;
    int row = 0; // the top-left cell of the range it takes
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    QString text;   // as printed (Number and DateTime too)
    double number = 0;
    QDateTime dateTime;
    bool dateOnly = false; // DateTime without a time of day
    CellFormat format;
    // Looks (indexes into the report's style tables; -1 none).
    int style = -1;
    std::uint8_t hAlign = 0; // 0 left, 1 right, 2 center, 3 justify
    std::uint8_t vAlign = 0; // 0 top, 1 center, 2 bottom
    bool wrap = false;
    int rotation = 0;
    std::uint8_t frameSides = 0; // 1 left, 2 right, 4 top, 8 bottom
    int framePen = -1;
    QRgb fill = 0; // alpha 0: none
    // Where it came from.
    int page = 0;
    std::uint8_t band = 0; // BandKind
    QString name;          // the template's object name
};

// A picture over the cells: its top-left corner in the cell at (row, column), moved by
// (dx, dy) pixels inside it, `size` pixels large.
struct TablePicture {
    int row = 0;
    int column = 0;
    double dx = 0;
    double dy = 0;
    QSizeF size;
    QImage image;
    int page = 0;
};

struct TableRow {
    int page = 0;         // index into the report's pages
    double top = 0;       // pixels from the paper's top edge
    double height = 0;    // pixels
    std::uint8_t band = 0; // BandKind of its first object
    int bandIndex = -1;    // that object's band among the page's printed bands
    bool pageStart = false; // the first row of a page (page breaks go before it)
};

struct TableColumn {
    double left = 0; // pixels from the paper's left edge
    double width = 0;
};

struct ReportTable {
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    std::vector<TableCell> cells; // by row, then column; ranges do not overlap
    std::vector<TablePicture> pictures;
    // The first page's paper (print setup).
    QSizeF paperMm;
    bool landscape = false;
    double marginsMm[4] = {10, 10, 10, 10}; // left, top, right, bottom
};

// The given pages (indexes from 0, in this order) as one table.
ReportTable reportTable(const engine::PreparedReport &report, const std::vector<int> &pages,
                        const TableOptions &options = {});

// The format a printed value keeps in a cell: the value style's display format with its
// prefix and suffix, for the cell type of `value`. False when the text cannot be had from a
// cell's format (several "%" directives, a type of directive no cell format has).
bool cellFormatFor(const engine::ValueStyle &style, const QVariant &value, TableCell::Type type, CellFormat *format);

// A date-time format of the templates ("dd/mm/yyyy hh:nn") as cell format parts; "/" and
// ":" become the separators of the settings in use.
std::vector<CellFormat::Part> dateTimeParts(const QString &format);

// Days since 1899-12-30 (the spreadsheets' date numbers, the fraction the time of day).
double spreadsheetDate(const QDateTime &dt);

} // namespace kovra::exports
