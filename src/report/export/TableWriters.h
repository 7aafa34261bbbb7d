// The writers of the report's table (ReportTable.h): XLSX, ODS and DBF. Private to the
// exports (Exports.cpp calls them with temporary files that it renames when all is written).
#pragma once

#include "Exports.h"
#include "ReportTable.h"

namespace kovra::exports {

// `file` is written; false with a message in `error`.
bool writeXlsxTable(const engine::PreparedReport &report, const ReportTable &table, const QString &file,
                    const ExportOptions &options, QString *error);
bool writeOdsTable(const engine::PreparedReport &report, const ReportTable &table, const QString &file,
                   const ExportOptions &options, QString *error);

// What a DBF export writes: the table, and when texts are longer than a character field
// holds, the memo file (.dbt); with UTF-8 text, a .cpg file naming the code page.
struct DbfFiles {
    QString table;
    QString memo;     // written only when needed: *memoWritten says so
    QString codePage; // written only for UTF-8: *codePageWritten says so
};
bool writeDbfTable(const ReportTable &table, const DbfFiles &files, const ExportOptions &options,
                   bool *memoWritten, bool *codePageWritten, QString *error);

// The sheet name a title gives ("Report" for none): at most 31 characters, none of []:*?/\.
QString sheetName(const QString &title);

} // namespace kovra::exports
