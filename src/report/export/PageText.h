// The texts of prepared pages as rows and cells, for the exports that have no drawing:
// the table-like ones (CSV, spreadsheets) put each printed row's texts into columns by
// their horizontal positions; plain text keeps the page layout in a character grid.
#pragma once

#include "DisplayList.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace kovra::exports {

// A run of text on one printed line: neighbouring text items of a line joined.
struct TextPiece {
    QRectF rect;
    QString text;
    double pixelSize = 13; // em size of its font
};

// One printed line of a page: the pieces from left to right.
struct TextLine {
    int page = 0; // index into the report's pages
    double top = 0;
    double bottom = 0;
    std::vector<TextPiece> pieces;
};

// The printed lines of a page, top to bottom. Rotated texts are left out.
std::vector<TextLine> pageLines(const engine::PreparedReport &report, int page);

struct TableGrid {
    std::vector<double> columnLefts;  // pixels from the paper's left edge
    std::vector<double> columnWidths; // pixels
    struct Row {
        int page = 0;
        std::vector<QString> cells; // one per column
    };
    std::vector<Row> rows;
};

// The printed lines of the given pages as rows of cells. A text boxed by frame lines or a
// filled rectangle belongs to the column where its box starts, other texts to the column
// where they start; columns are shared by all pages.
TableGrid tableGrid(const engine::PreparedReport &report, const std::vector<int> &pages);

// The given pages as plain text in a character grid: each line at its place, blank lines
// for vertical gaps, columns from horizontal positions (wide East Asian characters take
// two columns). Pages are separated by a form feed.
QString layoutText(const engine::PreparedReport &report, const std::vector<int> &pages);

// Columns a text takes in a character grid: 2 for wide East Asian characters, 0 for
// combining marks, else 1.
int displayWidth(QStringView text);

// A cell text as a number, when it is plainly one ("12", "-3.5", "1,234.50"); a number
// with leading zeros ("007") stays text.
bool cellNumber(const QString &text, double *value);

} // namespace kovra::exports
