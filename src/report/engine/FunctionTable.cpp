/*
 * Holds the table of script conversion functions and dispatches calls into it. Each entry pairs a
 * declaration string and an upper-case name with argument kinds, a result kind, a category and a
 * capture-less lambda stored as `invoke`. CallScriptFunction finds the entry by name and converts
 * each raw argument with VariantToText, VariantToFloat or VariantToInteger according to its kind.
 * It then hands the converted list to `invoke`, whose lambda reads it back through the small
 * helpers below. A failed conversion raises ScriptError before the function runs.
 */
#include "FunctionTable.h"

#include "BahtText.h"
#include "Format.h"
#include "PublicU.h"
#include "ScriptFunctions.h"
#include "Value.h"

#include <cmath>
#include <limits>

namespace kovra {

namespace {

using A = ScriptArgKind;
using R = ScriptResultKind;

// These readers assume slot i already holds the converted QString, double or int.
// CallScriptFunction's size check guarantees that slot exists before `invoke` runs.
QString text(const QVariantList &a, int i) { return a.at(i).toString(); }
double real(const QVariantList &a, int i) { return a.at(i).toDouble(); }
int integer(const QVariantList &a, int i) { return a.at(i).toInt(); }
QVariant textResult(const QString &s) { return QVariant(s); }
// QVariant has no long double type, so results are narrowed to double.
QVariant floatResult(long double v) { return QVariant(static_cast<double>(v)); }

QList<ScriptFunctionDef> buildTable()
{
    // The category is converted once and copied into every entry.
    const QString cat = kScriptFunctionCategory.toString();
    // In the order of registration.
    return {
        {QStringLiteral("function StringFloatSkipping(s: string): string"),
         QStringLiteral("STRINGFLOATSKIPPING"), {A::Text}, R::Text, cat,
         [](const QVariantList &a) { return textResult(StringFloatSkipping(text(a, 0))); }},
        {QStringLiteral("function StringToFloatSkipping(s: string): Extended"),
         QStringLiteral("STRINGTOFLOATSKIPPING"), {A::Text}, R::Float, cat,
         [](const QVariantList &a) { return floatResult(StringToFloatSkipping(text(a, 0))); }},
        {QStringLiteral("function StringToFloatDefSkipping(s: string; const Default: Extended): Extended"),
         QStringLiteral("STRINGTOFLOATDEFSKIPPING"), {A::Text, A::Float}, R::Float, cat,
         [](const QVariantList &a) {
             // The default is read as double and widened, so it carries only double precision.
             return floatResult(StringToFloatDefSkipping(text(a, 0), static_cast<long double>(real(a, 1))));
         }},
        {QStringLiteral("function StringWrap(s,delimiter: string): string"),
         QStringLiteral("STRINGWRAP"), {A::Text, A::Text}, R::Text, cat,
         [](const QVariantList &a) { return textResult(StringWrap(text(a, 0), text(a, 1))); }},
        {QStringLiteral("function MoneyToCNCapital(nDhsj :double): string"),
         QStringLiteral("MONEYTOCNCAPITAL"), {A::Float}, R::Text, cat,
         [](const QVariantList &a) { return textResult(MoneyToCNCapital(real(a, 0))); }},
        {QStringLiteral("function MoneyToENCapital(nDigits: real): string"),
         QStringLiteral("MONEYTOENCAPITAL"), {A::Float}, R::Text, cat,
         [](const QVariantList &a) { return textResult(MoneyToENCapital(real(a, 0))); }},
        {QStringLiteral("function MoneyToENCapitalEx(nDigits: real; CurrencyUnit: string): string"),
         QStringLiteral("MONEYTOENCAPITALEX"), {A::Float, A::Text}, R::Text, cat,
         [](const QVariantList &a) { return textResult(MoneyToENCapitalEx(real(a, 0), text(a, 1))); }},
        {QStringLiteral("function BAHTTEXT(nDigits: double): string"),
         QStringLiteral("BAHTTEXT"), {A::Float}, R::Text, cat,
         [](const QVariantList &a) { return textResult(BAHTTEXT(real(a, 0))); }},
        {QStringLiteral("function DigitToCN(strDigits: string): string"),
         QStringLiteral("DIGITTOCN"), {A::Text}, R::Text, cat,
         [](const QVariantList &a) { return textResult(DigitToCN(text(a, 0))); }},
        {QStringLiteral("function MoneyDigit(nDigits: real; nIdx: integer): string"),
         QStringLiteral("MONEYDIGIT"), {A::Float, A::Integer}, R::Text, cat,
         [](const QVariantList &a) { return textResult(MoneyDigit(real(a, 0), integer(a, 1))); }},
        {QStringLiteral("function MoneyDigitToCN(nDigits: real; nIdx: integer): string"),
         QStringLiteral("MONEYDIGITTOCN"), {A::Float, A::Integer}, R::Text, cat,
         [](const QVariantList &a) { return textResult(MoneyDigitToCN(real(a, 0), integer(a, 1))); }},
        {QStringLiteral("function CYearOf(ADateTime: TDateTime): string"),
         QStringLiteral("CYEAROF"), {A::DateTime}, R::Text, cat,
         [](const QVariantList &a) { return textResult(CYearOf(real(a, 0))); }},
        {QStringLiteral("function CMonthOf(ADateTime: TDateTime): string"),
         QStringLiteral("CMONTHOF"), {A::DateTime}, R::Text, cat,
         [](const QVariantList &a) { return textResult(CMonthOf(real(a, 0))); }},
        {QStringLiteral("function CDayOf(ADateTime: TDateTime): string"),
         QStringLiteral("CDAYOF"), {A::DateTime}, R::Text, cat,
         [](const QVariantList &a) { return textResult(CDayOf(real(a, 0))); }},
        {QStringLiteral("function DateToCStr(ADateTime: TDateTime): string"),
         QStringLiteral("DATETOCSTR"), {A::DateTime}, R::Text, cat,
         [](const QVariantList &a) { return textResult(DateToCStr(real(a, 0))); }},
    };
}

QString typeName(const QVariant &v)
{
    // The Qt type name (for example "double" or "qlonglong") fills in the overflow message.
    return QString::fromLatin1(v.metaType().name());
}

ScriptError overflow(const QVariant &v)
{
    return ScriptError(QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)")
                           .arg(typeName(v)));
}

bool isNull(const QVariant &v)
{
    // Both an invalid variant and a variant holding std::nullptr_t count as null.
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

} // namespace

const QList<ScriptFunctionDef> &ScriptFunctionTable()
{
    // This function-local static is built once, on the first call, and C++ makes that
    // initialisation thread-safe. FindScriptFunction returns pointers into it, and they stay valid
    // for the life of the process.
    static const QList<ScriptFunctionDef> table = buildTable();
    return table;
}

const ScriptFunctionDef *FindScriptFunction(QStringView upperName)
{
    // This is a linear, case-sensitive search, so callers must pass the name already upper-cased.
    // If two entries shared a name, the first would win.
    for (const ScriptFunctionDef &def : ScriptFunctionTable()) {
        if (def.name == upperName)
            return &def;
    }
    return nullptr;
}

// Function arguments read and print numbers with the regional decimal separator of the
// process (RegionalDecimalSeparator), "." being accepted too.
QString VariantToText(const QVariant &v)
{
    // Floats take the general number form with the regional separator. Every other kind uses
    // engine::toText.
    if (engine::kindOf(v) == engine::ValueKind::Float)
        return engine::generalNumber(v.toDouble(), engine::kGeneralPrecision, RegionalDecimalSeparator());
    return engine::toText(v);
}

double VariantToFloat(const QVariant &v)
{
    std::optional<double> d;
    // Text is parsed with the regional separator. Other kinds use the arithmetic conversion.
    if (engine::kindOf(v) == engine::ValueKind::Text) {
        const QString s = v.toString();
        // Blank text counts as 0, as in arithmetic.
        d = s.trimmed().isEmpty() ? std::optional<double>(0.0) : engine::textToNumber(s, RegionalDecimalSeparator());
    } else {
        try {
            d = engine::toDouble(v);
        } catch (const engine::ValueError &) {
        }
    }
    // NaN and infinities are rejected as well, for example text that parses to inf.
    if (!d || !std::isfinite(*d))
        throw ScriptError(InvalidFloatMessage(v.toString()));
    return *d;
}

int VariantToInteger(const QVariant &v)
{
    if (isNull(v))
        return 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // True maps to -1, not 1, matching VariantToFloat's bool rule.
        return v.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        // Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
        const double r = std::nearbyint(v.toDouble()); // ties to even, as the integer conversion rounds
        // The test is written negated so that NaN, which fails every comparison, also throws
        // overflow.
        if (!(r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()))
            throw overflow(v);
        return int(r);
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toInt();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        // Unsigned values need only an upper bound. For example, 3000000000u throws overflow.
        if (u > qulonglong(std::numeric_limits<int>::max()))
            throw overflow(v);
        return int(u);
    }
    case QMetaType::LongLong:
    case QMetaType::Long: {
        const qlonglong l = v.toLongLong();
        if (l < std::numeric_limits<int>::min() || l > std::numeric_limits<int>::max())
            throw overflow(v);
        return int(l);
    }
    default:
        break;
    }
    // Any other type, including text and dates, is read through its string form.
    const QString s = v.toString();
    const QString t = s.trimmed();
    // Blank counts as 0 only for text kinds. A blank string from another kind falls through and is
    // reported as an invalid integer.
    if (t.isEmpty() && engine::kindOf(v) == engine::ValueKind::Text)
        return 0; // blank text counts as 0, as in arithmetic
    bool ok = !t.isEmpty();
    qlonglong value = 0;
    if (ok) {
        qsizetype i = 0;
        // The parser accepts an optional sign followed by ASCII digits only. Inner blanks, decimal
        // points and exponents are rejected.
        const bool negative = t.at(0) == QLatin1Char('-');
        if (t.at(0) == QLatin1Char('+') || negative)
            ++i;
        // A lone "+" or "-" has no digits and fails here.
        ok = i < t.size();
        for (; ok && i < t.size(); ++i) {
            const char16_t c = t.at(i).unicode();
            // Accumulation stops once the value passes 2147483648, which keeps it far inside
            // qlonglong. The range check below then rejects it.
            if (c < u'0' || c > u'9' || value > 2147483648LL)
                ok = false;
            else
                value = value * 10 + (c - u'0');
        }
        // Negating after parsing lets "-2147483648" reach INT_MIN. "2147483648" fails the range
        // check and throws the invalid-integer message, not the overflow message.
        if (negative)
            value = -value;
        ok = ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    }
    if (!ok)
        throw ScriptError(InvalidIntegerMessage(s));
    return int(value);
}

QVariant ConvertScriptArgument(const QVariant &v, ScriptArgKind kind)
{
    switch (kind) {
    case ScriptArgKind::Text:
        return QVariant(VariantToText(v));
    case ScriptArgKind::Float:
    // DateTime arguments are converted exactly like Float.
    case ScriptArgKind::DateTime:
        return QVariant(VariantToFloat(v));
    case ScriptArgKind::Integer:
        return QVariant(VariantToInteger(v));
    }
    // This is reached only for a value outside the enumerators, and yields an invalid variant.
    return QVariant();
}

QVariant CallScriptFunction(QStringView upperName, const QVariantList &args)
{
    const ScriptFunctionDef *def = FindScriptFunction(upperName);
    // An unknown name is not an error here. The invalid result lets the caller try other lookups.
    if (!def)
        return QVariant();
    // Extra arguments are accepted but never converted or passed on.
    if (args.size() < def->arguments.size())
        throw ScriptError(QStringLiteral("Not enough actual parameters"));
    QVariantList converted;
    converted.reserve(def->arguments.size());
    // Arguments are converted in declaration order, so the first bad one raises the error.
    for (qsizetype i = 0; i < def->arguments.size(); ++i)
        converted.append(ConvertScriptArgument(args.at(i), def->arguments.at(i)));
    return def->invoke(converted);
}

} // namespace kovra
