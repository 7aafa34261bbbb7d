// Prepared reports in a file of their own (".kovrarep"): the pages exactly as they were
// prepared, to be opened again later, viewed, printed and exported without the template or
// its data. The format is described in docs/prepared-reports.md.
#pragma once

#include "DisplayList.h"

#include <QString>

#include <optional>

namespace kovra::engine {

// The file name suffix, without the dot.
inline constexpr char kPreparedReportSuffix[] = "kovrarep";
// The version of the format this program writes, and the newest it reads.
inline constexpr int kPreparedReportVersion = 1;

// Whether `fileName` names a prepared report (by its suffix).
bool isPreparedReportFile(const QString &fileName);

// Writes the report's pages, styles, pictures, outline and properties. The file appears
// under `path` only when it was written completely. False with the reason otherwise.
bool savePreparedReport(const PreparedReport &report, const QString &path, QString *error);

// Reads a prepared report. Nothing when the file cannot be read, is damaged or was written
// by a newer version of the format; `error` says which.
std::optional<PreparedReport> loadPreparedReport(const QString &path, QString *error);

} // namespace kovra::engine
