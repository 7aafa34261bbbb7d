// Chinese date strings, lenient number parsing and line wrapping.
#include "ScriptFunctions.h"

#include <QDate>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace kovra {
namespace {

// Counts days from 1899-12-30, so that date is 0 and 2024-03-05 is 45356, the number the next test
// reuses with a time of day.
double dateNumber(int y, int m, int d)
{
    return double(QDate(y, m, d).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

TEST(ChineseDate, Examples)
{
    const double d = dateNumber(2024, 3, 5);
    // The year takes four numerals, one per digit, so year 999 below is padded to four.
    EXPECT_EQ(CYearOf(d), QStringLiteral("贰零贰肆"));
    EXPECT_EQ(CMonthOf(d), QStringLiteral("叁"));
    EXPECT_EQ(CDayOf(d), QStringLiteral("零伍"));
    EXPECT_EQ(DateToCStr(d), QStringLiteral("贰零贰肆年叁月零伍日"));
    EXPECT_EQ(DateToCStr(dateNumber(2009, 10, 31)), QStringLiteral("贰零零玖年零壹拾月叁拾壹日"));
    EXPECT_EQ(DateToCStr(dateNumber(999, 12, 20)), QStringLiteral("零玖玖玖年拾贰月零贰拾日"));
}

TEST(ChineseDate, DateNumberConventions)
{
    EXPECT_EQ(DateToCStr(0), QStringLiteral("壹捌玖玖年拾贰月零叁拾日"));       // the epoch
    EXPECT_EQ(DateToCStr(45356.75), QStringLiteral("贰零贰肆年叁月零伍日")); // time of day ignored
    EXPECT_EQ(DateToCStr(1), QStringLiteral("壹捌玖玖年拾贰月叁拾壹日"));
    EXPECT_EQ(DateToCStr(2), QStringLiteral("壹玖零零年零壹月零壹日"));
    // -1.25 becomes day -1, 1899-12-29: the fraction is cut toward zero, not floored, which would
    // give the 28th.
    EXPECT_EQ(DateToCStr(-1.25), QStringLiteral("壹捌玖玖年拾贰月贰拾玖日")); // day part truncated
    EXPECT_EQ(DateToCStr(dateNumber(1, 1, 1)), QStringLiteral("零零零壹年零壹月零壹日"));
    EXPECT_EQ(DateToCStr(dateNumber(9999, 12, 31)), QStringLiteral("玖玖玖玖年拾贰月叁拾壹日"));
    // One day past 9999-12-31 and NaN both raise ScriptError rather than returning text.
    EXPECT_THROW(DateToCStr(dateNumber(9999, 12, 31) + 1), ScriptError);
    EXPECT_THROW(CYearOf(std::numeric_limits<double>::quiet_NaN()), ScriptError);
}

TEST(ChineseDate, AllMonthsAndDays)
{
    const char *months[] = {"零壹", "零贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖", "零壹拾", "拾壹", "拾贰"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(CMonthOf(dateNumber(2023, m, 1)), QString::fromUtf8(months[m - 1])) << m;
    const char *days[] = {"零壹", "零贰", "零叁", "零肆", "零伍", "零陆", "零柒", "零捌", "零玖", "零壹拾",
                          "壹拾壹", "壹拾贰", "壹拾叁", "壹拾肆", "壹拾伍", "壹拾陆", "壹拾柒", "壹拾捌",
                          "壹拾玖", "零贰拾", "贰拾壹", "贰拾贰", "贰拾叁", "贰拾肆", "贰拾伍", "贰拾陆",
                          "贰拾柒", "贰拾捌", "贰拾玖", "零叁拾", "叁拾壹"};
    for (int d = 1; d <= 31; ++d)
        EXPECT_EQ(CDayOf(dateNumber(2023, 1, d)), QString::fromUtf8(days[d - 1])) << d;
}

class LenientNumbers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Later setlocale calls may overwrite the text that setlocale returns, so it is copied
        // into a std::string before switching. Forcing "C" makes the decimal point a dot, whatever
        // the machine's locale.
        saved = std::setlocale(LC_NUMERIC, nullptr);
        std::setlocale(LC_NUMERIC, "C");
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, saved.c_str()); }
    std::string saved;
};

TEST_F(LenientNumbers, StringToFloatSkipping)
{
    EXPECT_EQ(StringToFloatSkipping(QStringLiteral("1,234.50")), 1234.5L);
    EXPECT_EQ(StringToFloatSkipping(QStringLiteral("¥ -12.5元")), -12.5L);
    EXPECT_EQ(StringToFloatSkipping(QStringLiteral("1E5")), 100000.0L);
    // Neither input leaves any numeric text after filtering, so the message quotes an empty string
    // for both.
    for (const QString &bad : {QStringLiteral("abc"), QString()}) {
        try {
            StringToFloatSkipping(bad);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'' is not a valid floating point value"));
        }
    }
    // Filtering drops the letter and the space but keeps every dot, and the message quotes that
    // filtered text.
    try {
        StringToFloatSkipping(QStringLiteral("v 1.2.3"));
        ADD_FAILURE();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'1.2.3' is not a valid floating point value")); // filtered text
    }
}

TEST_F(LenientNumbers, DefaultWithoutANumberAndTheFilteredNumberText)
{
    EXPECT_EQ(StringToFloatDefSkipping(QStringLiteral("abc"), 7), 7.0L);
    // The parentheses are dropped and the value stays 12, not -12.
    EXPECT_EQ(StringToFloatDefSkipping(QStringLiteral("(12)"), 7), 12.0L);
    // The currency letters, the sign, the space and the thousands comma go, and the trailing minus
    // is kept as it stands.
    EXPECT_EQ(StringFloatSkipping(QStringLiteral("US$ 1,234.50-")), QStringLiteral("1234.50-"));
}

// Separators match without regard to case and are replaced left to right without overlap, so "aaa"
// with "aa" gives a line break then "a". An empty separator or an empty text comes back unchanged.
TEST(StringWrapTest, Examples)
{
    EXPECT_EQ(StringWrap(QStringLiteral("a|b|c"), QStringLiteral("|")), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(StringWrap(QStringLiteral("Line1<BR>line2<br>"), QStringLiteral("<br>")), QStringLiteral("Line1\nline2\n"));
    EXPECT_EQ(StringWrap(QStringLiteral("abc"), QStringLiteral("|")), QStringLiteral("abc"));
    EXPECT_EQ(StringWrap(QStringLiteral("aaaa"), QStringLiteral("aa")), QStringLiteral("\n\n"));
    EXPECT_EQ(StringWrap(QStringLiteral("aaa"), QStringLiteral("aa")), QStringLiteral("\na"));
    EXPECT_EQ(StringWrap(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
    EXPECT_EQ(StringWrap(QString(), QStringLiteral("|")), QString());
}

} // namespace
} // namespace kovra
