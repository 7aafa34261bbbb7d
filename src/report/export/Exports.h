// Exports of prepared reports into files: PDF, one image per page (PNG, JPEG, BMP, GIF),
// one multi-page TIFF, CSV, plain text, HTML, XML spreadsheet and XLSX.
//
// Every export writes into temporary files beside the target and renames them only when
// everything was written, so a failed or cancelled export leaves nothing under the chosen
// names (and an older file there stays as it was). Runs on any thread.
#pragma once

#include "DisplayList.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kovra::exports {

enum class ExportFormat { Pdf, Png, Jpeg, Bmp, Gif, Tiff, Csv, Text, Html, XmlSpreadsheet, Xlsx };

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
    // PDF and HTML: the document title.
    QString title;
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
// .tif/.tiff, .csv, .txt, .htm/.html, .xml, .xlsx).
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

// Pages typed by the user, numbered from 1: "1-3,5". Items are separated by commas,
// each a page number or a range "from-to" with from <= to; blanks around numbers are
// allowed. Every page must exist (1..pageCount). The result holds page indexes from 0 in
// the order given, each page once. False with a message for anything else.
bool parsePageRange(QStringView text, int pageCount, std::vector<int> *pages, QString *error);

} // namespace kovra::exports
