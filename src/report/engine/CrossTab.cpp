/*
 * Reads a cross-tab's Memos block into memo lists and stored numbers, and gathers the cross-tab's
 * values. CrossData::add pads the row, column and cell lists to the configured levels and
 * registers new row and column keys in first-seen order. It feeds the cell values to four
 * accumulator sets: the cell, its row total, its column total and the grand total. value() looks
 * an accumulator up by key and applies the cell field's function, and rows() and columns() return
 * the keys sorted level by level. compareCrossValues orders both the sort keys and the min and max
 * values.
 */
#include "CrossTab.h"

#include "RichText.h"
#include "Template.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace kovra::engine {

// The special members are defaulted here, where Template is a complete type, because the
// unique_ptr that owns it needs the full type to destroy it.
CrossMemos::CrossMemos() = default;
CrossMemos::~CrossMemos() = default;
CrossMemos::CrossMemos(CrossMemos &&) noexcept = default;
CrossMemos &CrossMemos::operator=(CrossMemos &&) noexcept = default;

bool readCrossMemos(const QString &propDataHex, CrossMemos &out, QString *error)
{
    // An empty block counts as a missing one, and `out` is left untouched.
    const QByteArray block = propDataBlock(propDataHex, "Memos");
    if (block.isEmpty()) {
        *error = QStringLiteral("the cross-tab has no Memos block: default styles are used");
        return false;
    }
    QString text = QString::fromUtf8(block);
    // The declaration goes (the text is wrapped below); `<item 0/>` becomes `<item v="0"/>`.
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    static const QRegularExpression item(QStringLiteral("<item\\s+([^\\s/>]*)\\s*/>"));
    text.remove(declaration);
    text.replace(item, QStringLiteral("<item v=\"\\1\"/>"));
    TemplateLoadError loadError;
    // The wrapper gives the memo lists a single root so that Template::fromText can parse them.
    // `out.doc` is set even when a later step fails.
    out.doc = Template::fromText(QStringLiteral("<TfrxReport>%1</TfrxReport>").arg(text).toUtf8(), &loadError);
    if (!out.doc) {
        *error = QStringLiteral("the cross-tab's Memos block cannot be read (%1): default styles are used")
                     .arg(loadError.message);
        return false;
    }
    // If several children are named cross in any letter case, the last one wins, because the loop
    // does not stop at the first.
    const TemplateObject *cross = nullptr;
    for (const auto &c : out.doc->root()->children()) {
        if (c->className().compare(u"cross", Qt::CaseInsensitive) == 0)
            cross = c.get();
    }
    if (!cross) {
        *error = QStringLiteral("the cross-tab's Memos block holds no cross element: default styles are used");
        return false;
    }
    for (const auto &list : cross->children()) {
        // List names are matched case-insensitively. Each list feeds at most one memo vector or
        // one number vector; lists with other names are skipped.
        const QString name = list->className().toLower();
        std::vector<const TemplateObject *> *memos = name == u"cellmemos"           ? &out.cell
                                                     : name == u"cellheadermemos"   ? &out.cellHeader
                                                     : name == u"columnmemos"       ? &out.column
                                                     : name == u"columntotalmemos"  ? &out.columnTotal
                                                     : name == u"cornermemos"       ? &out.corner
                                                     : name == u"rowmemos"          ? &out.row
                                                     : name == u"rowtotalmemos"     ? &out.rowTotal
                                                                                    : nullptr;
        std::vector<int> *numbers = name == u"cellfunctions" ? &out.cellFunctions
                                    : name == u"columnsort"  ? &out.columnSort
                                    : name == u"rowsort"     ? &out.rowSort
                                                             : nullptr;
        // Only memo views go into memo lists and only items into number lists; other children are
        // skipped. An item with no v reads as 0.
        for (const auto &child : list->children()) {
            if (memos && child->className() == u"TfrxMemoView")
                memos->push_back(child.get());
            else if (numbers && child->className() == u"item")
                numbers->push_back(child->integer(u"v", 0));
        }
    }
    return true;
}

namespace {

// True, with the value, for numeric and boolean variants and for strings that parse as numbers
// after trimming (" 12.5 " gives 12.5). False for anything else, including dates and null-typed
// variants.
bool numberOf(const QVariant &v, double *out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        *out = v.toDouble();
        return true;
    case QMetaType::QString: {
        bool ok = false;
        *out = v.toString().trimmed().toDouble(&ok);
        return ok;
    }
    default:
        return false;
    }
}

} // namespace

// Nulls sort first and equal each other. Two values that both read as numbers compare numerically,
// so the string "10" sorts after the integer 9. Two date-times, or two dates, compare in time. Any
// other pair, mixed types included, compares as case-insensitive text.
int compareCrossValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    double x = 0;
    double y = 0;
    if (numberOf(a, &x) && numberOf(b, &y))
        return x < y ? -1 : (x > y ? 1 : 0);
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime p = a.toDateTime();
        const QDateTime q = b.toDateTime();
        return p < q ? -1 : (q < p ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate) {
        const QDate p = a.toDate();
        const QDate q = b.toDate();
        return p < q ? -1 : (q < p ? 1 : 0);
    }
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

// `last` keeps the latest value, nulls included. Non-null values are counted, and only numeric
// ones add to `sum` and `numbers`, so Sum and Average skip text. `min` and `max` take the first
// value and then follow compareCrossValues.
void CrossData::Acc::add(const QVariant &v)
{
    last = v;
    if (v.isNull())
        return;
    ++count;
    double d = 0;
    if (numberOf(v, &d)) {
        sum += d;
        ++numbers;
    }
    if (min.isNull() || compareCrossValues(v, min) < 0)
        min = v;
    if (max.isNull() || compareCrossValues(v, max) > 0)
        max = v;
}

// Sum and Average give null rather than 0 when no numeric value arrived; Min and Max are null when
// every value was null.
QVariant CrossData::Acc::result(CrossFunction f) const
{
    switch (f) {
    case CrossFunction::None:
        // A cell without a function shows the value put there; several values add up.
        return count > 1 && numbers == count ? QVariant(sum) : last;
    case CrossFunction::Sum:
        return numbers > 0 ? QVariant(sum) : QVariant();
    case CrossFunction::Min:
        return min;
    case CrossFunction::Max:
        return max;
    case CrossFunction::Average:
        return numbers > 0 ? QVariant(sum / double(numbers)) : QVariant();
    case CrossFunction::Count:
        return QVariant(count);
    }
    return {};
}

// Row and column levels are clamped to 0..16 and cell fields to 1..16, so there is always at least
// one cell field. Missing functions default to Sum and missing sort orders to Ascending; extra
// entries are cut off by the resize.
CrossData::CrossData(int rowLevels, int columnLevels, int cellLevels, std::vector<CrossFunction> functions,
                     std::vector<CrossSort> rowSort, std::vector<CrossSort> columnSort)
    : m_rowLevels(std::clamp(rowLevels, 0, 16)), m_columnLevels(std::clamp(columnLevels, 0, 16)),
      m_cellLevels(std::clamp(cellLevels, 1, 16)), m_functions(std::move(functions)), m_rowSort(std::move(rowSort)),
      m_columnSort(std::move(columnSort))
{
    m_functions.resize(size_t(m_cellLevels), CrossFunction::Sum);
    m_rowSort.resize(size_t(m_rowLevels), CrossSort::Ascending);
    m_columnSort.resize(size_t(m_columnLevels), CrossSort::Ascending);
}

// Each value adds a separator, its type id, a second separator and its text, so the int 1 and the
// string "1" get different keys. The fixed prefix keeps even a zero-level key non-empty, so it
// never matches the empty key that m_cells uses for totals.
CrossData::Key CrossData::keyOf(const QVariantList &values)
{
    QString key = QStringLiteral("k");
    for (const QVariant &v : values) {
        key += QChar(0x1f);
        key += QString::number(v.typeId());
        key += QChar(0x1e);
        key += v.toString();
    }
    return key;
}

// Drops every key and accumulator. The level counts, functions and sort orders stay as they are.
void CrossData::clear()
{
    m_rowKeys = {};
    m_columnKeys = {};
    m_cells.clear();
}

bool CrossData::add(const QVariantList &rowValues, const QVariantList &columnValues, const QVariantList &cellValues,
                    QString *error)
{
    // Pads with nulls or truncates to exactly n values: with n = 2, ("A") gives ("A", null) and
    // ("A", "B", "C") gives ("A", "B").
    auto levels = [](const QVariantList &values, int n) {
        QVariantList out = values.mid(0, n);
        while (out.size() < n)
            out.append(QVariant());
        return out;
    };
    const QVariantList row = levels(rowValues, m_rowLevels);
    const QVariantList column = levels(columnValues, m_columnLevels);
    const Key rowKey = keyOf(row);
    const Key columnKey = keyOf(column);
    const bool newRow = !m_rowKeys.index.contains(rowKey);
    const bool newColumn = !m_columnKeys.index.contains(columnKey);
    // The limits are checked against the counts the table would have after this call, before
    // anything is stored, so a rejected call changes nothing. For example, 5000 known rows plus a
    // new row fails, while a known row and column pass the row and column checks.
    const qint64 rows = rowCount() + (newRow ? 1 : 0);
    const qint64 columns = columnCount() + (newColumn ? 1 : 0);
    if (rows > kMaxRows || columns > kMaxColumns || rows * columns * m_cellLevels > kMaxCells) {
        *error = QStringLiteral("the cross-tab would have more than %1 rows, %2 columns or %3 cells: "
                                "the values past that are left out")
                     .arg(kMaxRows)
                     .arg(kMaxColumns)
                     .arg(kMaxCells);
        return false;
    }
    if (newRow) {
        // The index maps each key to its position in `keys`, which is pushed in the same step.
        m_rowKeys.index.insert(rowKey, rowCount());
        m_rowKeys.keys.push_back(row);
    }
    if (newColumn) {
        m_columnKeys.index.insert(columnKey, columnCount());
        m_columnKeys.keys.push_back(column);
    }
    const QVariantList cells = levels(cellValues, m_cellLevels);
    // Each value set goes to its cell, to its row's total over all columns (empty column key), to
    // its column's total over all rows (empty row key) and to the grand total.
    accumulate(rowKey, columnKey, cells);
    accumulate(rowKey, QString(), cells);
    accumulate(QString(), columnKey, cells);
    accumulate(QString(), QString(), cells);
    return true;
}

// The accumulator vector is created on first use and sized to the cell levels. `cells` already
// holds m_cellLevels values, padded by add.
void CrossData::accumulate(const Key &row, const Key &column, const QVariantList &cells)
{
    std::vector<Acc> &accs = m_cells[{row, column}];
    accs.resize(size_t(m_cellLevels));
    for (int i = 0; i < m_cellLevels; ++i)
        accs[size_t(i)].add(cells[i]);
}

// An empty list maps to the empty totals key. Any other list is keyed as add keys it, so it
// matches only with the full level count. Cell indexes out of range and pairs never added give
// null.
QVariant CrossData::value(const QVariantList &row, const QVariantList &column, int cell) const
{
    if (cell < 0 || cell >= m_cellLevels)
        return {};
    const Key r = row.isEmpty() ? Key() : keyOf(row);
    const Key c = column.isEmpty() ? Key() : keyOf(column);
    const auto it = m_cells.constFind({r, c});
    if (it == m_cells.constEnd())
        return {};
    return it->at(size_t(cell)).result(m_functions[size_t(cell)]);
}

// Sorts a copy of the keys with a stable sort. The first level whose order is None ends the
// comparison as equal, so keys keep their insertion order within the groups of the earlier levels.
// Example: orders (Ascending, Descending) put (1, "b") before (1, "a"), and both before (2, "z").
std::vector<QVariantList> CrossData::sortedKeys(const Keys &keys, const std::vector<CrossSort> &sort)
{
    std::vector<QVariantList> out = keys.keys;
    std::stable_sort(out.begin(), out.end(), [&](const QVariantList &a, const QVariantList &b) {
        for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
            const CrossSort s = size_t(i) < sort.size() ? sort[size_t(i)] : CrossSort::Ascending;
            if (s == CrossSort::None)
                return false; // the order they came in (stable) from here on
            const int c = compareCrossValues(a[i], b[i]);
            if (c != 0)
                return s == CrossSort::Descending ? c > 0 : c < 0;
        }
        return false;
    });
    return out;
}

} // namespace kovra::engine
