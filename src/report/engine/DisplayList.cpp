/*
 * Interns the shared style tables of a prepared report: text styles, pens, value styles and
 * images. Each lookup returns the index of an equal entry already stored, or appends the new one
 * and indexes it by that position, so a vector and its hash stay in step and indices never move.
 * The file also formats diagnostics, joins text items back into lines, and rebuilds a printed
 * object's text after a preview edit.
 */
#include "DisplayList.h"

#include <QHashFunctions>

#include <algorithm>

namespace kovra::engine {

size_t qHash(const TextStyle &style, size_t seed)
{
    // Every field that the defaulted operator== compares is hashed, so equal styles always hash
    // equal.
    return qHashMulti(seed, style.families, style.pixelSize, style.fontStyle, style.colour, style.ascentEm,
                      style.descentEm, style.charSpacing, style.templateFamily);
}

size_t qHash(const PenStyle &pen, size_t seed)
{
    return qHashMulti(seed, pen.colour, pen.width, int(pen.style));
}

// For example, a warning on object "Page1.Memo3" with message "x" and expression "a+b" gives:
// warning: Page1.Memo3: x (in "a+b").
QString Diagnostic::toString() const
{
    QString s = severity == Severity::Error ? QStringLiteral("error: ") : QStringLiteral("warning: ");
    if (!object.isEmpty())
        s += object + QStringLiteral(": ");
    s += message;
    if (!expression.isEmpty())
        s += QStringLiteral(" (in \"%1\")").arg(expression);
    return s;
}

int StyleTable::textStyle(const TextStyle &style)
{
    auto it = m_textIndex.constFind(style);
    if (it != m_textIndex.constEnd())
        return it.value();
    const int index = int(m_textStyles.size());
    m_textStyles.push_back(style);
    m_textIndex.insert(style, index);
    return index;
}

size_t qHash(const ValueStyle &style, size_t seed)
{
    // Only the kind, format string and decimal separator of the format go into the hash. Equality
    // still compares whole values, so styles that share a hash are told apart by the lookup.
    return qHashMulti(seed, style.object, int(style.format.kind), style.format.formatStr, style.format.decimalSeparator,
                      style.prefix, style.suffix);
}

int StyleTable::valueStyle(const ValueStyle &style)
{
    if (auto it = m_valueIndex.constFind(style); it != m_valueIndex.constEnd())
        return it.value();
    const int index = int(m_valueStyles.size());
    m_valueStyles.push_back(style);
    m_valueIndex.insert(style, index);
    return index;
}

int StyleTable::pen(const PenStyle &pen)
{
    auto it = m_penIndex.constFind(pen);
    if (it != m_penIndex.constEnd())
        return it.value();
    const int index = int(m_pens.size());
    m_pens.push_back(pen);
    m_penIndex.insert(pen, index);
    return index;
}

// Keyed by `key` alone: a second image offered under a known key is dropped and the first one's
// index is returned.
int StyleTable::image(const QString &key, const QImage &image)
{
    auto it = m_imageKeys.constFind(key);
    if (it != m_imageKeys.constEnd())
        return it.value();
    const int index = int(m_images.size());
    m_images.push_back(image);
    m_imageKeys.insert(key, index);
    return index;
}

bool PreparedReport::hasErrors() const
{
    // Warnings alone never make this true.
    for (const Diagnostic &d : diagnostics) {
        if (d.severity == Severity::Error)
            return true;
    }
    return false;
}

QString itemsText(const std::vector<DisplayItem> &items, int first, int count)
{
    QString text;
    double lineTop = 0;
    bool any = false;
    // A negative `first` starts the scan at 0, but the end stays at first + count. Indices past
    // the vector are not read.
    for (int i = std::max(0, first); i < first + count && size_t(i) < items.size(); ++i) {
        const DisplayItem &d = items[size_t(i)];
        if (d.kind != ItemKind::Text)
            continue;
        // Tops within half a pixel count as one line. Tops 10, 10.3 and 25 with texts "a", "b",
        // "c" give "ab\nc". lineTop moves only when a new line starts, so the half pixel is
        // measured from the line's first run.
        if (any && d.rect.top() > lineTop + 0.5)
            text += u'\n';
        if (!any || d.rect.top() > lineTop + 0.5)
            lineTop = d.rect.top();
        any = true;
        text += d.text;
    }
    return text;
}

void textItemEdited(PreparedPage &page, int item)
{
    // An index outside the page's items changes nothing.
    if (item < 0 || size_t(item) >= page.items.size())
        return;
    const DisplayItem &edited = page.items[size_t(item)];
    for (PrintedObject &o : page.objects) {
        if (o.kind != PrintedKind::Text)
            continue;
        // Objects with counted items match by index range. Objects with itemCount 0 (split across
        // pages) match when the edited item's centre lies in the object's box grown by one pixel.
        const bool drew = o.itemCount > 0 ? item >= o.firstItem && item < o.firstItem + o.itemCount
                                          : o.rect.adjusted(-1, -1, 1, 1).contains(edited.rect.center());
        if (!drew)
            continue;
        if (o.itemCount > 0) {
            o.text = itemsText(page.items, o.firstItem, o.itemCount);
        } else {
            // With no item range, the text is rebuilt from every text item on the page whose
            // centre falls in the grown box, in page order.
            std::vector<DisplayItem> inside;
            for (const DisplayItem &d : page.items) {
                if (d.kind == ItemKind::Text && o.rect.adjusted(-1, -1, 1, 1).contains(d.rect.center()))
                    inside.push_back(d);
            }
            o.text = itemsText(inside, 0, int(inside.size()));
        }
        o.value = QVariant();
        // Only the first matching text object is updated.
        return;
    }
}

} // namespace kovra::engine
