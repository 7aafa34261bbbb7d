/*
 * Turns the raw parts of a request into a RequestView whose parameters can be looked up by name.
 * make splits the Content-Type header with SplitContentType and moves a non-empty form-urlencoded
 * body out into form text. BuildParameterList then joins that text with the query, percent-decodes
 * each &-separated piece and decodes its bytes in the header's charset. The resulting "name=value"
 * strings are searched by VarExists and VarAsString, and headers by header and hasHeader; each
 * lookup compares names case-insensitively and the first match wins.
 */
#include "RequestView.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace kovra {

namespace {

// Returns -1 for any other character, so callers test for a value of at least zero.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// '+' becomes a space as in form encoding, and decoded bytes are not scanned again: "a%2Bb+c"
// gives "a+b c". The test i + 2 < size makes sure both digits exist before they are read.
QByteArray percentDecode(const QByteArray &piece)
{
    QByteArray out;
    out.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < piece.size() && hexDigit(piece.at(i + 1)) >= 0
                   && hexDigit(piece.at(i + 2)) >= 0) {
            out.append(char(hexDigit(piece.at(i + 1)) * 16 + hexDigit(piece.at(i + 2))));
            i += 2;
        } else {
            // A "%" without two hex digits stays as it is.
            out.append(c);
        }
    }
    return out;
}

// The output gets four bytes per input byte plus 16. When conversion fails for another reason,
// such as running out of room, it stops and keeps what was converted; *ok is false only when the
// converter cannot be opened.
QString decodeIconv(const QByteArray &bytes, const QByteArray &charset, bool *ok)
{
    *ok = false;
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString();
    QByteArray out;
    out.resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        // EINVAL, an incomplete sequence at the end of the input, is handled like an unknown byte.
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte the character set does not know: U+FFFD and go on.
            if (outLeft < 3)
                break;
            memcpy(outPtr, "\xEF\xBF\xBD", 3);
            outPtr += 3;
            outLeft -= 3;
            ++in;
            --inLeft;
        } else {
            break;
        }
    }
    iconv_close(cd);
    // Cuts the buffer to the bytes actually written.
    out.truncate(outPtr - out.data());
    *ok = true;
    return QString::fromUtf8(out);
}

// Common names are matched lowercased without iconv. An empty charset gives Latin-1, mapping each
// byte to one character, and so does a charset iconv cannot open.
QString decodeIn(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray cs = charset.toLower();
    if (cs.isEmpty() || cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii")
        return QString::fromLatin1(bytes);
    if (cs == "utf-8" || cs == "utf8")
        return QString::fromUtf8(bytes);
    bool ok = false;
    const QString text = decodeIconv(bytes, charset, &ok);
    return ok ? text : QString::fromLatin1(bytes);
}

// The first "=" ends the name, so a value may hold "=": "a=b=c" gives the value "b=c".
qsizetype nameEnd(const QString &line)
{
    return line.indexOf(QLatin1Char('='));
}

} // namespace

// Example: `text/html; Charset="utf-8"; q=1` gives media type "text/html", charset "utf-8" without
// its quotes, and "text/html; q=1" with the charset removed.
void SplitContentType(const QByteArray &header, QByteArray *withoutCharset, QByteArray *charset, QByteArray *mediaType)
{
    // Parameters are split at ";" outside quoted strings (a boundary may hold ";").
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header.at(i);
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            parts.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last part is appended even when empty, so parts is never empty and parts.first() below
    // always has an element.
    parts.append(current.trimmed());

    QByteArray kept;
    QByteArray cs;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts.at(i);
        if (i > 0) {
            const qsizetype eq = part.indexOf('=');
            const QByteArray name = part.left(eq < 0 ? part.size() : eq).trimmed().toLower();
            if (name == "charset") {
                // Only the first charset parameter is kept; any later ones are dropped too.
                if (cs.isEmpty()) {
                    cs = eq < 0 ? QByteArray() : part.mid(eq + 1).trimmed();
                    if (cs.size() >= 2 && cs.startsWith('"') && cs.endsWith('"'))
                        cs = cs.mid(1, cs.size() - 2);
                }
                continue;
            }
            // Empty parameters, as from ";;" or a trailing ";", are dropped.
            if (part.isEmpty())
                continue;
            kept.append("; ");
        }
        kept.append(part);
    }
    if (withoutCharset)
        *withoutCharset = kept;
    if (charset)
        *charset = cs;
    if (mediaType)
        *mediaType = parts.first().toLower();
}

// Form text comes before the query, so for a name in both, the body's value is found first. Empty
// pieces are kept, so "a=1&&b=2" gives an empty entry, which lookups skip because it has no "=".
QStringList BuildParameterList(const QByteArray &formText, const QByteArray &query, const QByteArray &charset)
{
    QByteArray text;
    if (!formText.isEmpty() && !query.isEmpty())
        text = formText + '&' + query;
    else
        text = formText.isEmpty() ? query : formText;
    QStringList params;
    if (text.isEmpty())
        return params;
    const QList<QByteArray> pieces = text.split('&');
    params.reserve(pieces.size());
    for (const QByteArray &piece : pieces)
        params.append(decodeIn(percentDecode(piece), charset));
    return params;
}

// Returns the value as stored, with no trimming here.
QByteArray RequestView::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool RequestView::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool RequestView::VarExists(const QString &name) const
{
    for (const QString &line : params) {
        const qsizetype eq = nameEnd(line);
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString RequestView::VarAsString(const QString &name) const
{
    for (const QString &line : params) {
        const qsizetype eq = nameEnd(line);
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

RequestView RequestView::make(const QByteArray &method, const QString &document, const QByteArray &rawQuery,
                              const QByteArray &contentTypeHeader, QByteArray body,
                              QList<QPair<QByteArray, QByteArray>> headers)
{
    RequestView view;
    view.method = method;
    view.document = document;
    view.headers = std::move(headers);
    QByteArray mediaType;
    SplitContentType(contentTypeHeader, &view.contentType, &view.charset, &mediaType);
    QByteArray formText;
    // The media type is compared lowercased and exactly, so only a non-empty urlencoded body
    // becomes parameters, and view.body is then left empty.
    if (mediaType == "application/x-www-form-urlencoded" && !body.isEmpty()) {
        formText = std::move(body);
        body.clear();
    }
    view.body = std::move(body);
    view.params = BuildParameterList(formText, rawQuery, view.charset);
    return view;
}

} // namespace kovra
