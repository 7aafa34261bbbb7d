// The engine's own function library for report expressions. Arguments arrive evaluated;
// a value a function cannot take raises ValueError, which the call node turns into an
// EvalError naming the function and its place in the expression.
#include "ExprNodes.h"

#include <QHash>

#include <cmath>

namespace kovra::engine::detail {

namespace {

using Args = QVariantList;

bool isNull(const QVariant &v)
{
    return kindOf(v) == ValueKind::Null;
}

QString text(const QVariant &v)
{
    return toText(v);
}

// --- Conversions -----------------------------------------------------------------------

QVariant fnIntToStr(const Args &a, EvalContext &)
{
    return QString::number(toInteger(a[0]));
}

QVariant fnFloatToStr(const Args &a, EvalContext &)
{
    const Number n = toNumber(a[0]);
    return generalForm(QVariant(n.toDouble()));
}

QVariant fnStrToInt(const Args &a, EvalContext &)
{
    // The text is trimmed, read as decimal, and then, failing that, as hex after a leading "$": "
    // $1F " gives 31. The error quotes the untrimmed text.
    const QString s = text(a[0]);
    const QString t = s.trimmed();
    bool ok = false;
    qlonglong value = t.toLongLong(&ok);
    if (!ok && t.startsWith(u'$'))
        value = t.mid(1).toLongLong(&ok, 16);
    if (!ok)
        throw ValueError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return value;
}

QVariant fnStrToFloat(const Args &a, EvalContext &)
{
    const QString s = text(a[0]);
    const auto n = textToNumber(s);
    if (!n)
        throw ValueError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return *n;
}

QVariant fnStrToIntDef(const Args &a, EvalContext &ctx)
{
    try {
        // Any text that StrToInt rejects falls back to the second argument as an integer.
        return fnStrToInt(a, ctx);
    } catch (const ValueError &) {
        return toInteger(a[1]);
    }
}

QVariant fnStrToFloatDef(const Args &a, EvalContext &)
{
    if (const auto n = textToNumber(text(a[0])))
        return *n;
    return toDouble(a[1]);
}

QVariant fnChr(const Args &a, EvalContext &)
{
    const qlonglong code = toInteger(a[0]);
    // Rejects negatives, codes above 0x10FFFF and the surrogate range D800 to DFFF. Chr(65) gives
    // "A"; fromUcs4 writes codes above FFFF as a surrogate pair.
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        throw ValueError(QStringLiteral("%1 is not a character code").arg(code));
    const char32_t ch = char32_t(code);
    return QString::fromUcs4(&ch, 1);
}

QVariant fnOrd(const Args &a, EvalContext &)
{
    const QString s = text(a[0]);
    if (s.isEmpty())
        throw ValueError(QStringLiteral("Ord of an empty text"));
    // Reads the first code point, so a character outside the basic plane yields its full code, not
    // its first surrogate.
    return qlonglong(s.toUcs4().value(0));
}

QVariant fnVarToStr(const Args &a, EvalContext &)
{
    return text(a[0]);
}

// --- Formats ---------------------------------------------------------------------------

QVariant fnFormatFloat(const Args &a, EvalContext &)
{
    return formatPicture(text(a[0]), toDouble(a[1]));
}

QVariant fnFormatDateTime(const Args &a, EvalContext &)
{
    // A null date gives empty text, not an error.
    if (isNull(a[1]))
        return QString();
    return formatDateTime(text(a[0]), toDateTime(a[1]));
}

QVariant fnFormat(const Args &a, EvalContext &)
{
    QVariantList values;
    // A list as the second argument spreads into the values; any other value is wrapped, so
    // Format('%d', 5) reads like Format('%d', [5]).
    if (a.size() > 1)
        values = kindOf(a[1]) == ValueKind::List ? a[1].toList() : QVariantList{a[1]};
    QString error;
    const auto result = formatArguments(text(a[0]), values, FormatSettings::current(), &error);
    if (!result)
        throw ValueError(error);
    return *result;
}

// An edit mask ("00.000.000/0000-00;0;_") applied to a value. Data positions (0 9 # L l
// A a C c) take the value's characters in turn, or the blank character once the value is
// used up; other mask characters are copied (a backslash copies the next one as it is), and when
// the mask says literals are saved in the value (the default) the value's copy of a literal
// is skipped. ">" and "<" switch the following characters to upper or lower case, "<>"
// back; "!" is ignored.
QVariant fnFormatMaskText(const Args &a, EvalContext &)
{
    const QString mask = text(a[0]);
    const QString value = text(a[1]);
    const QStringList parts = mask.split(u';');
    const QString pattern = parts.value(0);
    // Only a second section of "0" turns literal saving off; a missing section keeps it on.
    const bool saveLiterals = parts.size() < 2 || parts[1].trimmed() != u"0";
    const QChar blank = parts.size() >= 3 && !parts[2].isEmpty() ? parts[2][0] : QChar(u'_');
    QString out;
    qsizetype v = 0;
    int caseMode = 0; // 1 upper, -1 lower
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar m = pattern[i];
        switch (m.unicode()) {
        case u'!':
            continue;
        case u'>':
            caseMode = 1;
            continue;
        case u'<':
            // "<>" takes two mask characters and ends case switching.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'>') {
                caseMode = 0;
                ++i;
            } else {
                caseMode = -1;
            }
            continue;
        case u'0': case u'9': case u'#': case u'L': case u'l': case u'A': case u'a': case u'C': case u'c': {
            // Once the value is used up, each remaining data position takes the blank. Mask
            // "00-00;1;_" with value "12-3" gives "12-3_".
            QChar c = v < value.size() ? value[v++] : blank;
            if (caseMode > 0)
                c = c.toUpper();
            else if (caseMode < 0)
                c = c.toLower();
            out.append(c);
            continue;
        }
        default: {
            QChar literal = m;
            // A backslash at the very end of the mask is copied itself.
            if (m == u'\\' && i + 1 < pattern.size())
                literal = pattern[++i];
            out.append(literal);
            // The value's character is skipped only when it equals the literal. Otherwise it stays
            // for the next data position: mask "00-00;1;_" with value "123" also gives "12-3_".
            if (saveLiterals && v < value.size() && value[v] == literal)
                ++v;
            continue;
        }
        }
    }
    return out;
}

// --- Texts -----------------------------------------------------------------------------

QVariant fnCopy(const Args &a, EvalContext &)
{
    const QString s = text(a[0]);
    // Copy is 1-based, and an index below 1 counts as 1. Copy('abcdef', 3, 2) reads mid(2, 2) =
    // "cd". An index past the end, or a count of 0 or less, gives empty text.
    const qlonglong index = std::max<qlonglong>(toInteger(a[1]), 1);
    const qlonglong count = a.size() > 2 ? toInteger(a[2]) : qlonglong(s.size());
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(qsizetype(index - 1), qsizetype(std::min<qlonglong>(count, s.size())));
}

QVariant fnPos(const Args &a, EvalContext &)
{
    // The first argument is the text sought. indexOf's -1 for "not found" becomes 0; Pos('c',
    // 'abc') gives 3.
    return qlonglong(text(a[1]).indexOf(text(a[0])) + 1);
}

QVariant fnLength(const Args &a, EvalContext &)
{
    // A list counts its elements, not the characters of its text form.
    if (kindOf(a[0]) == ValueKind::List)
        return qlonglong(a[0].toList().size());
    return qlonglong(text(a[0]).size());
}

QVariant fnTrim(const Args &a, EvalContext &)
{
    return text(a[0]).trimmed();
}

QVariant fnTrimLeft(const Args &a, EvalContext &)
{
    const QString s = text(a[0]);
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

QVariant fnTrimRight(const Args &a, EvalContext &)
{
    QString s = text(a[0]);
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

QVariant fnUpperCase(const Args &a, EvalContext &)
{
    return text(a[0]).toUpper();
}

QVariant fnLowerCase(const Args &a, EvalContext &)
{
    return text(a[0]).toLower();
}

// --- Numbers ---------------------------------------------------------------------------

QVariant fnRound(const Args &a, EvalContext &)
{
    const Number n = toNumber(a[0]);
    // Integers pass through unchanged. Doubles round half to even (2.5 to 2, 3.5 to 4); an empty
    // result means the double is outside the integer range.
    if (n.isInteger)
        return n.i;
    if (const auto r = roundHalfEven(n.d))
        return *r;
    throw ValueError(QStringLiteral("%1 is out of the integer range").arg(generalForm(QVariant(n.d))));
}

QVariant fnTrunc(const Args &a, EvalContext &)
{
    const Number n = toNumber(a[0]);
    if (n.isInteger)
        return n.i;
    const double t = std::trunc(n.d);
    // 9223372036854775808.0 is 2^63, one past the largest qlonglong, so it is rejected. -2^63
    // itself still fits.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        throw ValueError(QStringLiteral("%1 is out of the integer range").arg(generalForm(QVariant(n.d))));
    return qlonglong(t);
}

QVariant fnAbs(const Args &a, EvalContext &)
{
    const Number n = toNumber(a[0]);
    // The smallest qlonglong has no positive counterpart, so it goes to the double branch. Abs(-3)
    // stays an integer and Abs(-2.5) gives 2.5.
    if (n.isInteger && n.i != std::numeric_limits<qlonglong>::min())
        return n.i < 0 ? -n.i : n.i;
    return std::fabs(n.toDouble());
}

QVariant fnFrac(const Args &a, EvalContext &)
{
    const double d = toDouble(a[0]);
    // Keeps the sign: Frac(-2.75) gives -0.75.
    return d - std::trunc(d);
}

QVariant fnInt(const Args &a, EvalContext &)
{
    // Unlike Trunc, the result stays a double: Int(-2.7) gives -2.0.
    return std::trunc(toDouble(a[0]));
}

// --- Dates -----------------------------------------------------------------------------

QVariant fnDateToStr(const Args &a, EvalContext &)
{
    if (isNull(a[0]))
        return QString();
    const auto &s = FormatSettings::current();
    // DateToStr uses the settings' short date format and TimeToStr their long time format;
    // DateTimeToStr uses the "c" pattern.
    return formatDateTime(s.shortDateFormat, toDateTime(a[0]), s);
}

QVariant fnTimeToStr(const Args &a, EvalContext &)
{
    if (isNull(a[0]))
        return QString();
    const auto &s = FormatSettings::current();
    return formatDateTime(s.longTimeFormat, toDateTime(a[0]), s);
}

QVariant fnDateTimeToStr(const Args &a, EvalContext &)
{
    if (isNull(a[0]))
        return QString();
    return formatDateTime(QStringLiteral("c"), toDateTime(a[0]));
}

QDateTime parseDateText(const QVariant &v)
{
    const QString s = text(v);
    // Parsing follows the current format settings; text they cannot read raises ValueError.
    const auto dt = parseDateTime(s, FormatSettings::current());
    if (!dt)
        throw ValueError(QStringLiteral("'%1' is not a valid date").arg(s));
    return *dt;
}

QVariant fnStrToDate(const Args &a, EvalContext &)
{
    // StrToDate keeps the date and drops any time of day.
    return makeDateTime(parseDateText(a[0]).date());
}

QVariant fnStrToDateTime(const Args &a, EvalContext &)
{
    return parseDateText(a[0]);
}

// Qt numbers Monday 1 to Sunday 7; taking it modulo 7 and adding 1 maps Sunday 7 to 1, Monday 1 to
// 2 and Saturday 6 to 7.
QVariant fnDayOfWeek(const Args &a, EvalContext &)
{
    // 1 = Sunday .. 7 = Saturday
    return qlonglong(toDateTime(a[0]).date().dayOfWeek() % 7 + 1);
}

QVariant fnIncDay(const Args &a, EvalContext &)
{
    const QDateTime dt = toDateTime(a[0]);
    const qlonglong days = a.size() > 1 ? toInteger(a[1]) : 1;
    // With no second argument the step is one day. Steps beyond ±3,650,000 days are refused; the
    // time of day is kept.
    if (days > 3650000 || days < -3650000)
        throw ValueError(QStringLiteral("%1 days is out of range").arg(days));
    return makeDateTime(dt.date().addDays(days), dt.time());
}

QVariant fnIncMonth(const Args &a, EvalContext &)
{
    const QDateTime dt = toDateTime(a[0]);
    const qlonglong months = a.size() > 1 ? toInteger(a[1]) : 1;
    // The ±120000 bound keeps the int cast exact. QDate::addMonths clamps to the month's last day,
    // so 31 January plus one month lands on 28 or 29 February.
    if (months > 120000 || months < -120000)
        throw ValueError(QStringLiteral("%1 months is out of range").arg(months));
    return makeDateTime(dt.date().addMonths(int(months)), dt.time());
}

QVariant fnYearOf(const Args &a, EvalContext &)
{
    return qlonglong(toDateTime(a[0]).date().year());
}

QVariant fnMonthOf(const Args &a, EvalContext &)
{
    return qlonglong(toDateTime(a[0]).date().month());
}

QVariant fnDayOf(const Args &a, EvalContext &)
{
    return qlonglong(toDateTime(a[0]).date().day());
}

// Several names share one function: CurrToStr, FormatCurr and the Ansi case functions. The two
// numbers agree with the functions' own a.size() checks: Copy takes 2 or 3, Format 1 or 2.
const BuiltinFunction kFunctions[] = {
    {u"IntToStr", 1, 1, fnIntToStr},
    {u"FloatToStr", 1, 1, fnFloatToStr},
    {u"StrToInt", 1, 1, fnStrToInt},
    {u"StrToFloat", 1, 1, fnStrToFloat},
    {u"VarToStr", 1, 1, fnVarToStr},
    {u"StrToIntDef", 2, 2, fnStrToIntDef},
    {u"StrToFloatDef", 2, 2, fnStrToFloatDef},
    {u"CurrToStr", 1, 1, fnFloatToStr},
    {u"Chr", 1, 1, fnChr},
    {u"Ord", 1, 1, fnOrd},
    {u"FormatFloat", 2, 2, fnFormatFloat},
    {u"FormatCurr", 2, 2, fnFormatFloat},
    {u"FormatMaskText", 2, 2, fnFormatMaskText},
    {u"FormatDateTime", 2, 2, fnFormatDateTime},
    {u"Format", 1, 2, fnFormat},
    {u"Copy", 2, 3, fnCopy},
    {u"Pos", 2, 2, fnPos},
    {u"Length", 1, 1, fnLength},
    {u"Trim", 1, 1, fnTrim},
    {u"TrimLeft", 1, 1, fnTrimLeft},
    {u"TrimRight", 1, 1, fnTrimRight},
    {u"UpperCase", 1, 1, fnUpperCase},
    {u"LowerCase", 1, 1, fnLowerCase},
    {u"AnsiUpperCase", 1, 1, fnUpperCase},
    {u"AnsiLowerCase", 1, 1, fnLowerCase},
    {u"Round", 1, 1, fnRound},
    {u"Trunc", 1, 1, fnTrunc},
    {u"Abs", 1, 1, fnAbs},
    {u"Frac", 1, 1, fnFrac},
    {u"Int", 1, 1, fnInt},
    {u"DateToStr", 1, 1, fnDateToStr},
    {u"TimeToStr", 1, 1, fnTimeToStr},
    {u"DateTimeToStr", 1, 1, fnDateTimeToStr},
    {u"StrToDate", 1, 1, fnStrToDate},
    {u"StrToDateTime", 1, 1, fnStrToDateTime},
    {u"DayOfWeek", 1, 1, fnDayOfWeek},
    {u"IncDay", 1, 2, fnIncDay},
    {u"IncMonth", 1, 2, fnIncMonth},
    {u"YearOf", 1, 1, fnYearOf},
    {u"MonthOf", 1, 1, fnMonthOf},
    {u"DayOf", 1, 1, fnDayOf},
};

} // namespace

const BuiltinFunction *findBuiltin(QStringView upperName)
{
    // The index is built once, on the first call, from the upper-cased table names; it holds
    // pointers into the static table. Callers must pass an upper-case name; an unknown name yields
    // nullptr.
    static const QHash<QString, const BuiltinFunction *> index = [] {
        QHash<QString, const BuiltinFunction *> h;
        for (const BuiltinFunction &f : kFunctions)
            h.insert(f.name.toString().toUpper(), &f);
        return h;
    }();
    return index.value(upperName.toString(), nullptr);
}

} // namespace kovra::engine::detail
