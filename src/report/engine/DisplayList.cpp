#include "DisplayList.h"

#include <QHashFunctions>

namespace kovra::engine {

size_t qHash(const TextStyle &style, size_t seed)
{
    return qHashMulti(seed, style.families, style.pixelSize, style.fontStyle, style.colour, style.ascentEm,
                      style.descentEm, style.charSpacing, style.templateFamily);
}

size_t qHash(const PenStyle &pen, size_t seed)
{
    return qHashMulti(seed, pen.colour, pen.width, int(pen.style));
}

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
    for (const Diagnostic &d : diagnostics) {
        if (d.severity == Severity::Error)
            return true;
    }
    return false;
}

} // namespace kovra::engine
