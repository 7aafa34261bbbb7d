/*
 * Turns report values into text: numbers through Pascal-style "%" directives, through picture
 * strings such as "#,##0.00" or through the general form, dates and times through formatDateTime's
 * letter codes, and booleans through "No,Yes" pairs. Every number is first turned into a Decimal
 * (its shortest decimal digits and a power of ten) and rounded there, so rounding acts on the
 * digits as written rather than on the binary double. A FormatSettings object carries the
 * separators, date and time formats, currency affixes and month and day names; it is built from a
 * QLocale. A process-wide copy is made from the system locale on first use, can be replaced by
 * setCurrent, and serves the overloads that take no settings. formatValue picks the route by a
 * DisplayFormat's kind and falls back to the general form when the value cannot be converted.
 */
#include "Format.h"

#include "Value.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace kovra::engine {

// --- Decimal digits ------------------------------------------------------------------
//
// Numbers are formatted from their shortest decimal form (the digits that read back as
// the same double), so 2.675 rounds to 2.68 and 1.005 to 1.01 as the person who typed
// them expects, not as their binary approximation would.

namespace {

// A magnitude as decimal digits plus a sign flag. Example: 123.45 is digits "12345" with exponent
// 3, 0.05 is "5" with exponent -1, and 1200 is "12" with exponent 4.
struct Decimal {
    bool negative = false;
    std::string digits; // significant digits without leading or trailing zeros; empty = 0
    int exponent = 0;   // the value is 0.<digits> x 10^exponent

    bool isZero() const { return digits.empty(); }
};

// Restores the no-trailing-zeros rule after rounding or integer conversion; when no digit is left
// the value is zero and its exponent is reset to 0.
void trimTrailingZeros(Decimal &d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
}

// to_chars in scientific form without a precision gives the shortest digits that read back as the
// same double. Zero, NaN and infinities give the zero Decimal; the sign bit is kept, so -0.0 is a
// negative zero and callers check isZero before writing a minus.
Decimal decimalOf(double v)
{
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v))
        return d;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const size_t e = text.find('e');
    // Collects the mantissa digits and skips the point; the first digit of the scientific form is
    // never 0 for a non-zero value, so no leading zero enters.
    for (size_t i = 0; i < e; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            d.digits.push_back(text[i]);
    }
    // The scientific form is d.ddd x 10^k, which is 0.dddd x 10^(k+1) here: "2.675e+00" gives
    // digits "2675" and exponent 1.
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    trimTrailingZeros(d);
    return d;
}

// For integers the exponent is the digit count: 1200 gives "1200" with exponent 4, trimmed to "12"
// with exponent 4.
Decimal decimalOf(qlonglong v)
{
    Decimal d;
    d.negative = v < 0;
    // The magnitude as unsigned so that the smallest qlonglong has one.
    const qulonglong m = v < 0 ? qulonglong(0) - qulonglong(v) : qulonglong(v);
    d.digits = std::to_string(m);
    // to_string writes "0" for zero, but zero must be empty digits; the exponent then becomes 0
    // from the empty size.
    if (m == 0)
        d.digits.clear();
    d.exponent = int(d.digits.size());
    trimTrailingZeros(d);
    return d;
}

Decimal decimalOf(const Number &n)
{
    return n.isInteger ? decimalOf(n.i) : decimalOf(n.d);
}

// Keeps the first `keep` significant digits, rounding half away from zero.
void roundKeep(Decimal &d, int keep)
{
    // Nothing to do when the digits already fit. keep may be 0: then the first digit alone
    // decides, so 0.6 (digits "6", exponent 0) to 0 decimals becomes "1" with exponent 1, that is
    // 1, while 0.04 to 1 decimal becomes zero.
    if (d.isZero() || keep >= int(d.digits.size()))
        return;
    // A negative keep means the first digit lies at least two places past the cut, so the value is
    // below a tenth of the last kept unit and becomes zero.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    // Carrying: trailing 9s turn to 0, and when all kept digits were 9 a new leading 1 raises the
    // exponent. Example: 9.996 to 2 decimals keeps "999", carries to "1000" with exponent 2,
    // trimmed to "1", that is 10.
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    trimTrailingZeros(d);
}

void roundToDecimals(Decimal &d, int decimals)
{
    // The exponent counts the digits before the point, so exponent + decimals digits are kept:
    // 2.675 (exponent 1) to 2 decimals keeps 3 digits, and the fourth digit 5 rounds it up to
    // 2.68.
    roundKeep(d, d.exponent + decimals);
}

void roundToSignificant(Decimal &d, int significant)
{
    roundKeep(d, significant);
}

// The digits before the point ("" below 1).
std::string integerDigits(const Decimal &d)
{
    // Digits past the end of digits are implied zeros: "12" with exponent 4 gives "1200". A
    // magnitude below 1 gives an empty string, which callers write as "0".
    if (d.exponent <= 0)
        return {};
    std::string s = d.digits.substr(0, size_t(std::min<int>(d.exponent, int(d.digits.size()))));
    s.append(size_t(d.exponent - int(s.size())), '0');
    return s;
}

// `count` digits after the point, zero-filled.
std::string fractionDigits(const Decimal &d, int count)
{
    std::string s;
    s.reserve(size_t(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        // A position below 0 lies between the point and the first significant digit, one at or
        // past the end lies after the last: 0.05 (digits "5", exponent -1) with count 3 gives
        // "050".
        const int pos = d.exponent + k; // index into digits
        s.push_back(pos >= 0 && pos < int(d.digits.size()) ? d.digits[size_t(pos)] : '0');
    }
    return s;
}

QString fromAscii(const std::string &s)
{
    // Digit strings hold ASCII only, so Latin-1 decoding is exact.
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Puts the separator after each digit that still has a multiple of three digits to its right:
// "1234567" gives "1,234,567".
QString grouped(const std::string &digits, QChar separator)
{
    QString out;
    const int n = int(digits.size());
    out.reserve(n + n / 3);
    for (int i = 0; i < n; ++i) {
        out.append(QLatin1Char(digits[size_t(i)]));
        const int rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0)
            out.append(separator);
    }
    return out;
}

// The value must already be known not to be finite: a finite value would come out as "INF" or
// "-INF".
QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

} // namespace

// Rounds to precision significant digits, then chooses the form from the rounded exponent: above
// precision or at or below smallestFixedExponent it is scientific, so 1e20 with precision 15
// (exponent 21) prints "1E20"; otherwise fixed, as "123.45" or "0.05". A value that rounds to zero
// prints "0" with no sign.
QString generalNumber(double v, int precision, QChar decimalSeparator, int smallestFixedExponent)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    Decimal d = decimalOf(v);
    roundToSignificant(d, precision);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out.append(u'-');
    // d is 0.<digits> x 10^exponent: 10^k has exponent k + 1.
    if (d.exponent > precision || d.exponent <= smallestFixedExponent) {
        // Scientific: one digit, the others after the separator, and exponent - 1 because the
        // mantissa now has one digit before the point; digits "125" with exponent -7 print as
        // "1.25E-8".
        out.append(QLatin1Char(d.digits[0]));
        if (d.digits.size() > 1) {
            out.append(decimalSeparator);
            out.append(fromAscii(d.digits.substr(1)));
        }
        out.append(u'E');
        out.append(QString::number(d.exponent - 1));
        return out;
    }
    const std::string whole = integerDigits(d);
    out.append(whole.empty() ? QStringLiteral("0") : fromAscii(whole));
    // The number of significant digits after the point; for 0.05 (digits "5", exponent -1) it is
    // 2, and fractionDigits supplies the zero: "0.05".
    const int fracCount = int(d.digits.size()) - d.exponent;
    if (fracCount > 0) {
        out.append(decimalSeparator);
        out.append(fromAscii(fractionDigits(d, fracCount)));
    }
    return out;
}

// --- Settings --------------------------------------------------------------------------

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A Qt date format ("dd.MM.yy") in the letters of formatDateTime ("dd/mm/yyyy"), noting
// the first separator between fields as the date separator.
QString fromQtDateFormat(const QString &qt, QChar *separator)
{
    // Qt's M (month) becomes m, any run of y becomes yyyy, other letters are dropped. The first
    // punctuation seen becomes the separator and is written as "/", other punctuation is kept in
    // double quotes so formatDateTime copies it; a separator the caller already set is kept.
    // Example: "dd.MM.yy" gives "dd/mm/yyyy" with '.' noted.
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        // Quoted Qt text becomes double-quoted literal text; an empty pair adds nothing, and an
        // unclosed quote takes the rest of the format.
        if (c == u'\'') {
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            const QString literal = qt.mid(i + 1, end < 0 ? -1 : end - i - 1);
            if (!literal.isEmpty())
                out += u'"' + literal + u'"';
            i = end < 0 ? qt.size() : end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        // A run of the same character is one token, and d and M runs longer than four are cut to
        // four.
        if (c == u'd') {
            out += QString(std::min<qsizetype>(run, 4), u'd');
        } else if (c == u'M') {
            out += QString(std::min<qsizetype>(run, 4), u'm');
        } else if (c == u'y') {
            out += QStringLiteral("yyyy");
        } else if (isAsciiLetter(c)) {
            // other fields (eras, time zones) have no counterpart
        } else if (c.isPunct() || c.isSymbol()) {
            if (separator->isNull())
                *separator = c;
            if (c == *separator)
                out += QString(run, u'/');
            else
                out += u'"' + QString(run, c) + u'"';
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    // Spaces left at the ends, for instance beside a dropped era field, are trimmed.
    return out.trimmed();
}

QString fromQtTimeFormat(const QString &qt, QChar *separator)
{
    // H and h become h, Qt's minute m becomes n, s stays, any z run becomes zzz, and AP or ap
    // becomes ampm so the locale's AM and PM texts are used: "HH:mm:ss AP" gives "hh:nn:ss ampm".
    // Quoted Qt text is dropped here, and simplified collapses the spaces it leaves.
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        if (c == u'\'') {
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            i = end < 0 ? qt.size() : end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        const QChar l = c.toLower();
        if (l == u'h') {
            out += QString(std::min<qsizetype>(run, 2), u'h');
        } else if (c == u'm') {
            out += QString(std::min<qsizetype>(run, 2), u'n');
        } else if (c == u's') {
            out += QString(std::min<qsizetype>(run, 2), u's');
        } else if (c == u'z') {
            out += QStringLiteral("zzz");
        } else if (l == u'a') {
            out += QStringLiteral("ampm");
            // AP written as two letters is one marker: the P is consumed together with the A.
            if (i + run < qt.size() && qt[i + run].toLower() == u'p')
                ++run;
        } else if (isAsciiLetter(c)) {
            // time zone and the like: left out
        } else if (c == u':' || c == u'.') {
            // Only ':' and '.' can be the time separator; the first one seen is written as ':',
            // which formatDateTime replaces by timeSeparator, and the other is kept as it is.
            if (separator->isNull())
                *separator = c;
            out += c == *separator ? QString(run, u':') : QString(run, c);
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    return out.simplified();
}

// The text before the first digit and after the last one.
void splitAffixes(const QString &text, QString *prefix, QString *suffix, int *decimals, QChar decimal)
{
    // Applied to the locale's currency text for 1 and -1: "$1.00" gives prefix "$", an empty
    // suffix and 2 decimals; "1,00 €" with ',' as separator gives suffix " €". Without any digit
    // the whole text is the prefix and *decimals is left as it was.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isDigit()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0) {
        *prefix = text;
        suffix->clear();
        return;
    }
    *prefix = text.left(first);
    *suffix = text.mid(last + 1);
    if (decimals) {
        // A separator at or before the first digit, or none, means no decimals: "$100" gives 0.
        const qsizetype point = text.lastIndexOf(decimal, last);
        *decimals = point > first ? int(last - point) : 0;
    }
}

FormatSettings &currentSettings()
{
    // Built from the system locale on the first call; setCurrent assigns over this same object, so
    // a reference current() returned earlier sees the new values.
    static FormatSettings settings = FormatSettings::fromLocale(QLocale::system());
    return settings;
}

} // namespace

FormatSettings FormatSettings::fromLocale(const QLocale &locale)
{
    FormatSettings s;
    const bool isC = locale.language() == QLocale::C;
    s.localeName = isC ? QStringLiteral("C") : locale.name();
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    s.decimalSeparator = point.isEmpty() ? QChar(u'.') : point[0];
    s.thousandSeparator = group.isEmpty() ? QChar(u',') : group[0];
    // The two separators must differ, so a clash turns the thousands separator into the other of
    // ',' and '.'.
    if (s.thousandSeparator == s.decimalSeparator)
        s.thousandSeparator = s.decimalSeparator == u',' ? u'.' : u',';

    // QLocale's C locale gets fixed formats; any other locale converts its Qt formats.
    if (isC) {
        s.shortDateFormat = QStringLiteral("yyyy-mm-dd");
        s.longDateFormat = QStringLiteral("dddd, d mmmm yyyy");
        s.dateSeparator = u'/';
        s.shortTimeFormat = QStringLiteral("hh:nn");
        s.longTimeFormat = QStringLiteral("hh:nn:ss");
        s.timeSeparator = u':';
    } else {
        QChar dateSep;
        s.shortDateFormat = fromQtDateFormat(locale.dateFormat(QLocale::ShortFormat), &dateSep);
        // The long date format starts from the short one's separator so both write the same
        // character as "/"; only the short format's choice becomes dateSeparator. The time formats
        // share timeSep the same way.
        QChar longSep = dateSep;
        s.longDateFormat = fromQtDateFormat(locale.dateFormat(QLocale::LongFormat), &longSep);
        s.dateSeparator = dateSep.isNull() ? QChar(u'/') : dateSep;
        QChar timeSep;
        s.shortTimeFormat = fromQtTimeFormat(locale.timeFormat(QLocale::ShortFormat), &timeSep);
        s.longTimeFormat = fromQtTimeFormat(locale.timeFormat(QLocale::LongFormat), &timeSep);
        s.timeSeparator = timeSep.isNull() ? QChar(u':') : timeSep;
    }
    s.timeAmString = locale.amText();
    s.timePmString = locale.pmText();

    splitAffixes(locale.toCurrencyString(1.0), &s.currencyPrefix, &s.currencySuffix, &s.currencyDecimals,
                 s.decimalSeparator);
    splitAffixes(locale.toCurrencyString(-1.0), &s.negativeCurrencyPrefix, &s.negativeCurrencySuffix, nullptr,
                 s.decimalSeparator);
    // When the negative text has the same affixes as the positive one, a '-' before the prefix
    // marks negative amounts.
    if (s.negativeCurrencyPrefix == s.currencyPrefix && s.negativeCurrencySuffix == s.currencySuffix)
        s.negativeCurrencyPrefix = u'-' + s.currencyPrefix;

    for (int m = 1; m <= 12; ++m) {
        s.shortMonthNames << locale.standaloneMonthName(m, QLocale::ShortFormat);
        s.longMonthNames << locale.standaloneMonthName(m, QLocale::LongFormat);
    }
    // Day names are stored Sunday first (index 0), the order appendDateTime looks them up in with
    // dayOfWeek() % 7.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts Monday = 1 .. Sunday = 7
        s.shortDayNames << locale.standaloneDayName(qtDay, QLocale::ShortFormat);
        s.longDayNames << locale.standaloneDayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

const FormatSettings &FormatSettings::current()
{
    return currentSettings();
}

void FormatSettings::setCurrent(const FormatSettings &settings)
{
    currentSettings() = settings;
}

// The thousands separator to pair with a decimal separator that may differ from the settings' own:
// kept unless it would clash, else the other of ',' and '.'.
QChar FormatSettings::thousandsFor(QChar decimal) const
{
    if (thousandSeparator != decimal)
        return thousandSeparator;
    return decimal == u',' ? u'.' : u',';
}

// Kind names compare without case; an unknown kind leaves the kind a default DisplayFormat has,
// and only the first character of decimalSeparator counts.
DisplayFormat DisplayFormat::fromProperties(const QString &kind, const QString &formatStr,
                                            const QString &decimalSeparator)
{
    DisplayFormat f;
    if (kind.compare(u"fkNumeric", Qt::CaseInsensitive) == 0)
        f.kind = Numeric;
    else if (kind.compare(u"fkDateTime", Qt::CaseInsensitive) == 0)
        f.kind = DateTime;
    else if (kind.compare(u"fkBoolean", Qt::CaseInsensitive) == 0)
        f.kind = Boolean;
    f.formatStr = formatStr;
    if (!decimalSeparator.isEmpty())
        f.decimalSeparator = decimalSeparator[0];
    return f;
}

// QLocale turns a name it does not know into the C locale, so a C result counts as unknown unless
// "C" or "POSIX" was asked for; an empty name is refused as well.
std::optional<FormatSettings> FormatSettings::fromLocaleName(const QString &name)
{
    const QString n = name.trimmed();
    const QLocale locale(n);
    const bool c = n.compare(u"C", Qt::CaseInsensitive) == 0 || n.compare(u"POSIX", Qt::CaseInsensitive) == 0;
    if (n.isEmpty() || (locale.language() == QLocale::C && !c))
        return std::nullopt;
    return fromLocale(locale);
}

// --- General form --------------------------------------------------------------------

QString generalForm(const QVariant &v)
{
    return generalForm(v, FormatSettings::current());
}

// Unsigned integers are read unsigned so values above the qlonglong range do not show negative;
// floats go through generalNumber at kGeneralPrecision. A QDate shows the short date, a QTime the
// long time on the day 1899-12-30, a QDateTime the "c" form. List items are formatted one by one
// and joined with ", ".
QString generalForm(const QVariant &v, const FormatSettings &s)
{
    switch (kindOf(v)) {
    case ValueKind::Null:
        return {};
    case ValueKind::Text:
        return v.toString();
    case ValueKind::Integer:
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
            return QString::number(v.toULongLong());
        return QString::number(v.toLongLong());
    case ValueKind::Float:
        return generalNumber(v.toDouble(), kGeneralPrecision, s.decimalSeparator);
    case ValueKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueKind::DateTime: {
        if (v.typeId() == QMetaType::QDate)
            return formatDateTime(s.shortDateFormat, makeDateTime(v.toDate()), s);
        if (v.typeId() == QMetaType::QTime)
            return formatDateTime(s.longTimeFormat, makeDateTime(QDate(1899, 12, 30), v.toTime()), s);
        return formatDateTime(QStringLiteral("c"), v.toDateTime(), s);
    }
    case ValueKind::List: {
        QStringList parts;
        for (const QVariant &item : v.toList())
            parts << generalForm(item, s);
        return parts.join(QStringLiteral(", "));
    }
    case ValueKind::Other:
        break;
    }
    return v.toString();
}

// --- "%" formats ---------------------------------------------------------------------

namespace {

// Upper bound for widths and precisions: '*' arguments are clamped to it and written numbers above
// it fail the format.
constexpr int kMaxWidth = 1024;

struct Directive {
    int index = -1; // explicit argument index, or -1
    bool leftAlign = false;
    int width = -1;     // -1: none; -2: "*"
    int precision = -1; // -1: none; -2: "*"
    QChar type;
};

// Rounds to decimals, then writes the digits, grouped when asked. The sign is reported rather than
// written so callers can wrap the text in currency affixes; it is set only when the rounded value
// is not zero, so -0.004 with 2 decimals gives "0.00" and no minus.
QString fixedText(Decimal d, int decimals, bool thousands, const FormatSettings &s, bool *negative)
{
    roundToDecimals(d, decimals);
    *negative = d.negative && !d.isZero();
    const std::string whole = integerDigits(d);
    QString out;
    if (whole.empty())
        out = QStringLiteral("0");
    else if (thousands)
        out = grouped(whole, s.thousandSeparator);
    else
        out = fromAscii(whole);
    if (decimals > 0) {
        out.append(s.decimalSeparator);
        out.append(fromAscii(fractionDigits(d, decimals)));
    }
    return out;
}

QString scientificText(Decimal d, int precision, const FormatSettings &s)
{
    // The %e form: 1 to 40 significant digits, zero-padded, then E, a sign and at least three
    // exponent digits. Example: 1234.5 with precision 3 rounds to "123", exponent 4, giving
    // "1.23E+003"; zero gives "0.00E+000".
    precision = std::clamp(precision, 1, 40);
    roundToSignificant(d, precision);
    QString out;
    if (d.negative && !d.isZero())
        out.append(u'-');
    std::string digits = d.digits;
    digits.resize(size_t(precision), '0');
    if (d.isZero())
        digits.assign(size_t(precision), '0');
    out.append(QLatin1Char(digits[0]));
    if (precision > 1) {
        out.append(s.decimalSeparator);
        out.append(fromAscii(digits.substr(1)));
    }
    const int exp = d.isZero() ? 0 : d.exponent - 1;
    out.append(u'E');
    out.append(exp < 0 ? u'-' : u'+');
    out.append(QString::number(std::abs(exp)).rightJustified(3, u'0'));
    return out;
}

// One directive applied to one argument.
std::optional<QString> applyDirective(const Directive &dir, const QVariant &arg, const FormatSettings &s,
                                      QString *error)
{
    // Type letters compare without case. The conversions throw ValueError for arguments of the
    // wrong kind; the catch turns its message into *error, and the caller names the whole
    // directive.
    const QChar type = dir.type.toLower();
    QString text;
    try {
        switch (type.unicode()) {
        case u'd':
        case u'u': {
            // d and u are written alike: the magnitude's digits via Decimal, which also covers the
            // smallest qlonglong, zero-padded to precision with '-' before the padding: "%.5d" of
            // -42 gives "-00042".
            const qlonglong value = toInteger(arg);
            const Decimal d = decimalOf(value);
            QString digits = d.isZero() ? QStringLiteral("0") : fromAscii(integerDigits(d));
            if (dir.precision > digits.size())
                digits = digits.rightJustified(dir.precision, u'0');
            text = (value < 0 ? QStringLiteral("-") : QString()) + digits;
            break;
        }
        case u'x': {
            const qlonglong value = toInteger(arg);
            // A negative value is cast to unsigned, so its two's complement bits show: -1 gives
            // sixteen F's.
            text = QString::number(qulonglong(value), 16).toUpper();
            if (dir.precision > text.size())
                text = text.rightJustified(dir.precision, u'0');
            break;
        }
        case u'e': {
            const Number n = toNumber(arg);
            if (!n.isInteger && !std::isfinite(n.d))
                text = nonFinite(n.d);
            else
                text = scientificText(decimalOf(n), dir.precision < 0 ? 15 : dir.precision, s);
            break;
        }
        case u'g': {
            const Number n = toNumber(arg);
            // A precision of 0 or none uses kGeneralPrecision; larger ones are capped at 40.
            text = generalNumber(n.toDouble(), dir.precision <= 0 ? kGeneralPrecision : std::min(dir.precision, 40), s.decimalSeparator);
            break;
        }
        case u'f':
        case u'n':
        case u'm': {
            const Number n = toNumber(arg);
            if (!n.isInteger && !std::isfinite(n.d)) {
                text = nonFinite(n.d);
                break;
            }
            // Without a precision f and n use 2 decimals and m the locale's currency decimals; n
            // and m group thousands. Example: "%.1n" of -1234.56 with ',' and '.' as separators
            // gives "-1,234.6". For m the negative affixes stand in for the minus.
            const int decimals = dir.precision >= 0 ? dir.precision : (type == u'm' ? s.currencyDecimals : 2);
            bool negative = false;
            text = fixedText(decimalOf(n), decimals, type != u'f', s, &negative);
            if (type == u'm')
                text = negative ? s.negativeCurrencyPrefix + text + s.negativeCurrencySuffix
                                : s.currencyPrefix + text + s.currencySuffix;
            else if (negative)
                text.prepend(u'-');
            break;
        }
        case u's':
            text = generalForm(arg, s);
            // %s shows the general form, cut to precision characters when one is given.
            if (dir.precision >= 0 && dir.precision < text.size())
                text.truncate(dir.precision);
            break;
        default:
            *error = QStringLiteral("unknown format type '%1'").arg(dir.type);
            return std::nullopt;
        }
    } catch (const ValueError &e) {
        *error = e.message();
        return std::nullopt;
    }
    // Width pads with spaces only, on the right for '-' and on the left otherwise; longer text is
    // never cut.
    if (dir.width > text.size())
        text = dir.leftAlign ? text.leftJustified(dir.width, u' ') : text.rightJustified(dir.width, u' ');
    return text;
}

} // namespace

// Walks the format once, copying text and replacing each directive by its argument's text:
// "%-8.2f|" with 3.14159 gives "3.14    |". On any error it returns nullopt and, when error is
// given, a message naming the format.
std::optional<QString> formatArguments(const QString &fmt, const QVariantList &args, const FormatSettings &s,
                                       QString *error)
{
    QString out;
    int next = 0; // the next argument to use
    const qsizetype n = fmt.size();
    auto fail = [&](const QString &what) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("format '%1': %2").arg(fmt, what);
        return std::nullopt;
    };
    // Takes the next argument as the integer for a '*', clamped to -1..kMaxWidth so -1 still means
    // none; false when no argument is left or it is no integer.
    auto takeInt = [&](int *target) -> bool {
        if (next >= args.size())
            return false;
        try {
            *target = int(std::clamp<qlonglong>(toInteger(args[next++]), -1, kMaxWidth));
        } catch (const ValueError &) {
            return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != u'%') {
            out.append(c);
            continue;
        }
        const qsizetype start = i;
        ++i;
        // "%%" is a literal percent sign and uses no argument.
        if (i < n && fmt[i] == u'%') {
            out.append(u'%');
            continue;
        }
        Directive dir;
        // [index:]
        qsizetype j = i;
        // Only ASCII digits count, here and for width and precision; digits of other scripts,
        // which isDigit also accepts, end the number.
        while (j < n && fmt[j].isDigit() && fmt[j].unicode() < 128)
            ++j;
        // Digits followed by ':' are a 0-based argument index: "%1:s %0:s" of (a, b) gives "b a".
        // "*:" takes the index from the next argument instead.
        if (j > i && j < n && fmt[j] == u':') {
            dir.index = fmt.mid(i, j - i).toInt();
            i = j + 1;
        } else if (i < n && fmt[i] == u'*' && i + 1 < n && fmt[i + 1] == u':') {
            int index = 0;
            if (!takeInt(&index))
                return fail(QStringLiteral("no integer argument for '*'"));
            dir.index = index;
            i += 2;
        }
        if (i < n && fmt[i] == u'-') {
            dir.leftAlign = true;
            ++i;
        }
        // width
        if (i < n && fmt[i] == u'*') {
            if (!takeInt(&dir.width))
                return fail(QStringLiteral("no integer argument for '*'"));
            ++i;
        } else {
            j = i;
            while (j < n && fmt[j].isDigit() && fmt[j].unicode() < 128)
                ++j;
            if (j > i) {
                // At most six digits are read, so toInt cannot overflow, yet all digits are
                // skipped: a seven-digit width still reads above kMaxWidth and fails below.
                dir.width = fmt.mid(i, std::min<qsizetype>(j - i, 6)).toInt();
                i = j;
            }
        }
        // .precision (templates also write "," here: "%2,2m")
        if (i < n && (fmt[i] == u'.' || fmt[i] == u',')) {
            ++i;
            if (i < n && fmt[i] == u'*') {
                if (!takeInt(&dir.precision))
                    return fail(QStringLiteral("no integer argument for '*'"));
                ++i;
            } else {
                j = i;
                while (j < n && fmt[j].isDigit() && fmt[j].unicode() < 128)
                    ++j;
                // A point with no digits after it means precision 0: "%.f" of 2.5 gives "3".
                dir.precision = fmt.mid(i, std::min<qsizetype>(j - i, 6)).toInt();
                i = j;
            }
        }
        if (dir.width > kMaxWidth || dir.precision > kMaxWidth)
            return fail(QStringLiteral("width or precision above %1").arg(kMaxWidth));
        if (i >= n)
            return fail(QStringLiteral("'%1' has no type letter").arg(fmt.mid(start)));
        dir.type = fmt[i];
        // An explicit index moves the argument cursor, so the directives after it continue from
        // there.
        if (dir.index >= 0)
            next = dir.index;
        // Each directive consumes one argument; running out is an error, not empty text.
        if (next >= args.size())
            return fail(QStringLiteral("no argument for '%1'").arg(fmt.mid(start, i - start + 1)));
        QString why;
        const auto text = applyDirective(dir, args[next++], s, &why);
        if (!text)
            return fail(QStringLiteral("'%1': %2").arg(fmt.mid(start, i - start + 1), why));
        out.append(*text);
    }
    return out;
}

QString formatPercent(const QString &fmt, const QVariant &v)
{
    return formatPercent(fmt, v, FormatSettings::current());
}

// When the format does not apply (bad directive, wrong kind of value) the value's general form is
// shown instead, so this always returns text.
QString formatPercent(const QString &fmt, const QVariant &v, const FormatSettings &s)
{
    if (const auto text = formatArguments(fmt, QVariantList{v}, s, nullptr))
        return *text;
    return generalForm(v, s);
}

// --- Pictures --------------------------------------------------------------------------

namespace {

// What scanSection learns from one picture section. intPlaceholders counts 0 and # before the
// point, minIntDigits counts from the first 0 on, decimals counts placeholders after the point and
// minDecimals reaches to the last 0 among them. Example: "#,##0.0#" gives 4, 1, 2 and 1, with
// thousands set.
struct Section {
    QStringView text;
    bool hasDigits = false;
    int intPlaceholders = 0;
    int minIntDigits = 0;
    int decimals = 0;
    int minDecimals = 0;
    bool thousands = false;
    bool scientific = false;
};

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// An exponent needs a sign right after E or e; a lone E is ordinary text.
bool isExponentAt(QStringView s, qsizetype i)
{
    return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

// Quoted text is skipped and a ',' anywhere turns grouping on. At an exponent the zeros after its
// sign are skipped and scanning stops, so placeholders after it do not count.
Section scanSection(QStringView text)
{
    Section sec;
    sec.text = text;
    bool afterPoint = false;
    int firstZero = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isQuote(c)) {
            const qsizetype end = text.indexOf(c, i + 1);
            i = end < 0 ? text.size() : end;
        } else if (c == u'0' || c == u'#') {
            sec.hasDigits = true;
            if (afterPoint) {
                ++sec.decimals;
                if (c == u'0')
                    sec.minDecimals = sec.decimals;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = sec.intPlaceholders;
                ++sec.intPlaceholders;
            }
        } else if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            sec.thousands = true;
        } else if (isExponentAt(text, i)) {
            sec.scientific = true;
            i += 1;
            while (i + 1 < text.size() && text[i + 1] == u'0')
                ++i;
            break; // what follows the exponent is text
        }
    }
    // A 0 fixes the digit count from its place down to the ones digit: "#0##" has 4 placeholders
    // and its first 0 at index 1, so at least 3 integer digits are shown.
    sec.minIntDigits = firstZero < 0 ? 0 : sec.intPlaceholders - firstZero;
    return sec;
}

// Splits at ";" outside quotes.
QList<QStringView> splitSections(QStringView picture)
{
    // At most three sections: after the second ';' the rest, further ';' included, is the third. A
    // quote with no closing one runs to the end.
    QList<QStringView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        if (isQuote(c)) {
            const qsizetype end = picture.indexOf(c, i + 1);
            i = end < 0 ? picture.size() - 1 : end;
        } else if (c == u';') {
            out << picture.mid(start, i - start);
            start = i + 1;
            if (out.size() == 2)
                break;
        }
    }
    out << picture.mid(start);
    return out;
}

// The magnitude `d` (already rounded for the section) written with the section.
QString renderSection(const Section &sec, const Decimal &d, const FormatSettings &s)
{
    // Integer placeholders are matched to digit positions counted from the ones digit; the first
    // one also writes every higher digit that has no placeholder, and a '#' past the number's
    // digits writes nothing. Example: "#,##0.00" with 1234567.5 writes "1,23" for the unmatched
    // digits, then "4,567", then ".50".
    QString out;
    const QStringView text = sec.text;
    std::string whole;
    std::string fraction;
    int exponent = 0;
    // In scientific form the first k digits (k = integer placeholders, at least 1) form the
    // integer part and the exponent drops by k: 12345 under "0.00E+00" rounds to "123" with
    // exponent 5, giving "1", fraction "23" and exponent 4, that is "1.23E+04".
    if (sec.scientific) {
        const int k = std::max(1, sec.intPlaceholders);
        whole = d.digits.substr(0, size_t(std::min<int>(k, int(d.digits.size()))));
        // A zero mantissa stays empty here; minIntDigits below supplies its zeros.
        if (!whole.empty())
            whole.append(size_t(k - int(whole.size())), '0');
        fraction = d.digits.size() > size_t(k) ? d.digits.substr(size_t(k)) : std::string();
        exponent = d.isZero() ? 0 : d.exponent - k;
        // Leading zeros of the mantissa cannot occur; keep the minimum digits.
    } else {
        whole = integerDigits(d);
        fraction = fractionDigits(d, sec.decimals);
        // Optional '#' decimals drop trailing zeros down to the count the 0s require: 1.5 under
        // "0.0##" has fraction "500" cut to "5".
        while (int(fraction.size()) > sec.minDecimals && !fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    if (sec.scientific) {
        fraction.resize(std::min(fraction.size(), size_t(sec.decimals)));
        if (int(fraction.size()) < sec.minDecimals)
            fraction.append(size_t(sec.minDecimals - int(fraction.size())), '0');
    }
    // Leading zeros up to the digits the 0 placeholders require: 5 under "000" gives "005".
    if (int(whole.size()) < sec.minIntDigits)
        whole.insert(whole.begin(), size_t(sec.minIntDigits - int(whole.size())), '0');
    const int n = int(whole.size());
    const bool group = sec.thousands && !sec.scientific;

    auto emitDigit = [&](int position) { // position counts from the ones digit
        out.append(QLatin1Char(whole[size_t(n - 1 - position)]));
        // A separator follows each digit whose position is a multiple of three above the ones
        // digit; exponent forms never group.
        if (group && position > 0 && position % 3 == 0)
            out.append(s.thousandSeparator);
    };

    int intIndex = 0;
    int fracIndex = 0;
    bool afterPoint = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isQuote(c)) {
            const qsizetype end = text.indexOf(c, i + 1);
            out.append(text.mid(i + 1, (end < 0 ? text.size() : end) - i - 1));
            i = end < 0 ? text.size() : end;
        } else if ((c == u'0' || c == u'#') && !afterPoint) {
            const int position = sec.intPlaceholders - 1 - intIndex;
            if (intIndex == 0) {
                for (int p = n - 1; p > position; --p)
                    emitDigit(p);
            }
            if (position < n)
                emitDigit(position);
            ++intIndex;
        } else if ((c == u'0' || c == u'#') && afterPoint) {
            if (fracIndex < int(fraction.size()))
                out.append(QLatin1Char(fraction[size_t(fracIndex)]));
            ++fracIndex;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // A picture with no digit placeholder before the point still shows the
            // integer part.
            if (sec.intPlaceholders == 0) {
                for (int p = n - 1; p >= 0; --p)
                    emitDigit(p);
            }
            // The separator is written only when fraction digits follow: 3 under "#.##" gives "3".
            if (!fraction.empty())
                out.append(s.decimalSeparator);
        } else if (c == u',') {
            // thousands marker: placed by the digits
        } else if (isExponentAt(text, i)) {
            out.append(c);
            // E+ always writes the exponent's sign, E- only a minus; the zeros after the sign set
            // the minimum exponent digits, at most 4.
            const bool alwaysSign = text[i + 1] == u'+';
            if (exponent < 0)
                out.append(u'-');
            else if (alwaysSign)
                out.append(u'+');
            i += 1;
            int digits = 0;
            while (i + 1 < text.size() && text[i + 1] == u'0') {
                ++digits;
                ++i;
            }
            out.append(QString::number(std::abs(exponent)).rightJustified(std::min(digits, 4), u'0'));
            // Text after the exponent is copied as it is.
            for (++i; i < text.size(); ++i) {
                const QChar t = text[i];
                if (isQuote(t)) {
                    const qsizetype end = text.indexOf(t, i + 1);
                    out.append(text.mid(i + 1, (end < 0 ? text.size() : end) - i - 1));
                    i = end < 0 ? text.size() : end;
                } else {
                    out.append(t);
                }
            }
            break;
        } else {
            out.append(c);
        }
    }
    return out;
}

Decimal roundedFor(const Section &sec, double magnitude)
{
    // Rounds as the section will show the value: to its decimals, or in scientific form to the
    // integer placeholders (at least 1) plus decimals as significant digits. The sign is cleared
    // because formatPicture writes it.
    Decimal d = decimalOf(magnitude);
    if (sec.scientific)
        roundToSignificant(d, std::max(1, sec.intPlaceholders) + sec.decimals);
    else
        roundToDecimals(d, sec.decimals);
    d.negative = false;
    return d;
}

} // namespace

QString formatPicture(const QString &picture, double v)
{
    return formatPicture(picture, v, FormatSettings::current());
}

QString formatPicture(const QString &picture, double v, const FormatSettings &s)
{
    // Sections are "positive;negative;zero". An empty picture gives the general form and
    // non-finite values their NAN or INF text.
    if (picture.isEmpty())
        return generalNumber(v, kGeneralPrecision, s.decimalSeparator);
    if (!std::isfinite(v))
        return nonFinite(v);
    const QList<QStringView> sections = splitSections(picture);
    const bool negative = v < 0;
    const double magnitude = std::fabs(v);
    // The negative section is used only when present and non-empty; it then writes its own marks
    // and gets no '-'. Otherwise the first section is used and a '-' is put in front.
    const bool useNegativeSection = negative && sections.size() >= 2 && !sections[1].isEmpty();
    Section sec = scanSection(useNegativeSection ? sections[1] : sections[0]);
    Decimal d = roundedFor(sec, magnitude);
    // Zero is judged after rounding with the section the sign chose: -0.4 under "0;(0);Zero"
    // rounds to zero and shows "Zero"; without a third section the first one is rendered for 0,
    // with no minus.
    if (d.isZero()) {
        // Zero, or rounded to zero: the zero section, else the first one without a sign.
        sec = scanSection(sections.size() >= 3 && !sections[2].isEmpty() ? sections[2] : sections[0]);
        return renderSection(sec, roundedFor(sec, 0.0), s);
    }
    QString out = renderSection(sec, d, s);
    if (negative && !useNegativeSection)
        out.prepend(u'-');
    return out;
}

// --- Date-time formats -------------------------------------------------------------------

namespace {

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// Near the end mid gives a shorter view, which cannot match.
bool startsWithCI(QStringView text, qsizetype at, QStringView what)
{
    return text.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Any am/pm, a/p or ampm outside quotes turns every h of the format into a 12-hour hour; scanning
// stops at an unclosed quote.
bool hasAmPm(QStringView fmt)
{
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (isQuote(fmt[i])) {
            const qsizetype end = fmt.indexOf(fmt[i], i + 1);
            if (end < 0)
                return false;
            i = end;
        } else if (startsWithCI(fmt, i, u"am/pm") || startsWithCI(fmt, i, u"a/p") || startsWithCI(fmt, i, u"ampm")) {
            return true;
        }
    }
    return false;
}

// The case of the letters as written: "AM/PM" -> "PM", "am/pm" -> "pm".
QString caseLike(QChar written, const QString &text)
{
    return written.isUpper() ? text.toUpper() : text.toLower();
}

void appendDateTime(QString &out, QStringView fmt, const QDateTime &dt, const FormatSettings &s, int depth);

// The form of "c" and of an empty format: the short date unless the value is a time alone (the day
// 1899-12-30 with a non-zero time), then the long time unless it is midnight. So midnight shows
// the date alone, and 14:05 on that day the time alone.
void appendDefault(QString &out, const QDateTime &dt, const FormatSettings &s, int depth)
{
    const bool hasDate = dt.date() != QDate(1899, 12, 30);
    const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
    if (hasDate || !hasTime)
        appendDateTime(out, s.shortDateFormat, dt, s, depth + 1);
    if (hasTime) {
        if (hasDate)
            out.append(u' ');
        appendDateTime(out, s.longTimeFormat, dt, s, depth + 1);
    }
}

void appendDateTime(QString &out, QStringView fmt, const QDateTime &dt, const FormatSettings &s, int depth)
{
    if (depth > 3) // the locale's own formats never nest deeper
        return;
    const QDate date = dt.date();
    const QTime time = dt.time();
    const bool twelveHour = hasAmPm(fmt);
    QChar lastToken;
    for (qsizetype i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        if (isQuote(c)) {
            const qsizetype end = fmt.indexOf(c, i + 1);
            out.append(fmt.mid(i + 1, (end < 0 ? fmt.size() : end) - i - 1));
            i = end < 0 ? fmt.size() : end + 1;
            continue;
        }
        // Letters are matched without case and a run of one letter in any mix of cases is one
        // token; other characters are taken one at a time.
        const QChar l = isAsciiLetter(c) ? c.toLower() : c;
        qsizetype run = 1;
        if (isAsciiLetter(c)) {
            while (i + run < fmt.size() && fmt[i + run].toLower() == l)
                ++run;
        }
        switch (l.unicode()) {
        case u'd':
            // d and dd are the day number, ddd and dddd the day names (dayOfWeek() % 7 maps
            // Sunday's 7 to index 0), ddddd the short date format and longer runs the long date
            // format.
            if (run == 1)
                out.append(QString::number(date.day()));
            else if (run == 2)
                out.append(twoDigits(date.day()));
            else if (run == 3)
                out.append(s.shortDayNames.value(date.dayOfWeek() % 7));
            else if (run == 4)
                out.append(s.longDayNames.value(date.dayOfWeek() % 7));
            else if (run == 5)
                appendDateTime(out, s.shortDateFormat, dt, s, depth + 1);
            else
                appendDateTime(out, s.longDateFormat, dt, s, depth + 1);
            lastToken = l;
            break;
        case u'm':
            // m or mm after an h token, with only separators between, is minutes: "hh:mm" shows
            // minutes, "dd/mm" the month. Runs of three give short month names, longer ones long
            // names.
            if (run <= 2 && lastToken == u'h') {
                out.append(run == 1 ? QString::number(time.minute()) : twoDigits(time.minute()));
            } else if (run == 1) {
                out.append(QString::number(date.month()));
            } else if (run == 2) {
                out.append(twoDigits(date.month()));
            } else if (run == 3) {
                out.append(s.shortMonthNames.value(date.month() - 1));
            } else {
                out.append(s.longMonthNames.value(date.month() - 1));
            }
            lastToken = l;
            break;
        case u'y':
            // y and yy show the last two digits of the year; longer runs show at least four
            // digits.
            if (run <= 2)
                out.append(twoDigits(date.year() % 100));
            else
                out.append(QString::number(date.year()).rightJustified(4, u'0'));
            lastToken = l;
            break;
        case u'h': {
            int hour = time.hour();
            // In 12-hour mode 0 becomes 12 and 13 becomes 1.
            if (twelveHour) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out.append(run == 1 ? QString::number(hour) : twoDigits(hour));
            lastToken = l;
            break;
        }
        case u'n':
            out.append(run == 1 ? QString::number(time.minute()) : twoDigits(time.minute()));
            lastToken = l;
            break;
        case u's':
            out.append(run == 1 ? QString::number(time.second()) : twoDigits(time.second()));
            lastToken = l;
            break;
        case u'z':
            // z shows milliseconds unpadded; zzz and longer pad them to three digits.
            out.append(run >= 3 ? QString::number(time.msec()).rightJustified(3, u'0') : QString::number(time.msec()));
            lastToken = l;
            break;
        case u't':
            // t is the short time format and tt or longer the long one, each expanded one level
            // deeper.
            appendDateTime(out, run == 1 ? s.shortTimeFormat : s.longTimeFormat, dt, s, depth + 1);
            lastToken = l;
            break;
        case u'c':
            // Each c of a run adds the default form again, with no separator between.
            for (qsizetype k = 0; k < run; ++k)
                appendDefault(out, dt, s, depth);
            lastToken = l;
            break;
        case u'a':
            // Each marker sets its own length: am/pm and a/p follow the case of their first
            // letter, ampm uses the locale's AM and PM texts, and an a that starts no marker is
            // copied as written.
            run = 1;
            if (startsWithCI(fmt, i, u"am/pm")) {
                out.append(caseLike(c, time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm")));
                run = 5;
            } else if (startsWithCI(fmt, i, u"a/p")) {
                out.append(caseLike(c, time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p")));
                run = 3;
            } else if (startsWithCI(fmt, i, u"ampm")) {
                out.append(time.hour() < 12 ? s.timeAmString : s.timePmString);
                run = 4;
            } else {
                out.append(c);
            }
            break;
        case u'/':
            // '/' and ':' stand for the settings' separators, so "dd/mm/yyyy" writes the locale's
            // date separator.
            out.append(s.dateSeparator);
            break;
        case u':':
            out.append(s.timeSeparator);
            break;
        default:
            // Any other letter run or character is copied as it is.
            out.append(fmt.mid(i, run));
            break;
        }
        i += run;
    }
}

} // namespace

QString formatDateTime(const QString &fmt, const QDateTime &dt)
{
    return formatDateTime(fmt, dt, FormatSettings::current());
}

QString formatDateTime(const QString &fmt, const QDateTime &dt, const FormatSettings &s)
{
    // An invalid date-time shows as empty text; an empty format gives the default form.
    if (!dt.isValid())
        return {};
    QString out;
    if (fmt.isEmpty())
        appendDefault(out, dt, s, 0);
    else
        appendDateTime(out, fmt, dt, s, 0);
    return out;
}

// --- Display formats ---------------------------------------------------------------------

QString formatValue(const QVariant &v, const DisplayFormat &f)
{
    return formatValue(v, f, FormatSettings::current());
}

QString formatValue(const QVariant &v, const DisplayFormat &f, const FormatSettings &settings)
{
    // Null shows as empty text whatever the format. A value the format's kind cannot convert
    // leaves the switch and shows in its general form, as do Text formats.
    const ValueKind kind = kindOf(v);
    if (kind == ValueKind::Null)
        return {};
    switch (f.kind) {
    case DisplayFormat::Text:
        break;
    case DisplayFormat::Numeric: {
        Number n;
        try {
            n = toNumber(v);
        } catch (const ValueError &) {
            break; // not a number: shown as it is
        }
        FormatSettings local;
        const FormatSettings *s = &settings;
        // A format's own decimal separator replaces the settings' one in a copy, with the
        // thousands separator moved out of its way: with '.' and ',' settings and a ',' format,
        // 1234.5 under "#,##0.00" shows "1.234,50".
        if (!f.decimalSeparator.isNull() && f.decimalSeparator != settings.decimalSeparator) {
            local = settings;
            local.decimalSeparator = f.decimalSeparator;
            local.thousandSeparator = settings.thousandsFor(f.decimalSeparator);
            s = &local;
        }
        if (f.formatStr.isEmpty())
            return generalForm(n.toVariant(), *s);
        // A format containing '%' is tried as directives first; when that fails it is read as a
        // picture.
        if (f.formatStr.contains(u'%')) {
            if (const auto text = formatArguments(f.formatStr, QVariantList{n.toVariant()}, *s, nullptr))
                return *text;
        }
        return formatPicture(f.formatStr, n.toDouble(), *s);
    }
    case DisplayFormat::DateTime: {
        QDateTime dt;
        try {
            dt = toDateTime(v);
        } catch (const ValueError &) {
            break;
        }
        return formatDateTime(f.formatStr, dt, settings);
    }
    case DisplayFormat::Boolean: {
        bool b = false;
        try {
            b = toBool(v);
        } catch (const ValueError &) {
            break;
        }
        // The false text comes first: "No,Yes" shows "Yes" for true. With fewer than two parts the
        // general "True" or "False" is shown; parts after the second are ignored.
        const QStringList parts = f.formatStr.split(u',');
        if (parts.size() >= 2)
            return b ? parts[1] : parts[0];
        return generalForm(QVariant(b), settings);
    }
    }
    return generalForm(v, settings);
}

} // namespace kovra::engine
