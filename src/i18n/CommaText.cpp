/*
 * Reads and writes comma text with a hand-written scanner. ReadCommaText walks the text once, and
 * readQuoted advances its shared position past each quoted item. WriteCommaText quotes exactly the
 * items that this scanner would otherwise split or change.
 */
#include "CommaText.h"

#include <algorithm>

namespace kovra {

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kComma = u',';

bool isBlank(QChar c)
{
    // Tabs and line breaks count as blanks too, so they also separate items.
    return c.unicode() <= 0x20;
}

// The quoted item starting at text[pos] (a quote). Leaves pos after the closing quote, or
// at the end of the text when the quote never closes.
QString readQuoted(const QString &text, qsizetype &pos)
{
    QString item;
    // Steps over the opening quote. For example, "a""b" reads as a"b.
    ++pos;
    while (pos < text.size()) {
        const QChar c = text.at(pos++);
        if (c != kQuote) {
            item += c;
            continue;
        }
        if (pos < text.size() && text.at(pos) == kQuote) {
            item += kQuote;
            ++pos;
            continue;
        }
        return item;
    }
    return item;
}

} // namespace

QStringList ReadCommaText(const QString &text)
{
    QStringList items;
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size && isBlank(text.at(pos)))
        ++pos;
    while (pos < size) {
        if (text.at(pos) == kQuote) {
            items.append(readQuoted(text, pos));
        } else {
            const qsizetype start = pos;
            // An unquoted item can be empty: "a b,,c" reads as ["a", "b", "", "c"].
            while (pos < size && !isBlank(text.at(pos)) && text.at(pos) != kComma)
                ++pos;
            items.append(text.mid(start, pos - start));
        }
        while (pos < size && isBlank(text.at(pos)))
            ++pos;
        if (pos < size && text.at(pos) == kComma) {
            // Without this step a trailing comma would be lost: "a," reads as ["a", ""].
            if (pos + 1 == size)
                items.append(QString());
            ++pos;
            while (pos < size && isBlank(text.at(pos)))
                ++pos;
        }
    }
    return items;
}

QString WriteCommaText(const QStringList &items)
{
    // Otherwise this list would be written as nothing, which reads back as no items at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += kComma;
        const QString &item = items.at(i);
        const bool quote = std::any_of(item.begin(), item.end(), [](QChar c) {
            return isBlank(c) || c == kQuote || c == kComma;
        });
        if (!quote) {
            out += item;
            continue;
        }
        QString quoted = item;
        quoted.replace(kQuote, QStringLiteral("\"\""));
        out += kQuote + quoted + kQuote;
    }
    return out;
}

} // namespace kovra
