// The dataset interface the report engine reads: the five datasets of a report request
// (Head, MasterData, SlaveData, Summary, Foot) seen through one small interface.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace kovra {

class ReportDataSet {
public:
    virtual ~ReportDataSet() = default;

    // The name templates use ("Head", "MasterData", ...).
    virtual QString name() const = 0;
    // The field names, in the order the data gave them (may repeat a name).
    virtual QStringList fieldNames() const = 0;
    // Disabled datasets have no fields; the engine treats them as empty.
    virtual bool enabled() const = 0;
    // True for datasets with rows (MasterData, SlaveData); the others hold one row of
    // single values.
    virtual bool hasCursor() const = 0;

    // Cursor: first row, next, previous, end check. Datasets without a cursor behave as
    // one row.
    virtual void first() = 0;
    virtual void next() = 0;
    virtual void prior() = 0;
    virtual bool eof() const = 0;
    // Number of rows (1 for datasets without a cursor).
    virtual int rowCount() const = 0;

    // The value of a field at the cursor: a QString, a double for number columns, a local
    // file name for image fields; an invalid QVariant when the name is unknown.
    virtual QVariant value(const QString &fieldName) = 0;
};

} // namespace kovra
