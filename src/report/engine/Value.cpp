/*
 * Converts report values held in QVariant between kinds and compares them. kindOf sorts a variant
 * into a ValueKind, and each conversion (toNumber, toInteger, toBool, toDateTime, toText) switches
 * on that kind, throwing ValueError when the value cannot be read as the target kind. Date-times
 * are also handled as day numbers counted from 1899-12-30, with the time of day as the fraction.
 * Texts are read as numbers or dates using the current FormatSettings' decimal separator and short
 * date format. compareValues builds on all of these to order values of mixed kinds.
 */
#include "Value.h"

#include "Format.h"

#include <QRegularExpression>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

namespace kovra::engine {

ValueError::ValueError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toStdString())
{
}

// An invalid or null variant is Null before its type is looked at. QChar and QByteArray count as
// text, and any type not listed here is Other.
ValueKind kindOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return ValueKind::Null;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
        return ValueKind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Float;
    case QMetaType::Bool:
        return ValueKind::Boolean;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return ValueKind::DateTime;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return ValueKind::List;
    default:
        return ValueKind::Other;
    }
}

// --- Date-time numbers ---------------------------------------------------------------

namespace {
// Day 0 of the date-time numbers, so 1900-01-01 is day 2.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// A bare QDate gets midnight, and a bare QTime is put on the epoch day, so its number is only the
// day fraction.
QDateTime variantDateTime(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return makeDateTime(v.toDate());
    case QMetaType::QTime:
        return makeDateTime(kEpoch, v.toTime());
    default:
        return v.toDateTime();
    }
}
} // namespace

// An invalid or null time stands for midnight; UTC keeps local-time offsets and daylight changes
// out of the day numbers.
QDateTime makeDateTime(const QDate &date, const QTime &time)
{
    return QDateTime(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
}

// Whole days from the epoch plus the fraction of the day: 1900-01-01 12:00 is 2 + 0.5 = 2.5.
double toDateTimeNumber(const QDateTime &dt)
{
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = double(dt.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the fraction still counts forward from midnight: -1.25 is
    // 1899-12-29 06:00.
    return days < 0 ? double(days) - frac : double(days) + frac;
}

QDateTime fromDateTimeNumber(double n)
{
    // NaN, infinities and anything beyond 3 million days either side are rejected before addDays
    // is called.
    if (!std::isfinite(n) || std::fabs(n) > 3.0e6)
        return {};
    double whole = std::trunc(n);
    // The fraction is taken as a positive count of milliseconds from midnight. For -1.25, whole is
    // -1 and ms is 21600000, which gives 06:00 on 1899-12-29.
    qint64 ms = qint64(std::llround(std::fabs(n - whole) * double(kMsPerDay)));
    if (ms >= kMsPerDay) { // the fraction rounded up to the next midnight
        ms -= kMsPerDay;
        whole += (n < 0 ? -1 : 1);
    }
    const QDate date = kEpoch.addDays(qint64(whole));
    // Dates outside years 1..9999 give an invalid QDateTime, which callers treat as "not a date".
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return makeDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// --- Numbers in texts ----------------------------------------------------------------

namespace {

// Parses the whole (trimmed) text as a number; integer texts without a point or an
// exponent stay integers when they fit.
std::optional<Number> parseNumber(QStringView text, QChar decimal)
{
    // Texts over 400 characters are rejected outright.
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 400)
        return std::nullopt;
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only a minus sign is copied, because std::from_chars does not accept a leading plus.
    if (text[i] == u'+' || text[i] == u'-') {
        if (text[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    int mantissaDigits = 0;
    bool fractional = false;
    // Only ASCII digits are taken. Other Unicode digits end the scan and then fail the i != n
    // check.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ascii.push_back(char(text[i].unicode()));
        ++i;
        ++mantissaDigits;
    }
    // Both '.' and the settings' decimal separator are accepted. With ',' as the separator, "3,5"
    // becomes "3.5".
    if (i < n && (text[i] == u'.' || text[i] == decimal)) {
        fractional = true;
        ascii.push_back('.');
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ascii.push_back(char(text[i].unicode()));
            ++i;
            ++mantissaDigits;
        }
    }
    // At least one digit is needed before or after the point, so ".5" and "5." pass while "." and
    // "-e5" fail.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        fractional = true;
        ascii.push_back('e');
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            ascii.push_back(char(text[i].unicode()));
            ++i;
        }
        int expDigits = 0;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ascii.push_back(char(text[i].unicode()));
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    // Any text left over, such as thousands separators or units, makes the whole text not a
    // number.
    if (i != n)
        return std::nullopt;
    const char *first = ascii.data();
    const char *last = ascii.data() + ascii.size();
    Number result;
    // A text without a point or exponent is first tried as a 64-bit integer. If it overflows, for
    // example "9223372036854775808", it falls through and is read as a double.
    if (!fractional) {
        qlonglong value = 0;
        const auto [p, ec] = std::from_chars(first, last, value);
        if (ec == std::errc() && p == last) {
            result.i = value;
            return result;
        }
    }
    double value = 0;
    const auto [p, ec] = std::from_chars(first, last, value);
    if (p != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) // overflow gives infinity, underflow 0
        value = std::fabs(value) < 1 ? 0.0 : value;
    result.isInteger = false;
    result.d = value;
    return result;
}

QString notANumber(const QString &text)
{
    return QStringLiteral("'%1' is not a number").arg(text);
}

} // namespace

// Parses the text with the settings' decimal separator and gives the result as a double even when
// it was read as an integer.
std::optional<double> textToNumber(QStringView text, const FormatSettings &settings)
{
    const auto n = parseNumber(text, settings.decimalSeparator);
    if (!n)
        return std::nullopt;
    return n->toDouble();
}

std::optional<double> textToNumber(QStringView text, QChar decimal)
{
    const auto n = parseNumber(text, decimal);
    if (!n)
        return std::nullopt;
    return n->toDouble();
}

// Uses the current FormatSettings.
std::optional<double> textToNumber(QStringView text)
{
    return textToNumber(text, FormatSettings::current());
}

// --- Conversions -----------------------------------------------------------------------

Number toNumber(const QVariant &v)
{
    // A null value gives a default-constructed Number rather than an error.
    Number n;
    switch (kindOf(v)) {
    case ValueKind::Null:
        return n;
    case ValueKind::Integer:
        // Unsigned values above the qlonglong maximum become doubles instead of wrapping to
        // negative integers.
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qlonglong>::max())) {
                n.isInteger = false;
                n.d = double(u);
                return n;
            }
        }
        n.i = v.toLongLong();
        return n;
    case ValueKind::Float:
        n.isInteger = false;
        n.d = v.toDouble();
        return n;
    case ValueKind::Boolean:
        // true counts as -1 and false as 0.
        n.i = v.toBool() ? -1 : 0;
        return n;
    case ValueKind::DateTime:
        n.isInteger = false;
        n.d = toDateTimeNumber(variantDateTime(v));
        return n;
    case ValueKind::Text: {
        const QString text = v.toString();
        // Blank or all-whitespace text counts like null, not as an error.
        if (text.trimmed().isEmpty())
            return n;
        if (const auto parsed = parseNumber(text, FormatSettings::current().decimalSeparator))
            return *parsed;
        throw ValueError(notANumber(text));
    }
    case ValueKind::List:
    case ValueKind::Other:
        break;
    }
    // Lists and other kinds always throw, naming the value by its text form.
    throw ValueError(notANumber(toText(v)));
}

double toDouble(const QVariant &v)
{
    return toNumber(v).toDouble();
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN, infinities and results
// outside the qlonglong range give nullopt.
std::optional<qlonglong> roundHalfEven(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const double r = std::nearbyint(v); // the default rounding mode: ties to even
    // 2^63 is the first double outside the range.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        return std::nullopt;
    return qlonglong(r);
}

// Integers are returned exactly; doubles are rounded half to even, so the text "2.5" gives 2, and
// 1e19 throws.
qlonglong toInteger(const QVariant &v)
{
    const Number n = toNumber(v);
    if (n.isInteger)
        return n.i;
    if (const auto r = roundHalfEven(n.d))
        return *r;
    throw ValueError(QStringLiteral("%1 is out of the integer range").arg(generalForm(QVariant(n.d))));
}

// Numbers are true when non-zero. Texts are read as true or false (in any case), blank, or a
// number, so with ',' as the decimal separator "0,0" is false. Any other text throws, as do
// date-times, lists and other kinds.
bool toBool(const QVariant &v)
{
    switch (kindOf(v)) {
    case ValueKind::Null:
        return false;
    case ValueKind::Boolean:
        return v.toBool();
    case ValueKind::Integer:
    case ValueKind::Float:
        return toDouble(v) != 0;
    case ValueKind::Text: {
        const QString text = v.toString().trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text.isEmpty())
            return false;
        if (const auto n = parseNumber(text, FormatSettings::current().decimalSeparator))
            return n->toDouble() != 0;
        throw ValueError(QStringLiteral("'%1' is not a boolean value").arg(v.toString()));
    }
    default:
        break;
    }
    throw ValueError(QStringLiteral("'%1' is not a boolean value").arg(toText(v)));
}

// --- Dates in texts --------------------------------------------------------------------

namespace {

// Only years written with one or two digits are widened: "49" becomes 2049 and "50" becomes 1950.
// "0049" stays 49 because its digits are counted.
int expandYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // Two-digit years: within 50 years either side of 2000.
    return year < 50 ? 2000 + year : 1900 + year;
}

// Reads H:M, optionally with :S and up to three fraction digits, then an optional am/pm. With
// am/pm the hour must be 1..12: 12am becomes 0, 12pm stays 12 and 1pm becomes 13.
std::optional<QTime> parseTime(QStringView text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:[.,](\d{1,3}))?)?\s*(am|pm|AM|PM)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.capturedView(1).toInt();
    const QStringView ampm = m.capturedView(5);
    if (!ampm.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool pm = ampm.compare(u"pm", Qt::CaseInsensitive) == 0;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // The fraction is padded on the right, so ".5" is 500 ms and ".05" is 50 ms.
    QString ms = m.captured(4);
    while (!ms.isEmpty() && ms.size() < 3)
        ms.append(u'0');
    // QTime's own check rejects values such as 24:00 or 10:60.
    const QTime t(hour, m.capturedView(2).toInt(), m.capturedView(3).toInt(), ms.toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// The order of day, month and year in a short date format: "dmy", "mdy" or "ymd".
QString fieldOrder(const QString &format)
{
    // Each letter counts at its first appearance: "dd.MM.yyyy" gives "dmy" and "M/d/yy" gives
    // "mdy". A format lacking any of the three letters falls back to "ymd".
    QString order;
    for (const QChar c : format) {
        const QChar l = c.toLower();
        if ((l == u'd' || l == u'm' || l == u'y') && !order.contains(l))
            order.append(l);
    }
    if (order.size() != 3)
        return QStringLiteral("ymd");
    return order;
}

} // namespace

// Three forms are tried in turn: ISO yyyy-mm-dd with an optional time, then three numbers in the
// short-date order, then a time alone. Each form must match the whole trimmed text.
std::optional<QDateTime> parseDateTime(QStringView text, const FormatSettings &settings)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[T ](\d{1,2}:\d{1,2}(?::\d{1,2}(?:[.,]\d{1,3})?)?))?$)"));
    // An ISO-shaped text with an impossible date, such as 2021-02-30, fails at once and is not
    // tried against the other forms.
    if (const auto m = iso.match(t); m.hasMatch()) {
        const QDate d(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
        if (!d.isValid())
            return std::nullopt;
        QTime time(0, 0);
        if (m.hasCaptured(4)) {
            const auto parsed = parseTime(m.capturedView(4));
            if (!parsed)
                return std::nullopt;
            time = *parsed;
        }
        return makeDateTime(d, time);
    }
    // Three numbers in the order of the short date form, then an optional time.
    static const QRegularExpression local(QStringLiteral(
        R"(^(\d{1,4})[^\d\s:](\d{1,2})[^\d\s:](\d{1,4})(?:\s+(.+))?$)"));
    // The separators may be any single character other than a digit, space or colon. For
    // "03/04/21" with "M/d/yy", the result is month 3, day 4, year 2021.
    if (const auto m = local.match(t); m.hasMatch()) {
        const QString order = fieldOrder(settings.shortDateFormat);
        int day = 0, month = 0, year = 0;
        for (int i = 0; i < 3; ++i) {
            const QStringView part = m.capturedView(i + 1);
            const int value = part.toInt();
            switch (order[i].unicode()) {
            case u'd': day = value; break;
            case u'm': month = value; break;
            // Because fieldOrder yields only 'd', 'm' and 'y', this branch takes the year.
            default: year = expandYear(value, part.size()); break;
            }
        }
        const QDate d(year, month, day);
        if (!d.isValid())
            return std::nullopt;
        QTime time(0, 0);
        if (m.hasCaptured(4)) {
            const auto parsed = parseTime(m.capturedView(4));
            if (!parsed)
                return std::nullopt;
            time = *parsed;
        }
        return makeDateTime(d, time);
    }
    // A time alone lands on the epoch day, so its day number is just the fraction.
    if (const auto time = parseTime(t))
        return makeDateTime(kEpoch, *time);
    return std::nullopt;
}

// Numbers are read as day numbers, so 2.5 is 1900-01-01 12:00. An invalid date, an out-of-range
// number or unreadable text falls through to the throw.
QDateTime toDateTime(const QVariant &v)
{
    switch (kindOf(v)) {
    case ValueKind::DateTime: {
        const QDateTime dt = variantDateTime(v);
        if (dt.isValid())
            return dt;
        break;
    }
    case ValueKind::Integer:
    case ValueKind::Float: {
        const QDateTime dt = fromDateTimeNumber(toDouble(v));
        if (dt.isValid())
            return dt;
        break;
    }
    case ValueKind::Text:
        if (const auto dt = parseDateTime(v.toString(), FormatSettings::current()))
            return *dt;
        break;
    default:
        break;
    }
    throw ValueError(QStringLiteral("'%1' is not a valid date").arg(toText(v)));
}

// Delegates to generalForm, so the text of a value matches its general display format.
QString toText(const QVariant &v)
{
    return generalForm(v);
}

// --- Comparison ------------------------------------------------------------------------

namespace {

// Uses only operator<, so a NaN compares equal to everything.
template<typename T>
int sign3(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// QString::compare with case sensitivity compares UTF-16 code units, not locale order. The result
// is narrowed to -1, 0 or 1.
int compareTexts(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isNumeric(ValueKind k)
{
    return k == ValueKind::Integer || k == ValueKind::Float;
}

// The empty value of kind k, standing in for null.
QVariant emptyOf(ValueKind k)
{
    switch (k) {
    case ValueKind::Integer:
    case ValueKind::Float:
    case ValueKind::DateTime:
        return QVariant(qlonglong(0));
    case ValueKind::Boolean:
        return QVariant(false);
    default:
        return QVariant(QString());
    }
}

// Two integers compare exactly. Otherwise both sides become doubles, where integers above 2^53 may
// lose precision.
int compareNumbers(const Number &a, const Number &b)
{
    if (a.isInteger && b.isInteger)
        return sign3(a.i, b.i);
    return sign3(a.toDouble(), b.toDouble());
}

} // namespace

// Returns -1, 0 or 1. A null stands in as the other side's empty value: null against 5 compares 0
// with 5 and gives -1, and null against "" gives 0.
int compareValues(const QVariant &a, const QVariant &b)
{
    ValueKind ka = kindOf(a);
    ValueKind kb = kindOf(b);
    if (ka == ValueKind::Null && kb == ValueKind::Null)
        return 0;
    if (ka == ValueKind::Null)
        return compareValues(emptyOf(kb), b);
    if (kb == ValueKind::Null)
        return compareValues(a, emptyOf(ka));

    // Lists and other kinds on either side make both sides compare by their text forms.
    if (ka == ValueKind::List || ka == ValueKind::Other || kb == ValueKind::List || kb == ValueKind::Other)
        return compareTexts(toText(a), toText(b));
    if (ka == ValueKind::Text && kb == ValueKind::Text)
        return compareTexts(a.toString(), b.toString());
    // Two booleans compare as 0 and 1, so false sorts before true. Against a number or date-time,
    // a boolean goes through toNumber and counts as -1 or 0.
    if (ka == ValueKind::Boolean && kb == ValueKind::Boolean)
        return sign3(int(a.toBool()), int(b.toBool()));

    // A text against something else: by value when the text can be read as one.
    if (ka == ValueKind::Text || kb == ValueKind::Text) {
        // The text and the other value are taken in a fixed order, and the sign is flipped back at
        // the end.
        const bool textFirst = ka == ValueKind::Text;
        const QString text = (textFirst ? a : b).toString();
        const QVariant &other = textFirst ? b : a;
        const ValueKind ko = textFirst ? kb : ka;
        int c = 0;
        bool done = false;
        // Only the words true and false match a boolean. Text such as "1" against true falls back
        // to comparing texts.
        if (ko == ValueKind::Boolean) {
            const QString t = text.trimmed();
            if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"false", Qt::CaseInsensitive) == 0) {
                c = sign3(int(t.compare(u"true", Qt::CaseInsensitive) == 0), int(other.toBool()));
                done = true;
            }
        } else if (ko == ValueKind::DateTime) {
            if (const auto dt = parseDateTime(text, FormatSettings::current())) {
                c = sign3(toDateTimeNumber(*dt), toDateTimeNumber(variantDateTime(other)));
                done = true;
            }
        } else if (const auto n = parseNumber(text, FormatSettings::current().decimalSeparator)) {
            c = compareNumbers(*n, toNumber(other));
            done = true;
        }
        if (!done)
            c = compareTexts(text, toText(other));
        // When the text was the right-hand value the result is negated, keeping compareValues(a,
        // b) == -compareValues(b, a).
        return textFirst ? c : -c;
    }

    // Numbers, booleans and date-times: by number.
    if (isNumeric(ka) || isNumeric(kb) || ka == ValueKind::DateTime || kb == ValueKind::DateTime)
        return compareNumbers(toNumber(a), toNumber(b));
    return compareTexts(toText(a), toText(b));
}

} // namespace kovra::engine
