// Running report scripts: statements, the script's own expression nodes, calls of its
// procedures, the statement and call-depth limits, and errors turned into ScriptFault with
// the procedure, line and column.
#include "Script.h"

#include "ScriptFunctions.h"
#include "ScriptNodes.h"

#include <cmath>

namespace kovra::engine {

using namespace detail;
using namespace script;

// --- Values ------------------------------------------------------------------------------

QVariant scriptObjectValue(ScriptObjectRef object)
{
    if (!object)
        return {};
    return QVariant::fromValue(object);
}

bool isScriptObject(const QVariant &value, ScriptObjectRef *object)
{
    if (value.metaType() != QMetaType::fromType<ScriptObjectRef>())
        return false;
    if (object)
        *object = value.value<ScriptObjectRef>();
    return true;
}

// Turns a value into a bit set by OR-ing. Null gives 0, and a list ORs the bits of each item,
// recursing into nested lists: a list of 1 and 4 gives 5. Integers, booleans and floats go through
// toInteger. Any other kind is not a set and throws ValueError.
qlonglong toBitSet(const QVariant &value)
{
    const ValueKind k = kindOf(value);
    if (k == ValueKind::Null)
        return 0;
    if (k == ValueKind::List) {
        qlonglong bits = 0;
        for (const QVariant &item : value.toList())
            bits |= toBitSet(item);
        return bits;
    }
    if (k == ValueKind::Integer || k == ValueKind::Boolean || k == ValueKind::Float)
        return toInteger(value);
    throw ValueError(QStringLiteral("'%1' is not a set").arg(toText(value)));
}

// An empty procedure name means the failure came from the main block. A line of 0 or less, as in
// faults that runCall or the runner build itself, drops the position from the text.
QString ScriptFault::toString() const
{
    const QString where = procedure.isEmpty() ? QStringLiteral("the main block") : procedure;
    if (line <= 0)
        return QStringLiteral("script error in %1: %2").arg(where, message);
    return QStringLiteral("script error in %1, line %2, column %3: %4").arg(where).arg(line).arg(column).arg(message);
}

namespace script {

// DateTime and Variant cells start as a null QVariant, not as a zero value.
QVariant initialValue(VarType type)
{
    switch (type) {
    case VarType::Integer:
        return QVariant(qlonglong(0));
    case VarType::Float:
        return QVariant(0.0);
    case VarType::Text:
        return QVariant(QString());
    case VarType::Boolean:
        return QVariant(false);
    case VarType::DateTime:
    case VarType::Variant:
        break;
    }
    return {};
}

// Converts a value to a declared type. DateTime keeps null as null instead of converting it, so an
// unset date stays unset. Conversion failures surface as ValueError from the to* helpers.
QVariant convertTo(VarType type, const QVariant &value)
{
    switch (type) {
    case VarType::Variant:
        return value;
    case VarType::Integer:
        return QVariant(toInteger(value));
    case VarType::Float:
        return QVariant(toDouble(value));
    case VarType::Text:
        return QVariant(toText(value));
    case VarType::Boolean:
        return QVariant(toBool(value));
    case VarType::DateTime:
        if (kindOf(value) == ValueKind::Null)
            return {};
        return QVariant(toDateTime(value));
    }
    return value;
}

// Marks the runtime stopped, so runCall refuses every later call, and throws a fatal Failure that
// try statements do not catch. runCall sets stepLimit to min(steps + callLimit, reportLimit), so
// stepLimit >= reportLimit means the report-wide budget is the one that ran out. For example, with
// steps 900, callLimit 200 and reportLimit 1000, stepLimit is 1000 and the report message is
// chosen.
void Context::overLimit(int position)
{
    {
        runtime.stopped = true;
        const bool reportLimit = runtime.stepLimit >= runtime.reportLimit;
        throw Failure{frame.name, position,
                      reportLimit ? QStringLiteral("the script ran more than %1 statements in this report: it stops here")
                                        .arg(runtime.reportLimit)
                                  : QStringLiteral("more than %1 statements in one call: the script stops here (a "
                                                   "loop that never ends?)")
                                        .arg(runtime.callLimit),
                      true};
    }
}

namespace {

// Errors of expression nodes and conversions, as a Failure of the frame they happened in.
Failure failureOf(const Frame &frame, int position, const QString &message)
{
    // A negative position falls back to frame.statement, the statement that begin() last recorded.
    // The resulting failure is non-fatal, so try statements can handle it.
    return Failure{frame.name, position >= 0 ? position : frame.statement, message, false};
}

// Runs f and turns EvalError, ValueError and ScriptError into a Failure of ctx.frame. A Failure
// thrown inside f passes through untouched, so it keeps the frame name and position it was raised
// with.
template<typename F>
auto guarded(Context &ctx, F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const EvalError &e) {
        throw failureOf(ctx.frame, e.position(), e.detail());
    } catch (const ValueError &e) {
        throw failureOf(ctx.frame, -1, e.message());
    } catch (const kovra::ScriptError &e) {
        throw failureOf(ctx.frame, -1, e.message());
    }
}

bool isList(const QVariant &v)
{
    return kindOf(v) == ValueKind::List;
}

// Floats and booleans are not accepted here, although toBitSet itself accepts them. A set
// operation therefore needs integer, list or null operands.
bool isSetOperand(const QVariant &v)
{
    const ValueKind k = kindOf(v);
    return k == ValueKind::List || k == ValueKind::Integer || k == ValueKind::Null;
}

// Rejects both a value that is not an object and an object value holding a null reference. A null
// value is shown as "nothing" in the message.
ScriptObjectRef objectOf(Context &ctx, const QVariant &value, const QString &what, int position)
{
    ScriptObjectRef object;
    if (!isScriptObject(value, &object) || !object) {
        const QString shown = kindOf(value) == ValueKind::Null ? QStringLiteral("nothing") : toText(value);
        throw EvalError(QStringLiteral("%1 needs an object, but the value is %2").arg(what, shown), position);
    }
    Q_UNUSED(ctx);
    return object;
}

// The name of what a member expression's base stands for, for messages.
QString describeBase(const Expr *base)
{
    // Only a plain name or a slot can be named in the message. Any other base expression is called
    // "the value".
    if (const auto *n = dynamic_cast<const NameExpr *>(base))
        return n->name();
    if (const auto *s = dynamic_cast<const SlotExpr *>(base))
        return s->name();
    return QStringLiteral("the value");
}

QVariant callProcedure(Context &caller, const Procedure &p, const std::vector<ExprPtr> &args, int position);

} // namespace

// --- Expression nodes ----------------------------------------------------------------------

QVariant ScriptBinaryExpr::evaluate(EvalContext &ctx) const
{
    // The left operand is always evaluated first. The right operand may be skipped by the
    // truth-value shortcut below.
    const QVariant left = m_left->evaluate(ctx);
    try {
        // The shortcut applies only when the left side is not an Integer. Integer and/or go on to
        // applyBinary with both operands evaluated.
        if (m_kind == Operator && (m_op == BinaryOp::And || m_op == BinaryOp::Or) && kindOf(left) != ValueKind::Integer) {
            // and/or on truth values stop as soon as the result is known.
            const bool l = toBool(left);
            if (m_op == BinaryOp::And && !l)
                return QVariant(false);
            if (m_op == BinaryOp::Or && l)
                return QVariant(true);
        }
        const QVariant right = m_right->evaluate(ctx);
        const ValueKind ka = kindOf(left);
        const ValueKind kb = kindOf(right);
        // "plain" means neither operand is a list or an Other value such as a script object. Only
        // then does an operator go straight to applyBinary.
        const bool plain = ka != ValueKind::Other && kb != ValueKind::Other && ka != ValueKind::List && kb != ValueKind::List;
        if (m_kind == Operator && plain) {
            if (m_op == BinaryOp::Add && (ka == ValueKind::Text || kb == ValueKind::Text)) {
                // Joining texts is the one way a script grows memory: cap it, and count long
                // texts as more work so that a loop building one stops in good time.
                const qsizetype length = toText(left).size() + toText(right).size();
                if (length > kScriptTextLimit)
                    throw ValueError(QStringLiteral("the text would be longer than %1 characters").arg(kScriptTextLimit));
                // The extra step cost is length / 64. For example, a join that produces 6400
                // characters charges 100 extra steps at this node.
                contextOf(ctx).step(position(), length / 64);
            }
            return applyBinary(m_op, left, right);
        }
        // Against a list, membership is equality with some item, and object operands never match.
        // Otherwise both sides are bit sets and left must be non-empty and wholly inside right: 2
        // in 6 is true, 0 in anything is false.
        if (m_kind == In) {
            if (kb == ValueKind::List) {
                for (const QVariant &item : right.toList()) {
                    if (!isScriptObject(item) && !isScriptObject(left) && compareValues(left, item) == 0)
                        return QVariant(true);
                }
                return QVariant(false);
            }
            const qlonglong bits = toBitSet(left);
            return QVariant(bits != 0 && (bits & toBitSet(right)) == bits);
        }
        // This point is reached only for non-plain operands that did not use the In branch.
        ScriptObjectRef a, b;
        const bool objectA = isScriptObject(left, &a);
        const bool objectB = isScriptObject(right, &b);
        if (objectA || objectB) {
            // Objects compare by identity (Sender = Memo1, Sender <> nil).
            if (m_op == BinaryOp::Eq || m_op == BinaryOp::Ne) {
                const bool same = objectA && objectB && a == b;
                return QVariant(m_op == BinaryOp::Eq ? same : !same);
            }
            throw ValueError(QStringLiteral("objects can only be compared with = and <>"));
        }
        if ((ka == ValueKind::List || kb == ValueKind::List) && isSetOperand(left) && isSetOperand(right)) {
            // Sets are bit sets: [fsBold] + [fsItalic], Font.Style - [fsBold], Font.Style = [].
            const qlonglong x = toBitSet(left);
            const qlonglong y = toBitSet(right);
            switch (m_op) {
            case BinaryOp::Add:
                return QVariant(x | y);
            case BinaryOp::Sub:
                return QVariant(x & ~y);
            case BinaryOp::Mul:
                return QVariant(x & y);
            case BinaryOp::Eq:
                return QVariant(x == y);
            case BinaryOp::Ne:
                return QVariant(x != y);
            case BinaryOp::Le:
                // Le means subset (x has no bit outside y), and Ge means superset. Any other
                // operator on sets falls through to applyBinary.
                return QVariant((x & ~y) == 0);
            case BinaryOp::Ge:
                return QVariant((y & ~x) == 0);
            default:
                break;
            }
        }
        return applyBinary(m_op, left, right);
    } catch (const ValueError &e) {
        // Value errors get this node's position, so the fault points at the operator rather than
        // at the statement.
        throw EvalError(e.message(), position());
    }
}

QVariant UserCallExpr::evaluate(EvalContext &ctx) const
{
    return callProcedure(contextOf(ctx), *m_procedure, m_args, position());
}

// Lookup order is a procedure (called with no arguments), then a script global, then a report
// object, then a report variable. A global therefore hides a report object of the same name.
QVariant NameExpr::evaluate(EvalContext &ctx) const
{
    Context &c = contextOf(ctx);
    if (m_procedure)
        return callProcedure(c, *m_procedure, {}, position());
    if (m_global >= 0)
        return c.runtime.globals[size_t(m_global)];
    if (const ScriptObjectRef object = c.runtime.host.findObject(m_name))
        return scriptObjectValue(object);
    QVariant value;
    if (c.runtime.host.variableValue(m_name, value))
        return value;
    throw EvalError(QStringLiteral("unknown name '%1': no variable of the script, object or variable of the report")
                        .arg(m_name),
                    position());
}

QVariant MemberExpr::evaluate(EvalContext &ctx) const
{
    Context &c = contextOf(ctx);
    const QVariant base = m_base->evaluate(ctx);
    const ScriptObjectRef object = objectOf(c, base, QStringLiteral("'.%1'").arg(m_path), position());
    QVariant out;
    bool found = false;
    try {
        // A property is tried first, then a method called with no arguments. This lets a
        // parameterless method be used without parentheses.
        found = c.runtime.host.getProperty(object, m_path, out);
        if (!found)
            found = c.runtime.host.callMethod(object, m_path, {}, out);
    } catch (const ValueError &e) {
        throw EvalError(QStringLiteral("%1.%2: %3").arg(c.runtime.host.objectName(object), m_path, e.message()), position());
    }
    if (!found)
        throw EvalError(QStringLiteral("%1 has no property or method '%2'").arg(c.runtime.host.objectName(object), m_path),
                        position());
    return out;
}

QVariant MethodCallExpr::evaluate(EvalContext &ctx) const
{
    Context &c = contextOf(ctx);
    const QVariant base = m_base->evaluate(ctx);
    // The base is evaluated first, then the arguments from left to right, before the host is asked
    // to call the method.
    const ScriptObjectRef object = objectOf(c, base, QStringLiteral("'.%1(...)'").arg(m_path), position());
    QVariantList args;
    for (const ExprPtr &a : m_args)
        args << a->evaluate(ctx);
    QVariant out;
    bool found = false;
    try {
        found = c.runtime.host.callMethod(object, m_path, args, out);
    } catch (const ValueError &e) {
        throw EvalError(QStringLiteral("%1.%2: %3").arg(c.runtime.host.objectName(object), m_path, e.message()), position());
    }
    if (!found)
        throw EvalError(QStringLiteral("%1 has no method '%2'").arg(c.runtime.host.objectName(object), m_path), position());
    return out;
}

QVariant IndexExpr::evaluate(EvalContext &ctx) const
{
    const QVariant base = m_base->evaluate(ctx);
    const QVariant index = m_index->evaluate(ctx);
    try {
        // The index is converted before the base's kind is checked, so a non-numeric index fails
        // first. Lists are indexed from 0 and texts from 1: 'abc'[1] is 'a', and a list of 3 items
        // takes indices 0 to 2.
        const qlonglong i = toInteger(index);
        if (isList(base)) {
            const QVariantList items = base.toList();
            if (i < 0 || i >= items.size())
                throw ValueError(QStringLiteral("index %1 is outside the list of %2 items").arg(i).arg(items.size()));
            return items[qsizetype(i)];
        }
        if (kindOf(base) == ValueKind::Text) {
            const QString text = base.toString();
            if (i < 1 || i > text.size())
                throw ValueError(QStringLiteral("index %1 is outside the text of %2 characters").arg(i).arg(text.size()));
            return QVariant(QString(text[qsizetype(i - 1)]));
        }
        throw ValueError(QStringLiteral("only texts and lists can be indexed"));
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

QVariant ReportVariableExpr::evaluate(EvalContext &ctx) const
{
    const QString name = toText(m_name->evaluate(ctx));
    QVariant value;
    // An unknown report variable reads as null instead of raising an error.
    if (!ctx.variableValue(name, value))
        return {};
    return value;
}

QVariant CastExpr::evaluate(EvalContext &ctx) const
{
    const QVariant value = m_value->evaluate(ctx);
    try {
        return convertTo(m_type, value);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

QVariant MinMaxExpr::evaluate(EvalContext &ctx) const
{
    const QVariant a = m_a->evaluate(ctx);
    const QVariant b = m_b->evaluate(ctx);
    try {
        const int c = compareValues(a, b);
        // On a tie, both min and max return the first operand, a.
        return (m_max ? c >= 0 : c <= 0) ? a : b;
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

// --- Targets -------------------------------------------------------------------------------

void SlotTarget::assign(Context &ctx, const QVariant &value) const
{
    // The value is converted to the slot's declared type before it is stored, so an Integer
    // variable never holds text.
    try {
        *ctx.slot(m_global, m_index) = convertTo(m_type, value);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

QVariant PropertyTarget::read(Context &ctx) const
{
    const QVariant base = m_base->evaluate(ctx);
    const ScriptObjectRef object = objectOf(ctx, base, QStringLiteral("'.%1'").arg(m_path), position());
    QVariant out;
    try {
        // Only properties are read here. Unlike MemberExpr, there is no fallback to a
        // parameterless method. The EvalError thrown inside the try block is not caught by the
        // ValueError handler.
        if (!ctx.runtime.host.getProperty(object, m_path, out))
            throw EvalError(QStringLiteral("%1 has no property '%2'").arg(ctx.runtime.host.objectName(object), m_path),
                            position());
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
    return out;
}

void PropertyTarget::assign(Context &ctx, const QVariant &value) const
{
    const QVariant base = m_base->evaluate(ctx);
    // A null base gets a message that names the base expression, which is clearer than the generic
    // message from objectOf.
    if (kindOf(base) == ValueKind::Null && !isScriptObject(base))
        throw EvalError(QStringLiteral("'%1' is not an object of the report: cannot set '%2'")
                            .arg(describeBase(m_base.get()), m_path),
                        position());
    const ScriptObjectRef object = objectOf(ctx, base, QStringLiteral("setting '%1'").arg(m_path), position());
    bool done = false;
    try {
        // The value reaches the host as it is, without any conversion by declared type.
        done = ctx.runtime.host.setProperty(object, m_path, value);
    } catch (const ValueError &e) {
        throw EvalError(QStringLiteral("%1.%2: %3").arg(ctx.runtime.host.objectName(object), m_path, e.message()),
                        position());
    }
    if (!done)
        throw EvalError(
            QStringLiteral("%1 has no property '%2' that a script can set").arg(ctx.runtime.host.objectName(object), m_path),
            position());
}

QVariant ReportVariableTarget::read(Context &ctx) const
{
    const QString name = toText(m_name->evaluate(ctx));
    QVariant value;
    if (!ctx.variableValue(name, value))
        return {};
    return value;
}

void ReportVariableTarget::assign(Context &ctx, const QVariant &value) const
{
    const QString name = toText(m_name->evaluate(ctx));
    // A blank name is rejected only when writing. Reading a blank name goes through variableValue
    // like any other name.
    if (name.trimmed().isEmpty())
        throw EvalError(QStringLiteral("a report variable needs a name"), position());
    ctx.runtime.host.setVariable(name, value);
}

// --- Statements ----------------------------------------------------------------------------

namespace {

bool truth(Context &ctx, const Expr &condition)
{
    const QVariant v = condition.evaluate(ctx);
    try {
        return toBool(v);
    } catch (const ValueError &e) {
        throw EvalError(QStringLiteral("the condition is not true or false: ") + e.message(), condition.position());
    }
}

// Records the statement's position, which failureOf falls back to, and charges one step against
// the limits. Each statement kind calls this first.
void begin(Context &ctx, const Stmt &s)
{
    ctx.frame.statement = s.position();
    ctx.step(s.position());
}

} // namespace

// A block does not call begin, so it costs no step. Any flow other than Next, such as Break or
// Exit, ends the block and is passed up to the caller.
Flow BlockStmt::execute(Context &ctx) const
{
    for (const StmtPtr &s : m_statements) {
        const Flow f = s->execute(ctx);
        if (f != Flow::Next)
            return f;
    }
    return Flow::Next;
}

Flow AssignStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // The value is evaluated before the target is touched. For a property target, the target's
    // base is evaluated only afterwards, inside assign.
    m_target->assign(ctx, m_value->evaluate(ctx));
    return Flow::Next;
}

Flow CallStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    m_call->evaluate(ctx);
    return Flow::Next;
}

Flow IncStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // The amount defaults to 1 and is evaluated before the current value is read. A property
    // target evaluates its base twice, once in read and once in assign.
    const QVariant amount = m_amount ? m_amount->evaluate(ctx) : QVariant(qlonglong(1));
    const QVariant current = m_target->read(ctx);
    QVariant next;
    try {
        next = applyBinary(m_decrement ? BinaryOp::Sub : BinaryOp::Add, current, amount);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
    m_target->assign(ctx, next);
    return Flow::Next;
}

Flow IfStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    if (truth(ctx, *m_condition))
        return m_then ? m_then->execute(ctx) : Flow::Next;
    return m_else ? m_else->execute(ctx) : Flow::Next;
}

Flow CaseStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    const QVariant value = m_selector->evaluate(ctx);
    // Branches and their labels are tried in order, and the first match wins. Label expressions
    // are evaluated only as they are reached. A range label matches low to high inclusive: 3..5
    // matches 3, 4 and 5.
    for (const Branch &branch : m_branches) {
        for (const Label &label : branch.labels) {
            const QVariant low = label.low->evaluate(ctx);
            bool match = false;
            try {
                if (label.high) {
                    const QVariant high = label.high->evaluate(ctx);
                    match = compareValues(value, low) >= 0 && compareValues(value, high) <= 0;
                } else {
                    match = compareValues(value, low) == 0;
                }
            } catch (const ValueError &e) {
                // A comparison error is reported at the label's low expression.
                throw EvalError(e.message(), label.low->position());
            }
            if (match)
                return branch.body ? branch.body->execute(ctx) : Flow::Next;
        }
    }
    return m_else ? m_else->execute(ctx) : Flow::Next;
}

Flow ForStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // Both bounds are evaluated once, before the loop, so changing them in the body does not
    // change the number of passes.
    qlonglong from = 0, to = 0;
    const QVariant a = m_from->evaluate(ctx);
    const QVariant b = m_to->evaluate(ctx);
    try {
        from = toInteger(a);
        to = toInteger(b);
    } catch (const ValueError &e) {
        throw EvalError(QStringLiteral("the bounds of the loop must be whole numbers: ") + e.message(), position());
    }
    // An empty range runs the body zero times. For example, 5 to 1 counting upward, or 1 downto 5.
    if (m_down ? from < to : from > to)
        return Flow::Next;
    // The loop variable is reassigned from i on every pass, so assigning it in the body does not
    // change the count. The loop ends by testing i == to after the body, not by a bound check, so
    // i never steps past to. From 1 to 3 the body runs for 1, 2 and 3. Flows other than Break and
    // Exit go on to the next value.
    for (qlonglong i = from;; m_down ? --i : ++i) {
        ctx.step(position());
        m_variable->assign(ctx, QVariant(i));
        const Flow f = m_body ? m_body->execute(ctx) : Flow::Next;
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
        if (i == to)
            break;
    }
    return Flow::Next;
}

Flow WhileStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // The condition is checked before each pass, and each pass costs one step, so an endless loop
    // reaches the statement limit.
    while (truth(ctx, *m_condition)) {
        ctx.step(position());
        const Flow f = m_body ? m_body->execute(ctx) : Flow::Next;
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
    }
    return Flow::Next;
}

Flow RepeatStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // The body always runs at least once, and the loop ends when the condition becomes true.
    // m_body is used without a null check here.
    for (;;) {
        ctx.step(position());
        const Flow f = m_body->execute(ctx);
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
        if (truth(ctx, *m_condition))
            break;
    }
    return Flow::Next;
}

Flow JumpStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // An optional result value is stored through its target before the flow, such as Exit, is
    // returned.
    if (m_result)
        m_result->assign(ctx, m_value->evaluate(ctx));
    return m_flow;
}

Flow TryStmt::execute(Context &ctx) const
{
    begin(ctx, *this);
    // With m_finally set, m_handler is the finally part. On a non-fatal failure it runs and the
    // failure is rethrown. On success its flow replaces the body's flow unless it is Next. Fatal
    // failures from the limits skip the handler entirely.
    if (m_finally) {
        Flow f = Flow::Next;
        try {
            // guarded turns raw evaluation errors into Failure first, so that the catch below sees
            // them.
            f = guarded(ctx, [&] { return m_body->execute(ctx); });
        } catch (const Failure &failure) {
            if (failure.fatal)
                throw;
            m_handler->execute(ctx);
            throw;
        }
        const Flow after = m_handler->execute(ctx);
        return after != Flow::Next ? after : f;
    }
    // Without finally, m_handler is the except part. It runs only after a non-fatal failure, and
    // that failure is dropped. When the body succeeds, its flow is returned and the handler is
    // skipped.
    try {
        return guarded(ctx, [&] { return m_body->execute(ctx); });
    } catch (const Failure &failure) {
        if (failure.fatal)
            throw;
    }
    return m_handler->execute(ctx);
}

// --- Calls ---------------------------------------------------------------------------------

namespace {

// Sizes the frame to the procedure's cells and gives each cell its type's initial value. Each cell
// pointer starts at its own value, until a by-reference argument points it at the caller's
// storage.
void prepareFrame(Frame &frame, const Procedure &p)
{
    frame.procedure = &p;
    frame.name = p.name;
    frame.values.resize(p.cells.size());
    frame.cells.resize(p.cells.size());
    for (size_t i = 0; i < p.cells.size(); ++i) {
        frame.values[i] = initialValue(p.cells[i].type);
        frame.cells[i] = &frame.values[i];
    }
}

// Runs a procedure's body in its frame; errors leave as Failure of that procedure.
QVariant runBody(Runtime &runtime, Frame &frame, const Procedure &p)
{
    // Initial values are evaluated in this frame, in order, before the body runs. The body's flow
    // is ignored, so Exit simply ends the procedure. Errors become a Failure named after this
    // procedure.
    Context ctx(runtime, frame);
    guarded(ctx, [&] {
        for (const auto &[slot, value] : p.initialValues)
            frame.values[size_t(slot)] = convertTo(p.cells[size_t(slot)].type, value->evaluate(ctx));
        p.body->execute(ctx);
        return 0;
    });
    // The result is read from frame.values, not through cells. A procedure without a result slot
    // returns null.
    return p.resultSlot >= 0 ? frame.values[size_t(p.resultSlot)] : QVariant();
}

// Raises the call depth for as long as it lives. The destructor lowers it again, including when a
// Failure unwinds the call.
struct DepthGuard {
    explicit DepthGuard(Runtime &r)
        : runtime(r)
    {
        ++runtime.depth;
    }
    ~DepthGuard() { --runtime.depth; }
    Runtime &runtime;
};

QVariant callProcedure(Context &caller, const Procedure &p, const std::vector<ExprPtr> &args, int position)
{
    Runtime &runtime = caller.runtime;
    // The depth check comes before any argument is evaluated. The resulting failure is fatal and
    // stops the runtime.
    if (runtime.depth >= kScriptCallDepthLimit) {
        runtime.stopped = true;
        throw Failure{caller.frame.name, position,
                      QStringLiteral("calls nest more than %1 deep: the script stops here (a procedure that calls "
                                     "itself without end?)")
                          .arg(kScriptCallDepthLimit),
                      true};
    }
    // The call itself costs one step, charged in the caller's frame at the call position.
    caller.step(position);
    Frame frame;
    prepareFrame(frame, p);
    // Arguments beyond parameterCount are ignored, and missing ones keep the initial values that
    // prepareFrame set. Value arguments are evaluated in the caller's context, from left to right.
    for (size_t i = 0; i < args.size() && i < size_t(p.parameterCount); ++i) {
        if (p.byReference[i]) {
            // A by-reference argument must be a SlotExpr. The parameter's cell then points at the
            // caller's variable instead of holding a copy.
            const auto *slot = static_cast<const SlotExpr *>(args[i].get());
            frame.cells[i] = caller.slot(slot->global(), slot->index());
            continue;
        }
        const QVariant value = args[i]->evaluate(caller);
        try {
            frame.values[i] = convertTo(p.cells[i].type, value);
        } catch (const ValueError &e) {
            throw EvalError(QStringLiteral("argument %1 of %2: %3").arg(i + 1).arg(p.name, e.message()),
                            args[i]->position());
        }
    }
    // Depth is raised only after the arguments are done, so a call nested inside an argument
    // counts at the caller's depth.
    DepthGuard depth(runtime);
    return runBody(runtime, frame, p);
}

ScriptFault errorOf(const Program &program, const Failure &f)
{
    // The failure's character position is mapped to a line and column of the script text.
    const auto [line, column] = program.lineColumn(f.position);
    return ScriptFault{f.procedure, line, column, f.message};
}

} // namespace

// --- Runtime -------------------------------------------------------------------------------


} // namespace script

Script::Script() = default;
Script::~Script() = default;

const QString &Script::text() const
{
    return m_program->text;
}

bool Script::hasProcedure(const QString &name) const
{
    // Procedure lookups use the upper-cased name, so they ignore case.
    return m_program->procedureIndex.contains(name.toUpper());
}

int Script::parameterCount(const QString &name) const
{
    const Procedure *p = m_program->procedureIndex.value(name.toUpper());
    // An unknown procedure gives -1, which can never be a real parameter count.
    return p ? p->parameterCount : -1;
}

QString Script::procedureName(const QString &name) const
{
    const Procedure *p = m_program->procedureIndex.value(name.toUpper());
    // Returns the name as stored in the procedure, whatever case the caller used.
    return p ? p->name : QString();
}

QStringList Script::procedureNames() const
{
    QStringList names;
    for (const auto &p : m_program->procedures)
        names << p->name;
    return names;
}

QStringList Script::globalNames() const
{
    QStringList names;
    for (const Slot &s : m_program->globals)
        names << s.name;
    return names;
}

QStringList Script::referencedDatasets() const
{
    return m_program->datasets;
}

bool Script::isEmpty() const
{
    // A script counts as empty only if it has no procedures, no globals and no statements in its
    // main block.
    return m_program->procedures.empty() && m_program->globals.empty() && !m_program->mainHasStatements;
}

ScriptRunner::ScriptRunner(std::shared_ptr<const Script> script, ScriptHost &host, qint64 callLimit, qint64 reportLimit)
{
    // The program reference is taken before the shared pointer is moved into the Runtime. Reading
    // script after the move would go through an empty pointer.
    const Program &program = *script->m_program;
    m_runtime = std::make_unique<Runtime>(std::move(script), program, host, callLimit, reportLimit);
}

ScriptRunner::~ScriptRunner() = default;

namespace {

// One call from outside: the limits of this call, and every error as a ScriptFault.
template<typename F>
bool runCall(Runtime &runtime, ScriptFault *error, F &&body)
{
    // Once stopped by a limit, the runner refuses every call with a fault that has no position.
    if (runtime.stopped) {
        if (error)
            *error = ScriptFault{QString(), 0, 0, QStringLiteral("the script was stopped by an earlier error")};
        return false;
    }
    // Each outside call gets callLimit more steps, but never more than reportLimit in total. For
    // example, with steps 500, callLimit 1000 and reportLimit 1200, stepLimit becomes 1200.
    runtime.stepLimit = std::min(runtime.steps + runtime.callLimit, runtime.reportLimit);
    try {
        body();
        return true;
    } catch (const Failure &f) {
        if (error)
            *error = errorOf(runtime.program, f);
    } catch (const std::exception &e) {
        // Nothing the script does should get here; if something does, it is an error of
        // this call, not of the client.
        if (error)
            *error = ScriptFault{QString(), 0, 0, QString::fromUtf8(e.what())};
    }
    // Returns true only if the body finished. A failure leaves the runtime as it is, and the
    // runtime stays unstopped unless a limit fired.
    return false;
}

} // namespace

bool ScriptRunner::start(ScriptFault *error)
{
    Runtime &rt = *m_runtime;
    const Program &program = rt.program;
    // Every start resets the globals to their types' initial values before the declarations run
    // again.
    rt.globals.clear();
    for (const Slot &s : program.globals)
        rt.globals.push_back(initialValue(s.type));
    // started is set before running, so a start that fails is not repeated by call or
    // callFunction.
    rt.started = true;
    return runCall(rt, error, [&] {
        Frame declarations;
        declarations.name = QStringLiteral("(declarations)");
        Context ctx(rt, declarations);
        guarded(ctx, [&] {
            for (const auto &[slot, value] : program.globalInitialValues) {
                // Each initializer's position becomes the statement position, so a conversion
                // error points at that initializer.
                declarations.statement = value->position();
                rt.globals[size_t(slot)] = convertTo(program.globals[size_t(slot)].type, value->evaluate(ctx));
            }
            return 0;
        });
        if (!program.main)
            return;
        // The main frame has no name, so its faults read "the main block".
        Frame main;
        Context mainCtx(rt, main);
        guarded(mainCtx, [&] { return program.main->execute(mainCtx); });
    });
}

bool ScriptRunner::call(const QString &procedure, ScriptObjectRef sender, ScriptFault *error)
{
    Runtime &rt = *m_runtime;
    const Procedure *p = rt.program.procedureIndex.value(procedure.toUpper());
    // An unknown procedure fails here without starting the script or touching the limits.
    if (!p) {
        if (error)
            *error = ScriptFault{procedure, 0, 0, QStringLiteral("the script has no procedure '%1'").arg(procedure)};
        return false;
    }
    // An implicit start discards its error. If that start was stopped by a limit, runCall then
    // reports the earlier-error message.
    if (!rt.started)
        start(nullptr);
    return runCall(rt, error, [&] {
        Frame frame;
        prepareFrame(frame, *p);
        // The sender fills the first parameter only if that parameter is passed by value. Every
        // other parameter keeps its initial value.
        if (p->parameterCount > 0 && !p->byReference[0])
            frame.values[0] = scriptObjectValue(sender);
        DepthGuard depth(rt);
        runBody(rt, frame, *p);
    });
}

bool ScriptRunner::callFunction(const QString &function, const QVariantList &arguments, QVariant &result,
                                ScriptFault *error)
{
    Runtime &rt = *m_runtime;
    const Procedure *p = rt.program.procedureIndex.value(function.toUpper());
    // Unlike call, the number of arguments must match the parameter count exactly.
    if (!p || arguments.size() != p->parameterCount) {
        if (error)
            *error = ScriptFault{function, 0, 0,
                                 p ? QStringLiteral("%1 takes %2 arguments").arg(p->name).arg(p->parameterCount)
                                   : QStringLiteral("the script has no function '%1'").arg(function)};
        return false;
    }
    if (!rt.started)
        start(nullptr);
    return runCall(rt, error, [&] {
        Frame frame;
        prepareFrame(frame, *p);
        Context ctx(rt, frame);
        // Arguments are converted to the parameter types in this frame. A bad argument fails as a
        // Failure of the function, before depth is raised.
        guarded(ctx, [&] {
            for (qsizetype i = 0; i < arguments.size(); ++i)
                frame.values[size_t(i)] = convertTo(p->cells[size_t(i)].type, arguments[i]);
            return 0;
        });
        DepthGuard depth(rt);
        // result is written only when the body finishes. On failure it keeps its old value.
        result = runBody(rt, frame, *p);
    });
}

bool ScriptRunner::globalValue(const QString &name, QVariant &out) const
{
    const int slot = m_runtime->program.globalIndex.value(name.toUpper(), -1);
    // The size check also covers a runner that has not started yet, since globals stay empty until
    // start.
    if (slot < 0 || size_t(slot) >= m_runtime->globals.size())
        return false;
    out = m_runtime->globals[size_t(slot)];
    return true;
}

bool ScriptRunner::setGlobalValue(const QString &name, const QVariant &value)
{
    const int slot = m_runtime->program.globalIndex.value(name.toUpper(), -1);
    if (slot < 0 || size_t(slot) >= m_runtime->globals.size())
        return false;
    // The value is stored as given, without conversion to the global's declared type.
    m_runtime->globals[size_t(slot)] = value;
    return true;
}

qint64 ScriptRunner::statementsRun() const
{
    // The running total of steps across every call of this runner. runCall measures each call's
    // budget from this total.
    return m_runtime->steps;
}

bool ScriptRunner::stopped() const
{
    // The statement and call-depth limits set this flag. An ordinary script error leaves later
    // calls free to run.
    return m_runtime->stopped;
}

} // namespace kovra::engine
