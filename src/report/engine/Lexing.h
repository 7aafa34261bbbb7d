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
