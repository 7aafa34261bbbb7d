/*
 * Scans the lexical pieces that expressions and scripts share, reading straight from a QString at
 * a position the caller holds: system-variable names, number literals, quoted texts joined with
 * character codes, and <...> references. Each scanner starts on the token's first character,
 * leaves `pos` just past what it consumed, and reports the first error by throwing ParseFailure
 * with the token's start offset. TextLiteralRules supplies the message for an unclosed token and
 * whether a line break ends it, so expressions and scripts share this code with their own wording.
 */
#include "Lexing.h"

namespace kovra::engine::detail {

// Matching is exact on a name the caller has already upper-cased; the '#' form and the bare form
// give the same variable, and an unknown name yields nullopt rather than an error.
std::optional<SysVar> systemVariableNamed(const QString &upper)
{
    if (upper == u"PAGE#" || upper == u"PAGE")
        return SysVar::Page;
    if (upper == u"TOTALPAGES#" || upper == u"TOTALPAGES")
        return SysVar::TotalPages;
    if (upper == u"LINE#" || upper == u"LINE")
        return SysVar::Line;
    if (upper == u"DATE")
        return SysVar::Date;
    if (upper == u"TIME")
        return SysVar::Time;
    if (upper == u"NOW")
        return SysVar::Now;
    return std::nullopt;
}

QVariant scanNumber(const QString &text, qsizetype &pos)
{
    const qsizetype start = pos;
    // Hex form: '$' then hex digits, always giving an integer, e.g. "$FF" gives 255 and moves pos
    // by 3. A '$' with no hex digit after it converts an empty string, which fails and throws too.
    if (text[pos] == u'$') {
        ++pos;
        const qsizetype digitsAt = pos;
        while (pos < text.size() && isHexDigit(text[pos]))
            ++pos;
        bool ok = false;
        const qulonglong value = text.mid(digitsAt, pos - digitsAt).toULongLong(&ok, 16);
        if (!ok)
            throw ParseFailure{QStringLiteral("hexadecimal number too large"), int(start)};
        return QVariant(qlonglong(value));
    }
    while (pos < text.size() && isAsciiDigit(text[pos]))
        ++pos;
    bool fractional = false;
    // A '.' starts a fraction only when a digit follows it, so "1..5" leaves the range operator in
    // place and "3." stops before the dot.
    if (pos + 1 < text.size() && text[pos] == u'.' && isAsciiDigit(text[pos + 1])) {
        fractional = true;
        ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos]))
            ++pos;
    }
    // The exponent is taken only when a digit follows the optional sign; otherwise pos stays on
    // the 'e' and the name check below rejects it, so "2e" throws while "2e3" reads as the double
    // 2000.
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        qsizetype p = pos + 1;
        if (p < text.size() && (text[p] == u'+' || text[p] == u'-'))
            ++p;
        if (p < text.size() && isAsciiDigit(text[p])) {
            fractional = true;
            pos = p;
            while (pos < text.size() && isAsciiDigit(text[pos]))
                ++pos;
        }
    }
    // Digits that run straight into a letter or underscore are an error; the message quotes the
    // text up to and including that first letter.
    if (pos < text.size() && isIdentStart(text[pos]))
        throw ParseFailure{QStringLiteral("a name cannot start with a digit: '%1'").arg(text.mid(start, pos - start + 1)),
                           int(start)};
    const QString literal = text.mid(start, pos - start);
    // An integer too big for qlonglong is not an error: toLongLong fails and the text is read
    // again as a double, e.g. 99999999999999999999.
    if (!fractional) {
        bool ok = false;
        const qlonglong value = literal.toLongLong(&ok);
        if (ok)
            return QVariant(value);
    }
    bool ok = false;
    const double value = literal.toDouble(&ok); // QString::toDouble reads "." whatever the locale
    if (!ok)
        throw ParseFailure{QStringLiteral("bad number '%1'").arg(literal), int(start)};
    return QVariant(value);
}

// Joins adjacent pieces, quoted segments and #codes, into one string and stops at the first
// character that starts neither, so 'a'#13'b' yields a, CR, b.
QString scanTextLiteral(const QString &text, qsizetype &pos, const TextLiteralRules &rules)
{
    QString value;
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c == u'\'') {
            const qsizetype open = pos;
            ++pos;
            for (;;) {
                // In single-line mode a newline before the closing quote counts as unclosed; the
                // error points at the opening quote, and "%1" becomes its position counted from 1.
                if (pos >= text.size() || (rules.singleLine && text[pos] == u'\n')) {
                    QString message = rules.unclosedMessage;
                    if (message.contains(u"%1"))
                        message = message.arg(open + 1);
                    throw ParseFailure{message, int(open)};
                }
                if (text[pos] == u'\'') {
                    // A doubled quote is an escaped quote that stays in the text; a single one
                    // closes the segment.
                    if (pos + 1 < text.size() && text[pos + 1] == u'\'') {
                        value.append(u'\'');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value.append(text[pos]);
                ++pos;
            }
        } else if (c == u'#') {
            const qsizetype codeAt = pos;
            ++pos;
            bool hex = false;
            if (pos < text.size() && text[pos] == u'$') {
                hex = true;
                ++pos;
            }
            const qsizetype digitsAt = pos;
            while (pos < text.size() && (hex ? isHexDigit(text[pos]) : isAsciiDigit(text[pos])))
                ++pos;
            bool ok = false;
            const uint code = text.mid(digitsAt, pos - digitsAt).toUInt(&ok, hex ? 16 : 10);
            // Rejects missing digits, codes above U+10FFFF and surrogate halves, so fromUcs4
            // always gets a valid code point; #$1F600 appends a surrogate pair.
            if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                throw ParseFailure{QStringLiteral("bad character code '%1'").arg(text.mid(codeAt, pos - codeAt)), int(codeAt)};
            const char32_t ch = code;
            value.append(QString::fromUcs4(&ch, 1));
        } else {
            break;
        }
    }
    return value;
}

// First finds the closing '>' outside double quotes, then picks the field form or the name form
// depending on whether any double quote came before it.
AngleReference scanAngleReference(const QString &text, qsizetype &pos, const TextLiteralRules &rules)
{
    const qsizetype open = pos;
    qsizetype p = pos + 1;
    qsizetype quote = -1; // the first double quote
    bool inQuotes = false;
    for (; p < text.size(); ++p) {
        const QChar c = text[p];
        if (c == u'"') {
            if (quote < 0)
                quote = p;
            inQuotes = !inQuotes;
        } else if (c == u'>' && !inQuotes) {
            break;
        } else if (rules.singleLine && c == u'\n' && !inQuotes) {
            p = text.size();
            break;
        }
    }
    if (p >= text.size()) {
        QString message = rules.unclosedMessage;
        if (message.contains(u"%1"))
            message = message.arg(open + 1);
        throw ParseFailure{message, int(open)};
    }
    pos = p + 1;
    const QStringView inner = QStringView(text).mid(open + 1, p - open - 1);
    AngleReference reference;
    if (quote >= 0) {
        // DataSet."Field"
        const QStringView before = QStringView(text).mid(open + 1, quote - open - 1).trimmed();
        // The text before the first quote must end with '.' and hold more than the dot, so <."F">
        // is rejected.
        if (!before.endsWith(u'.') || before.size() < 2)
            throw ParseFailure{QStringLiteral("bad field reference <%1>: write <DataSet.\"Field\">").arg(inner), int(open)};
        reference.isField = true;
        reference.dataset = before.chopped(1).trimmed().toString();
        qsizetype q = quote + 1;
        // Copies the quoted field name, turning "" into one ", and stops with q on the closing
        // quote.
        for (; q < p; ++q) {
            if (text[q] == u'"') {
                if (q + 1 < p && text[q + 1] == u'"') {
                    reference.field.append(u'"');
                    ++q;
                    continue;
                }
                break;
            }
            reference.field.append(text[q]);
        }
        // Only spaces may follow the closing quote, e.g. <Orders."Total" x> throws.
        if (!QStringView(text).mid(q + 1, p - q - 1).trimmed().isEmpty())
            throw ParseFailure{QStringLiteral("bad field reference <%1>: text after the field name").arg(inner), int(open)};
        return reference;
    }
    // Without quotes the trimmed inner text is the name, with any inner spaces kept.
    reference.name = inner.trimmed().toString();
    if (reference.name.isEmpty())
        throw ParseFailure{QStringLiteral("empty name between '<' and '>'"), int(open)};
    return reference;
}

} // namespace kovra::engine::detail
