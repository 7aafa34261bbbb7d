// Expressions of report templates: the text between a memo's brackets, group conditions,
// filters, highlight conditions and barcode expressions. An expression is parsed once when
// the template loads into a tree whose names (functions, system variables, aggregates) are
// already resolved; evaluating it asks an EvalContext for fields, variables, system
// variables and aggregate totals.
//
// The language: <DS."Field"> and DS."Field" (field names in double quotes, any characters),
// <Variable>, bare variable names, numbers, 'text' with '' for a quote and #13 character
// codes, True, False, Null, [a, b] lists, Pascal operators with Pascal precedence
// (not, unary -;  * / div mod and;  + - or xor;  = <> < <= > >=), function calls and the
// system variables Page# TotalPages# Line# Date Time Now, names in any letter case.
#pragma once

#include "Format.h"
#include "Value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kovra::engine {

class Expr;
class EvalContext;

// Where and why an expression does not parse. position is the offset of the offending
// character in the parsed text (0 = first), or -1.
struct ExprError {
    QString message;
    int position = -1;
};

// An error while evaluating: message names the expression, what is wrong and where
// ("Expression \"'abc' * 2\": 'abc' is not a number (at character 1)"); detail is the
// part after the expression; position the 0-based offset in the expression, or -1.
class EvalError : public std::exception
{
public:
    EvalError(QString detail, int position, QString expression = QString());
    const QString &message() const noexcept { return m_message; }
    const QString &detail() const noexcept { return m_detail; }
    const QString &expression() const noexcept { return m_expression; }
    int position() const noexcept { return m_position; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_detail;
    QString m_expression;
    QString m_message;
    int m_position = -1;
    std::string m_utf8;
};

enum class SysVar { Page, TotalPages, Line, Date, Time, Now };

// An aggregate in an expression: SUM/AVG/MIN/MAX(argument[, Band[, Flags]]) or
// COUNT([Band[, Flags]]). The engine keeps one accumulator per call and evaluates the
// argument for each row of the band (Expression::evaluateAggregateArgument).
struct AggregateCall {
    int id = 0;         // unique within its Expression, from 0
    QString function;   // "SUM", "AVG", "MIN", "MAX" or "COUNT"
    const Expr *argument = nullptr; // null for COUNT
    QString bandName;   // as written; empty when left out
    int flags = 0;      // 1: rows of invisible bands too; 2: running total, never reset
};

class EvalContext
{
public:
    virtual ~EvalContext() = default;
    // <DS."F"> and DS."F": the value, or an invalid QVariant when the dataset or field is
    // unknown (the engine warns).
    virtual QVariant fieldValue(const QString &dataset, const QString &field) = 0;
    // A bare name that is no function and no system variable: a report variable. False
    // when there is no such variable (the expression then gives null).
    virtual bool variableValue(const QString &name, QVariant &out) = 0;
    // Page, TotalPages, Line; for Date, Time and Now a context that has no time of its own
    // returns an invalid QVariant and the clock (currentDateTime) is used.
    virtual QVariant systemVariable(SysVar v) = 0;
    // The current total of an aggregate call of the expression being evaluated.
    virtual QVariant aggregateValue(const AggregateCall &call) = 0;
};

// A node of a parsed expression. Nodes throw EvalError with the position of the failing
// part but without the expression's text; Expression adds it.
class Expr
{
public:
    explicit Expr(int position)
        : m_position(position)
    {
    }
    virtual ~Expr() = default;
    Expr(const Expr &) = delete;
    Expr &operator=(const Expr &) = delete;

    virtual QVariant evaluate(EvalContext &ctx) const = 0;
    int position() const { return m_position; }

private:
    int m_position;
};

// The clock of Date, Time and Now. Tests and the engine may fix it; an empty function
// restores the system clock (local wall-clock time).
using Clock = std::function<QDateTime()>;
void setClock(Clock clock);
QDateTime currentDateTime();
// The clock's value for SysVar::Date (midnight today), Time (the time on 1899-12-30) and
// Now; an invalid QVariant for the other system variables.
QVariant clockValue(SysVar v);

class Expression
{
public:
    // Parses the text; null with a message naming the expression, the problem and its
    // position (1-based in the message) when it does not parse.
    static std::shared_ptr<const Expression> parse(const QString &text, QString *error);
    static std::shared_ptr<const Expression> parse(const QString &text, ExprError &error);

    ~Expression();

    // Throws EvalError.
    QVariant evaluate(EvalContext &ctx) const;
    // The argument of an aggregate call of this expression for the current row; throws
    // EvalError. Null for COUNT.
    QVariant evaluateAggregateArgument(const AggregateCall &call, EvalContext &ctx) const;

    const QString &text() const { return m_text; }
    const QList<AggregateCall> &aggregates() const { return m_aggregates; }
    bool usesTotalPages() const { return m_usesTotalPages; }
    bool usesLine() const { return m_usesLine; }
    bool usesPage() const { return m_usesPage; }
    // The datasets named by field references, each once, in the order of first mention.
    QStringList referencedDatasets() const { return m_datasets; }
    // A lone field reference (<DS."F"> or DS."F"): its dataset and field, for memos bound
    // to one field.
    bool isFieldReference(QString *dataset = nullptr, QString *field = nullptr) const;

private:
    friend class ExprParser;
    Expression() = default;

    QString m_text;
    std::unique_ptr<Expr> m_root;
    QList<AggregateCall> m_aggregates;
    QStringList m_datasets;
    bool m_usesTotalPages = false;
    bool m_usesLine = false;
    bool m_usesPage = false;
};

// Memo text with expressions between delimiters ("[" and "]" by default), parsed once
// into literal text and expressions. An expression may end in an inline display format:
// " #n%2.2f" or " #n#,##0.00" (number), " #d dd/mm/yyyy" (date), " #b No,Yes" (boolean).
// Brackets nest ([Format('%d', [1])]); delimiters inside quoted text do not count; an
// empty pair ("[]", "[ ]") is kept as text.
class MemoTemplate
{
public:
    struct Segment {
        QString literal;                               // text when expression is null
        std::shared_ptr<const Expression> expression;
        bool hasInlineFormat = false;
        DisplayFormat format;                          // the inline format
        int position = 0;                              // offset of the segment in the memo text
    };

    // delimiters: the memo's ExpressionDelimiters ("[,]", "<%,%>"); empty means "[,]".
    // On error (an opening delimiter without its closing one, an expression that does
    // not parse) returns an empty template with the message naming the expression.
    static MemoTemplate parse(const QString &text, const QString &delimiters, QString *error);

    // The text with every expression replaced by its value: in its inline format, else in
    // formats[i] for the i-th expression when that entry is given (the memo's Formats
    // element; an fkText entry without a format string counts as not given), else in
    // memoFormat. Throws EvalError.
    QString expand(EvalContext &ctx, const DisplayFormat &memoFormat) const;
    QString expand(EvalContext &ctx, const DisplayFormat &memoFormat, const QList<DisplayFormat> &formats) const;

    bool hasExpressions() const { return m_expressionCount > 0; }
    int expressionCount() const { return m_expressionCount; }
    const QList<Segment> &segments() const { return m_segments; }
    QList<std::shared_ptr<const Expression>> expressions() const;
    bool usesTotalPages() const;
    bool usesLine() const;
    QStringList referencedDatasets() const;

private:
    QList<Segment> m_segments;
    int m_expressionCount = 0;
};

} // namespace kovra::engine
