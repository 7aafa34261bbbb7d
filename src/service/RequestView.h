// A request to the local service as its actions see it: the document path, the ordered
// parameter list ("name=value" lines, form fields before query parameters), the body,
// the content type and character set, and the headers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kovra {

struct RequestView {
    QByteArray method;          // "GET", "HEAD", "POST"
    QString document;           // the path, percent-decoded, without the query
    QStringList params;         // "name=value" lines in order
    QByteArray body;            // empty when the request had none or it was form-encoded
    QByteArray contentType;     // media type with its parameters, without charset
    QByteArray charset;         // the charset parameter of Content-Type, or empty
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (any letter case), or an empty text.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;

    // True when a parameter line's name (the text before its first "=") equals `name`
    // without regard to case. A line without "=" has no name.
    bool VarExists(const QString &name) const;
    // The text after the first "=" of the first such line, or an empty text.
    QString VarAsString(const QString &name) const;

    // Builds the view from what the server read. `rawQuery` is the request target's part
    // after the first "?"; `contentTypeHeader` the whole Content-Type header. A non-empty
    // form-encoded body becomes parameters (before the query's) and no body.
    static RequestView make(const QByteArray &method, const QString &document, const QByteArray &rawQuery,
                            const QByteArray &contentTypeHeader, QByteArray body,
                            QList<QPair<QByteArray, QByteArray>> headers);
};

// Splits a Content-Type header into the header without its charset parameter, the
// charset (unquoted) and the bare media type in lower case.
void SplitContentType(const QByteArray &header, QByteArray *withoutCharset, QByteArray *charset,
                      QByteArray *mediaType);

// The parameter list of a request: the text "form & query" (or the one that is not empty)
// is cut at every "&"; in each piece "+" becomes a space, then each "%XX" escape gives one
// byte, and the bytes are read in `charset` (ISO-8859-1 when empty or unknown).
QStringList BuildParameterList(const QByteArray &formText, const QByteArray &query, const QByteArray &charset);

} // namespace kovra
