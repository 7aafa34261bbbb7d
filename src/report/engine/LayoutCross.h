// Cross-tab objects in the band layout: what the compiler reads from the template (the
// switches, the field lists and the memos that style each kind of cell), and the table a
// run builds from it. Private to the layout units.
#pragma once

#include "CrossTab.h"
#include "LayoutInternal.h"

#include <functional>

namespace kovra::engine::layout {

struct CrossSetup {
    bool dataBound = false; // TfrxDBCrossView: filled from its dataset
    ReportDataSet *dataset = nullptr;
    QString datasetName;
    QStringList rowFields, columnFields, cellFields;
    int rowLevels = 1, columnLevels = 1, cellLevels = 1;
    std::vector<CrossFunction> functions;
    std::vector<CrossSort> rowSort, columnSort;
    bool showRowHeader = true, showColumnHeader = true, showRowTotal = true, showColumnTotal = true;
    bool showCorner = true, showTitle = true, repeatHeaders = true, border = true;
    double maxWidth = 200;
    double minWidth = 0;
    // Styles of the cells, compiled from the Memos block (defaults when it has none).
    std::vector<CObject> cell, cellHeader, column, columnTotal, corner, row, rowTotal;
    CrossMemos memos; // owns the memo objects the styles were compiled from
};

// Reads the cross-tab's properties and Memos block; `compileMemo` compiles one memo of the
// block into a styled object. Problems go to `warn`.
std::shared_ptr<CrossSetup> compileCross(const TemplateObject &o, bool dataBound, ReportDataSet *dataset,
                                        const QString &datasetName,
                                        const std::function<CObject(const TemplateObject &)> &compileMemo,
                                        const std::function<void(const QString &)> &warn);

// A cross-tab laid out: the cells in table coordinates (from the object's top-left corner).
struct CrossLayout {
    struct Cell {
        QRectF r;
        QString text;
        const CObject *style = nullptr;
        int row = 0; // table row, for cutting between rows
        bool spans = false; // across several columns
    };
    std::vector<Cell> cells;
    std::vector<double> rowTops; // of each table row, and the table's bottom last
    int headerRows = 0;          // rows repeated on every page the table continues on
    double width = 0;
    double height = 0;
};

} // namespace kovra::engine::layout
