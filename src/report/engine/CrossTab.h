// Cross-tab data: values gathered by (row key, column key) with a function per cell field,
// the totals over rows, over columns and of everything, and the keys in their sort order.
// Independent of the layout so it can be tested on its own.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace kovra::engine {

class Template;
class TemplateObject;

// The stored numbers of the cross-tab's `cellfunctions` items.
enum class CrossFunction { None = 0, Sum = 1, Min = 2, Max = 3, Average = 4, Count = 5 };
// The stored numbers of the `rowsort` / `columnsort` items.
enum class CrossSort { Ascending = 0, Descending = 1, None = 2 };

// The XML text of a cross-tab's Memos block, read leniently: its `<item N/>` elements are
// not well-formed XML. Null (and `error` set) when the block is missing or unreadable.
struct CrossMemos {
    std::unique_ptr<Template> doc; // owns the memo objects below
    std::vector<const TemplateObject *> cell, cellHeader, column, columnTotal, corner, row, rowTotal;
    std::vector<int> cellFunctions, columnSort, rowSort;

    CrossMemos();
    ~CrossMemos();
    CrossMemos(CrossMemos &&) noexcept;
    CrossMemos &operator=(CrossMemos &&) noexcept;
};
bool readCrossMemos(const QString &propDataHex, CrossMemos &out, QString *error);

class CrossData
{
public:
    // Limits on what one cross-tab builds, so that damaged or huge data cannot exhaust memory.
    static constexpr int kMaxRows = 5000;
    static constexpr int kMaxColumns = 500;
    static constexpr qint64 kMaxCells = 500000;

    CrossData(int rowLevels, int columnLevels, int cellLevels, std::vector<CrossFunction> functions,
              std::vector<CrossSort> rowSort, std::vector<CrossSort> columnSort);

    int rowLevels() const { return m_rowLevels; }
    int columnLevels() const { return m_columnLevels; }
    int cellLevels() const { return m_cellLevels; }

    // Adds one set of values; missing levels are null, extra ones ignored. False (with the
    // reason) when a new row or column would pass the limits; the values are then dropped.
    bool add(const QVariantList &rowValues, const QVariantList &columnValues, const QVariantList &cellValues,
             QString *error);
    bool empty() const { return m_rowKeys.keys.empty(); }
    void clear();

    // Keys in display order.
    std::vector<QVariantList> rows() const { return sortedKeys(m_rowKeys, m_rowSort); }
    std::vector<QVariantList> columns() const { return sortedKeys(m_columnKeys, m_columnSort); }
    int rowCount() const { return int(m_rowKeys.keys.size()); }
    int columnCount() const { return int(m_columnKeys.keys.size()); }
    // The cell's value of cell field `cell`; an empty row (or column) key list means the
    // total over all rows (columns). Null when nothing was added there.
    QVariant value(const QVariantList &row, const QVariantList &column, int cell) const;

private:
    struct Acc {
        double sum = 0;
        qint64 numbers = 0;
        qint64 count = 0;
        QVariant min, max, last;
        void add(const QVariant &v);
        QVariant result(CrossFunction f) const;
    };
    using Key = QString; // the key's values joined, for lookups
    static Key keyOf(const QVariantList &values);
    struct Keys {
        QHash<Key, int> index;
        std::vector<QVariantList> keys; // in the order first added
    };
    static std::vector<QVariantList> sortedKeys(const Keys &keys, const std::vector<CrossSort> &sort);
    void accumulate(const Key &row, const Key &column, const QVariantList &cells);

    int m_rowLevels;
    int m_columnLevels;
    int m_cellLevels;
    std::vector<CrossFunction> m_functions;
    std::vector<CrossSort> m_rowSort;
    std::vector<CrossSort> m_columnSort;
    Keys m_rowKeys;
    Keys m_columnKeys;
    // By (row key, column key); an empty key stands for the total over that side.
    QHash<std::pair<Key, Key>, std::vector<Acc>> m_cells;
};

// Compares two key values as the cross-tab sorts them: numbers by value, dates by time,
// the rest as text.
int compareCrossValues(const QVariant &a, const QVariant &b);

} // namespace kovra::engine
