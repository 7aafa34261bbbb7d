/*
 * Evaluates parsed report expressions: the operator rules for mixed numbers, texts and dates, the
 * evaluation of each node kind, the wall clock used by Date, Time and Now, and the error types
 * they raise. Expression::evaluate calls the root node, and each node evaluates its children
 * before applying its own operator or function. A ValueError thrown by an operator or function
 * becomes an EvalError that carries the position of the node where it happened; the Expression
 * then adds its own text to the message. The clock is one process-wide function, guarded by a
 * mutex so it can be replaced while other threads read it.
 */
#include "Expression.h"

#include "ExprNodes.h"
#include "FunctionTable.h"
#include "ScriptFunctions.h"

#include <QMutex>

#include <cmath>
#include <limits>

namespace kovra::engine {

// --- Errors ------------------------------------------------------------------------------

EvalError::EvalError(QString detail, int position, QString expression)
    : m_detail(std::move(detail))
    , m_expression(std::move(expression))
    , m_position(position)
{
    // A null expression text leaves out the "Expression ..." prefix, and a negative position
    // leaves out the character suffix. Positions are shown 1-based.
    if (m_expression.isNull())
        m_message = m_detail;
    else
        m_message = QStringLiteral("Expression \"%1\": %2").arg(m_expression, m_detail);
    if (m_position >= 0)
        m_message += QStringLiteral(" at character %1").arg(m_position + 1);
    m_utf8 = m_message.toStdString();
}

// --- Clock -------------------------------------------------------------------------------

namespace {
// Guards the clock function, which setClock may replace while other threads read it.
QMutex clockMutex;
Clock &clockFunction()
{
    static Clock clock;
    return clock;
}
} // namespace

void setClock(Clock clock)
{
    QMutexLocker lock(&clockMutex);
    // Setting an empty Clock makes currentDateTime use the system time again.
    clockFunction() = std::move(clock);
}

QDateTime currentDateTime()
{
    Clock clock;
    {
        QMutexLocker lock(&clockMutex);
        // The function is copied under the lock and called after the lock is released, so a slow
        // clock does not block setClock, and a clock that calls setClock does not deadlock.
        clock = clockFunction();
    }
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    return makeDateTime(now.date(), now.time());
}

QVariant clockValue(SysVar v)
{
    const QDateTime now = currentDateTime();
    switch (v) {
    case SysVar::Date:
        return makeDateTime(now.date());
    case SysVar::Time:
        // Time keeps only the time of day, on the fixed base date 1899-12-30.
        return makeDateTime(QDate(1899, 12, 30), now.time());
    case SysVar::Now:
        return now;
    default:
        return {};
    }
}

// --- Expression --------------------------------------------------------------------------

Expression::~Expression() = default;

QVariant Expression::evaluate(EvalContext &ctx) const
{
    try {
        // Errors from the nodes are thrown again with this expression's text. An EvalError keeps
        // its position; a ValueError has none, so it gets -1.
        return m_root->evaluate(ctx);
    } catch (const EvalError &e) {
        throw EvalError(e.detail(), e.position(), m_text);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), -1, m_text);
    }
}

QVariant Expression::evaluateAggregateArgument(const AggregateCall &call, EvalContext &ctx) const
{
    // A null argument, as in COUNT, gives null instead of an error.
    if (!call.argument)
        return {};
    try {
        return call.argument->evaluate(ctx);
    } catch (const EvalError &e) {
        throw EvalError(e.detail(), e.position(), m_text);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), -1, m_text);
    }
}

bool Expression::isFieldReference(QString *dataset, QString *field) const
{
    // True only when the whole expression is a single field; DS."F" + 1 does not count.
    const auto *f = dynamic_cast<const detail::FieldExpr *>(m_root.get());
    if (!f)
        return false;
    if (dataset)
        *dataset = f->dataset();
    if (field)
        *field = f->field();
    return true;
}

namespace detail {

// --- Operators ---------------------------------------------------------------------------

namespace {

bool isNumberKind(ValueKind k)
{
    return k == ValueKind::Integer || k == ValueKind::Float;
}

QVariant numberResult(double d)
{
    return QVariant(d);
}

QVariant addNumbers(const Number &a, const Number &b)
{
    if (a.isInteger && b.isInteger) {
        qlonglong r = 0;
        // Integer results stay integers until they overflow; then the operation is redone in
        // double, so LLONG_MAX + 1 gives about 9.22e18.
        if (!__builtin_add_overflow(a.i, b.i, &r))
            return QVariant(r);
    }
    return numberResult(a.toDouble() + b.toDouble());
}

QVariant subNumbers(const Number &a, const Number &b)
{
    if (a.isInteger && b.isInteger) {
        qlonglong r = 0;
        if (!__builtin_sub_overflow(a.i, b.i, &r))
            return QVariant(r);
    }
    return numberResult(a.toDouble() - b.toDouble());
}

QVariant mulNumbers(const Number &a, const Number &b)
{
    if (a.isInteger && b.isInteger) {
        qlonglong r = 0;
        if (!__builtin_mul_overflow(a.i, b.i, &r))
            return QVariant(r);
    }
    return numberResult(a.toDouble() * b.toDouble());
}

// A date-time result where it still is one; its number otherwise.
QVariant dateResult(double n)
{
    const QDateTime dt = fromDateTimeNumber(n);
    // Used when a date is moved by a number of days; a result that is no longer a valid date-time
    // is returned as a plain number.
    if (dt.isValid())
        return dt;
    return QVariant(n);
}

QVariant add(const QVariant &a, const QVariant &b)
{
    const ValueKind ka = kindOf(a);
    const ValueKind kb = kindOf(b);
    if (ka == ValueKind::Null && kb == ValueKind::Null)
        return {};
    if (ka == ValueKind::Text || kb == ValueKind::Text) {
        // Texts join. A text next to a number is added to it when it holds a number
        // ('12.5' + 1 is 13.5) and joined to the number's text otherwise ('No. ' + 5).
        const ValueKind other = ka == ValueKind::Text ? kb : ka;
        const QVariant &text = ka == ValueKind::Text ? a : b;
        // Dates count like numbers here, so Date + '1' moves the date by one day.
        if (isNumberKind(other) || other == ValueKind::DateTime) {
            if (textToNumber(text.toString()))
                return add(ka == ValueKind::Text ? QVariant(toNumber(a).toVariant()) : a,
                           kb == ValueKind::Text ? QVariant(toNumber(b).toVariant()) : b);
        }
        return QVariant(toText(a) + toText(b));
    }
    // Lists and other kinds cannot be added as values, so their texts are joined.
    if (ka == ValueKind::List || kb == ValueKind::List || ka == ValueKind::Other || kb == ValueKind::Other)
        return QVariant(toText(a) + toText(b));
    if (ka == ValueKind::DateTime || kb == ValueKind::DateTime)
        return dateResult(toDouble(a) + toDouble(b));
    return addNumbers(toNumber(a), toNumber(b));
}

QVariant subtract(const QVariant &a, const QVariant &b)
{
    const ValueKind ka = kindOf(a);
    const ValueKind kb = kindOf(b);
    // Date minus days is still a date, e.g. Date - 7. Date minus date, or a number minus a date,
    // gives the difference as a plain number.
    if (ka == ValueKind::DateTime && kb != ValueKind::DateTime)
        return dateResult(toDouble(a) - toDouble(b)); // a date less some days
    if (ka == ValueKind::DateTime || kb == ValueKind::DateTime)
        return QVariant(toDouble(a) - toDouble(b)); // days between
    return subNumbers(toNumber(a), toNumber(b));
}

qlonglong integerOperand(const QVariant &v)
{
    return toInteger(v);
}

bool isIntegerKind(const QVariant &v)
{
    return kindOf(v) == ValueKind::Integer;
}

} // namespace

QVariant applyBinary(BinaryOp op, const QVariant &a, const QVariant &b)
{
    // Comparisons come before the null rule, so how null compares is left to compareValues.
    switch (op) {
    case BinaryOp::Eq:
        return compareValues(a, b) == 0;
    case BinaryOp::Ne:
        return compareValues(a, b) != 0;
    case BinaryOp::Lt:
        return compareValues(a, b) < 0;
    case BinaryOp::Le:
        return compareValues(a, b) <= 0;
    case BinaryOp::Gt:
        return compareValues(a, b) > 0;
    case BinaryOp::Ge:
        return compareValues(a, b) >= 0;
    case BinaryOp::And:
        // Bitwise only when both sides are integers, so 6 and 3 gives 2. Otherwise both sides are
        // read as truth values, so True and 3 gives true.
        if (isIntegerKind(a) && isIntegerKind(b))
            return QVariant(integerOperand(a) & integerOperand(b));
        return QVariant(toBool(a) && toBool(b));
    case BinaryOp::Or:
        if (isIntegerKind(a) && isIntegerKind(b))
            return QVariant(integerOperand(a) | integerOperand(b));
        return QVariant(toBool(a) || toBool(b));
    case BinaryOp::Xor:
        if (isIntegerKind(a) && isIntegerKind(b))
            return QVariant(integerOperand(a) ^ integerOperand(b));
        return QVariant(toBool(a) != toBool(b));
    default:
        break;
    }

    // Arithmetic: null with null stays null (an empty field prints nothing).
    if (kindOf(a) == ValueKind::Null && kindOf(b) == ValueKind::Null)
        return {};
    switch (op) {
    case BinaryOp::Add:
        return add(a, b);
    case BinaryOp::Sub:
        return subtract(a, b);
    case BinaryOp::Mul:
        return mulNumbers(toNumber(a), toNumber(b));
    // Division always gives a double, so 7 / 2 is 3.5 even for two integers.
    case BinaryOp::Div: {
        const double divisor = toDouble(b);
        const double dividend = toDouble(a);
        if (divisor == 0)
            throw ValueError(QStringLiteral("division by zero"));
        return QVariant(dividend / divisor);
    }
    case BinaryOp::IntDiv:
    case BinaryOp::Mod: {
        const qlonglong x = integerOperand(a);
        const qlonglong y = integerOperand(b);
        if (y == 0)
            throw ValueError(QStringLiteral("division by zero"));
        if (y == -1) // avoids the one overflowing case, LLONG_MIN div -1
            return op == BinaryOp::Mod ? QVariant(qlonglong(0)) : subNumbers(Number{true, 0, 0}, Number{true, x, 0});
        // C++ truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1.
        return QVariant(op == BinaryOp::IntDiv ? x / y : x % y);
    }
    case BinaryOp::Shl:
    case BinaryOp::Shr: {
        const qlonglong x = integerOperand(a);
        const qlonglong y = integerOperand(b);
        // A shift count outside 0..63 gives 0.
        if (y < 0 || y > 63)
            return QVariant(qlonglong(0));
        // The shift runs on the unsigned value, so shr is logical: -1 shr 60 gives 15.
        const qulonglong ux = qulonglong(x);
        return QVariant(qlonglong(op == BinaryOp::Shl ? ux << y : ux >> y));
    }
    default:
        break;
    }
    // Every enumerator is handled above, so this is reached only by a value outside BinaryOp.
    throw ValueError(QStringLiteral("unsupported operator"));
}

QVariant applyUnary(UnaryOp op, const QVariant &a)
{
    switch (op) {
    case UnaryOp::Not:
        // On an integer, not is bitwise: not 5 gives -6.
        if (isIntegerKind(a))
            return QVariant(~integerOperand(a));
        return QVariant(!toBool(a));
    case UnaryOp::Plus:
        if (kindOf(a) == ValueKind::Null)
            return {};
        return toNumber(a).toVariant();
    case UnaryOp::Neg: {
        if (kindOf(a) == ValueKind::Null)
            return {};
        const Number n = toNumber(a);
        // Negation is worked out as 0 - n, so -LLONG_MIN becomes a double. Null stays null, while
        // not of null goes to toBool.
        return subNumbers(Number{true, 0, 0}, n);
    }
    }
    return {};
}

// --- Node evaluation ---------------------------------------------------------------------

QVariant SysVarExpr::evaluate(EvalContext &ctx) const
{
    switch (m_var) {
    case SysVar::Date:
    case SysVar::Time:
    case SysVar::Now:
        return timeVariable(m_var, ctx);
    default:
        return ctx.systemVariable(m_var);
    }
}

QVariant timeVariable(SysVar v, EvalContext &ctx)
{
    // A value from the context takes precedence; only a null value falls back to the clock.
    QVariant value = ctx.systemVariable(v);
    if (kindOf(value) == ValueKind::Null)
        value = clockValue(v);
    return value;
}

QVariant UnaryExpr::evaluate(EvalContext &ctx) const
{
    // The operand is evaluated outside the try, so its own errors keep their own position. Only
    // this node's operator error gets this node's position.
    const QVariant value = m_operand->evaluate(ctx);
    try {
        return applyUnary(m_op, value);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

QVariant BinaryExpr::evaluate(EvalContext &ctx) const
{
    const QVariant left = m_left->evaluate(ctx);
    try {
        // and/or on truth values stop as soon as the result is known, so
        // "(x <> 0) and (y / x > 1)" does not divide by zero.
        if ((m_op == BinaryOp::And || m_op == BinaryOp::Or) && kindOf(left) != ValueKind::Integer) {
            const bool l = toBool(left);
            if (m_op == BinaryOp::And && !l)
                return QVariant(false);
            if (m_op == BinaryOp::Or && l)
                return QVariant(true);
        }
        const QVariant right = m_right->evaluate(ctx);
        return applyBinary(m_op, left, right);
    } catch (const ValueError &e) {
        throw EvalError(e.message(), position());
    }
}

QVariant IifExpr::evaluate(EvalContext &ctx) const
{
    const QVariant condition = m_condition->evaluate(ctx);
    bool chosen = false;
    try {
        chosen = toBool(condition);
    } catch (const ValueError &e) {
        // A condition that cannot be read as true or false is reported at the condition's
        // position, not at IIF's.
        throw EvalError(QStringLiteral("IIF: ") + e.message(), m_condition->position());
    }
    return chosen ? m_true->evaluate(ctx) : m_false->evaluate(ctx);
}

QVariant ListExpr::evaluate(EvalContext &ctx) const
{
    QVariantList items;
    items.reserve(qsizetype(m_items.size()));
    for (const ExprPtr &item : m_items)
        items << item->evaluate(ctx);
    return items;
}

// Arguments are evaluated left to right outside the try, so their errors keep their own positions.
// Only the function's own failure gets its name and this call's position.
QVariant CallExpr::evaluate(EvalContext &ctx) const
{
    QVariantList args;
    args.reserve(qsizetype(m_args.size()));
    for (const ExprPtr &arg : m_args)
        args << arg->evaluate(ctx);
    try {
        return m_function->call(args, ctx);
    } catch (const ValueError &e) {
        throw EvalError(m_function->name.toString() + QStringLiteral(": ") + e.message(), position());
    }
}

QVariant ScriptCallExpr::evaluate(EvalContext &ctx) const
{
    QVariantList converted;
    converted.reserve(qsizetype(m_args.size()));
    try {
        for (size_t i = 0; i < m_args.size(); ++i) {
            // Argument slots past those the function declares are converted as Text.
            const ScriptArgKind kind = m_function->arguments.value(qsizetype(i), ScriptArgKind::Text);
            converted << ConvertScriptArgument(m_args[i]->evaluate(ctx), kind);
        }
        return m_function->invoke(converted);
    } catch (const ScriptError &e) {
        // The name as declared ("MoneyToCNCapital"), not the upper-case one.
        const QString &decl = m_function->declaration;
        const qsizetype open = decl.indexOf(u'(');
        // Takes the trimmed text from index 9 up to the first '(' of the declaration. When the '('
        // sits at index 9 or earlier, or is missing, the stored name is used instead. Errors from
        // evaluating the arguments pass through unchanged.
        const QString name = open > 9 ? decl.mid(9, open - 9).trimmed() : m_function->name;
        throw EvalError(name + QStringLiteral(": ") + e.message(), position());
    }
}

} // namespace detail
} // namespace kovra::engine
