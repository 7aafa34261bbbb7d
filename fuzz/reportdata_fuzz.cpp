// libFuzzer target for report data: any text binds or fails with an error message, never
// crashes, and whatever binds can be walked through every dataset and field.
#include "ReportData.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString json = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    kovra::ReportData report;
    try {
        report.parseReportData(json);
    } catch (const std::exception &) {
        return 0;
    }
    for (kovra::ReportDataSet *ds : report.dataSets()) {
        int rows = 0;
        for (ds->first(); !ds->eof() && rows < 1000; ds->next(), ++rows) {
            for (const QString &field : ds->fieldNames()) {
                if (!field.contains(QStringLiteral("_image_")))
                    ds->value(field);
            }
        }
        ds->prior();
    }
    return 0;
}
