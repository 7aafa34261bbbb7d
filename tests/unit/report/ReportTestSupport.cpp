/*
 * Helpers that turn JSON text into ReportData and render templates against it for engine tests.
 * dataFromJson parses the text, masterDataJson writes a MasterData object from plain lists, and
 * the render overloads pass the parsed datasets to the engine's render.
 */
#include "ReportTestSupport.h"

namespace kovra::engine::test {

std::unique_ptr<ReportData> dataFromJson(const QString &json)
{
    auto data = std::make_unique<ReportData>();
    // An empty string is parsed as "{}", giving no datasets. Parse errors propagate to the caller.
    data->parseReportData(json.isEmpty() ? QStringLiteral("{}") : json);
    return data;
}

namespace {
// Quotes and backslashes get a backslash and a newline becomes \n; every other character is copied
// as it is.
QString jsonString(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out + u'"';
}
} // namespace

QString masterDataJson(const QStringList &fields, const std::vector<QStringList> &rows, const QStringList &numberColumns,
                       const QString &extraMembers)
{
    QStringList columns;
    for (const QString &f : fields) {
        // The same name serves as caption and field; listed columns get type "number", the rest
        // "text".
        columns.append(QStringLiteral("{\"caption\":%1,\"field\":%1,\"type\":%2}")
                           .arg(jsonString(f), numberColumns.contains(f) ? QStringLiteral("\"number\"")
                                                                          : QStringLiteral("\"text\"")));
    }
    QStringList rowTexts;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &c : row)
            cells.append(jsonString(c));
        rowTexts.append(u'[' + cells.join(u',') + u']');
    }
    QString json = QStringLiteral("{\"MasterData\":{\"columns\":[%1],\"dataSet\":[%2]}")
                       .arg(columns.join(u','), rowTexts.join(u','));
    // extraMembers is appended as raw JSON text, further top-level members after MasterData.
    if (!extraMembers.isEmpty())
        json += u',' + extraMembers;
    return json + u'}';
}

Rendered render(const Template &tpl, ReportData *data, const QString &name, const PrepareOptions &options)
{
    return render(tpl, data ? data->dataSets() : QList<ReportDataSet *>(), name, options);
}

Rendered renderFixture(const QString &fixture, const QString &json, const PrepareOptions &options)
{
    auto tpl = loadFixture(fixture);
    // A fixture that fails to load gives a default Rendered.
    if (!tpl)
        return {};
    auto data = dataFromJson(json);
    QString name = fixture;
    // Drops the fixture name's last four characters, such as a dot and a three-letter ending.
    name.chop(4);
    return render(*tpl, data.get(), name, options);
}

} // namespace kovra::engine::test
