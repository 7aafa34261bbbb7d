// Cross-tab objects in a band: the data gathered (from the object's dataset, or from the
// script's AddValue calls), the table built from it with its headers and totals, its columns
// as wide as their texts, drawn cell by cell as memos so every output agrees.
#include "LayoutCross.h"

#include "LayoutRun.h"
#include "ReportDataSet.h"
#include "Template.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovra::engine::layout {

namespace {

// Splits the named text property at any line break, trims each line and drops blank ones, so "
// Region \r\n\r\nYear" gives ["Region", "Year"]. A text with no non-blank line gives an empty
// list.
QStringList fieldList(const TemplateObject &o, QStringView name)
{
    QStringList out;
    // The pattern is static, so it is compiled once. "\r\n" is tried before "\r", so a Windows
    // line end counts as one break.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString &line : o.text(name).split(lineBreak)) {
        if (!line.trimmed().isEmpty())
            out.append(line.trimmed());
    }
    return out;
}

// Fallback style for any cell kind that the stored block leaves out. It has the fixed frame and
// pen below, no fill, gaps of 3 on each side, vertical alignment 1 and no word wrap; bold only
// sets font style 1.
CObject defaultCellStyle(bool bold, int hAlign)
{
    CObject c;
    c.frame.typ = 15;
    c.frame.pen.colour = 0xff000000;
    c.frame.pen.width = 1;
    c.fill.none = true;
    c.gapX = 3;
    c.gapY = 3;
    c.vAlign = 1;
    c.hAlign = hAlign;
    c.wordWrap = false;
    if (bold)
        c.textStyle.fontStyle = 1;
    return c;
}

} // namespace

// Reads the field lists, level counts, flags and width limits from the template object, then
// decodes the PropData memos and compiles them through compileMemo. Each style list is padded with
// defaults, and one aggregate function and one sort order is chosen for each level.
std::shared_ptr<CrossSetup> compileCross(const TemplateObject &o, bool dataBound, ReportDataSet *dataset,
                                        const QString &datasetName,
                                        const std::function<CObject(const TemplateObject &)> &compileMemo,
                                        const std::function<void(const QString &)> &warn)
{
    auto setup = std::make_shared<CrossSetup>();
    CrossSetup &s = *setup;
    s.dataBound = dataBound;
    s.dataset = dataset;
    s.datasetName = datasetName;
    s.rowFields = fieldList(o, u"RowFields.Text");
    s.columnFields = fieldList(o, u"ColumnFields.Text");
    s.cellFields = fieldList(o, u"CellFields.Text");
    auto levels = [&](QStringView name, qsizetype fields) {
        bool ok = true;
        // The fallback is the field count, but never below 1.
        const int stored = o.integer(name, int(std::max<qsizetype>(fields, 1)), &ok);
        // A data-bound cross-tab has as many levels as fields; the stored count only says
        // so again (and a damaged count must not make thousands of levels).
        return std::clamp(dataBound && fields > 0 ? int(fields) : stored, 1, 16);
    };
    s.rowLevels = levels(u"RowLevels", s.rowFields.size());
    s.columnLevels = levels(u"ColumnLevels", s.columnFields.size());
    s.cellLevels = levels(u"CellLevels", s.cellFields.size());
    s.showRowHeader = o.boolean(u"ShowRowHeader", true);
    s.showColumnHeader = o.boolean(u"ShowColumnHeader", true);
    s.showRowTotal = o.boolean(u"ShowRowTotal", true);
    s.showColumnTotal = o.boolean(u"ShowColumnTotal", true);
    s.showCorner = o.boolean(u"ShowCorner", true);
    s.showTitle = o.boolean(u"ShowTitle", true);
    s.repeatHeaders = o.boolean(u"RepeatHeaders", true);
    s.border = o.boolean(u"Border", true);
    // MinWidth is clamped against the already clamped MaxWidth, so it never exceeds it: MinWidth
    // 300 with MaxWidth 200 becomes 200.
    s.maxWidth = std::clamp(o.number(u"MaxWidth", 200), 1.0, 10000.0);
    s.minWidth = std::clamp(o.number(u"MinWidth", 0), 0.0, s.maxWidth);
    // This only warns and compiling goes on. Such a table ends with no rows or columns.
    if (dataBound && (s.rowFields.isEmpty() || s.columnFields.isEmpty() || s.cellFields.isEmpty()))
        warn(QStringLiteral("the cross-tab names no row, column or cell field: it prints empty"));

    // The event scripts are never run here. Each non-empty one only produces a warning that quotes
    // its text.
    for (QStringView event : {u"OnPrintCell", u"OnPrintColumnHeader", u"OnPrintRowHeader", u"OnCalcWidth",
                              u"OnCalcHeight"}) {
        if (!o.text(event).isEmpty())
            warn(QStringLiteral("the cross-tab's %1 event (%2) is not run: cells print with their stored styles and "
                                "columns as wide as their texts")
                     .arg(event.toString(), o.text(event)));
    }
    QString error;
    const QString hex = o.text(u"PropData");
    // On a decoding failure the error is reported as a warning, and compiling goes on with s.memos
    // as readCrossMemos left it.
    if (!hex.isEmpty() && !readCrossMemos(hex, s.memos, &error))
        warn(error);
    // Every stored memo has word wrap forced off, because column widths are measured from
    // unwrapped single-line text.
    auto compile = [&](const std::vector<const TemplateObject *> &from, std::vector<CObject> &to) {
        for (const TemplateObject *m : from) {
            CObject c = compileMemo(*m);
            c.wordWrap = false;
            to.push_back(std::move(c));
        }
    };
    compile(s.memos.cell, s.cell);
    compile(s.memos.cellHeader, s.cellHeader);
    compile(s.memos.column, s.column);
    compile(s.memos.columnTotal, s.columnTotal);
    compile(s.memos.corner, s.corner);
    compile(s.memos.row, s.row);
    compile(s.memos.rowTotal, s.rowTotal);
    // Appends copies of style until v holds n entries; entries already there are kept as they are.
    auto atLeast = [](std::vector<CObject> &v, size_t n, const CObject &style) {
        while (v.size() < n)
            v.push_back(style);
    };
    // Totals: a caption cell of the header's style in bold unless the block says otherwise.
    atLeast(s.cell, size_t(s.cellLevels), defaultCellStyle(false, 1));
    atLeast(s.cellHeader, size_t(s.cellLevels), defaultCellStyle(false, 2));
    atLeast(s.column, size_t(s.columnLevels), defaultCellStyle(false, 2));
    atLeast(s.row, size_t(s.rowLevels), defaultCellStyle(false, 0));
    CObject total = defaultCellStyle(true, 2);
    total.rawText = QStringLiteral("Grand Total");
    atLeast(s.columnTotal, 1, total);
    atLeast(s.rowTotal, 1, total);
    // The corner needs four entries because layoutCross picks entries 0, 1 and 3.
    atLeast(s.corner, 4, defaultCellStyle(false, 2));
    // front() is valid here because both lists were padded to at least one entry. A stored total
    // memo with empty text also gets the default caption.
    for (CObject *t : {&s.columnTotal.front(), &s.rowTotal.front()}) {
        if (t->rawText.isEmpty())
            t->rawText = QStringLiteral("Grand Total");
    }

    for (int i = 0; i < s.cellLevels; ++i) {
        // A cell level with no stored function gets 1. Any stored value outside 0..5 falls back to
        // Sum.
        const int f = size_t(i) < s.memos.cellFunctions.size() ? s.memos.cellFunctions[size_t(i)] : 1;
        s.functions.push_back(f >= 0 && f <= 5 ? CrossFunction(f) : CrossFunction::Sum);
    }
    // Builds one sort order per level: a missing entry reads as 0, and a value outside 0..2
    // becomes Ascending.
    auto sorts = [](const std::vector<int> &stored, int n) {
        std::vector<CrossSort> out;
        for (int i = 0; i < n; ++i) {
            const int v = size_t(i) < stored.size() ? stored[size_t(i)] : 0;
            out.push_back(v >= 0 && v <= 2 ? CrossSort(v) : CrossSort::Ascending);
        }
        return out;
    };
    s.rowSort = sorts(s.memos.rowSort, s.rowLevels);
    s.columnSort = sorts(s.memos.columnSort, s.columnLevels);
    return setup;
}

// Creates the accumulator for this object on first use, keyed by the object's address and sized
// from its setup. Later calls return the same instance. o.cross must be set, since it is
// dereferenced.
CrossData &Run::crossData(CObject &o)
{
    std::unique_ptr<CrossData> &d = m_crossData[&o];
    if (!d) {
        const CrossSetup &s = *o.cross;
        d = std::make_unique<CrossData>(s.rowLevels, s.columnLevels, s.cellLevels, s.functions, s.rowSort,
                                        s.columnSort);
    }
    return *d;
}

// Script entry for AddValue. Objects without a cross setup ignore the call. A wrong argument count
// throws, but data that add() rejects is only reported as an error.
void Run::crossAddValue(CObject &o, const QVariantList &arguments)
{
    if (!o.cross)
        return;
    if (arguments.size() != 3)
        throw ValueError(QStringLiteral("AddValue takes the row values, the column values and the cell values"));
    auto list = [](const QVariant &v) {
        // A list argument supplies one value per level; any other value is wrapped as a
        // one-element list.
        return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{v};
    };
    QString error;
    if (!crossData(o).add(list(arguments[0]), list(arguments[1]), list(arguments[2]), &error))
        problem(Severity::Error, o.path, QString(), error);
}

// Builds the table as a grid of cells with spans, sizes its columns and rows from the measured
// texts, and returns rectangles relative to the object's top left. Without a setup or without rows
// it returns an empty layout.
std::shared_ptr<CrossLayout> Run::layoutCross(CObject &o)
{
    auto out = std::make_shared<CrossLayout>();
    if (!o.cross)
        return out;
    CrossSetup &s = *o.cross;
    CrossData &data = crossData(o);
    // Only a bound, enabled dataset outside design mode is re-read. A manual cross-tab keeps
    // whatever the script has added.
    if (s.dataBound && s.dataset && !m_design && s.dataset->enabled()) {
        data.clear();
        QString error;
        ReportDataSet &ds = *s.dataset;
        auto values = [&](const QStringList &fields) {
            QVariantList v;
            for (const QString &f : fields)
                v.append(ds.value(f));
            return v;
        };
        // The cursor goes back where it was: the cross-tab may sit in a band that runs over
        // the same dataset.
        const int rowCount = ds.rowCount();
        // Counts the rows from the current cursor to the end, stopping after rowCount + 1 steps at
        // most. Example: 10 rows with the cursor on the fourth gives remaining 7, so the cursor is
        // restored by first() and then 3 next() calls.
        int remaining = 0;
        for (; !ds.eof() && remaining <= rowCount; ds.next())
            ++remaining;
        for (ds.first(); !ds.eof(); ds.next()) {
            // The first rejected record stops the scan; the records added before it stay in the
            // data.
            if (!data.add(values(s.rowFields), values(s.columnFields), values(s.cellFields), &error)) {
                problem(Severity::Error, o.path, QString(), error);
                break;
            }
        }
        ds.first();
        for (int i = std::max(0, rowCount - remaining); i > 0; --i)
            ds.next();
    }

    // Resolves every style's text style into an index in the output style table. measure and
    // emitCross rely on c.style being set.
    for (std::vector<CObject> *styles : {&s.cell, &s.cellHeader, &s.column, &s.columnTotal, &s.corner, &s.row,
                                         &s.rowTotal}) {
        for (CObject &c : *styles)
            c.style = m_out.styles.textStyle(c.textStyle);
    }

    // The table's grid: header columns (one per row level), then each column value's cells,
    // then the total column; title, column header rows and the cell header row, then each
    // row value's row, then the total row.
    const std::vector<QVariantList> rows = data.rows();
    const std::vector<QVariantList> columns = data.columns();
    const int headerColumns = s.showRowHeader ? s.rowLevels : 0;
    const int cellLevels = s.cellLevels;
    // Example: 3 column values, 2 cell fields and a shown total give 3*2 + 2 = 8 data columns.
    const int dataColumns = int(columns.size()) * cellLevels + (s.showColumnTotal ? cellLevels : 0);
    const int tableColumns = headerColumns + dataColumns;
    const int titleRows = s.showTitle && s.showColumnHeader ? 1 : 0;
    // Adds one row of cell-field names when there are several cell fields. With a title, 2 column
    // levels and 2 cell fields, headerRows is 1 + 3 = 4.
    const int columnHeaderRows = s.showColumnHeader ? s.columnLevels + (cellLevels > 1 ? 1 : 0) : 0;
    const int headerRows = titleRows + columnHeaderRows;
    const int tableRows = headerRows + int(rows.size()) + (s.showRowTotal ? 1 : 0);
    // An empty layout makes emitCross draw only the object's frame.
    if (rows.empty() || tableColumns == 0)
        return out;

    // Position and span are in grid units. style points into the setup's style vectors, so those
    // vectors must not change size while the grid is in use.
    struct GridCell {
        int row, col, rowSpan, colSpan;
        QString text;
        const CObject *style;
    };
    std::vector<GridCell> grid;
    auto put = [&](int row, int col, int rowSpan, int colSpan, const QString &text, const CObject &style) {
        grid.push_back({row, col, rowSpan, colSpan, text, &style});
    };
    // Clamps the index to the last entry, so a level past the stored styles reuses the last style.
    // The padding in compileCross keeps every picked vector non-empty.
    auto pick = [](const std::vector<CObject> &v, size_t i) -> const CObject & { return v[std::min(i, v.size() - 1)]; };

    if (titleRows) {
        if (headerColumns)
            put(0, 0, 1, headerColumns, QString(), pick(s.corner, 0));
        // The title spans all data columns and joins the column field names, as in "Region, Year".
        put(0, headerColumns, 1, dataColumns, s.columnFields.join(QStringLiteral(", ")), pick(s.corner, 1));
    }
    if (columnHeaderRows && headerColumns) {
        // The corner over the row headers names the row fields.
        for (int l = 0; l < s.rowLevels; ++l) {
            const QString name = s.showCorner ? s.rowFields.value(l) : QString();
            // Each row level gets its own corner cell, which spans every column header row below
            // the title.
            put(titleRows, l, columnHeaderRows, 1, name, pick(s.corner, 3));
        }
    }
    if (columnHeaderRows) {
        for (int level = 0; level < s.columnLevels; ++level) {
            // Neighbouring columns with the same values down to this level share a header.
            for (size_t c = 0; c < columns.size();) {
                // end ends up one past the last adjacent column that shares the prefix. For
                // columns [A,1], [A,2], [B,1] at level 0, "A" spans 2 groups of cellLevels columns
                // and "B" spans one.
                size_t end = c + 1;
                while (end < columns.size() && columns[end].mid(0, level + 1) == columns[c].mid(0, level + 1))
                    ++end;
                const CObject &style = pick(s.column, size_t(level));
                put(titleRows + level, headerColumns + int(c) * cellLevels, 1, int(end - c) * cellLevels,
                    formatValue(columns[c].value(level), style.format), style);
                c = end;
            }
        }
        if (s.showColumnTotal) {
            // The total column's caption spans the column level rows only; the cell-field row
            // below it is filled separately.
            put(titleRows, headerColumns + int(columns.size()) * cellLevels, s.columnLevels, cellLevels,
                s.columnTotal.front().rawText, s.columnTotal.front());
        }
        if (cellLevels > 1) {
            const int r = titleRows + s.columnLevels;
            const int groups = int(columns.size()) + (s.showColumnTotal ? 1 : 0);
            // Cell-field names repeat under every column group, including the total group.
            for (int g = 0; g < groups; ++g) {
                for (int i = 0; i < cellLevels; ++i)
                    put(r, headerColumns + g * cellLevels + i, 1, 1, s.cellFields.value(i), pick(s.cellHeader, size_t(i)));
            }
        }
    }
    // Cell styles: the block keeps one per cell field for plain cells, then those of the
    // total row, of the total column, and of the grand total.
    auto cellStyle = [&](int i, bool totalRow, bool totalColumn) -> const CObject & {
        // Example: with 2 cell fields, field 1 in the total row uses index 1 + 2*1 = 3, and in the
        // grand total it uses 1 + 2*3 = 7. If s.cell is shorter than that, field 1's plain style
        // s.cell[1] is used.
        const size_t index = size_t(i + cellLevels * ((totalRow ? 1 : 0) + (totalColumn ? 2 : 0)));
        return index < s.cell.size() ? s.cell[index] : s.cell[size_t(i)];
    };
    auto cellRow = [&](int r, const QVariantList &rowKey) {
        // An empty key stands for a total, both for the row here and for the column passed to
        // data.value.
        const bool totalRow = rowKey.isEmpty();
        for (size_t c = 0; c <= columns.size(); ++c) {
            const bool totalColumn = c == columns.size();
            if (totalColumn && !s.showColumnTotal)
                break;
            for (int i = 0; i < cellLevels; ++i) {
                const CObject &style = cellStyle(i, totalRow, totalColumn);
                const QVariant v = data.value(rowKey, totalColumn ? QVariantList() : columns[c], i);
                // A null value prints as an empty cell instead of going through formatValue.
                put(r, headerColumns + int(c) * cellLevels + i, 1, 1, v.isNull() ? QString() : formatValue(v, style.format),
                    style);
            }
        }
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const int tr = headerRows + int(r);
        if (headerColumns) {
            for (int level = 0; level < s.rowLevels; ++level) {
                // A row value shared with the rows above shows once, across them.
                if (r > 0 && rows[r - 1].mid(0, level + 1) == rows[r].mid(0, level + 1))
                    continue;
                // Example: for rows [East,2020] and [East,2021], level 0 puts "East" spanning 2
                // rows at the first row and is skipped at the second.
                size_t end = r + 1;
                while (end < rows.size() && rows[end].mid(0, level + 1) == rows[r].mid(0, level + 1))
                    ++end;
                const CObject &style = pick(s.row, size_t(level));
                put(tr, level, int(end - r), 1, formatValue(rows[r].value(level), style.format), style);
            }
        }
        cellRow(tr, rows[r]);
    }
    if (s.showRowTotal) {
        const int tr = headerRows + int(rows.size());
        if (headerColumns)
            put(tr, 0, 1, headerColumns, s.rowTotal.front().rawText, s.rowTotal.front());
        cellRow(tr, QVariantList());
    }

    // Sizes: each column as wide as its widest text (MinWidth to MaxWidth), each row as
    // tall as its tallest; a text across several columns or rows widens the last of them.
    std::vector<double> widths(size_t(tableColumns), s.minWidth);
    // Heights start at 0 and grow only by measured texts, while widths start at MinWidth.
    std::vector<double> heights(size_t(tableRows), 0);
    std::vector<std::shared_ptr<const TextBlock>> blocks(grid.size());
    // Measures without wrapping. Empty text is measured as a space, so an empty cell still gets
    // one line's height, and the line pitch never drops below 1.
    auto measure = [&](const GridCell &g) {
        TextOptions options;
        options.wordWrap = false;
        options.lineSpacing = g.style->lineSpacing;
        options.linePitch = std::max(m_out.styles.textStyles().at(size_t(g.style->style)).pixelSize + g.style->lineSpacing, 1.0);
        const QString text = g.text.isEmpty() ? QStringLiteral(" ") : g.text;
        return m_measurer.layout(text, g.style->style, options);
    };
    // Pass 0 sizes single cells, and pass 1 sizes cells that span several columns or rows. That
    // way a span only adds what the columns it covers lack. Example: a header needing 120 over
    // columns of 40 and 50 adds 30 to the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < grid.size(); ++k) {
            const GridCell &g = grid[k];
            if ((g.colSpan > 1 || g.rowSpan > 1) != (pass == 1))
                continue;
            if (!blocks[k])
                blocks[k] = measure(g);
            // The width includes the gaps on both sides and is capped at MaxWidth. Widths and
            // heights are rounded up before being compared.
            const double w = std::min(blocks[k]->width + 2 * g.style->gapX, s.maxWidth);
            const double h = blocks[k]->height + 2 * g.style->gapY + g.style->lineSpacing;
            double haveW = 0;
            for (int c = g.col; c < g.col + g.colSpan; ++c)
                haveW += widths[size_t(c)];
            widths[size_t(g.col + g.colSpan - 1)] += std::max(0.0, std::ceil(w) - haveW);
            double haveH = 0;
            for (int r = g.row; r < g.row + g.rowSpan; ++r)
                haveH += heights[size_t(r)];
            heights[size_t(g.row + g.rowSpan - 1)] += std::max(0.0, std::ceil(h) - haveH);
        }
    }
    // Prefix sums of the widths give each column's left edge; the last entry is the table's width.
    std::vector<double> lefts(size_t(tableColumns) + 1, 0);
    for (int c = 0; c < tableColumns; ++c)
        lefts[size_t(c) + 1] = lefts[size_t(c)] + widths[size_t(c)];
    out->rowTops.assign(size_t(tableRows) + 1, 0);
    for (int r = 0; r < tableRows; ++r)
        out->rowTops[size_t(r) + 1] = out->rowTops[size_t(r)] + heights[size_t(r)];
    out->width = lefts.back();
    out->height = out->rowTops.back();
    out->headerRows = headerRows;
    out->cells.reserve(grid.size());
    for (size_t k = 0; k < grid.size(); ++k) {
        const GridCell &g = grid[k];
        const QRectF r(QPointF(lefts[size_t(g.col)], out->rowTops[size_t(g.row)]),
                       QPointF(lefts[size_t(g.col + g.colSpan)], out->rowTops[size_t(g.row + g.rowSpan)]));
        // spans marks cells across several columns, which emitCross clips instead of dropping.
        out->cells.push_back({r, g.text, g.style, g.row, g.colSpan > 1});
    }
    return out;
}

// Draws each laid-out cell as a memo at r's top left and drops the columns past the band's right
// edge. When asked, it collects the header rows into a repeat instance for the following pages.
void Run::emitCross(CObject &o, const QRectF &r, const CrossLayout &layout, double bandWidth, BandInstance &inst)
{
    // The data is used up by printing (not by measuring the band): a manual cross-tab in a
    // data band shows what the script added for that row only.
    if (auto it = m_crossData.find(&o); !m_measuring && it != m_crossData.end() && it->second)
        it->second->clear();
    if (layout.cells.empty()) {
        emitFrame(o, r, inst);
        return;
    }
    // The space left in the band to the right of the object. A band width of 0 or less sets no
    // limit.
    const double right = bandWidth > 0 ? bandWidth - r.left() : std::numeric_limits<double>::max();
    bool cut = false;
    // Created only when there are header rows and RepeatHeaders is on.
    std::shared_ptr<BandInstance> header = layout.headerRows > 0 && o.cross->repeatHeaders
                                               ? std::make_shared<BandInstance>()
                                               : nullptr;
    const double headerBottom = layout.rowTops[size_t(layout.headerRows)];
    // The right edge of the last single column that fits.
    double fitted = 0;
    for (const CrossLayout::Cell &cell : layout.cells) {
        // The 0.01 tolerance keeps a column that ends exactly at the edge from being counted as
        // overflowing through rounding.
        if (!cell.spans && cell.r.right() <= right + 0.01)
            fitted = std::max(fitted, cell.r.right());
    }
    for (const CrossLayout::Cell &cell : layout.cells) {
        // Columns that do not fit inside the band are left out; a header across columns
        // ends at the last one that fits.
        QRectF box = cell.r.translated(r.topLeft());
        if (cell.r.right() > right + 0.01) {
            cut = true;
            // A single cell past the edge is dropped. A spanning cell is kept, cut at fitted, only
            // when it starts before the last column that fits.
            if (!cell.spans || cell.r.left() >= fitted - 0.01)
                continue;
            box.setRight(r.left() + fitted);
        }
        CObject &style = const_cast<CObject &>(*cell.style);
        TextOptions options;
        options.wordWrap = false;
        options.lineSpacing = style.lineSpacing;
        options.linePitch = std::max(m_out.styles.textStyles().at(size_t(style.style)).pixelSize + style.lineSpacing, 1.0);
        // The text is laid out in the box width minus the gaps on both sides. Empty text gets no
        // text block.
        options.width = box.width() - 2 * style.gapX;
        options.fitWidth = box.width();
        const std::shared_ptr<const TextBlock> block = cell.text.isEmpty() ? nullptr : m_measurer.layout(cell.text, style.style, options);
        // Marks where emitMemo's items begin, so that only this cell's items are tagged and copied
        // below.
        const size_t before = inst.items.size();
        emitMemo(style, box, block.get(), style.style, style.fill, true, inst);
        // A row is cut from the table as a whole.
        for (size_t i = before; i < inst.items.size(); ++i)
            inst.extents[i] = {float(box.top()), float(box.bottom()), true};
        // Header items are copied with their positions made relative to the object's top, so the
        // repeat instance can be placed anywhere.
        if (header && cell.row < layout.headerRows) {
            for (size_t i = before; i < inst.items.size(); ++i) {
                DisplayItem item = inst.items[i];
                item.rect.translate(0, -r.top());
                header->add(std::move(item), box.top() - r.top(), box.bottom() - r.top(), true);
            }
        }
    }
    if (header) {
        // The repeat instance is as tall as the bottom of the last header row.
        header->height = headerBottom;
        inst.repeat = header;
    }
    // One warning is issued per emit, however many cells were left out.
    if (cut)
        problem(Severity::Warning, o.path, QString(),
                QStringLiteral("the cross-tab is wider than its band: the columns past the band's right edge are left out"));
}

} // namespace kovra::engine::layout
