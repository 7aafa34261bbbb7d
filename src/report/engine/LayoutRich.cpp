// Rich-text objects in a band: expressions replaced in the document, the document laid
// out at the object's width and drawn with the object's fill and frame.
#include "LayoutRun.h"

#include <QTextCursor>
#include <QTextDocument>

namespace kovra::engine::layout {

// Returns null when the object has no rich text; otherwise returns the document laid out, with its
// expressions replaced unless this is a design view.
std::shared_ptr<RichLayout> Run::layoutRich(CObject &o, double width)
{
    if (!o.richText)
        return {};
    // The clone is edited, so o.richText keeps the expressions as written for later rows.
    std::shared_ptr<QTextDocument> doc(o.richText->clone());
    if (!m_design && o.expressions && o.richExpressions.hasExpressions()) {
        // Each expression is replaced where it stands, in the format of its opening
        // bracket; the brackets and the expression may lie in runs of different formats.
        const QList<MemoTemplate::Segment> &segments = o.richExpressions.segments();
        // All values are evaluated first, in text order; the replacement below then runs back to
        // front.
        std::vector<QString> values(size_t(segments.size()));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const MemoTemplate::Segment &seg = segments[i];
            if (!seg.expression)
                continue;
            const QVariant v = evaluate(*seg.expression, o.path);
            QString text = formatValue(v, seg.hasInlineFormat ? seg.format : o.format);
            text.remove(u'\r');
            values[size_t(i)] = text;
        }
        // characterCount includes the final paragraph separator, so the last position a segment
        // may reach is end - 1.
        const int end = doc->characterCount();
        // Going back to front keeps the earlier segments' positions valid while later ones change
        // length.
        for (qsizetype i = segments.size() - 1; i >= 0; --i) {
            const MemoTemplate::Segment &seg = segments[i];
            if (!seg.expression)
                continue;
            const int from = seg.position;
            // A segment runs to the next segment's position, or to the document's end: with
            // segments at 3 and 10 and end 20, they span 3..10 and 10..19.
            const int to = i + 1 < segments.size() ? segments[i + 1].position : end - 1;
            if (from < 0 || to > end - 1 || from >= to)
                continue;
            QTextCursor cursor(doc.get());
            // At from + 1 the cursor reports the format of the character at `from`, the opening
            // bracket.
            cursor.setPosition(from + 1);
            const QTextCharFormat format = cursor.charFormat();
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.insertText(values[size_t(i)], format);
        }
    }
    // The gap is taken off both sides.
    return std::make_shared<RichLayout>(layoutRichText(std::move(doc), width - 2 * o.gapX));
}

void Run::emitRich(CObject &o, const QRectF &r, const RichLayout *layout, const TemplateColour &fill, bool clip,
                   BandInstance &inst)
{
    // The fill goes in first, beneath the text.
    if (!fill.none) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = fill.rgb;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
    }
    if (layout) {
        const QPointF origin(r.left() + o.gapX, r.top() + o.gapY);
        // An empty box means no clipping.
        const QRectF box = clip ? r : QRectF();
        for (RichItem &ri : richTextItems(*layout, origin, box, m_out.styles)) {
            // The polygon moves into the instance's list; the item keeps only its index.
            if (ri.item.kind == ItemKind::Polygon) {
                inst.polygons.push_back(std::move(ri.polygon));
                ri.item.index = int(inst.polygons.size()) - 1;
            }
            // The rectangle may be stored upside down, so its extent is normalised.
            const double top = std::min(ri.item.rect.top(), ri.item.rect.bottom());
            const double bottom = std::max(ri.item.rect.top(), ri.item.rect.bottom());
            const bool atomic = ri.item.kind == ItemKind::Text || ri.item.kind == ItemKind::Image;
            inst.add(std::move(ri.item), top, bottom, atomic);
        }
    }
    // The frame comes last, over the fill and text.
    emitFrame(o, r, inst);
}

} // namespace kovra::engine::layout
