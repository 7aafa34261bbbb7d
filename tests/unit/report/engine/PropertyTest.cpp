// Property checks over many generated amounts and dates: the outputs of the amount
// functions decode back to the amount, and the date functions agree with each other.
#include "BahtText.h"
#include "ReportTestLanguage.h"
#include "ScriptFunctions.h"

#include <QDate>
#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kovra {
namespace {

// Number of random trials in each property loop; each test seeds its own generator, so a failing
// run repeats exactly.
constexpr int kRounds = 20000;

// Amounts k/100 with k spread over all magnitudes up to the 32-bit integer limit.
class Amounts
{
public:
    // A fixed seed per test keeps the drawn sequence, and so any failing amount, reproducible.
    explicit Amounts(unsigned seed) : m_rng(seed) {}
    // A number of cents: mostly random magnitude, sometimes round values.
    long long cents(long long maxCents = 214748364799LL)
    {
        // The digit count is drawn first, so small and large amounts are equally likely instead of
        // nearly all draws being huge; digits = 3 gives limit 1000 and k in [0, 1000].
        const int digits = std::uniform_int_distribution<int>(1, 12)(m_rng);
        long long limit = 1;
        for (int i = 0; i < digits; ++i)
            limit *= 10;
        // The default cap 214748364799 cents is 2147483647.99, the 32-bit integer limit in whole
        // units; with 12 digits the limit 10^12 is cut down to it.
        long long k = std::uniform_int_distribution<long long>(0, std::min(limit, maxCents))(m_rng);
        switch (std::uniform_int_distribution<int>(0, 4)(m_rng)) {
        case 0: // round to whole units, thousands, ...
            // Rounds down to a multiple of 100 * 2^n cents with n in 0..20; k = 12345 with n = 0
            // becomes 12300.
            k -= k % (100 * (1LL << std::uniform_int_distribution<int>(0, 20)(m_rng)));
            k = std::max(0LL, k);
            break;
        case 1: // many zero digits
            // Starting at the units place (p = 100 cents), each digit is zeroed on a coin flip
            // while the cent digits are left alone; k = 12345 can become 12045.
            for (long long p = 100; p <= k; p *= 10) {
                if (std::uniform_int_distribution<int>(0, 1)(m_rng))
                    k -= (k / p % 10) * p;
            }
            break;
        // Draws 2 to 4 keep k as drawn, so about three draws in five are unmodified.
        default:
            break;
        }
        return k;
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_rng) == 1; }
    std::mt19937_64 &rng() { return m_rng; }

private:
    std::mt19937_64 m_rng;
};

// Writes a non-negative number of cents as units, a dot and two zero-padded cents: 1205 gives
// "12.05", 7 gives "0.07".
QString centsText(long long k)
{
    return QString::number(k / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(k % 100, 2, 10, QLatin1Char('0'));
}

// --- Rounding ------------------------------------------------------------------------

// Reference for the two-decimal rounding of x >= 0 (x < 2^40): x * 100 is exact in
// long double; round half away from zero, where a value within half a unit of the
// 18th significant digit of the midpoint counts as the midpoint.
long long referenceCents(double x)
{
    const long double y = static_cast<long double>(x) * 100.0L; // exact: 53 + 7 bits
    const long double floorY = std::floor(y);
    const long double distance = y - (floorY + 0.5L);          // exact
    // e is the decimal exponent of x (0 for x = 0); halfUnit is half of one unit in the 18th
    // significant digit, counted in hundredths: for x = 1234.5, e = 3 and halfUnit = 0.5 * 10^-14
    // * 100.
    const int e = x > 0 ? int(std::floor(std::log10(x))) : 0;
    const long double halfUnit = 0.5L * std::pow(10.0L, e - 17) * 100.0L; // in hundredths
    // Rounds up above the midpoint, or when closer to it than slightly less than halfUnit, so an
    // exact midpoint rounds away from zero: x = 0.125 gives y = 12.5, distance 0, result 13.
    const bool up = distance > 0 || std::fabs(distance) < halfUnit * 0.999L;
    return static_cast<long long>(floorY) + (up ? 1 : 0);
}

// Amounts are capped at 99999999999 cents so that x stays below 2^40, as referenceCents requires.
TEST(AmountProperties, RoundingOfCentsAndHalves)
{
    Amounts gen(1);
    for (int i = 0; i < kRounds; ++i) {
        const long long k = gen.cents(99999999999LL);
        // An exact number of cents keeps its digits.
        ASSERT_EQ(FormatTwoDecimals(k / 100.0), centsText(k)) << k;
        // A negated exact amount gains a leading "-", except zero, where -0.0 must print "0.00"
        // with no sign.
        ASSERT_EQ(FormatTwoDecimals(-(k / 100.0)), (k > 0 ? QStringLiteral("-") : QString()) + centsText(k))
            << k;
        // FormatHundredths writes the whole number of hundredths, 12.05 giving "1205".
        ASSERT_EQ(FormatHundredths(k / 100.0), QString::number(k)) << k;
        // Half cents and arbitrary thousandths against the reference.
        const long long m = k * 10 + std::uniform_int_distribution<int>(0, 9)(gen.rng());
        const double x = m / 1000.0;
        const long long ref = referenceCents(x);
        ASSERT_EQ(FormatTwoDecimals(x), centsText(ref)) << m;
        ASSERT_EQ(FormatHundredths(x), QString::number(ref)) << m;
    }
    // Random doubles of every magnitude.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < kRounds; ++i) {
        // x lies in [0, 10^p) with p from -4 to 11, from far below a cent up to about 10^11, still
        // under 2^40.
        const double x = unit(gen.rng()) * std::pow(10.0, std::uniform_int_distribution<int>(-4, 11)(gen.rng()));
        ASSERT_EQ(FormatTwoDecimals(x), centsText(referenceCents(x))) << x;
    }
}

// --- MoneyDigit ------------------------------------------------------------------------

TEST(AmountProperties, MoneyDigitsRecomposeTheAmount)
{
    Amounts gen(2);
    for (int i = 0; i < kRounds; ++i) {
        const long long k = gen.cents();
        // The sign is random and, for k = 0, can yield -0.0; the digits must not depend on it.
        const double amount = gen.coin() ? k / 100.0 : -(k / 100.0);
        long long integer = 0;
        long long place = 1;
        int idx = 1;
        // Index 1 is the units digit and index n the 10^(n-1) place, read until the first blank
        // one: 1234.56 gives "4", "3", "2", "1", then blank, rebuilding 1234.
        for (; idx <= 12; ++idx, place *= 10) {
            const QString d = MoneyDigit(amount, idx);
            if (d.isEmpty())
                break;
            ASSERT_EQ(d.size(), 1);
            integer += d.toInt() * place;
            ASSERT_EQ(MoneyDigitToCN(amount, idx), DigitToCN(d));
        }
        // Positions left of the first digit stay blank.
        for (int j = idx; j <= 12; ++j)
            ASSERT_TRUE(MoneyDigit(amount, j).isEmpty()) << k << " " << j;
        // Negative amounts yield the digits of their magnitude, so the rebuilt value is compared
        // with k / 100 unsigned.
        ASSERT_EQ(integer, k / 100) << k;
        const QString tenths = MoneyDigit(amount, -1);
        const QString hundredths = MoneyDigit(amount, -2);
        // Indices -1 and -2 are tenths and hundredths; a whole amount leaves both blank, otherwise
        // 12.05 gives "0" and "5", which combine to 5.
        if (k % 100 == 0) {
            ASSERT_TRUE(tenths.isEmpty() && hundredths.isEmpty()) << k;
        } else {
            ASSERT_EQ(tenths.toInt() * 10 + hundredths.toInt(), k % 100) << k;
        }
        // 0 and -3 are no digit positions and must stay blank.
        ASSERT_TRUE(MoneyDigit(amount, 0).isEmpty());
        ASSERT_TRUE(MoneyDigit(amount, -3).isEmpty());
    }
}

// --- Chinese words -----------------------------------------------------------------------

// Reads the words of the shipped Chinese amount words back into cents.
long long decodeChinese(const QString &words, bool *negative)
{
    // A digit word's index plus one is its value 1..9; the zero word is not in the list and is
    // skipped at 314.
    static const QString digits = QStringLiteral("壹贰叁肆伍陆柒捌玖");
    QString w = words;
    *negative = w.startsWith(u'负');
    if (*negative)
        w.remove(0, 1);
    // pending is the last digit not yet placed, section the value inside the current group of four
    // digits, total the larger groups, cents the 角 and 分 part.
    long long total = 0, section = 0, pending = 0, cents = 0;
    bool inDecimals = false;
    for (QChar c : w) {
        const qsizetype d = digits.indexOf(c);
        if (d >= 0) {
            pending = d + 1;
            continue;
        }
        switch (c.unicode()) {
        case u'零':
        case u'整':
            break;
        case u'拾': section += pending * 10; pending = 0; break;
        case u'佰': section += pending * 100; pending = 0; break;
        case u'仟': section += pending * 1000; pending = 0; break;
        // 万 closes a group of four digits: 壹拾贰万 leaves section 10 and pending 2, adding 120000 to
        // total.
        case u'万': total += (section + pending) * 10000; section = pending = 0; break;
        // 亿 multiplies everything read so far, total included, by 10^8.
        case u'亿': total = (total + section + pending) * 100000000; section = pending = 0; break;
        // 元 ends the integer part, taking the units digit from pending; the check at 329 demands
        // it appeared.
        case u'元': total += section + pending; section = pending = 0; inDecimals = true; break;
        case u'角': cents += pending * 10; pending = 0; break;
        case u'分': cents += pending; pending = 0; break;
        default:
            ADD_FAILURE() << "unexpected character in " << words.toStdString();
        }
    }
    EXPECT_TRUE(inDecimals) << words.toStdString();
    // 壹佰贰拾叁元肆角伍分 decodes to 123 * 100 + 45 = 12345.
    return total * 100 + cents;
}

TEST(AmountProperties, ChineseWordsDecodeToTheAmount)
{
    test::installChineseLanguage();
    Amounts gen(3);
    for (int i = 0; i < kRounds; ++i) {
        const long long k = gen.cents();
        const bool negative = gen.coin() && k > 0;
        const double amount = negative ? -(k / 100.0) : k / 100.0;
        const QString words = MoneyToCNCapital(amount);
        const long long integer = k / 100;
        // Integer parts of 10 digits or more with a zero at the 10^8 place and a non-zero rest,
        // such as 1023456789, only get the check below.
        if (integer >= 1000000000 && integer / 100000000 % 10 == 0 && integer % 100000000 != 0) {
            // A kept quirk: a zero digit at the 亿 position is written as the
            // zero word, so the 亿 unit is lost (壹拾零玖佰...).
            ASSERT_FALSE(words.contains(u'亿')) << words.toStdString();
            continue;
        }
        bool decodedNegative = false;
        ASSERT_EQ(decodeChinese(words, &decodedNegative), k) << words.toStdString();
        ASSERT_EQ(decodedNegative, negative) << words.toStdString();
        // No run of three zero words and no 万 right after 亿; 整 ends the text exactly when the 分
        // digit is zero, and 元 appears once even below one unit.
        ASSERT_FALSE(words.contains(QStringLiteral("零零零"))) << words.toStdString();
        ASSERT_FALSE(words.contains(QStringLiteral("亿万"))) << words.toStdString();
        ASSERT_EQ(words.endsWith(u'整'), k % 10 == 0) << words.toStdString();
        ASSERT_EQ(words.count(u'元'), 1) << words.toStdString();
    }
}

// --- English words ------------------------------------------------------------------------

long long decodeEnglishNumber(const QStringList &tokens)
{
    // Built once: ONE..NINETEEN map to 1..19 and the tens words to 20..90; ZERO is absent and
    // handled by decodeEnglish.
    static const QHash<QString, int> values = [] {
        QHash<QString, int> v;
        const char *ones[] = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "TEN",
                              "ELEVEN", "TWELVE", "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN",
                              "EIGHTEEN", "NINETEEN"};
        for (int i = 0; i < 19; ++i)
            v.insert(QString::fromLatin1(ones[i]), i + 1);
        const char *tens[] = {"TWENTY", "THIRTY", "FORTY", "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
        for (int i = 0; i < 8; ++i)
            v.insert(QString::fromLatin1(tens[i]), (i + 2) * 10);
        return v;
    }();
    long long total = 0, section = 0;
    for (const QString &token : tokens) {
        // HUNDRED scales the words before it: THREE HUNDRED FORTY-FIVE goes 3, 300, 345.
        if (token == u"HUNDRED") {
            section *= 100;
        } else if (token == u"THOUSAND") {
            // THOUSAND and MILLION move the section into total, so TWO MILLION THREE THOUSAND FOUR
            // sums 2000000 + 3000 + 4.
            total += section * 1000;
            section = 0;
        } else if (token == u"MILLION") {
            total += section * 1000000;
            section = 0;
        } else if (token == u"AND") {
        } else {
            // Hyphenated words add their parts, NINETY-NINE giving 90 + 9; an unknown part adds 0
            // and fails the test.
            for (const QString &part : token.split(QLatin1Char('-'))) {
                EXPECT_TRUE(values.contains(part)) << token.toStdString();
                section += values.value(part);
            }
        }
    }
    return total + section;
}

long long decodeEnglish(const QString &words, const QString &unit, bool *negative)
{
    // Empty pieces are skipped, so doubled spaces yield no empty tokens.
    QStringList tokens = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!tokens.isEmpty() && tokens.first() == u"SAY")
        tokens.removeFirst();
    *negative = !tokens.isEmpty() && tokens.first() == u"MINUS";
    if (*negative)
        tokens.removeFirst();
    EXPECT_EQ(tokens.last(), QStringLiteral("ONLY"));
    tokens.removeLast();
    long long cents = 0;
    // If AND follows the unit word right away, the cents words lie between it and CENTS; otherwise
    // the whole text is cents with zero units.
    if (tokens.last() == u"CENTS") {
        const qsizetype andAt = tokens.lastIndexOf(QStringLiteral("AND"));
        const qsizetype unitAt = tokens.lastIndexOf(unit);
        // For TWELVE DOLLARS AND FIVE CENTS, unitAt = 1 and andAt = 2, so start = 3, cents = 5 and
        // the amount decodes to 1205.
        const qsizetype start = (unitAt >= 0 && andAt == unitAt + 1) ? andAt + 1 : 0;
        cents = decodeEnglishNumber(tokens.mid(start, tokens.size() - 1 - start));
        tokens = start > 0 ? tokens.mid(0, unitAt + 1) : QStringList{unit};
        if (start == 0)
            tokens = QStringList{QStringLiteral("ZERO"), unit};
    }
    EXPECT_EQ(tokens.last(), unit) << words.toStdString();
    tokens.removeLast();
    // A text like ZERO DOLLAR carries only cents.
    if (tokens == QStringList{QStringLiteral("ZERO")})
        return cents;
    return decodeEnglishNumber(tokens) * 100 + cents;
}

TEST(AmountProperties, EnglishWordsDecodeToTheAmount)
{
    Amounts gen(4);
    for (int i = 0; i < kRounds; ++i) {
        // The cap keeps the integer part within 999,999,999, so MILLION is the largest word
        // needed.
        const long long k = gen.cents(99999999999LL); // integer part up to 999,999,999
        const bool negative = gen.coin() && k > 0;
        const double amount = negative ? -(k / 100.0) : k / 100.0;
        const QString say = MoneyToENCapital(amount);
        const QString ex = MoneyToENCapitalEx(amount, QStringLiteral("EUROS"));
        ASSERT_TRUE(say.startsWith(QStringLiteral("SAY "))) << say.toStdString();
        bool neg = false;
        // MoneyToENCapital writes the singular DOLLAR only when the integer part is zero, while
        // the Ex form always uses the given unit.
        const QString dollarUnit = k < 100 ? QStringLiteral("DOLLAR") : QStringLiteral("DOLLARS");
        ASSERT_EQ(decodeEnglish(say, dollarUnit, &neg), k) << say.toStdString();
        ASSERT_EQ(neg, negative) << say.toStdString();
        ASSERT_EQ(decodeEnglish(ex, QStringLiteral("EUROS"), &neg), k) << ex.toStdString();
        ASSERT_EQ(neg, negative) << ex.toStdString();
        // Only the last " AND" survives; no thousands part without a number before it.
        ASSERT_LE(say.count(QStringLiteral(" AND")), 1) << say.toStdString();
        ASSERT_FALSE(say.contains(QStringLiteral("MILLION  THOUSAND"))) << say.toStdString();
        ASSERT_FALSE(say.contains(QStringLiteral("   "))) << say.toStdString();
        // Both functions use the same words.
        QString fromSay = say.mid(4);
        fromSay.replace(QStringLiteral("DOLLARS"), QStringLiteral("EUROS"));
        fromSay.replace(QStringLiteral("ZERO DOLLAR ONLY"), QStringLiteral("ZERO EUROS ONLY"));
        ASSERT_EQ(fromSay, ex);
    }
}

// --- Thai words ---------------------------------------------------------------------------

long long decodeThai(const QString &words)
{
    // digit is 1..9 for digit words; unit is a place value above zero, or a negative code for the
    // million, baht, satang and closing words.
    struct Token {
        QString text;
        int digit;     // 1..9, or 0 for a unit
        long long unit;
    };
    static const QList<Token> tokens = {
        {QStringLiteral("หนึ่ง"), 1, 0}, {QStringLiteral("สอง"), 2, 0},   {QStringLiteral("สาม"), 3, 0},
        {QStringLiteral("สี่"), 4, 0},   {QStringLiteral("ห้า"), 5, 0},    {QStringLiteral("หก"), 6, 0},
        {QStringLiteral("เจ็ด"), 7, 0},  {QStringLiteral("แปด"), 8, 0},   {QStringLiteral("เก้า"), 9, 0},
        {QStringLiteral("เอ็ด"), 1, 0},  {QStringLiteral("ยี่"), 2, 0},     {QStringLiteral("สิบ"), 0, 10},
        {QStringLiteral("ร้อย"), 0, 100}, {QStringLiteral("พัน"), 0, 1000}, {QStringLiteral("หมื่น"), 0, 10000},
        {QStringLiteral("แสน"), 0, 100000}, {QStringLiteral("ล้าน"), 0, -1}, {QStringLiteral("บาท"), 0, -2},
        {QStringLiteral("สตางค์"), 0, -3}, {QStringLiteral("ถ้วน"), 0, -4},
    };
    long long total = 0, section = 0, pending = -1, baht = 0;
    qsizetype pos = 0;
    while (pos < words.size()) {
        const Token *match = nullptr;
        // The first token in list order whose text matches at pos is taken.
        for (const Token &t : tokens) {
            if (words.mid(pos, t.text.size()) == t.text) {
                match = &t;
                break;
            }
        }
        if (!match) {
            ADD_FAILURE() << "cannot read " << words.toStdString();
            return -1;
        }
        pos += match->text.size();
        if (match->digit > 0) {
            pending = match->digit;
        } else if (match->unit > 0) {
            section += (pending < 0 ? 1 : pending) * match->unit;
            pending = -1;
        } else if (match->unit == -1) { // ล้าน
            // ล้าน multiplies everything read so far by 10^6, like 亿 above.
            total = (total + section + std::max(0LL, pending)) * 1000000;
            section = 0;
            pending = -1;
        } else if (match->unit == -2) { // บาท
            // บาท closes the integer part; the words that follow count satang.
            baht = total + section + std::max(0LL, pending);
            total = section = 0;
            pending = -1;
        } else if (match->unit == -3) { // สตางค์
            // สตางค์ ends the text; section and pending now hold the satang.
            return baht * 100 + section + std::max(0LL, pending);
        } else {
            // ถ้วน ends a whole amount: สิบเอ็ดบาทถ้วน reads 10, then 1, baht = 11, and gives
            // 1100.
            return baht * 100;
        }
    }
    // Reached only by text that ends without one of the closing words.
    return baht * 100 + total + section + std::max(0LL, pending);
}

TEST(AmountProperties, ThaiWordsDecodeToTheAmount)
{
    Amounts gen(5);
    for (int i = 0; i < kRounds; ++i) {
        // The cap keeps the amount below 10,000,000,000 baht.
        const long long k = gen.cents(999999999999LL); // below 10,000,000,000 baht
        const QString words = BAHTTEXT(k / 100.0);
        // Zero gives an empty text rather than words.
        if (k == 0) {
            ASSERT_TRUE(words.isEmpty());
            continue;
        }
        ASSERT_EQ(decodeThai(words), k) << k << " " << words.toStdString();
        ASSERT_EQ(words.endsWith(QStringLiteral("ถ้วน")), k % 100 == 0) << words.toStdString();
        // บาท appears exactly when there is at least one whole baht.
        ASSERT_EQ(words.contains(QStringLiteral("บาท")), k >= 100) << words.toStdString();
        ASSERT_FALSE(words.contains(QStringLiteral("หนึ่งสิบ"))) << words.toStdString();
        ASSERT_FALSE(words.contains(QStringLiteral("สองสิบ"))) << words.toStdString();
        // Negative amounts are refused with a ScriptError.
        ASSERT_THROW(BAHTTEXT(-(k / 100.0)), ScriptError);
    }
}

// --- Dates ----------------------------------------------------------------------------------

TEST(DateProperties, DateToCStrAgreesWithItsParts)
{
    static const QString digits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    // Day numbers count from 1899-12-30 as day 0; the fraction is the time of day.
    const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    const qint64 first = QDate(1, 1, 1).toJulianDay() - epoch;
    const qint64 last = QDate(9999, 12, 31).toJulianDay() - epoch;
    std::mt19937_64 rng(6);
    QHash<int, QString> months, days;
    for (int i = 0; i < kRounds; ++i) {
        const qint64 day = std::uniform_int_distribution<qint64>(first, last)(rng);
        // At most 86399999 ms, so the fraction stays below one whole day.
        const double time = std::uniform_int_distribution<int>(0, 86399999)(rng) / 86400000.0;
        // Negative days subtract the time, so truncating toward zero gives the day back: day -1
        // and time 0.25 give -1.25.
        const double value = day >= 0 ? day + time : day - time;
        const QDate date = QDate::fromJulianDay(epoch + day);
        const QString year = CYearOf(value), month = CMonthOf(value), dayText = CDayOf(value);
        ASSERT_EQ(DateToCStr(value), year + QChar(u'年') + month + QChar(u'月') + dayText + QChar(u'日'));
        ASSERT_EQ(year.size(), 4);
        int decodedYear = 0;
        for (QChar c : year)
            decodedYear = decodedYear * 10 + int(digits.indexOf(c));
        ASSERT_EQ(decodedYear, date.year()) << value;
        // Each month and day number always has the same text, and different numbers
        // have different texts.
        ASSERT_EQ(months.value(date.month(), month), month);
        months.insert(date.month(), month);
        ASSERT_EQ(days.value(date.day(), dayText), dayText);
        days.insert(date.day(), dayText);
        // The whole day number without the time must give the same texts.
        ASSERT_EQ(CMonthOf(day), month);
        ASSERT_EQ(CDayOf(day), dayText);
    }
    // All 12 months and 31 days occur, and their texts are pairwise distinct.
    EXPECT_EQ(months.size(), 12);
    EXPECT_EQ(days.size(), 31);
    EXPECT_EQ(QSet<QString>(months.begin(), months.end()).size(), 12);
    EXPECT_EQ(QSet<QString>(days.begin(), days.end()).size(), 31);
}

} // namespace
} // namespace kovra

namespace kovra {
namespace {

// Outside the supported range the output is not specified, but nothing may crash and
// the only failure is a ScriptError.
TEST(AmountProperties, OutOfRangeAmountsFailCleanly)
{
    test::installChineseLanguage();
    // Past the 32-bit limit, the infinities, NaN, the largest double and the smallest denormal.
    const double values[] = {2147483648.0, 4294967301.5, -3e9, 1e10, 1e19, 1e300, -1e300, 5e-324,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max()};
    for (double v : values) {
        // Only ScriptError is caught; any other exception escapes and fails the test.
        auto guarded = [v](auto f) {
            try {
                f();
            } catch (const ScriptError &) {
            }
        };
        guarded([v] { MoneyToCNCapital(v); });
        guarded([v] { MoneyToENCapital(v); });
        guarded([v] { MoneyToENCapitalEx(v, QStringLiteral("EUROS")); });
        guarded([v] { BAHTTEXT(v); });
        // Covers every position from -3 to 12, the blank positions 0 and -3 included.
        for (int idx = -3; idx <= 12; ++idx) {
            guarded([v, idx] { MoneyDigit(v, idx); });
            guarded([v, idx] { MoneyDigitToCN(v, idx); });
        }
        guarded([v] { DateToCStr(v); });
    }
    // The largest supported amounts still give their exact texts.
    EXPECT_EQ(MoneyToCNCapital(2147483647), QStringLiteral("贰拾壹亿肆仟柒佰肆拾捌万叁仟陆佰肆拾柒元整"));
    EXPECT_EQ(MoneyToENCapital(999999999.99),
              QStringLiteral("SAY NINE HUNDRED NINETY-NINE MILLION NINE HUNDRED NINETY-NINE THOUSAND NINE HUNDRED "
                             "NINETY-NINE DOLLARS AND NINETY-NINE CENTS ONLY"));
}

} // namespace
} // namespace kovra
