/*
 * Decodes query strings. DecodeQuery splits at '&' and hands each piece to decodeItem, which turns
 * '+' into blanks and percent escapes into bytes, then reads those bytes as UTF-8. QueryValue then
 * looks items up by the text before their first '='.
 */
#include "Query.h"

namespace kovra::demo {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `count` hexadecimal digits at `pos`; -1 when there are fewer or one is not a digit.
int hexNumber(const QByteArray &text, qsizetype pos, int count)
{
    // The bounds check keeps at() in range when an escape is cut off at the end of the item.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexValue(text.at(pos + i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

QString decodeItem(QByteArray item)
{
    // '+' is replaced before escapes are read, so "%2B" still yields a literal '+'.
    item.replace('+', ' ');
    QByteArray bytes;
    bytes.reserve(item.size());
    for (qsizetype i = 0; i < item.size();) {
        const char c = item.at(i);
        if (c != '%') {
            bytes.append(c);
            ++i;
            continue;
        }
        // "%u4E2D" gives the unit 0x4E2D, and its UTF-8 bytes are appended.
        if (i + 1 < item.size() && (item.at(i + 1) == 'u' || item.at(i + 1) == 'U')) {
            const int unit = hexNumber(item, i + 2, 4);
            if (unit >= 0)
                bytes.append(QString(QChar(char16_t(unit))).toUtf8());
            // A bad escape and the characters it claimed are dropped.
            i = qMin(item.size(), i + 6);
            continue;
        }
        // "%41" appends 0x41. In "%4G" all three characters are dropped, and a lone trailing '%'
        // is dropped too.
        const int byte = hexNumber(item, i + 1, 2);
        if (byte >= 0)
            bytes.append(char(byte));
        i = qMin(item.size(), i + 3);
    }
    // Bytes that are not valid UTF-8 come out as replacement characters.
    return QString::fromUtf8(bytes);
}

} // namespace

QStringList DecodeQuery(const QByteArray &query)
{
    QStringList items;
    qsizetype start = 0;
    while (start < query.size()) {
        // "a=1&&b=2" yields "a=1", "", "b=2". After a trailing '&', start equals the size and the
        // loop ends.
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        items.append(decodeItem(query.mid(start, end - start)));
        start = end + 1;
    }
    return items;
}

std::optional<QString> QueryValue(const QStringList &items, QStringView name,
                                  Qt::CaseSensitivity cs)
{
    for (const QString &item : items) {
        // The split uses the decoded text, so "a=b=c" has value "b=c", and an escaped "%3D" also
        // splits.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (QStringView(item).left(eq).compare(name, cs) == 0)
            return item.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace kovra::demo
