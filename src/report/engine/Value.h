// Values of report expressions (QVariants) and the conversions between their kinds:
// null, text, integer, floating point, boolean, date-time and lists (the [a, b] argument
// of Format). Dates travel as QDateTime and become date-time numbers (days since
// 1899-12-30, the time of day as the fraction) where arithmetic needs a number.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <exception>
#include <optional>
#include <string>

namespace kovra::engine {

struct FormatSettings;

enum class ValueKind { Null, Text, Integer, Float, Boolean, DateTime, List, Other };

// The kind of a value: invalid and null variants are Null; every Qt integer type is
// Integer, float and double Float; QString, QChar and QByteArray Text; QDateTime, QDate
// and QTime DateTime; QVariantList and QStringList List.
ValueKind kindOf(const QVariant &v);

// A conversion that does not apply to the value ("'abc' is not a number").
class ValueError : public std::exception
{
public:
    explicit ValueError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Date-time numbers. Date-times are wall-clock values: only their date and time count.
double toDateTimeNumber(const QDateTime &dt);
// Invalid for a number that is not finite or lies outside the years 1..9999. The result
// carries Qt::UTC only so that no daylight-saving gap can shift it.
QDateTime fromDateTimeNumber(double n);
QDateTime makeDateTime(const QDate &date, const QTime &time = QTime(0, 0));

// A number in a text: surrounding blanks allowed, a sign, digits with "." or the locale's
// decimal separator, an exponent. Nothing else (no thousands separators, no currency).
std::optional<double> textToNumber(QStringView text, const FormatSettings &settings);
std::optional<double> textToNumber(QStringView text);
// The same with `decimal` as the locale's decimal separator.
std::optional<double> textToNumber(QStringView text, QChar decimal);

// A number: an integer where the value is one, else floating point.
struct Number {
    bool isInteger = true;
    qlonglong i = 0;
    double d = 0;
    double toDouble() const { return isInteger ? double(i) : d; }
    QVariant toVariant() const { return isInteger ? QVariant(i) : QVariant(d); }
};

// The number a value stands for where arithmetic needs one: null and blank text are 0,
// True is -1 and False 0, date-times their date-time number, a text holding a number
// that number (integer texts stay integers); any other text raises ValueError naming it.
Number toNumber(const QVariant &v);
double toDouble(const QVariant &v);
// An integer: fractions round half to even; raises ValueError outside 64 bits.
qlonglong toInteger(const QVariant &v);
// Rounds half to even ("banker's rounding", the rule of Round in report expressions):
// 2.5 -> 2, 3.5 -> 4, -2.5 -> -2. nullopt when the result does not fit 64 bits.
std::optional<qlonglong> roundHalfEven(double v);

// A boolean: numbers are True when not 0, texts "True"/"False" in any case or a number;
// null is False; anything else raises ValueError.
bool toBool(const QVariant &v);

// A date-time: date-time numbers, QDate/QTime, texts in the short date form of the
// settings or ISO form (yyyy-mm-dd, optionally with a time hh:nn[:ss[.zzz]]), or a time
// alone (hh:nn[:ss]); raises ValueError for anything else.
QDateTime toDateTime(const QVariant &v);
std::optional<QDateTime> parseDateTime(QStringView text, const FormatSettings &settings);

// The text of a value: its general form (Format.h).
QString toText(const QVariant &v);

// Comparison as the = < > operators see it: numbers by value, texts by their characters
// (case matters), a text against a number by value when the text holds a number and as
// texts otherwise, date-times by their date-time number, booleans False < True. Null
// compares as the empty text, 0 or False, whichever the other side is.
int compareValues(const QVariant &a, const QVariant &b);

} // namespace kovra::engine
