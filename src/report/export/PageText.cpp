/*
 * Turns the text items of prepared pages into printed lines, then into either a grid of column
 * cells or a plain-text character layout. pageRulings collects vertical borders from unrotated
 * lines and box sides. linesOf groups unrotated texts into lines by their vertical centres, then
 * joins horizontal neighbours that no ruling separates. tableGrid gives each joined piece a column
 * keyed by its enclosing box or its own left edge, with columns shared by all requested pages.
 * layoutText places pieces on one character grid scaled by the median character width and line
 * pitch of all requested pages.
 */
#include "PageText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kovra::exports {

using engine::DisplayItem;
using engine::ItemKind;
using engine::PreparedPage;
using engine::PreparedReport;

namespace {

// A vertical border on the page: a frame line, or a side of a filled or outlined box.
struct Ruling {
    double x;
    double top;
    double bottom;
};

// Keeps near-vertical lines (ends within 0.5 px in x, more than 1 px tall) and both sides of each
// box larger than 1 px each way. Rotated items are skipped. Example: a line from (100,10) to
// (100.3,50) becomes a ruling at x=100 spanning 10..50, while a horizontal line fails the height
// test.
std::vector<Ruling> pageRulings(const PreparedPage &page)
{
    std::vector<Ruling> rulings;
    for (const DisplayItem &item : page.items) {
        if (item.angle != 0)
            continue;
        if (item.kind == ItemKind::Line) {
            const QPointF a = item.rect.topLeft();
            const QPointF b = item.rect.bottomRight();
            if (std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) > 1)
                rulings.push_back({a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y())});
        } else if (item.kind == ItemKind::Rect || item.kind == ItemKind::RoundRect) {
            // Normalizing first makes left, right, top and bottom come out in order even for a
            // rect stored with negative size.
            const QRectF r = item.rect.normalized();
            if (r.height() > 1 && r.width() > 1) {
                rulings.push_back({r.left(), r.top(), r.bottom()});
                rulings.push_back({r.right(), r.top(), r.bottom()});
            }
        }
    }
    return rulings;
}

// True when a ruling's x lies between the two positions and its span covers height y, each test
// with 0.5 px slack; texts on either side of such a ruling are kept as separate pieces.
bool rulingBetween(const std::vector<Ruling> &rulings, double left, double right, double y)
{
    for (const Ruling &r : rulings) {
        if (r.x > left - 0.5 && r.x < right + 0.5 && y >= r.top - 0.5 && y <= r.bottom + 0.5)
            return true;
    }
    return false;
}

// The values arrive by copy so nth_element may reorder them. For an even count it returns the
// upper of the two middle values, e.g. {1,2,3,4} gives 3; no values gives the fallback.
double median(std::vector<double> values, double fallback)
{
    if (values.empty())
        return fallback;
    const auto mid = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Works in two passes: texts sorted top to bottom are grouped into lines by vertical centre, then
// the pieces of each line are sorted left to right and neighbours are joined. An out-of-range page
// index gives no lines.
std::vector<TextLine> linesOf(const PreparedReport &report, int pageIndex, const std::vector<Ruling> &rulings)
{
    std::vector<TextLine> lines;
    if (pageIndex < 0 || size_t(pageIndex) >= report.pages.size())
        return lines;
    const PreparedPage &page = report.pages[size_t(pageIndex)];
    const auto &styles = report.styles.textStyles();

    std::vector<TextPiece> texts;
    for (const DisplayItem &item : page.items) {
        // Skips non-text, rotated and whitespace-only items; the text itself is kept untrimmed so
        // its spaces count when pieces are joined.
        if (item.kind != ItemKind::Text || item.angle != 0 || item.text.trimmed().isEmpty())
            continue;
        TextPiece t;
        t.rect = item.rect.normalized();
        t.text = item.text;
        // A negative or unknown style index leaves the TextPiece default pixel size.
        if (item.style >= 0 && size_t(item.style) < styles.size())
            t.pixelSize = styles[size_t(item.style)].pixelSize;
        texts.push_back(std::move(t));
    }
    // Stable sort, so texts with equal centres keep their order on the page.
    std::stable_sort(texts.begin(), texts.end(), [](const TextPiece &a, const TextPiece &b) {
        return a.rect.center().y() < b.rect.center().y();
    });

    // Texts whose middles lie within half a line of each other share a printed line.
    for (TextPiece &t : texts) {
        const double cy = t.rect.center().y();
        if (!lines.empty()) {
            TextLine &last = lines.back();
            const double lastCentre = (last.top + last.bottom) / 2;
            // Half the smaller height: a 10 px text centred at 105 joins a line spanning 95..115
            // (centre 105), but one centred at 111 does not (6 > 5). The line's top and bottom are
            // not widened here, so its centre stays that of its first text until the join pass.
            const double tolerance = 0.5 * std::min(t.rect.height(), last.bottom - last.top);
            if (std::abs(cy - lastCentre) <= tolerance) {
                last.pieces.push_back(std::move(t));
                continue;
            }
        }
        TextLine line;
        line.page = pageIndex;
        line.top = t.rect.top();
        line.bottom = t.rect.bottom();
        line.pieces.push_back(std::move(t));
        lines.push_back(std::move(line));
    }

    // Neighbouring texts of a line with no border between them are one piece (the words
    // of a justified line, runs in different fonts).
    for (TextLine &line : lines) {
        std::stable_sort(line.pieces.begin(), line.pieces.end(),
                         [](const TextPiece &a, const TextPiece &b) { return a.rect.left() < b.rect.left(); });
        std::vector<TextPiece> merged;
        for (TextPiece &t : line.pieces) {
            if (!merged.empty()) {
                TextPiece &m = merged.back();
                const double gap = t.rect.left() - m.rect.right();
                const double em = std::max(m.pixelSize, t.pixelSize);
                // Joins when the gap is under 0.6 em and any overlap under 0.5 em, em being the
                // larger font size, and no ruling stands between them. With em 13, a 5 px gap
                // joins (5 < 7.8) and a 9 px gap keeps two pieces.
                if (gap < 0.6 * em && gap > -0.5 * em
                    && !rulingBetween(rulings, m.rect.right(), t.rect.left(), t.rect.center().y())) {
                    // A space is added only for gaps over 0.15 em (about 2 px at 13 px) and when
                    // neither side already has one, so touching runs of one word join without a
                    // space.
                    if (gap > 0.15 * em && !m.text.endsWith(u' ') && !t.text.startsWith(u' '))
                        m.text += u' ';
                    m.text += t.text;
                    m.rect = m.rect.united(t.rect);
                    continue;
                }
            }
            merged.push_back(std::move(t));
        }
        line.pieces = std::move(merged);
        // The line's extent is widened to cover all its joined pieces, since later texts of the
        // line may reach above or below its first one.
        for (const TextPiece &p : line.pieces) {
            line.top = std::min(line.top, p.rect.top());
            line.bottom = std::max(line.bottom, p.rect.bottom());
        }
    }
    return lines;
}

// Tests fixed code-point ranges for characters that take two cells in a character grid.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

std::vector<TextLine> pageLines(const PreparedReport &report, int page)
{
    if (page < 0 || size_t(page) >= report.pages.size())
        return {};
    // The page's rulings are computed once and passed in, so linesOf can test each join against
    // them.
    return linesOf(report, page, pageRulings(report.pages[size_t(page)]));
}

int displayWidth(QStringView text)
{
    int width = 0;
    // Iterates code points rather than UTF-16 units, so a surrogate pair counts once; non-spacing
    // and enclosing marks and format characters add nothing.
    for (char32_t c : text.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Other_Format)
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

bool cellNumber(const QString &text, double *value)
{
    // Accepts an optional minus, either correctly placed thousands groups or plain digits, and an
    // optional fraction: "1,234.5" matches, while "12,34", "+5" and ".5" do not.
    static const QRegularExpression number(QStringLiteral("^-?(\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return false;
    QString plain = t;
    plain.remove(u',');
    // Example: "-1,234.5" becomes plain "-1234.5" and digits "1234.5"; its integral part "1234"
    // has no leading zero and it has 5 digits, so it is read as a number.
    const QStringView digits = QStringView(plain).mid(plain.startsWith(u'-') ? 1 : 0);
    const qsizetype point = digits.indexOf(u'.');
    const QStringView integral = point < 0 ? digits : digits.left(point);
    if (integral.size() > 1 && integral.startsWith(u'0'))
        return false; // a code such as 007 keeps its zeros
    if (digits.size() - (point < 0 ? 0 : 1) > 15)
        return false; // longer than a double holds exactly: an identifier, not an amount
    bool ok = false;
    const double v = plain.toDouble(&ok);
    // A null value pointer only tests whether the text is a number.
    if (ok && value)
        *value = v;
    return ok;
}

// Every valid page contributes its lines in order, and each piece gets a column key: the left
// border of its enclosing box, when borders bound it on both sides and the box is at most 0.6 of
// the page width, otherwise its own left edge. Keys are clustered into column starts, and each
// piece is appended to the cell of its line and column.
TableGrid tableGrid(const PreparedReport &report, const std::vector<int> &pages)
{
    // line indexes the combined lines of all pages; right is used only to size the last column.
    struct Placed {
        size_t line;
        double key;
        double right;
        QString text;
    };
    std::vector<TextLine> lines;
    std::vector<Placed> placed;
    for (int pageIndex : pages) {
        if (pageIndex < 0 || size_t(pageIndex) >= report.pages.size())
            continue;
        const PreparedPage &page = report.pages[size_t(pageIndex)];
        const std::vector<Ruling> rulings = pageRulings(page);
        for (TextLine &line : linesOf(report, pageIndex, rulings)) {
            for (const TextPiece &p : line.pieces) {
                // The box around the text: the nearest borders on either side at its height.
                const double cy = p.rect.center().y();
                // Unbounded sides stay at ±1e9; borders within 0.5 px inside the text's own edges
                // still count, so a text touching its frame is inside it.
                double left = -1e9, right = 1e9;
                for (const Ruling &r : rulings) {
                    if (cy < r.top - 0.5 || cy > r.bottom + 0.5)
                        continue;
                    if (r.x <= p.rect.left() + 0.5)
                        left = std::max(left, r.x);
                    if (r.x >= p.rect.right() - 0.5)
                        right = std::min(right, r.x);
                }
                // A box wider than 0.6 of the page, such as a frame around the whole body, does
                // not set columns; its texts are keyed by their own edges.
                const bool boxed = left > -1e9 && right < 1e9 && right - left <= 0.6 * page.sizePx.width();
                // lines.size() before the push below is the index this line is about to get.
                placed.push_back({lines.size(), boxed ? left : p.rect.left(), boxed ? right : p.rect.right(), p.text});
            }
            lines.push_back(std::move(line));
        }
    }

    TableGrid grid;
    std::vector<double> keys;
    keys.reserve(placed.size());
    for (const Placed &p : placed)
        keys.push_back(p.key);
    std::sort(keys.begin(), keys.end());
    for (double k : keys) {
        // A key more than 2 px past the last column start opens a new column, measured from the
        // start rather than from the previous key: keys 10, 11.5, 13 give columns at 10 and 13.
        if (grid.columnLefts.empty() || k - grid.columnLefts.back() > 2.0)
            grid.columnLefts.push_back(k);
    }
    auto columnOf = [&](double key) {
        // The last column starting at or below key + 2; a key before every start yields -1, which
        // the caller raises to 0.
        const auto it = std::upper_bound(grid.columnLefts.begin(), grid.columnLefts.end(), key + 2.0);
        return int(it - grid.columnLefts.begin()) - 1;
    };
    const size_t columns = grid.columnLefts.size();
    std::vector<double> rights(columns, 0);
    grid.rows.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        grid.rows[i].page = lines[i].page;
        grid.rows[i].cells.resize(columns);
    }
    for (const Placed &p : placed) {
        const int c = std::max(0, columnOf(p.key));
        QString &cell = grid.rows[p.line].cells[size_t(c)];
        // Several pieces of one line falling into the same column are joined with one space, each
        // trimmed.
        cell = cell.isEmpty() ? p.text.trimmed() : cell + u' ' + p.text.trimmed();
        rights[size_t(c)] = std::max(rights[size_t(c)], p.right);
    }
    for (size_t c = 0; c < columns; ++c) {
        // A column runs to the next column's start; the last one runs to the furthest right edge
        // placed in it. Widths are at least 8 px: starts {10, 120} with a last right edge of 300
        // give 110 and 180.
        const double next = c + 1 < columns ? grid.columnLefts[c + 1] : rights[c];
        grid.columnWidths.push_back(std::max(8.0, next - grid.columnLefts[c]));
    }
    return grid;
}

// Reads the lines of every page first, so that character width, line pitch and the leftmost text
// position are measured over all requested pages; each page is then written on that one grid.
QString layoutText(const PreparedReport &report, const std::vector<int> &pages)
{
    std::vector<std::vector<TextLine>> pageLinesList;
    std::vector<double> charWidths, lineHeights, steps;
    double minLeft = 1e9;
    for (int pageIndex : pages) {
        pageLinesList.push_back(pageLines(report, pageIndex));
        double previousTop = -1;
        for (const TextLine &line : pageLinesList.back()) {
            lineHeights.push_back(line.bottom - line.top);
            // Steps are measured only between lines of one page that are more than 1 px apart; a
            // page's first line gives no step.
            if (previousTop >= 0 && line.top - previousTop > 1)
                steps.push_back(line.top - previousTop);
            previousTop = line.top;
            for (const TextPiece &p : line.pieces) {
                minLeft = std::min(minLeft, p.rect.left());
                const int w = displayWidth(p.text);
                if (w > 0)
                    charWidths.push_back(p.rect.width() / w);
            }
        }
    }
    // At least 2 px; a report with no text falls back to 7.
    const double cw = std::max(2.0, median(charWidths, 7.0));
    // The usual distance from one line to the next is one line; larger gaps are blank lines.
    const double lh = std::max({4.0, median(lineHeights, 15.0), median(steps, 0.0)});

    QString out;
    for (size_t pi = 0; pi < pageLinesList.size(); ++pi) {
        // Form feeds go between pages only, not after the last.
        if (pi > 0)
            out += u'\f';
        double previousTop = 0;
        bool first = true;
        for (const TextLine &line : pageLinesList[pi]) {
            if (!first) {
                // A gap of two pitches makes one blank line: with lh 15, tops 100 and 131 give
                // round(2.07) = 2, minus 1. Overlapping or very large gaps are clamped to 0..20
                // blank lines.
                const int blank = std::clamp(int(std::lround((line.top - previousTop) / lh)) - 1, 0, 20);
                for (int i = 0; i < blank; ++i)
                    out += u'\n';
            }
            first = false;
            previousTop = line.top;
            QString text;
            int width = 0;
            for (const TextPiece &p : line.pieces) {
                // Column measured from the leftmost text of all pages: left 110, minLeft 20 and cw
                // 6 give column 15.
                int column = int(std::lround((p.rect.left() - minLeft) / cw));
                // A piece that would start at or before the end of the previous one is pushed one
                // column past it, so neighbouring pieces stay separated by at least one space.
                if (width > 0 && column <= width)
                    column = width + 1;
                if (column > width) {
                    text += QString(column - width, u' ');
                    width = column;
                }
                text += p.text;
                width += displayWidth(p.text);
            }
            // Trailing spaces of the last piece are dropped so no line ends in blanks.
            while (text.endsWith(u' '))
                text.chop(1);
            out += text;
            out += u'\n';
        }
    }
    return out;
}

} // namespace kovra::exports
