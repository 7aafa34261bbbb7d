// Prepared pages: what the layout produces and the renderers draw. A page is a compact
// list of positioned items (text runs, lines, rectangles, shapes, images by reference);
// fonts, pens and images are shared by index across the whole report.
//
// Units are pixels at 96 per inch, with the origin at the top-left corner of the paper.
#pragma once

#include "Format.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace kovra::engine {

inline constexpr double kPixelsPerMm = 96.0 / 25.4;

enum FontStyleBits { FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeOut = 8 };

// A font as drawn: the families to try in order (the template's font, or the installed
// font that stands in for it, then fonts with Chinese and Thai glyphs), the em size in
// pixels and the style bits.
struct TextStyle {
    QStringList families;
    double pixelSize = 13;
    int fontStyle = 0;
    QRgb colour = 0xff000000;
    // Line metrics in ems of the font the template names (0: those of the font drawn
    // with): a template laid out for Arial keeps Arial's line height with a stand-in.
    double ascentEm = 0;
    double descentEm = 0;
    // Extra space after every character, in pixels (a memo's CharSpacing).
    double charSpacing = 0;
    // The font the template names ("宋体", "Arial"): files that name fonts (spreadsheets)
    // name it, for the reader's machine to find. Not used for drawing.
    QString templateFamily = QString();

    bool operator==(const TextStyle &) const = default;
};
size_t qHash(const TextStyle &style, size_t seed = 0);

enum class LineStyle : std::uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Double };

struct PenStyle {
    QRgb colour = 0xff000000;
    double width = 1; // pixels
    LineStyle style = LineStyle::Solid;

    bool operator==(const PenStyle &) const = default;
};
size_t qHash(const PenStyle &pen, size_t seed = 0);

enum class ItemKind : std::uint8_t {
    Text,      // `text` on the line box `rect` (its measured width and the line height),
               // the baseline `baseline` below the box's top
    Line,      // from rect.topLeft() to rect.bottomRight()
    Rect,      // outline with `pen` (if any), filled with `fill` (if opaque)
    RoundRect, // as Rect, corner radius `radius`
    Ellipse,
    Polygon,   // page.polygons[`index`]
    Image,     // report.images[`index`] into rect
};

struct DisplayItem {
    ItemKind kind = ItemKind::Rect;
    std::int16_t angle = 0; // degrees anticlockwise around `pivot`
    std::int32_t style = -1; // TextStyle (Text) or PenStyle (others); -1 none
    std::int32_t index = -1; // image or polygon index
    QRgb fill = 0;           // alpha 0: no fill
    float radius = 0;   // RoundRect
    float baseline = 0; // Text
    QRectF rect;
    QPointF pivot;
    QRectF clip; // Text: drawn only inside this box (empty: no clipping)
    QString text;
};

// What the page's bands and objects printed, kept beside the drawing for the exports that
// rebuild pages as tables (spreadsheets, word processors, DBF). The renderers do not read it.

// A band as it printed on the sheet: the part on this page of a band split across pages.
struct PrintedBand {
    std::uint8_t kind = 0;  // BandKind (TemplateSchema.h)
    bool repeated = false;  // a header printed again on a new page (ReprintOnNewPage)
    QRectF rect;            // on the sheet: the band's left, its top, width and height
};

// What an object's value prints with: the template's object name ("Qty"), the display
// format, and the literal text before and after the value ("小计 Subtotal [SUM(...)]" has
// the prefix "小计 Subtotal ").
struct ValueStyle {
    QString object;
    DisplayFormat format;
    QString prefix;
    QString suffix;

    bool operator==(const ValueStyle &) const = default;
};
size_t qHash(const ValueStyle &style, size_t seed = 0);

enum class PrintedKind : std::uint8_t {
    Text,    // a memo: `text`, with `value` when the text shows one value
    Picture, // report.images[`image`]
    Graphic, // a barcode, check box or placeholder: drawn by `itemCount` items from `firstItem`
};

struct PrintedObject {
    PrintedKind kind = PrintedKind::Text;
    std::uint8_t hAlign = 0;     // 0 left, 1 right, 2 center, 3 block
    std::uint8_t vAlign = 0;     // 0 top, 1 center, 2 bottom
    std::uint8_t frameSides = 0; // 1 left, 2 right, 4 top, 8 bottom
    bool wordWrap = true;
    std::int16_t rotation = 0;   // degrees anticlockwise
    std::int32_t band = -1;      // index into the page's bands
    std::int32_t style = -1;     // TextStyle as printed (a highlight's when it held)
    std::int32_t framePen = -1;  // PenStyle of the frame's sides
    std::int32_t image = -1;     // Picture
    std::int32_t firstItem = 0;  // the display items it drew (items of a band split across
    std::int32_t itemCount = 0;  // pages are not counted: 0)
    // The object's name, and the format of its value with the text around it
    // (StyleTable::valueStyles; shared by the rows an object prints on).
    std::int32_t valueStyle = -1;
    QRgb fill = 0;               // alpha 0: none
    QRectF rect;                 // the object's box on the sheet
    // Text: all of it, as laid out (lines cut off at the box's edge included).
    QString text;
    // When the text is the display form of one value (a field, or one expression with
    // literal text around it): the value, printed with the value style's format, prefix and
    // suffix. Null otherwise (several expressions, plain text, text a script changed).
    QVariant value;
};

struct PreparedPage {
    QSizeF paperMm;    // the sheet as it lies (landscape: width > height)
    QSizeF sizePx;     // the same in pixels
    bool landscape = false;
    std::vector<DisplayItem> items;
    std::vector<QPolygonF> polygons;
    std::vector<PrintedBand> bands = {};     // in the order they printed
    std::vector<PrintedObject> objects = {}; // in the order they printed
    // The template page's margins in millimetres (left, top, right, bottom); the items are
    // placed with them already.
    double marginsMm[4] = {0, 0, 0, 0};
};

// The text of the text items among `count` items from `first`: runs of a line joined, a
// line break where a line starts lower down.
QString itemsText(const std::vector<DisplayItem> &items, int first, int count);

// After the text of `page.items[item]` changed (edited in the preview): the object that
// drew it keeps the text its items show now, and no value (the edit is text).
void textItemEdited(PreparedPage &page, int item);

enum class Severity { Warning, Error };

// A problem found while preparing, with where it is: the object and the expression.
struct Diagnostic {
    Severity severity = Severity::Warning;
    QString object;     // "Page1.MasterData1.Memo3", empty for the report as a whole
    QString expression; // the expression text, if one is concerned
    QString message;

    QString toString() const;
};

// An entry of the report's outline (the bookmarks of the preview): the text of a band's
// OutlineText where the band printed. Entries are in the order they printed; an entry
// nests under the entry of the band that encloses it (a group header's entry holds the
// entries of the group's rows, a master row's entry those of its detail rows).
struct OutlineEntry {
    QString text;
    int page = 0;    // index of the page, from 0
    double y = 0;    // the band's top, pixels from the paper's top edge
    int parent = -1; // index of the enclosing entry; -1 at the top level

    bool operator==(const OutlineEntry &) const = default;
};

// What a report says about itself, for the properties of the files it is exported to: the
// title (the report's name, else its description), author and subject.
struct DocumentInfo {
    QString title;
    QString author;
    QString subject;

    bool operator==(const DocumentInfo &) const = default;
};

// Shared tables of a prepared report: styles, pens and images by index.
class StyleTable
{
public:
    int textStyle(const TextStyle &style);
    int pen(const PenStyle &pen);
    // An image by key (file name or object content); loads once.
    int image(const QString &key, const QImage &image);
    int findImage(const QString &key) const { return m_imageKeys.value(key, -1); }
    int valueStyle(const ValueStyle &style);

    const std::vector<TextStyle> &textStyles() const { return m_textStyles; }
    const std::vector<PenStyle> &pens() const { return m_pens; }
    const std::vector<QImage> &images() const { return m_images; }
    const std::vector<ValueStyle> &valueStyles() const { return m_valueStyles; }

private:
    std::vector<TextStyle> m_textStyles;
    QHash<TextStyle, int> m_textIndex;
    std::vector<PenStyle> m_pens;
    QHash<PenStyle, int> m_penIndex;
    std::vector<QImage> m_images;
    QHash<QString, int> m_imageKeys;
    std::vector<ValueStyle> m_valueStyles;
    QHash<ValueStyle, int> m_valueIndex;
};

// The result of preparing a report.
struct PreparedReport {
    StyleTable styles;
    std::vector<PreparedPage> pages; // empty when the pages went to a PageSink
    int pageCount = 0;               // pages produced (kept here or handed to the sink)
    std::vector<Diagnostic> diagnostics;
    std::vector<OutlineEntry> outline; // empty when no band has an OutlineText
    DocumentInfo info;
    bool cancelled = false;

    bool hasErrors() const;
};

} // namespace kovra::engine
