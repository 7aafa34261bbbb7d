// libFuzzer target for report expressions: the input (UTF-8) is parsed as an expression and
// as a memo text, and whatever parses is evaluated against a context that answers every
// field, variable and total with fixed values. The input is also used as a number picture,
// a "%" format and a date-time format. Parse and evaluation errors are expected; crashes,
// hangs and sanitizer reports are not.
#include "Expression.h"

#include <QLocale>

#include <cstddef>
#include <cstdint>

using namespace kovra::engine;

namespace {

class FixedContext : public EvalContext
{
public:
    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        switch ((dataset.size() + field.size()) % 4) {
        case 0:
            return QStringLiteral("12.5");
        case 1:
            return 1234.5;
        case 2:
            return QStringLiteral("text");
        default:
            return {};
        }
    }
    bool variableValue(const QString &name, QVariant &out) override
    {
        if (name.size() % 2)
            return false;
        out = qlonglong(name.size());
        return true;
    }
    QVariant systemVariable(SysVar v) override
    {
        return v == SysVar::Now ? QVariant() : QVariant(2);
    }
    QVariant aggregateValue(const AggregateCall &call) override { return qlonglong(call.id); }
};

void evaluate(const Expression &e, FixedContext &ctx)
{
    try {
        e.evaluate(ctx);
        for (const AggregateCall &call : e.aggregates())
            e.evaluateAggregateArgument(call, ctx);
    } catch (const EvalError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        FormatSettings::setCurrent(FormatSettings::fromLocale(QLocale::c()));
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        return true;
    }();
    (void)once;
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    FixedContext ctx;

    QString error;
    if (const auto e = Expression::parse(text, &error))
        evaluate(*e, ctx);

    const MemoTemplate memo = MemoTemplate::parse(text, QString(), &error);
    try {
        memo.expand(ctx, DisplayFormat{});
    } catch (const EvalError &) {
    }
    const MemoTemplate custom = MemoTemplate::parse(text, QStringLiteral("<%,%>"), &error);
    try {
        custom.expand(ctx, DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), QStringLiteral("%2.2n")));
    } catch (const EvalError &) {
    }

    formatPicture(text, 1234.5678);
    formatPicture(text, -0.001);
    formatPercent(text, QVariant(1234.5678));
    formatDateTime(text, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    formatArguments(text, QVariantList{1, 2.5, QStringLiteral("x")}, FormatSettings::current(), &error);
    return 0;
}
