// Exports of prepared reports into files: PDF, one image per page (PNG, JPEG, BMP, GIF),
// one multi-page TIFF, CSV, plain text, HTML, XML spreadsheet, XLSX, ODS and DBF.
//
// Every export writes into temporary files beside the target and renames them only when
// everything was written, so a failed or cancelled export leaves nothing under the chosen
// names (and an older file there stays as it was). Runs on any thread.
#pragma once

#include "DisplayList.h"
#include "ReportTable.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kovra::exports {

enum class ExportFormat { Pdf, Png, Jpeg, Bmp, Gif, Tiff, Csv, Text, Html, XmlSpreadsheet, Xlsx, Ods, Dbf };

struct ExportOptions {
    // Page indexes from 0, written in this order; empty: every page.
    std::vector<int> pages;
    // Images and TIFF: dots per inch.
    double dpi = 150;
    // JPEG: 0 to 100.
    int jpegQuality = 90;
    // CSV: the field separator, and whether the file starts with a UTF-8 byte order mark
    // (spreadsheet programs need it to read anything but ASCII correctly).
    QChar separator = QLatin1Char(';');
    bool byteOrderMark = true;
    // PDF, HTML and the spreadsheets: the document title (and the sheet's name).
    QString title;
    // XLSX, ODS and DBF (the table of the report, ReportTable.h): page headers and footers
    // once (the first page's headers, the last page's footers), on every page, or never.
    PageBands pageBands = PageBands::Once;
    // XLSX and ODS: a sheet for each page instead of one for the report, and page breaks
    // where the report's pages end.
    bool sheetPerPage = false;
    bool pageBreaks = true;
    // DBF: the code page of its texts, by name ("cp936", "cp1252", "utf-8"); empty: the one
    // of the system's locale (dbfCodePageFor).
    QString dbfCodePage;
    // Called after each page; returning false cancels the export.
    std::function<bool(int done, int total)> progress;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    QString error;     // why the export failed (empty when cancelled)
    QStringList files; // the files written (image formats: one a page)
};

// The format a file name asks for, by its suffix (.pdf, .png, .jpg/.jpeg, .bmp, .gif,
// .tif/.tiff, .csv, .txt, .htm/.html, .xml, .xlsx, .ods, .dbf).
std::optional<ExportFormat> exportFormatForFile(const QString &fileName);
// The usual suffix without the dot ("pdf", "jpg", ...).
QString exportSuffix(ExportFormat format);
// A short name for menus and messages ("PDF", "XML spreadsheet", ...).
QString exportFormatName(ExportFormat format);
// Whether the format writes one file per page.
bool writesFilePerPage(ExportFormat format);

// Writes the report's pages in `format`. Image formats write `path` itself for a single
// page, else "<name>-<n>.<suffix>" beside it (n the page number from 1).
ExportResult exportReport(const engine::PreparedReport &report, ExportFormat format, const QString &path,
                          const ExportOptions &options = {});

// A DBF code page: its name as iconv knows it and the language driver byte that declares
// it in the file's header (0 for UTF-8, which dBase has no byte for: a .cpg file beside
// the table names it).
struct DbfCodePage {
    QByteArray name; // "CP936", "UTF-8"
    quint8 languageDriver = 0;
};
// The code page for a name ("cp936", "GBK", "utf-8"); nullopt for a name not known.
std::optional<DbfCodePage> dbfCodePage(const QString &name);
// The code page of a locale's language: GBK (936) for Simplified Chinese, Big5 (950) for
// Traditional Chinese, 874 for Thai, 932 Japanese, 949 Korean, 1251 for Cyrillic
// languages, 1250 for Central European ones, 1252 for Western ones, UTF-8 for the rest.
DbfCodePage dbfCodePageFor(const QLocale &locale);

// Pages typed by the user, numbered from 1: "1-3,5". Items are separated by commas,
// each a page number or a range "from-to" with from <= to; blanks around numbers are
// allowed. Every page must exist (1..pageCount). The result holds page indexes from 0 in
// the order given, each page once. False with a message for anything else.
bool parsePageRange(QStringView text, int pageCount, std::vector<int> *pages, QString *error);

} // namespace kovra::exports
