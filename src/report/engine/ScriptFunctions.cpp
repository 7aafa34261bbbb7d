/*
 * Implements the helper functions that report scripts call for amounts, dates and text.
 * roundedHundredths does the rounding to cents on the decimal digit string. FormatTwoDecimals,
 * FormatHundredths, decimalDigits and the Chinese and English spellings all build on that one
 * rounding, so every form of an amount agrees on its cents. Integer parts go through
 * IntegerPartOfAbs. Faults in any of these functions are thrown as ScriptError with the message a
 * script reports.
 */
#include "ScriptFunctions.h"

#include "Multilanguage.h"
#include "Value.h"

#include <QDate>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace kovra {

// --- Errors ------------------------------------------------------------------------

ScriptError::ScriptError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

// StringToFloatSkipping throws this message, quoting the text after filtering rather than what the
// script passed.
QString InvalidFloatMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

QString InvalidIntegerMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

// --- Decimal rounding ----------------------------------------------------------------

namespace {

// The amount a >= 0 (finite) in hundredths, as decimal digits without leading zeros
// ("0" for zero): the 18-significant-digit decimal form of a, rounded half away from
// zero at the second decimal, all on the digit string.
QString roundedHundredths(double a)
{
    // Written as !(a > 0) so that NaN also gives "0", not only zero.
    if (!(a > 0))
        return QStringLiteral("0");
    // d.ddddddddddddddddde±X: exactly 18 significant digits of the exact binary value.
    char buf[64];
    // One digit before the point plus 17 after gives 18 digits. For example, 1.005 is stored as
    // slightly less than itself and prints as 1.00499999999999989e+00, so it later rounds down to
    // 1.00.
    std::snprintf(buf, sizeof buf, "%.17Le", static_cast<long double>(a));
    QByteArray digits;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    }
    // Without an 'e' the exponent stays 0.
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    // digits[0] stands for 10^exponent; the hundredths digit is digits[exponent + 2].
    const int keep = exponent + 3; // digits that make up the count of hundredths
    QByteArray kept;
    // Exponents of 15 and above run past the 18 digits, so the missing places are padded with
    // zeros, for example 1e20 gains five zeros.
    if (keep >= digits.size()) {
        kept = digits + QByteArray(keep - digits.size(), '0');
    } else if (keep < 0) {
        kept = "0";
    } else {
        kept = digits.left(keep);
        if (digits.at(keep) >= '5') { // half away from zero on the magnitude
            // Carries leftward through trailing nines, for example "199" becomes "200", and "99"
            // becomes "00" before '1' is prepended.
            int i = kept.size() - 1;
            while (i >= 0 && kept.at(i) == '9') {
                kept[i] = '0';
                --i;
            }
            if (i >= 0)
                kept[i] = char(kept.at(i) + 1);
            else
                kept.prepend('1');
        }
    }
    // Strips leading zeros but always keeps the last digit, so a count of zero stays "0".
    int start = 0;
    while (start < kept.size() - 1 && kept.at(start) == '0')
        ++start;
    kept = kept.mid(start);
    // Reached when keep is 0 and the next digit is below 5.
    if (kept.isEmpty())
        kept = "0";
    return QString::fromLatin1(kept);
}

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Character k (1-based) of s, or the empty text when s has no such character.
QString charAt(const QString &s, qsizetype k)
{
    if (k < 1 || k > s.size())
        return QString();
    return s.mid(k - 1, 1);
}

// The digits of the integer part of |value| (32-bit), or "" when it is 0.
QString integerDigits(double value)
{
    // Throws for NaN and infinity, and returns the empty text for amounts below 1.
    const std::int32_t i = IntegerPartOfAbs(value);
    return i == 0 ? QString() : QString::number(i);
}

// The last two digits of |value| formatted with two decimals when |value| has a
// fractional part, otherwise "".
QString decimalDigits(double value)
{
    const double a = std::fabs(value);
    // Tests the raw fraction, not the rounded one, so 2.001 gives "00" while 2.0 gives "".
    if (a - std::trunc(a) > 0)
        return FormatTwoDecimals(a).right(2);
    return QString();
}

// The templates' integer reading: leading blanks, an optional sign, at least one decimal
// digit and nothing after; the value must fit 32 bits.
bool readInteger(const QString &s, int *out)
{
    qsizetype i = 0;
    // Skips only plain spaces. Tabs and other whitespace make the reading fail.
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // Capping at 2^31 keeps v from overflowing and still admits -2147483648. A positive
        // 2147483648 is refused at the range check below.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return false;
    *out = int(v);
    return true;
}

// Capital numerals indexed by digit value 0 to 9.
const std::array<QStringView, 10> kCapitalDigits = {u"零", u"壹", u"贰", u"叁", u"肆",
                                                     u"伍", u"陆", u"柒", u"捌", u"玖"};

} // namespace

QString FormatTwoDecimals(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    QString k = roundedHundredths(std::fabs(value));
    // Pads to at least three digits so that 5 hundredths becomes "005" and then "0.05".
    while (k.size() < 3)
        k.prepend(QLatin1Char('0'));
    QString result = k.left(k.size() - 2) + QLatin1Char('.') + k.right(2);
    if (value < 0)
        result.prepend(QLatin1Char('-'));
    return result;
}

// The whole amount as a count of hundredths with its sign, for example 12.5 gives "1250".
QString FormatHundredths(double value)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const QString k = roundedHundredths(std::fabs(value));
    return value < 0 ? QLatin1Char('-') + k : k;
}

std::int32_t IntegerPartOfAbs(double value)
{
    if (!std::isfinite(value))
        throw ScriptError(QStringLiteral("Invalid floating point operation"));
    // Amounts at or above 2^63 are first reduced modulo 2^32 so that the cast to int64 is defined.
    // The low 32 bits are then read as signed, so 3e9 gives -1294967296.
    double f = std::floor(std::fabs(value));
    if (f >= 9223372036854775808.0)
        f = std::fmod(f, 4294967296.0);
    const auto wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(f));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide & 0xFFFFFFFFu));
}

// --- Chinese amounts in words and digits ------------------------------------------

QString MoneyToCNCapital(double nDhsj)
{
    // Unit words and digit strings come from the string table by key. rmbdx and szdx are indexed
    // by position through charAt.
    const QString rmbdx = GetString(QStringLiteral("rmbdx"));
    const QString szdx = GetString(QStringLiteral("szdx"));
    const QString yuan = GetString(QStringLiteral("yuan"));
    const QString wy = GetString(QStringLiteral("wy"));
    const QString wan = GetString(QStringLiteral("wan"));
    const QString lin = GetString(QStringLiteral("lin"));
    const QString linlin = GetString(QStringLiteral("linlin"));
    const QString jiao = GetString(QStringLiteral("jiao"));
    const QString feng = GetString(QStringLiteral("feng"));
    const QString zheng = GetString(QStringLiteral("zheng"));
    const QString fu = GetString(QStringLiteral("fu"));

    const double a = std::fabs(nDhsj);
    const QString t = FormatTwoDecimals(a);
    // For amounts below 1 this is "0". That single zero digit is all zero, so only the closing
    // unit for r = 1 is written.
    const QString digits = QString::number(IntegerPartOfAbs(a));
    const qsizetype n = digits.size();

    // Integer words.
    QString w;
    // Walks the digits from the left. r is the digit's place counted from the right, 1 for units.
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype r = n - i + 1;
        bool allZero = true;
        for (qsizetype j = i - 1; j < n; ++j) {
            if (digits.at(j) != QLatin1Char('0')) {
                allZero = false;
                break;
            }
        }
        // Once the remaining digits are all zero, one closing unit chosen by r is written and the
        // loop ends. For 1200, the digits 1 and 2 write their words, then at r = 2 the zeros close
        // with yuan.
        if (allZero) {
            if (r <= 4) {
                w += yuan;
            } else if (r < 8) {
                w += wy;
            } else if (r == 8) {
                w += yuan; // the 亿 unit was just written
            } else {
                w += charAt(rmbdx, 9);
                w += yuan;
            }
            break;
        }
        const int d = digits.at(i - 1).digitValue();
        // A zero digit writes wan in the fifth place and lin elsewhere. Runs of lin are collapsed
        // by the replace below.
        if (d == 0) {
            w += (r == 5) ? wan : lin;
        } else {
            // digitValue is -1 for a non-digit such as the '-' of a negative integer part, which
            // is why the test is d > 0. In that case only the place word is written.
            if (d > 0)
                w += charAt(szdx, d);
            w += charAt(rmbdx, r);
        }
    }
    // Skipped when linlin is empty, since there is then nothing to collapse.
    if (!linlin.isEmpty())
        w.replace(linlin, lin, Qt::CaseInsensitive);

    // Decimal words.
    const QString dec = t.right(2);
    if (dec == QStringLiteral("00")) {
        w += zheng;
    } else {
        const int tenths = dec.at(0).digitValue();
        const int hundredths = dec.at(1).digitValue();
        if (tenths == 0)
            w += lin;
        else
            w += charAt(szdx, tenths) + jiao;
        if (hundredths == 0)
            w += zheng;
        else
            w += charAt(szdx, hundredths) + feng;
    }

    // The sign word is taken from the original argument. The words themselves were built from the
    // absolute value.
    if (nDhsj < 0)
        w.prepend(fu);
    return w;
}

QString MoneyDigit(double nDigits, int nIdx)
{
    // A positive nIdx counts integer digits from the right (1 is units). A negative nIdx counts
    // decimals after the point (-1 is tenths). For 1234.56, 2 gives "3", -2 gives "6" and 5 gives
    // "". For 0.5, the integer part is empty, so 1 gives "".
    const QString s = integerDigits(nDigits);
    const QString f = decimalDigits(nDigits);
    if (nIdx >= 1 && nIdx <= s.size())
        return s.mid(s.size() - nIdx, 1);
    if (nIdx <= -1 && nIdx >= -f.size())
        return f.mid(-nIdx - 1, 1);
    return QString();
}

QString MoneyDigitToCN(double nDigits, int nIdx)
{
    return DigitToCN(MoneyDigit(nDigits, nIdx));
}

QString DigitToCN(const QString &strDigits)
{
    // Text that reads as 0 to 9, including " 7", gives its capital numeral. Anything else, such as
    // "12" or "", gives the empty text.
    int v = -1;
    if (!readInteger(strDigits, &v))
        v = -1;
    if (v >= 0 && v <= 9)
        return kCapitalDigits[v].toString();
    return QString();
}

// --- English amounts in words -----------------------------------------------------

namespace {

// Indexed by value minus 1 for 1 to 19.
const std::array<QStringView, 19> kEnOnes = {
    u"ONE",      u"TWO",      u"THREE",     u"FOUR",      u"FIVE",     u"SIX",     u"SEVEN",
    u"EIGHT",    u"NINE",     u"TEN",       u"ELEVEN",    u"TWELVE",   u"THIRTEEN", u"FOURTEEN",
    u"FIFTEEN",  u"SIXTEEN",  u"SEVENTEEN", u"EIGHTEEN",  u"NINETEEN"};

// Indexed by the tens digit minus 2.
const std::array<QStringView, 8> kEnTens = {u"TWENTY", u"THIRTY",  u"FORTY",  u"FIFTY",
                                            u"SIXTY",  u"SEVENTY", u"EIGHTY", u"NINETY"};

// The integer value of a digit group; internal texts are always digits, anything else
// reads as 0 (no words).
long long groupValue(const QString &s)
{
    bool ok = false;
    const long long v = s.toLongLong(&ok);
    return ok ? v : 0;
}

// The integer words of the digits I.
QString englishIntegerWords(const QString &digits)
{
    // The last three digits use intFormat 1, the form with AND. The thousands and millions groups
    // use 2. For 1234567 the result is ONE MILLION TWO HUNDRED THIRTY-FOUR THOUSAND FIVE HUNDRED
    // AND SIXTY-SEVEN.
    const qsizetype n = digits.size();
    QString r = DigitToEn3(digits.right(3), 1);
    if (n > 3) {
        const qsizetype start = qMax<qsizetype>(0, n - 6);
        const QString thousands = digits.mid(start, n - 3 - start);
        bool nonZero = false;
        for (QChar c : thousands) {
            if (c != QLatin1Char('0'))
                nonZero = true;
        }
        // A thousands group of zeros (1,000,500 or 1,000,000) has no thousands part.
        if (nonZero)
            r = DigitToEn3(thousands, 2) + QStringLiteral(" THOUSAND ") + r;
    }
    if (n > 6)
        r = DigitToEn3(digits.left(n - 6), 2) + QStringLiteral(" MILLION ") + r;
    return r;
}

// Removes the first " AND" while another one follows it (case-sensitive).
QString pruneAnd(QString r)
{
    // Leaves only the last " AND", so SAY ONE HUNDRED AND FIVE DOLLARS AND TEN CENTS ONLY becomes
    // SAY ONE HUNDRED FIVE DOLLARS AND TEN CENTS ONLY.
    const QString needle = QStringLiteral(" AND");
    for (;;) {
        const qsizetype first = r.indexOf(needle);
        if (first < 0 || r.indexOf(needle, first + 1) < 0)
            break;
        r.remove(first, needle.size());
    }
    return r;
}

struct EnglishParts {
    QString integerWords;
    QString centWords;
};

EnglishParts englishParts(double amount)
{
    // Cent words read the two decimals as a number, so "05" gives FIVE. "00", as from 2.001, reads
    // as 0 and leaves the cent words empty.
    EnglishParts parts;
    const QString i = integerDigits(amount);
    if (!i.isEmpty())
        parts.integerWords = englishIntegerWords(i);
    const QString c = decimalDigits(amount);
    if (!c.isEmpty())
        parts.centWords = DigitToEn3(c, 1);
    return parts;
}

} // namespace

QString DigitToEn1(const QString &strDigits)
{
    // Reads the text as a number, so "07" gives SEVEN. Values outside 1 to 19 give "".
    const long long v = groupValue(strDigits);
    if (v >= 1 && v <= 19)
        return kEnOnes[v - 1].toString();
    return QString();
}

QString DigitToEn2(const QString &strDigits)
{
    if (groupValue(strDigits) < 20)
        return DigitToEn1(strDigits);
    QString r;
    // From 20 upward the first character gives the tens word and the last character the units, so
    // the text is expected to have two digits: "45" gives FORTY-FIVE and "40" gives FORTY.
    const int first = strDigits.at(0).digitValue();
    if (first >= 2 && first <= 9)
        r = kEnTens[first - 2].toString();
    if (strDigits.back() != QLatin1Char('0'))
        r += QLatin1Char('-') + DigitToEn1(strDigits.right(1));
    return r;
}

QString DigitToEn3(const QString &strDigits, int intFormat)
{
    const long long v = groupValue(strDigits);
    // Re-reading through groupValue drops leading zeros, so "045" is spelled as 45.
    const QString s = QString::number(v);
    if (v <= 19)
        return DigitToEn1(s);
    if (v <= 99)
        return DigitToEn2(s);
    QString r = DigitToEn1(s.left(1)) + QStringLiteral(" HUNDRED");
    const long long t = v % 100;
    // With intFormat 1, 305 gives THREE HUNDRED AND FIVE. Any other format gives THREE HUNDRED
    // FIVE.
    const QString joiner = intFormat == 1 ? QStringLiteral(" AND ") : QStringLiteral(" ");
    if (t >= 1 && t <= 19)
        r += joiner + DigitToEn1(QString::number(t));
    else if (t >= 20)
        r += joiner + DigitToEn2(QString::number(t));
    return r;
}

QString MoneyToENCapital(double nDigits)
{
    const EnglishParts p = englishParts(nDigits);
    QString r;
    // The shape follows which parts are non-empty. For example, 0.05 has no integer words and
    // gives SAY FIVE CENTS ONLY.
    if (!p.integerWords.isEmpty() && !p.centWords.isEmpty())
        r = p.integerWords + QStringLiteral(" DOLLARS AND ") + p.centWords + QStringLiteral(" CENTS ONLY");
    else if (!p.integerWords.isEmpty())
        r = p.integerWords + QStringLiteral(" DOLLARS ONLY");
    else if (!p.centWords.isEmpty())
        r = p.centWords + QStringLiteral(" CENTS ONLY");
    else
        r = QStringLiteral("ZERO DOLLAR ONLY");
    r.prepend(nDigits < 0 ? QStringLiteral("SAY MINUS ") : QStringLiteral("SAY "));
    return pruneAnd(r);
}

QString MoneyToENCapitalEx(double nDigits, const QString &CurrencyUnit)
{
    // Same as MoneyToENCapital, but with the caller's currency word in place of DOLLARS, no SAY,
    // and MINUS only for negative amounts.
    const EnglishParts p = englishParts(nDigits);
    QString r;
    if (!p.integerWords.isEmpty() && !p.centWords.isEmpty())
        r = p.integerWords + QLatin1Char(' ') + CurrencyUnit + QStringLiteral(" AND ") + p.centWords
            + QStringLiteral(" CENTS ONLY");
    else if (!p.integerWords.isEmpty())
        r = p.integerWords + QLatin1Char(' ') + CurrencyUnit + QStringLiteral(" ONLY");
    else if (!p.centWords.isEmpty())
        r = p.centWords + QStringLiteral(" CENTS ONLY");
    else
        r = QStringLiteral("ZERO ") + CurrencyUnit + QStringLiteral(" ONLY");
    if (nDigits < 0)
        r.prepend(QStringLiteral("MINUS "));
    return pruneAnd(r);
}

// --- Chinese dates, lenient numbers, line wrapping ----------------------------------

namespace {

const std::array<QStringView, 12> kMonths = {u"零壹", u"零贰", u"叁", u"肆", u"伍",    u"陆",
                                             u"柒",   u"捌",   u"玖", u"零壹拾", u"拾壹", u"拾贰"};

const std::array<QStringView, 31> kDays = {
    u"零壹",   u"零贰",   u"零叁",   u"零肆",   u"零伍",   u"零陆",   u"零柒",   u"零捌",
    u"零玖",   u"零壹拾", u"壹拾壹", u"壹拾贰", u"壹拾叁", u"壹拾肆", u"壹拾伍", u"壹拾陆",
    u"壹拾柒", u"壹拾捌", u"壹拾玖", u"零贰拾", u"贰拾壹", u"贰拾贰", u"贰拾叁", u"贰拾肆",
    u"贰拾伍", u"贰拾陆", u"贰拾柒", u"贰拾捌", u"贰拾玖", u"零叁拾", u"叁拾壹"};

// The calendar date of a date-time number (Value.h), or ScriptError outside 0001-01-01 ..
// 9999-12-31.
QDate calendarDate(double dateTime)
{
    // An invalid date-time, that is one outside the supported calendar range, is thrown as a
    // ScriptError.
    const QDateTime dt = engine::fromDateTimeNumber(dateTime);
    if (!dt.isValid())
        throw ScriptError(QStringLiteral("Invalid argument to date encode"));
    return dt.date();
}

} // namespace

QString CYearOf(double ADateTime)
{
    // The year is padded to four digits before each digit is mapped, so year 987 reads as 0987.
    const QString year = QStringLiteral("%1").arg(calendarDate(ADateTime).year(), 4, 10, QLatin1Char('0'));
    QString r;
    for (QChar c : year)
        r += kCapitalDigits[c.digitValue()];
    return r;
}

QString CMonthOf(double ADateTime)
{
    // Indexed by month minus 1, and by day minus 1 in CDayOf.
    return kMonths[calendarDate(ADateTime).month() - 1].toString();
}

QString CDayOf(double ADateTime)
{
    return kDays[calendarDate(ADateTime).day() - 1].toString();
}

QString DateToCStr(double ADateTime)
{
    // Each part calls calendarDate again, so an out-of-range date throws from the year before
    // anything is built.
    QString r = CYearOf(ADateTime);
    r += u"年";
    r += CMonthOf(ADateTime);
    r += u"月";
    r += CDayOf(ADateTime);
    r += u"日";
    return r;
}

long double StringToFloatSkipping(const QString &s)
{
    // Skipped characters are removed first. Only the filtered text must then parse as a float.
    const QString filtered = StringFloatSkipping(s);
    const std::optional<long double> v = TextToFloat(filtered);
    if (!v)
        throw ScriptError(InvalidFloatMessage(filtered));
    return *v;
}

QString StringWrap(const QString &s, const QString &delimiter)
{
    // An empty delimiter leaves the text unchanged. Otherwise every occurrence, matched in any
    // letter case, becomes a line break.
    if (delimiter.isEmpty())
        return s;
    QString r = s;
    r.replace(delimiter, QStringLiteral("\n"), Qt::CaseInsensitive);
    return r;
}

} // namespace kovra
