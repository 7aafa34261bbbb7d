// Helpers of the report tests: report data from the JSON a page sends, bound by the
// report layer (ReportData), and rendering fixtures with it (EngineTestSupport.h).
#pragma once

#include "EngineTestSupport.h"
#include "ReportData.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kovra::engine::test {

// Report data from the JSON a page sends.
std::unique_ptr<ReportData> dataFromJson(const QString &json);
// {"MasterData": {"columns": [...], "dataSet": rows}} with every column of type "text"
// except those listed in numberColumns.
QString masterDataJson(const QStringList &fields, const std::vector<QStringList> &rows,
                       const QStringList &numberColumns = {}, const QString &extraMembers = {});

// Prepares `tpl` with `data` (or no data), writes a PDF into the sandbox and reads it back.
Rendered render(const Template &tpl, ReportData *data, const QString &name, const PrepareOptions &options = {});
Rendered renderFixture(const QString &fixture, const QString &json = {}, const PrepareOptions &options = {});

} // namespace kovra::engine::test
