// The tree of a parsed script and the state of a run. Private to the script unit
// (ScriptParser.cpp builds the tree, ScriptRun.cpp runs it). Expressions are Expr nodes:
// literals, fields, system variables, unary operators, lists, IIF and library calls are the
// expression language's own nodes; the nodes below add variables, procedures, objects and
// the script's operators. Every node evaluates with a script::Context as its EvalContext.
#pragma once

#include "ExprNodes.h"
#include "Script.h"

#include <QHash>

#include <memory>
#include <vector>

namespace kovra::engine::script {

using detail::ExprPtr;

// The declared type of a variable: what an assignment converts its value to.
enum class VarType { Variant, Integer, Float, Text, Boolean, DateTime };

struct Slot {
    QString name;
    VarType type = VarType::Variant;
    bool constant = false;
};

class Context;

enum class Flow { Next, Exit, Break, Continue };

class Stmt
{
public:
    explicit Stmt(int position)
        : m_position(position)
    {
    }
    virtual ~Stmt() = default;
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    virtual Flow execute(Context &ctx) const = 0;
    int position() const { return m_position; }

private:
    int m_position;
};
using StmtPtr = std::unique_ptr<Stmt>;

struct Procedure {
    QString name;
    int position = 0;
    bool isFunction = false;
    int parameterCount = 0;
    std::vector<bool> byReference; // per parameter
    std::vector<Slot> cells;       // parameters, then Result (functions), then local variables
    int resultSlot = -1;
    std::vector<std::pair<int, ExprPtr>> initialValues; // local constants
    StmtPtr body;
};

struct Program {
    QString text;
    std::vector<Slot> globals;
    QHash<QString, int> globalIndex; // upper-case name -> slot
    std::vector<std::pair<int, ExprPtr>> globalInitialValues;
    std::vector<std::unique_ptr<Procedure>> procedures;
    QHash<QString, const Procedure *> procedureIndex; // upper-case name
    StmtPtr main;
    bool mainHasStatements = false;
    QStringList datasets;

    // Line and column (1-based) of an offset in the text.
    std::pair<int, int> lineColumn(int position) const;
};

// An error leaving a procedure: where it happened and whether try/except may catch it
// (limits may not).
struct Failure {
    QString procedure;
    int position = -1;
    QString message;
    bool fatal = false;
};

// One procedure call in progress.
struct Frame {
    const Procedure *procedure = nullptr; // null: the main block or the declarations
    QString name;                          // for messages
    std::vector<QVariant> values;
    std::vector<QVariant *> cells; // each slot's storage: its own value or a var argument's variable
    int statement = -1;            // position of the statement being run
};

// The state of one run: globals, counters, the host.
class Runtime
{
public:
    Runtime(std::shared_ptr<const Script> script, const Program &program, ScriptHost &host, qint64 callLimit,
            qint64 reportLimit)
        : script(std::move(script)), program(program), host(host), callLimit(callLimit), reportLimit(reportLimit)
    {
    }

    std::shared_ptr<const Script> script;
    const Program &program;
    ScriptHost &host;
    qint64 callLimit;
    qint64 reportLimit;
    std::vector<QVariant> globals;
    qint64 steps = 0;
    qint64 stepLimit = 0; // of the call in progress
    int depth = 0;
    bool started = false;
    bool stopped = false;
};

class Context final : public EvalContext
{
public:
    Context(Runtime &runtime, Frame &frame)
        : runtime(runtime), frame(frame)
    {
    }

    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        return runtime.host.fieldValue(dataset, field);
    }
    bool variableValue(const QString &name, QVariant &out) override { return runtime.host.variableValue(name, out); }
    QVariant systemVariable(SysVar v) override { return runtime.host.systemVariable(v); }
    QVariant aggregateValue(const AggregateCall &call) override { return runtime.host.aggregateValue(call); }

    // Counts `cost` statements; throws a fatal Failure past the limit.
    void step(int position, qint64 cost = 1)
    {
        runtime.steps += cost;
        if (runtime.steps > runtime.stepLimit)
            overLimit(position);
    }
    [[noreturn]] void overLimit(int position);
    QVariant *slot(bool global, int index) { return global ? &runtime.globals[size_t(index)] : frame.cells[size_t(index)]; }

    Runtime &runtime;
    Frame &frame;
};

inline Context &contextOf(EvalContext &ctx)
{
    return static_cast<Context &>(ctx);
}

// The value converted to a variable's declared type. Throws ValueError.
QVariant convertTo(VarType type, const QVariant &value);
QVariant initialValue(VarType type);

// --- Expressions -----------------------------------------------------------------------

// A variable, parameter, Result or constant.
class SlotExpr final : public Expr
{
public:
    SlotExpr(int pos, bool global, int index, QString name)
        : Expr(pos), m_global(global), m_index(index), m_name(std::move(name))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override { return *contextOf(ctx).slot(m_global, m_index); }
    bool global() const { return m_global; }
    int index() const { return m_index; }
    const QString &name() const { return m_name; }

private:
    bool m_global;
    int m_index;
    QString m_name;
};

// Binary operators: those of the expression language, plus `in`, sets as bit sets and
// comparisons of object references.
class ScriptBinaryExpr final : public Expr
{
public:
    enum Op { Operator, In };
    ScriptBinaryExpr(int pos, Op kind, detail::BinaryOp op, ExprPtr left, ExprPtr right)
        : Expr(pos), m_kind(kind), m_op(op), m_left(std::move(left)), m_right(std::move(right))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    Op m_kind;
    detail::BinaryOp m_op;
    ExprPtr m_left;
    ExprPtr m_right;
};

// A call of one of the script's procedures or functions (resolved once the whole script is
// read, since a procedure may be declared after its first call).
class UserCallExpr final : public Expr
{
public:
    UserCallExpr(int pos, QString name, std::vector<ExprPtr> args)
        : Expr(pos), m_name(std::move(name)), m_args(std::move(args))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;
    const QString &name() const { return m_name; }
    const std::vector<ExprPtr> &arguments() const { return m_args; }
    void resolve(const Procedure *p) { m_procedure = p; }

private:
    QString m_name;
    std::vector<ExprPtr> m_args;
    const Procedure *m_procedure = nullptr;
};

// A bare name that is no variable, constant or function of the script: a report object
// (Memo1, Engine), else a report variable. A procedure or global declared further down
// the script takes its place (set when the whole script is read).
class NameExpr final : public Expr
{
public:
    NameExpr(int pos, QString name)
        : Expr(pos), m_name(std::move(name))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;
    const QString &name() const { return m_name; }
    void resolveProcedure(const Procedure *p) { m_procedure = p; }
    void resolveGlobal(int slot) { m_global = slot; }
    const Procedure *procedure() const { return m_procedure; }
    int global() const { return m_global; }

private:
    QString m_name;
    const Procedure *m_procedure = nullptr;
    int m_global = -1;
};

// object.Property.Path (read), or a method called without arguments.
class MemberExpr final : public Expr
{
public:
    MemberExpr(int pos, ExprPtr base, QString path)
        : Expr(pos), m_base(std::move(base)), m_path(std::move(path))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;
    const Expr *base() const { return m_base.get(); }
    const QString &path() const { return m_path; }
    ExprPtr takeBase() { return std::move(m_base); }

private:
    ExprPtr m_base;
    QString m_path;
};

class MethodCallExpr final : public Expr
{
public:
    MethodCallExpr(int pos, ExprPtr base, QString path, std::vector<ExprPtr> args)
        : Expr(pos), m_base(std::move(base)), m_path(std::move(path)), m_args(std::move(args))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    ExprPtr m_base;
    QString m_path;
    std::vector<ExprPtr> m_args;
};

// value[index]: a character of a text (from 1) or an item of a list (from 0).
class IndexExpr final : public Expr
{
public:
    IndexExpr(int pos, ExprPtr base, ExprPtr index)
        : Expr(pos), m_base(std::move(base)), m_index(std::move(index))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    ExprPtr m_base;
    ExprPtr m_index;
};

// Report.Variables['Name'].
class ReportVariableExpr final : public Expr
{
public:
    ReportVariableExpr(int pos, ExprPtr name)
        : Expr(pos), m_name(std::move(name))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;
    const Expr *nameExpr() const { return m_name.get(); }
    ExprPtr takeName() { return std::move(m_name); }

private:
    ExprPtr m_name;
};

// Integer(x), String(x), TfrxMemoView(Sender): a conversion, or the value as it is.
class CastExpr final : public Expr
{
public:
    CastExpr(int pos, VarType type, ExprPtr value)
        : Expr(pos), m_type(type), m_value(std::move(value))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    VarType m_type;
    ExprPtr m_value;
};

// Min(a, b) and Max(a, b) of numbers, texts or dates.
class MinMaxExpr final : public Expr
{
public:
    MinMaxExpr(int pos, bool max, ExprPtr a, ExprPtr b)
        : Expr(pos), m_max(max), m_a(std::move(a)), m_b(std::move(b))
    {
    }
    QVariant evaluate(EvalContext &ctx) const override;

private:
    bool m_max;
    ExprPtr m_a;
    ExprPtr m_b;
};

// --- Assignment targets ----------------------------------------------------------------

class Target
{
public:
    explicit Target(int position)
        : m_position(position)
    {
    }
    virtual ~Target() = default;
    virtual QVariant read(Context &ctx) const = 0;
    virtual void assign(Context &ctx, const QVariant &value) const = 0;
    int position() const { return m_position; }

private:
    int m_position;
};
using TargetPtr = std::unique_ptr<Target>;

class SlotTarget final : public Target
{
public:
    SlotTarget(int pos, bool global, int index, VarType type)
        : Target(pos), m_global(global), m_index(index), m_type(type)
    {
    }
    QVariant read(Context &ctx) const override { return *ctx.slot(m_global, m_index); }
    void assign(Context &ctx, const QVariant &value) const override;

private:
    bool m_global;
    int m_index;
    VarType m_type;
};

// A variable reached through a var parameter: its type is the parameter's.
class PropertyTarget final : public Target
{
public:
    PropertyTarget(int pos, ExprPtr base, QString path)
        : Target(pos), m_base(std::move(base)), m_path(std::move(path))
    {
    }
    QVariant read(Context &ctx) const override;
    void assign(Context &ctx, const QVariant &value) const override;

private:
    ExprPtr m_base;
    QString m_path;
};

class ReportVariableTarget final : public Target
{
public:
    ReportVariableTarget(int pos, ExprPtr name)
        : Target(pos), m_name(std::move(name))
    {
    }
    QVariant read(Context &ctx) const override;
    void assign(Context &ctx, const QVariant &value) const override;

private:
    ExprPtr m_name;
};

// --- Statements ------------------------------------------------------------------------

class BlockStmt final : public Stmt
{
public:
    BlockStmt(int pos, std::vector<StmtPtr> statements)
        : Stmt(pos), m_statements(std::move(statements))
    {
    }
    Flow execute(Context &ctx) const override;
    bool empty() const { return m_statements.empty(); }

private:
    std::vector<StmtPtr> m_statements;
};

class AssignStmt final : public Stmt
{
public:
    AssignStmt(int pos, TargetPtr target, ExprPtr value)
        : Stmt(pos), m_target(std::move(target)), m_value(std::move(value))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    TargetPtr m_target;
    ExprPtr m_value;
};

// A procedure or method call, or Inc/Dec.
class CallStmt final : public Stmt
{
public:
    CallStmt(int pos, ExprPtr call)
        : Stmt(pos), m_call(std::move(call))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    ExprPtr m_call;
};

class IncStmt final : public Stmt
{
public:
    IncStmt(int pos, TargetPtr target, ExprPtr amount, bool decrement)
        : Stmt(pos), m_target(std::move(target)), m_amount(std::move(amount)), m_decrement(decrement)
    {
    }
    Flow execute(Context &ctx) const override;

private:
    TargetPtr m_target;
    ExprPtr m_amount; // null: 1
    bool m_decrement;
};

class IfStmt final : public Stmt
{
public:
    IfStmt(int pos, ExprPtr condition, StmtPtr then, StmtPtr otherwise)
        : Stmt(pos), m_condition(std::move(condition)), m_then(std::move(then)), m_else(std::move(otherwise))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    ExprPtr m_condition;
    StmtPtr m_then;
    StmtPtr m_else;
};

class CaseStmt final : public Stmt
{
public:
    struct Label {
        ExprPtr low;
        ExprPtr high; // null: a single value
    };
    struct Branch {
        std::vector<Label> labels;
        StmtPtr body;
    };
    CaseStmt(int pos, ExprPtr selector, std::vector<Branch> branches, StmtPtr otherwise)
        : Stmt(pos), m_selector(std::move(selector)), m_branches(std::move(branches)), m_else(std::move(otherwise))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    ExprPtr m_selector;
    std::vector<Branch> m_branches;
    StmtPtr m_else;
};

class ForStmt final : public Stmt
{
public:
    ForStmt(int pos, TargetPtr variable, ExprPtr from, ExprPtr to, bool down, StmtPtr body)
        : Stmt(pos), m_variable(std::move(variable)), m_from(std::move(from)), m_to(std::move(to)), m_down(down),
          m_body(std::move(body))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    TargetPtr m_variable;
    ExprPtr m_from;
    ExprPtr m_to;
    bool m_down;
    StmtPtr m_body;
};

class WhileStmt final : public Stmt
{
public:
    WhileStmt(int pos, ExprPtr condition, StmtPtr body)
        : Stmt(pos), m_condition(std::move(condition)), m_body(std::move(body))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    ExprPtr m_condition;
    StmtPtr m_body;
};

class RepeatStmt final : public Stmt
{
public:
    RepeatStmt(int pos, StmtPtr body, ExprPtr condition)
        : Stmt(pos), m_body(std::move(body)), m_condition(std::move(condition))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    StmtPtr m_body;
    ExprPtr m_condition;
};

class JumpStmt final : public Stmt
{
public:
    // Exit (with an optional result), Break or Continue.
    JumpStmt(int pos, Flow flow, TargetPtr result = nullptr, ExprPtr value = nullptr)
        : Stmt(pos), m_flow(flow), m_result(std::move(result)), m_value(std::move(value))
    {
    }
    Flow execute(Context &ctx) const override;

private:
    Flow m_flow;
    TargetPtr m_result;
    ExprPtr m_value;
};

class TryStmt final : public Stmt
{
public:
    TryStmt(int pos, StmtPtr body, StmtPtr handler, bool finally)
        : Stmt(pos), m_body(std::move(body)), m_handler(std::move(handler)), m_finally(finally)
    {
    }
    Flow execute(Context &ctx) const override;

private:
    StmtPtr m_body;
    StmtPtr m_handler;
    bool m_finally;
};

} // namespace kovra::engine::script
