// The report script function library: amounts in Chinese and
// English words, single money digits, Chinese capital-numeral dates, tolerant number
// parsing and line wrapping. BAHTTEXT lives in BahtText.h; the registration
// table and the dispatch of script calls in FunctionTable.h.
//
// Rounding used throughout: "two decimals, half away from zero, on the value's decimal
// form at 18 significant digits", done on decimal digit strings (never on binary
// floating point), so 0.125 gives 0.13 and 2.675 (held as 2.67499999999999982...) 2.67.
#pragma once

#include "PublicU.h" // StringFloatSkipping, StringToFloatDefSkipping, TextToFloat

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace kovra {

// An error raised by a script function or by the conversion of a script argument, with
// the conversion's message (for instance "'abc' is not a valid floating point value"). The
// report engine reports it as a script error.
class ScriptError : public std::runtime_error
{
public:
    explicit ScriptError(const QString &message);
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Platform messages of the conversion errors, with the offending text in place of %s.
QString InvalidFloatMessage(const QString &text);   // "'%s' is not a valid floating point value"
QString InvalidIntegerMessage(const QString &text); // "'%s' is not a valid integer value"

// --- Shared amount helpers -------------------------------------------------------

// The value formatted with two decimals ("1234.56", "-0.50"), rounded half away from
// zero on its decimal form at 18 significant digits. "." is the separator (only the
// last two characters matter to the callers). A minus sign leads when value < 0, even
// when the rounded value is zero. Non-finite values give "NAN", "INF" or "-INF".
QString FormatTwoDecimals(double value);

// The value times 100 formatted with no decimals (the satang text of BAHTTEXT): the
// two-decimal form above without its point and without leading zeros ("0" for zero,
// "-150" for -1.5).
QString FormatHundredths(double value);

// The largest integer not above |value|, as a signed 32-bit number (larger integer
// parts wrap as a 32-bit assignment would; they are outside the supported range).
// Non-finite values raise ScriptError ("Invalid floating point operation").
std::int32_t IntegerPartOfAbs(double value);

// --- Chinese amounts in words and digits -------------------------------

// The amount in Chinese capital words; the words come from GetString ("rmbdx", "szdx",
// "yuan", "wy", "wan", "lin", "linlin", "jiao", "feng", "zheng", "fu") at every call.
QString MoneyToCNCapital(double nDhsj);

// One digit of the amount for boxed fields: nIdx 1 = ones, 2 = tens, ...; -1 = tenths,
// -2 = hundredths; the empty text for positions without a digit.
QString MoneyDigit(double nDigits, int nIdx);

// DigitToCN applied to MoneyDigit.
QString MoneyDigitToCN(double nDigits, int nIdx);

// "零" ... "玖" for the texts of the integers 0 to 9; the empty text otherwise.
QString DigitToCN(const QString &strDigits);

// --- English amounts in words ------------------------------------------

// "SAY ... DOLLARS AND ... CENTS ONLY".
QString MoneyToENCapital(double nDigits);

// "... <CurrencyUnit> AND ... CENTS ONLY", without the opening word.
QString MoneyToENCapitalEx(double nDigits, const QString &CurrencyUnit);

// Internal conversions of digit groups (exposed for tests; not visible to scripts).
QString DigitToEn1(const QString &strDigits);
QString DigitToEn2(const QString &strDigits);
QString DigitToEn3(const QString &strDigits, int intFormat);

// --- Chinese dates, lenient numbers, line wrapping ---------------------

// Dates are date-time numbers (Value.h): days since 1899-12-30, the time as the fraction. Only
// the calendar date counts. A value outside 0001-01-01 .. 9999-12-31 (or not finite)
// raises ScriptError.
QString CYearOf(double ADateTime);
QString CMonthOf(double ADateTime);
QString CDayOf(double ADateTime);
QString DateToCStr(double ADateTime);

// StringFloatSkipping and StringToFloatDefSkipping are the shared helpers of
// PublicU.h, used unchanged.

// StringFloatSkipping, then the conversion of StringToFloatDefSkipping (TextToFloat); raises
// ScriptError("'<filtered text>' is not a valid floating point value") when the filtered
// text is not a number.
long double StringToFloatSkipping(const QString &s);

// Every occurrence of delimiter (compared without regard to letter case, left to right,
// without overlap) replaced by a line feed. An empty delimiter changes nothing.
QString StringWrap(const QString &s, const QString &delimiter);

} // namespace kovra
