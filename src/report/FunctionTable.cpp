/*
 * Holds the table of script functions and the value conversions their calls need.
 * CallScriptFunction finds a definition by its upper-case name, converts each argument by the kind
 * the definition declares (text, float, date-time or integer), then runs the definition's invoker
 * on the converted list. VariantToText, VariantToFloat and VariantToInteger define those
 * conversions: null gives "" or 0, Bool gives True/False or -1/0, floats print by floatToText, and
 * dates become day numbers. Text is parsed and throws ScriptError when it is not a number. The
 * table is built once and shared by every lookup.
 */
#include "FunctionTable.h"

#include "BahtText.h"
#include "PublicU.h"
#include "ScriptFunctions.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kovra {

namespace {

using A = ScriptArgKind;
using R = ScriptResultKind;

// These readers index the already converted list, so each invoker's indexes must match the order
// of its argument kinds.
QString text(const QVariantList &a, int i) { return a.at(i).toString(); }
double real(const QVariantList &a, int i) { return a.at(i).toDouble(); }
int integer(const QVariantList &a, int i) { return a.at(i).toInt(); }
QVariant textResult(const QString &s) { return QVariant(s); }
// QVariant holds no long double, so results are narrowed to double.
QVariant floatResult(long double v) { return QVariant(static_cast<double>(v)); }

// Date-time arguments reach the invokers as day numbers, because ConvertScriptArgument turns them
// into floats; the C-date functions therefore read them with real.
QList<ScriptFunctionDef> buildTable()
{
    // One category string is shared by every entry.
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

// The templates' number-to-text rule: general format with 15 significant digits, the
// regional decimal separator, trailing zeros dropped; scientific notation ("1.5E20",
// "1E-6") when the value needs more than 15 integer digits or is below 1E-5.
QString floatToText(double x)
{
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (x == 0)
        return QStringLiteral("0");
    char buf[64];
    // "%.14e" gives exactly 15 significant digits, already rounded: 1234.5 prints as
    // "1.23450000000000e+03".
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    QByteArray digits;
    const char *p = buf;
    // Only the digits before 'e' are kept, dropping the point, which snprintf writes by the C
    // locale.
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    }
    // The pointer now rests on 'e', so atoi reads the signed exponent: "+03" gives 3.
    const int exponent = std::atoi(p + 1);
    // Trailing zeros go, leaving "12345" for 1234.5; one digit always stays.
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const QChar sep = RegionalDecimalSeparator();
    QString r = x < 0 ? QStringLiteral("-") : QString();
    // An exponent of 15 means 16 integer digits. An exponent of -6 or less means the value is
    // below 1E-5: 1.5E20 gives "1.5E20" and 0.000001 gives "1E-6".
    if (exponent >= 15 || exponent < -5) {
        r += QLatin1Char(digits.at(0));
        if (digits.size() > 1)
            r += sep + QString::fromLatin1(digits.mid(1));
        r += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        // For 0.00123 the exponent is -3 and the digits are "123", giving "0", the separator, two
        // zeros and "123".
        r += QLatin1Char('0') + QString(sep) + QString(-exponent - 1, QLatin1Char('0'))
             + QString::fromLatin1(digits);
    } else {
        // For 1234.5, intDigits is 4, giving "1234" and then ".5". For 1200 the digits are "12",
        // padded with two zeros.
        const int intDigits = exponent + 1;
        if (digits.size() <= intDigits) {
            r += QString::fromLatin1(digits) + QString(intDigits - digits.size(), QLatin1Char('0'));
        } else {
            r += QString::fromLatin1(digits.left(intDigits)) + sep
                 + QString::fromLatin1(digits.mid(intDigits));
        }
    }
    return r;
}

// The date-time number of a date and a time of day: days since 1899-12-30 plus the
// fraction of the day, which counts away from that day for earlier dates (so -1.25 is
// 1899-12-29 06:00), as templates and scripts encode them.
double dateTimeNumber(const QDate &date, const QTime &time)
{
    static const qint64 kEpoch = QDate(1899, 12, 30).toJulianDay();
    const double days = double(date.toJulianDay() - kEpoch);
    // A date with no time (an invalid QTime) counts as midnight.
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0;
    return days >= 0 ? days + fraction : days - fraction;
}

QString typeName(const QVariant &v)
{
    return QString::fromLatin1(v.metaType().name());
}

ScriptError overflow(const QVariant &v)
{
    return ScriptError(QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)")
                           .arg(typeName(v)));
}

// Both an invalid QVariant and a null-pointer value count as null.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

} // namespace

// The table is built on first use; a function-local static is initialised only once, even when
// several threads make the first call.
const QList<ScriptFunctionDef> &ScriptFunctionTable()
{
    static const QList<ScriptFunctionDef> table = buildTable();
    return table;
}

// Linear search with an exact, case-sensitive match, so callers must pass the name upper-cased. A
// miss gives nullptr.
const ScriptFunctionDef *FindScriptFunction(QStringView upperName)
{
    for (const ScriptFunctionDef &def : ScriptFunctionTable()) {
        if (def.name == upperName)
            return &def;
    }
    return nullptr;
}

// Bool prints as "True"/"False" and floats by floatToText. Every other type uses QVariant's own
// toString, which gives "" where Qt has no text form.
QString VariantToText(const QVariant &v)
{
    if (isNull(v))
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToText(v.toDouble());
    default:
        return v.toString();
    }
}

double VariantToFloat(const QVariant &v)
{
    if (isNull(v))
        return 0.0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // True maps to -1, the same value VariantToInteger gives.
        return v.toBool() ? -1.0 : 0.0;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toDouble();
    case QMetaType::QDate:
        // A date alone gives whole days: 1900-01-01 is 2.
        return dateTimeNumber(v.toDate(), QTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dateTimeNumber(dt.date(), dt.time());
    }
    case QMetaType::QTime:
        // A time alone lies on the epoch day, so only the fraction remains: 18:00 gives 0.75.
        return dateTimeNumber(QDate(1899, 12, 30), v.toTime());
    default:
        break;
    }
    const QString s = v.toString();
    // The text is trimmed before parsing. Infinite or NaN results are rejected like unparsable
    // text, and the message quotes the untrimmed value.
    if (const std::optional<long double> r = TextToFloat(s.trimmed()); r && std::isfinite(double(*r)))
        return static_cast<double>(*r);
    throw ScriptError(InvalidFloatMessage(s));
}

int VariantToInteger(const QVariant &v)
{
    if (isNull(v))
        return 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double r = std::nearbyint(v.toDouble()); // ties to even, as the integer conversion rounds
        // The negated test also catches NaN, for which both comparisons are false.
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
        // Unsigned values are compared as qulonglong, so 3000000000u throws instead of wrapping to
        // a negative int.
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
    // Text takes an optional sign and then decimal digits only. Spaces inside, decimal points and
    // exponents all fail: "+12" gives 12, while "1.0", "-" and "" throw.
    const QString s = v.toString();
    const QString t = s.trimmed();
    bool ok = !t.isEmpty();
    qlonglong value = 0;
    if (ok) {
        qsizetype i = 0;
        const bool negative = t.at(0) == QLatin1Char('-');
        if (t.at(0) == QLatin1Char('+') || negative)
            ++i;
        // A lone sign leaves no digits and fails.
        ok = i < t.size();
        for (; ok && i < t.size(); ++i) {
            const char16_t c = t.at(i).unicode();
            // Parsing stops once the value passes 2147483648, since any further digit is out of
            // range. This keeps the accumulator far from qlonglong overflow.
            if (c < u'0' || c > u'9' || value > 2147483648LL)
                ok = false;
            else
                value = value * 10 + (c - u'0');
        }
        if (negative)
            value = -value;
        // The range check comes after the sign, so "-2147483648" is accepted and "2147483648"
        // throws.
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
    case ScriptArgKind::DateTime:
        return QVariant(VariantToFloat(v));
    case ScriptArgKind::Integer:
        return QVariant(VariantToInteger(v));
    }
    return QVariant();
}

QVariant CallScriptFunction(QStringView upperName, const QVariantList &args)
{
    // An unknown name returns an invalid QVariant rather than throwing.
    const ScriptFunctionDef *def = FindScriptFunction(upperName);
    if (!def)
        return QVariant();
    // Surplus arguments are ignored; only too few throws.
    if (args.size() < def->arguments.size())
        throw ScriptError(QStringLiteral("Not enough actual parameters"));
    QVariantList converted;
    converted.reserve(def->arguments.size());
    // Every argument is converted before the invoker runs, so a bad argument throws before the
    // function starts.
    for (qsizetype i = 0; i < def->arguments.size(); ++i)
        converted.append(ConvertScriptArgument(args.at(i), def->arguments.at(i)));
    return def->invoke(converted);
}

} // namespace kovra
