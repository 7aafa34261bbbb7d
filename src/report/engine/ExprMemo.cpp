// Memo texts with embedded expressions: splitting at the delimiters, inline formats, and
// the expansion with display formats.
#include "Expression.h"

namespace kovra::engine {

namespace {

bool isNamePart(QChar c)
{
    // Surrogates count as name characters, so a letter outside the basic plane does not end a
    // name.
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate();
}

// The offset of an inline format ("#n...", "#d...", "#b...") in an expression's text,
// or -1. The "#" must stand outside quotes and not end a name ("Page#"), and not follow a
// closing quote ('a'#13 is a character code).
qsizetype inlineFormatAt(QStringView text)
{
    // Holds the quote character that is open, or null. A doubled '' closes the text and opens it
    // again, so the state still comes out right.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (c != u'#' || i + 1 >= text.size())
            continue;
        const QChar kind = text[i + 1].toLower();
        if (kind != u'n' && kind != u'd' && kind != u'b')
            continue;
        // "Sum #n0.00" returns 4. In "Page#n" the '#' follows a name character and is skipped.
        if (i > 0 && (isNamePart(text[i - 1]) || text[i - 1] == u'\''))
            continue;
        return i;
    }
    return -1;
}

DisplayFormat inlineFormat(QStringView spec)
{
    DisplayFormat f;
    // Any kind other than n or d becomes Boolean; inlineFormatAt only returns a '#' followed by n,
    // d or b. The rest is trimmed: "#n0.00 " gives "0.00".
    switch (spec[1].toLower().unicode()) {
    case u'n':
        f.kind = DisplayFormat::Numeric;
        break;
    case u'd':
        f.kind = DisplayFormat::DateTime;
        break;
    default:
        f.kind = DisplayFormat::Boolean;
        break;
    }
    f.formatStr = spec.mid(2).trimmed().toString();
    return f;
}

// The end of the expression that starts at `from` (just after the opening delimiter): the
// offset of its closing delimiter, or -1. Nested pairs count when the two delimiters
// differ; delimiters inside quotes do not count.
qsizetype closingDelimiter(QStringView text, qsizetype from, QStringView open, QStringView close)
{
    // The depth starts at 1 for the delimiter already passed. For "[a[1]]" read from offset 1, the
    // '[' at 2 raises the depth to 2, the ']' at 4 lowers it to 1, and the ']' at 5 returns 5.
    // When both delimiters are the same, the first one found closes the expression.
    int depth = 1;
    QChar quote;
    for (qsizetype p = from; p < text.size();) {
        const QChar c = text[p];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            ++p;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            ++p;
            continue;
        }
        if (open != close && text.mid(p).startsWith(open)) {
            ++depth;
            p += open.size();
            continue;
        }
        if (text.mid(p).startsWith(close)) {
            if (--depth == 0)
                return p;
            p += close.size();
            continue;
        }
        ++p;
    }
    return -1;
}

} // namespace

MemoTemplate MemoTemplate::parse(const QString &text, const QString &delimiters, QString *error)
{
    QString open = QStringLiteral("[");
    QString close = QStringLiteral("]");
    if (!delimiters.isEmpty()) {
        const qsizetype comma = delimiters.indexOf(u',');
        // A comma at either end would leave one delimiter empty, so ",]" and "[," are refused;
        // "[,]" gives "[" and "]". The first comma splits the text.
        if (comma <= 0 || comma == delimiters.size() - 1) {
            if (error)
                *error = QStringLiteral("ExpressionDelimiters \"%1\" must be the opening and the closing text "
                                        "separated by a comma, as in \"[,]\"")
                             .arg(delimiters);
            return {};
        }
        open = delimiters.left(comma);
        close = delimiters.mid(comma + 1);
    }

    MemoTemplate result;
    QString literal;
    int literalAt = 0;
    // Emits the pending literal with the offset where it began, then records where the next
    // literal begins. Text with no expressions gives a single literal segment.
    auto flushLiteral = [&](int nextAt) {
        if (!literal.isEmpty()) {
            Segment s;
            s.literal = literal;
            s.position = literalAt;
            result.m_segments << s;
            literal.clear();
        }
        literalAt = nextAt;
    };

    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            literal += QStringView(text).mid(pos);
            break;
        }
        literal += QStringView(text).mid(pos, start - pos);
        const qsizetype body = start + open.size();
        const qsizetype end = closingDelimiter(text, body, open, close);
        if (end < 0) {
            if (error)
                *error = QStringLiteral("'%1' at character %2 has no closing '%3' in \"%4\"")
                             .arg(open)
                             .arg(start + 1)
                             .arg(close, text);
            return {};
        }
        pos = end + close.size();
        const QStringView inner = QStringView(text).mid(body, end - body);
        // The delimiters stay in the literal, and literalAt is not moved.
        if (inner.trimmed().isEmpty()) { // "[]", "[ ]": text, not an expression
            literal += QStringView(text).mid(start, pos - start);
            continue;
        }
        Segment s;
        s.position = int(start);
        QStringView source = inner;
        const qsizetype formatAt = inlineFormatAt(inner);
        if (formatAt >= 0) {
            s.hasInlineFormat = true;
            s.format = inlineFormat(inner.mid(formatAt));
            source = inner.left(formatAt);
        }
        QString why;
        // The expression is parsed without its inline format. Any expression that fails makes the
        // whole template empty, with the parser's message as the error.
        s.expression = Expression::parse(source.trimmed().toString(), &why);
        if (!s.expression) {
            if (error)
                *error = why;
            return {};
        }
        // The pending literal is flushed before the expression segment, which keeps the segments
        // in text order.
        flushLiteral(int(pos));
        result.m_segments << s;
        ++result.m_expressionCount;
    }
    flushLiteral(int(pos));
    return result;
}

QString MemoTemplate::expand(EvalContext &ctx, const DisplayFormat &memoFormat) const
{
    return expand(ctx, memoFormat, {});
}

QString MemoTemplate::expand(EvalContext &ctx, const DisplayFormat &memoFormat,
                             const QList<DisplayFormat> &formats) const
{
    QString out;
    // Counts only expression segments, so formats[i] applies to the i-th expression.
    int index = 0;
    for (const Segment &s : m_segments) {
        if (!s.expression) {
            out += s.literal;
            continue;
        }
        const QVariant value = s.expression->evaluate(ctx);
        const DisplayFormat *format = &memoFormat;
        DisplayFormat inlined;
        // The inline format wins and borrows the memo's decimal separator when it has none. Next
        // comes the matching entry of `formats`, unless it is plain Text with no format string;
        // otherwise the memo's format is used.
        if (s.hasInlineFormat) {
            inlined = s.format;
            if (inlined.decimalSeparator.isNull())
                inlined.decimalSeparator = memoFormat.decimalSeparator;
            format = &inlined;
        } else if (index < formats.size()
                   && (formats[index].kind != DisplayFormat::Text || !formats[index].formatStr.isEmpty())) {
            format = &formats[index];
        }
        out += formatValue(value, *format);
        ++index;
    }
    return out;
}

QList<std::shared_ptr<const Expression>> MemoTemplate::expressions() const
{
    QList<std::shared_ptr<const Expression>> out;
    for (const Segment &s : m_segments) {
        if (s.expression)
            out << s.expression;
    }
    return out;
}

bool MemoTemplate::usesTotalPages() const
{
    for (const Segment &s : m_segments) {
        // True as soon as any expression uses the total page count.
        if (s.expression && s.expression->usesTotalPages())
            return true;
    }
    return false;
}

bool MemoTemplate::usesLine() const
{
    for (const Segment &s : m_segments) {
        // True as soon as any expression uses the line number.
        if (s.expression && s.expression->usesLine())
            return true;
    }
    return false;
}

QStringList MemoTemplate::referencedDatasets() const
{
    QStringList out;
    for (const Segment &s : m_segments) {
        if (!s.expression)
            continue;
        for (const QString &d : s.expression->referencedDatasets()) {
            // Datasets are listed once each, in the order they are first referenced.
            if (!out.contains(d))
                out << d;
        }
    }
    return out;
}

} // namespace kovra::engine
