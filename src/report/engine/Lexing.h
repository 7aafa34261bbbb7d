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
