// The pieces of text that expressions and scripts write alike: names, number literals,
// quoted texts with character codes, and the system variables.
#pragma once

#include "Expression.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kovra::engine::detail {

// What a parser throws at the first error: the message and the character it refers to.
struct ParseFailure {
    QString message;
    int position;
};

inline bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.isSurrogate();
}

inline bool isIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate() || c.isMark();
}

inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "Page#" / "Page", "TotalPages#" / "TotalPages", "Line#" / "Line", "Date", "Time", "Now"
// (the name in upper case).
std::optional<SysVar> systemVariableNamed(const QString &upper);

// The reading position in an expression or a script. Spaces between tokens are skipped
// before every look at the text; in scripts comments too ({ }, (* *), // to the line's end).
class Cursor
{
public:
    Cursor(const QString &text, bool comments)
        : text(text)
        , comments(comments)
    {
    }

    // Throws ParseFailure for a comment that is not closed.
    void skipSpace();
    bool atEnd();
    // The symbol next, where "." is not the start of "..", ":" not of ":=", "<" not of "<="
    // or "<>", ">" not of ">=".
    bool peekSymbol(QStringView symbol);
    bool acceptSymbol(QStringView symbol);
    // The word next in any letter case, not the start of a longer name.
    bool peekWord(QStringView word);
    bool acceptWord(QStringView word);
    bool peekIdentifier();
    // The name at `pos` (without skipping spaces first); empty when there is none.
    QString readIdentifier();

    const QString &text;
    qsizetype pos = 0;
    const bool comments;
};

inline void Cursor::skipSpace()
{
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c.isSpace()) {
            ++pos;
        } else if (!comments) {
            break;
        } else if (c == u'/' && pos + 1 < text.size() && text[pos + 1] == u'/') {
            while (pos < text.size() && text[pos] != u'\n')
                ++pos;
        } else if (c == u'{') {
            const qsizetype end = text.indexOf(u'}', pos + 1);
            if (end < 0)
                throw ParseFailure{QStringLiteral("comment opened with '{' is not closed"), int(pos)};
            pos = end + 1;
        } else if (c == u'(' && pos + 1 < text.size() && text[pos + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*)"), pos + 2);
            if (end < 0)
                throw ParseFailure{QStringLiteral("comment opened with '(*' is not closed"), int(pos)};
            pos = end + 2;
        } else {
            break;
        }
    }
}

inline bool Cursor::atEnd()
{
    skipSpace();
    return pos >= text.size();
}

inline bool Cursor::peekSymbol(QStringView symbol)
{
    skipSpace();
    if (QStringView(text).mid(pos, symbol.size()) != symbol)
        return false;
    const qsizetype end = pos + symbol.size();
    if (end < text.size()) {
        const QChar next = text[end];
        if (symbol == u"." && next == u'.')
            return false;
        if (symbol == u":" && next == u'=')
            return false;
        if ((symbol == u"<" || symbol == u">") && next == u'=')
            return false;
        if (symbol == u"<" && next == u'>')
            return false;
    }
    return true;
}

inline bool Cursor::acceptSymbol(QStringView symbol)
{
    if (!peekSymbol(symbol))
        return false;
    pos += symbol.size();
    return true;
}

inline bool Cursor::peekWord(QStringView word)
{
    skipSpace();
    if (QStringView(text).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype end = pos + word.size();
    return end >= text.size() || !isIdentPart(text[end]);
}

inline bool Cursor::acceptWord(QStringView word)
{
    if (!peekWord(word))
        return false;
    pos += word.size();
    return true;
}

inline bool Cursor::peekIdentifier()
{
    skipSpace();
    return pos < text.size() && isIdentStart(text[pos]);
}

inline QString Cursor::readIdentifier()
{
    const qsizetype start = pos;
    while (pos < text.size() && isIdentPart(text[pos]))
        ++pos;
    return text.mid(start, pos - start);
}

// A number at `pos` (digits, a fraction, an exponent, or "$" and hexadecimal digits):
// an integer when it has neither fraction nor exponent and fits, else a double. `pos`
// moves past it. Throws ParseFailure for a number that runs into a name or does not fit.
QVariant scanNumber(const QString &text, qsizetype &pos);

// How a quoted text may end badly.
struct TextLiteralRules {
    // A line break before the closing quote is an error (scripts), not part of the text.
    bool singleLine = false;
    // The message for a text without its closing quote; "%1" is the opening character's
    // number (from 1) when the message holds it.
    QString unclosedMessage;
};

// 'text' with '' for a quote, joined with #13 / #$0D character codes, at `pos`; `pos`
// moves past it. Throws ParseFailure for an unclosed text or a bad character code.
QString scanTextLiteral(const QString &text, qsizetype &pos, const TextLiteralRules &rules);

// What stands between '<' and '>': <DataSet."Field"> (a field), or a name (<Variable>,
// <Line#>).
struct AngleReference {
    bool isField = false;
    QString dataset;
    QString field;
    QString name;
};

// The reference at `pos` (on its '<'), up to the closing '>' outside double quotes; `pos`
// moves past it. Throws ParseFailure with `rules.unclosedMessage` when there is no
// closing '>' (before the line's end when `rules.singleLine`), and for a malformed field.
AngleReference scanAngleReference(const QString &text, qsizetype &pos, const TextLiteralRules &rules);

} // namespace kovra::engine::detail
