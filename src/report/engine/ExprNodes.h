// The nodes of parsed expressions and the library of functions they call. Private to the
// expression unit: the rest of the engine sees Expr only through Expression.h.
#pragma once

#include "Expression.h"

#include <QStringView>

#include <memory>
#include <vector>

namespace kovra {
struct ScriptFunctionDef;
}

namespace kovra::engine::detail {

using ExprPtr = std::unique_ptr<Expr>;

// --- The engine's function library -----------------------------------------------------

struct BuiltinFunction {
    QStringView name; // as written in documentation ("IntToStr"); matched in any case
    int minArgs;
    int maxArgs;
    // Throws ValueError for values the function cannot take.
    QVariant (*call)(const QVariantList &args, EvalContext &ctx);
};

// The function of that upper-case name, or nullptr. IIF, the aggregates and Date, Time and
// Now are handled by the parser and are not in this table.
const BuiltinFunction *findBuiltin(QStringView upperName);

// Date, Time or Now: the context's value, else the clock's.
QVariant timeVariable(SysVar v, EvalContext &ctx);

// --- Operators -------------------------------------------------------------------------

enum class BinaryOp { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Le, Gt, Ge };
enum class UnaryOp { Neg, Plus, Not };

// Both throw ValueError.
QVariant applyBinary(BinaryOp op, const QVariant &a, const QVariant &b);
QVariant applyUnary(UnaryOp op, const QVariant &a);

// --- Nodes -----------------------------------------------------------------------------

class LiteralExpr final : public Expr
{
public:
    LiteralExpr(int pos, QVariant value)
        : Expr(pos)
        , m_value(std::move(value))
    {
    }
    QVariant evaluate(EvalContext &) const override { return m_value; }
    const QVariant &value() const { return m_value; }

private:
    QVariant m_value;
};

class FieldExpr final : public Expr
{
public:
    FieldExpr(int pos, QString dataset, QString field)
        : Expr(pos)
        , m_dataset(std::move(dataset))
        , m_field(std::move(field))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override { return ctx.fieldValue(m_dataset, m_field); }
    const QString &dataset() const { return m_dataset; }
    const QString &field() const { return m_field; }

private:
    QString m_dataset;
    QString m_field;
};

class VariableExpr final : public Expr
{
public:
    VariableExpr(int pos, QString name)
        : Expr(pos)
        , m_name(std::move(name))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override
    {
        QVariant out;
        if (!ctx.variableValue(m_name, out))
            return {};
        return out;
    }

private:
    QString m_name;
};

// A dotted name that is no field (Memo1.Text, Report.Name): expressions read no
// properties of report objects, so it gives null.
class ObjectExpr final : public Expr
{
public:
    ObjectExpr(int pos, QStringList path)
        : Expr(pos)
        , m_path(std::move(path))
    {
    }
    QVariant evaluate(EvalContext &) const override { return {}; }
    // The name's parts, as written.
    const QStringList &path() const { return m_path; }

private:
    QStringList m_path;
};

class SysVarExpr final : public Expr
{
public:
    SysVarExpr(int pos, SysVar v)
        : Expr(pos)
        , m_var(v)
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    SysVar m_var;
};

class UnaryExpr final : public Expr
{
public:
    UnaryExpr(int pos, UnaryOp op, ExprPtr operand)
        : Expr(pos)
        , m_op(op)
        , m_operand(std::move(operand))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    UnaryOp m_op;
    ExprPtr m_operand;
};

class BinaryExpr final : public Expr
{
public:
    BinaryExpr(int pos, BinaryOp op, ExprPtr left, ExprPtr right)
        : Expr(pos)
        , m_op(op)
        , m_left(std::move(left))
        , m_right(std::move(right))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    BinaryOp m_op;
    ExprPtr m_left;
    ExprPtr m_right;
};

// IIF(condition, then, else): only the chosen branch is evaluated.
class IifExpr final : public Expr
{
public:
    IifExpr(int pos, ExprPtr condition, ExprPtr whenTrue, ExprPtr whenFalse)
        : Expr(pos)
        , m_condition(std::move(condition))
        , m_true(std::move(whenTrue))
        , m_false(std::move(whenFalse))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    ExprPtr m_condition;
    ExprPtr m_true;
    ExprPtr m_false;
};

class ListExpr final : public Expr
{
public:
    ListExpr(int pos, std::vector<ExprPtr> items)
        : Expr(pos)
        , m_items(std::move(items))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    std::vector<ExprPtr> m_items;
};

class CallExpr final : public Expr
{
public:
    CallExpr(int pos, const BuiltinFunction *function, std::vector<ExprPtr> args)
        : Expr(pos)
        , m_function(function)
        , m_args(std::move(args))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    const BuiltinFunction *m_function;
    std::vector<ExprPtr> m_args;
};

// One of the client's own report functions (FunctionTable.h).
class ScriptCallExpr final : public Expr
{
public:
    ScriptCallExpr(int pos, const kovra::ScriptFunctionDef *function, std::vector<ExprPtr> args)
        : Expr(pos)
        , m_function(function)
        , m_args(std::move(args))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    const kovra::ScriptFunctionDef *m_function;
    std::vector<ExprPtr> m_args;
};

class AggregateExpr final : public Expr
{
public:
    AggregateExpr(int pos, AggregateCall call, ExprPtr argument)
        : Expr(pos)
        , m_call(std::move(call))
        , m_argument(std::move(argument))
    {
        m_call.argument = m_argument.get();
    }
    QVariant evaluate(EvalContext &ctx) const override { return ctx.aggregateValue(m_call); }
    const AggregateCall &call() const { return m_call; }

private:
    AggregateCall m_call;
    ExprPtr m_argument;
};

} // namespace kovra::engine::detail
