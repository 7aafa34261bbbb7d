#include "ReportData.h"

#include "Error.h"
#include "HashMap.h"
#include "PublicU.h"

#include <QDir>
#include <QFileInfo>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kovra {

namespace {

const int kBuckets = 256;

// Text of a stored JSON value: a string's characters, a number in general form, and the
// empty text for everything else.
QString valueText(const rapidjson::Value &v, QChar separator)
{
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
    if (v.IsNumber())
        return FormatDataNumber(v.GetDouble(), separator);
    return QString();
}

[[noreturn]] void fail(const QString &what)
{
    throw Error(QStringLiteral("报表数据格式错误: ") + what);
}

const rapidjson::Value &expectArray(const rapidjson::Value &v, const QString &where)
{
    if (!v.IsArray())
        fail(where + QStringLiteral(" 不是数组"));
    return v;
}

const rapidjson::Value &expectObject(const rapidjson::Value &v, const QString &where)
{
    if (!v.IsObject())
        fail(where + QStringLiteral(" 不是对象"));
    return v;
}

// Head and Foot: elements with caption, field and value; an element missing one of them
// is skipped.
void readValues(const rapidjson::Value &list, const QString &where, ValueDataSet &target, QChar sep)
{
    expectArray(list, where);
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value &item = expectObject(list[i], QStringLiteral("%1[%2]").arg(where).arg(i));
        const rapidjson::Value *value = JsonGet(item, QStringLiteral("value"));
        const rapidjson::Value *caption = JsonGet(item, QStringLiteral("caption"));
        const rapidjson::Value *field = JsonGet(item, QStringLiteral("field"));
        if (!value || !caption || !field)
            continue;
        const QString text = valueText(*value, sep);
        target.put(valueText(*caption, sep), text);
        target.put(valueText(*field, sep), text);
    }
}

// columns and dataSet of MasterData or SlaveData. `captionOfField` collects field name ->
// caption for the totals (MasterData only).
void readTable(const rapidjson::Value &table, const QString &where, TableDataSet &target,
               QHash<QString, QString> *captionOfField, QChar sep)
{
    if (const rapidjson::Value *columns = JsonGet(table, QStringLiteral("columns"))) {
        const QString at = where + QStringLiteral(".columns");
        expectArray(*columns, at);
        target.setColumnCount(int(columns->Size()));
        for (rapidjson::SizeType i = 0; i < columns->Size(); ++i) {
            const QString col = QStringLiteral("%1[%2]").arg(at).arg(i);
            const rapidjson::Value &column = expectObject((*columns)[i], col);
            const rapidjson::Value *caption = JsonGet(column, QStringLiteral("caption"));
            const rapidjson::Value *field = JsonGet(column, QStringLiteral("field"));
            const rapidjson::Value *type = JsonGet(column, QStringLiteral("type"));
            if (!caption)
                fail(col + QStringLiteral(" 缺少 caption"));
            if (!field)
                fail(col + QStringLiteral(" 缺少 field"));
            if (!type)
                fail(col + QStringLiteral(" 缺少 type"));
            const QString captionText = valueText(*caption, sep);
            const QString fieldText = valueText(*field, sep);
            target.addColumn(int(i), captionText, fieldText, valueText(*type, sep));
            if (captionOfField)
                captionOfField->insert(fieldText, captionText);
        }
    }
    if (const rapidjson::Value *dataSet = JsonGet(table, QStringLiteral("dataSet"))) {
        const QString at = where + QStringLiteral(".dataSet");
        expectArray(*dataSet, at);
        std::vector<QStringList> &rows = target.rows();
        rows.resize(dataSet->Size());
        for (rapidjson::SizeType r = 0; r < dataSet->Size(); ++r) {
            const rapidjson::Value &row = (*dataSet)[r];
            if (!row.IsArray())
                fail(QStringLiteral("%1[%2] 不是数组").arg(at).arg(r));
            QStringList &cells = rows[r];
            cells.reserve(row.Size());
            for (rapidjson::SizeType c = 0; c < row.Size(); ++c)
                cells.append(valueText(row[c], sep));
        }
    }
}

} // namespace

QString FormatDataNumber(double value, QChar sep)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // 15 significant digits: d.dddddddddddddde±x
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char *p = buf;
    QString out;
    if (*p == '-') {
        out += QLatin1Char('-');
        ++p;
    }
    QByteArray digits;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const qsizetype n = digits.size();

    if (exponent >= 15 || exponent < -4) {
        out += QLatin1Char(digits.at(0));
        if (n > 1) {
            out += sep;
            out += QString::fromLatin1(digits.mid(1));
        }
        out += QLatin1Char('E');
        out += QString::number(exponent);
        return out;
    }
    if (exponent >= 0) {
        const qsizetype intDigits = exponent + 1;
        if (n <= intDigits) {
            out += QString::fromLatin1(digits);
            out += QString(intDigits - n, QLatin1Char('0'));
        } else {
            out += QString::fromLatin1(digits.left(intDigits));
            out += sep;
            out += QString::fromLatin1(digits.mid(intDigits));
        }
        return out;
    }
    out += QLatin1Char('0');
    out += sep;
    out += QString(-exponent - 1, QLatin1Char('0'));
    out += QString::fromLatin1(digits);
    return out;
}

// ---------------------------------------------------------------------------------------
// Images

namespace {

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// True when `path` (already cleaned) lies strictly inside `folder` (with trailing "/").
bool inside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.size() > folder.size() && path.startsWith(folder);
}

} // namespace

ImageResolver::ImageResolver(QString uploadFolder, QString dataFolder, Download download)
    : m_uploadFolder(withSlash(QDir::cleanPath(uploadFolder)))
    , m_dataFolder(withSlash(QDir::cleanPath(dataFolder)))
    , m_download(std::move(download))
{
}

bool ImageResolver::candidates(const QString &address, QString *inUploadFolder, QString *inDataFolder) const
{
    const qsizetype at = address.indexOf(QStringLiteral("/file/"));
    // From the "/" that ends "/file/", or from the fifth character.
    QString part = at >= 0 ? address.mid(at + 5, 255) : address.mid(4, 255);
    part.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (part.contains(QChar(0)))
        return false;
    const QStringList pieces = part.split(QLatin1Char('/'));
    for (const QString &piece : pieces) {
        if (piece == QStringLiteral(".."))
            return false;
    }
    const QString fileName = pieces.isEmpty() ? QString() : pieces.last();
    if (fileName.isEmpty() || fileName == QStringLiteral("."))
        return false;

    // Joined as text, so a part that starts with "/" (or "//") stays under the folder.
    const QString first = QDir::cleanPath(m_uploadFolder + part);
    const QString second = QDir::cleanPath(m_dataFolder + fileName);
    if (!inside(first, m_uploadFolder) || !inside(second, m_dataFolder))
        return false;
    *inUploadFolder = first;
    *inDataFolder = second;
    return true;
}

QString ImageResolver::getImageFile(const QString &address) const
{
    QString first, second;
    if (address.isEmpty() || !candidates(address, &first, &second))
        return QString();
    if (QFileInfo(first).isFile())
        return first;
    if (QFileInfo(second).isFile())
        return second;
    if (m_download) {
        QString error;
        m_download(address, second, error);
    }
    return QFileInfo(second).isFile() ? second : QString();
}

// ---------------------------------------------------------------------------------------
// Datasets

ValueDataSet::ValueDataSet(QString name, const ImageResolver *images)
    : m_name(std::move(name)), m_images(images), m_values(std::make_unique<THashMap>(kBuckets))
{
}

ValueDataSet::~ValueDataSet() = default;

void ValueDataSet::clear()
{
    m_values->Clear();
    m_fields.clear();
}

void ValueDataSet::put(const QString &fieldName, const QString &value)
{
    m_fields.append(fieldName);
    m_values->Put(fieldName, value);
}

QVariant ValueDataSet::value(const QString &fieldName)
{
    QVariant v = m_values->Get(fieldName);
    if (fieldName.contains(QStringLiteral("_image_")))
        v = m_images ? m_images->getImageFile(v.toString()) : QString();
    return v;
}

TableDataSet::TableDataSet(QString name, const ImageResolver *images)
    : m_name(std::move(name)), m_images(images)
{
    m_columnsIdx.reserve(kBuckets);
}

void TableDataSet::clear()
{
    m_columnsIdx.clear();
    m_columnsType.clear();
    m_rows.clear();
    m_fields.clear();
}

void TableDataSet::setColumnCount(int count)
{
    m_columnsType.resize(count);
}

void TableDataSet::addColumn(int index, const QString &caption, const QString &field, const QString &type)
{
    // A name entered twice finds the later column.
    m_fields.append(caption);
    m_columnsIdx.insert(caption, index);
    m_fields.append(field);
    m_columnsIdx.insert(field, index);
    m_columnsType[index] = type;
}

QVariant TableDataSet::value(const QString &fieldName)
{
    const int column = m_columnsIdx.value(fieldName, -1);
    if (column < 0 || m_row < 0 || m_row >= int(m_rows.size()))
        return QVariant();
    const QString cell = m_rows[size_t(m_row)].value(column);
    QVariant v;
    if (m_columnsType.value(column) == QStringLiteral("number"))
        v = double(StringToFloatDefSkipping(cell, 0));
    else
        v = cell;
    if (m_images && fieldName.contains(QStringLiteral("_image_")))
        v = m_images->getImageFile(v.toString());
    return v;
}

ReportData::ReportData(const ImageResolver *images)
    : m_head(std::make_unique<ValueDataSet>(QStringLiteral("Head"), images))
    , m_master(std::make_unique<TableDataSet>(QStringLiteral("MasterData"), images))
    , m_slave(std::make_unique<TableDataSet>(QStringLiteral("SlaveData"), nullptr))
    , m_summary(std::make_unique<ValueDataSet>(QStringLiteral("Summary"), images))
    , m_foot(std::make_unique<ValueDataSet>(QStringLiteral("Foot"), images))
{
}

ReportData::~ReportData() = default;

QList<ReportDataSet *> ReportData::dataSets() const
{
    return {m_head.get(), m_master.get(), m_slave.get(), m_summary.get(), m_foot.get()};
}

void ReportData::parseReportData(const QString &json)
{
    m_head->clear();
    m_master->clear();
    m_slave->clear();
    m_summary->clear();
    m_foot->clear();

    const QChar sep = RegionalDecimalSeparator();
    QHash<QString, QString> captionOfField;

    const QByteArray utf8 = EscapeUnicodeChars(json).toUtf8();
    rapidjson::Document doc;
    // Iterative parsing: deeply nested input cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(utf8.constData(), size_t(utf8.size()));
    if (doc.HasParseError()) {
        throw Error(QStringLiteral("报表数据不是有效的 JSON: %1 (位置 %2)")
                        .arg(QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError())))
                        .arg(doc.GetErrorOffset()));
    }
    if (!doc.IsObject())
        throw Error(QStringLiteral("报表数据不是 JSON 对象"));

    if (const rapidjson::Value *head = JsonGet(doc, QStringLiteral("Head")))
        readValues(*head, QStringLiteral("Head"), *m_head, sep);

    if (const rapidjson::Value *master = JsonGet(doc, QStringLiteral("MasterData"))) {
        expectObject(*master, QStringLiteral("MasterData"));
        readTable(*master, QStringLiteral("MasterData"), *m_master, &captionOfField, sep);
        if (const rapidjson::Value *summary = JsonGet(*master, QStringLiteral("summary"))) {
            expectObject(*summary, QStringLiteral("MasterData.summary"));
            for (auto it = summary->MemberBegin(); it != summary->MemberEnd(); ++it) {
                const QString k = QString::fromUtf8(it->name.GetString(), qsizetype(it->name.GetStringLength()));
                const QString v = valueText(it->value, sep);
                m_summary->put(captionOfField.value(k), v);
                m_summary->put(k, v);
            }
        }
    }

    if (const rapidjson::Value *slave = JsonGet(doc, QStringLiteral("SlaveData"))) {
        expectObject(*slave, QStringLiteral("SlaveData"));
        readTable(*slave, QStringLiteral("SlaveData"), *m_slave, nullptr, sep);
    }

    if (const rapidjson::Value *foot = JsonGet(doc, QStringLiteral("Foot")))
        readValues(*foot, QStringLiteral("Foot"), *m_foot, sep);
}

} // namespace kovra
