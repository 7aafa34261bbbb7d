// Chinese amounts in words and digits (with the mended MoneyToCNCapital rows).
#include "ReportTestLanguage.h"
#include "ScriptFunctions.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// SetUpTestSuite runs once, before the suite's first test, and installs the default Chinese
// strings that MoneyToCNCapital and MoneyDigitToCN read; a test that installs other strings must
// reinstall the defaults before it ends, or later tests read the wrong words.
class ChineseAmount : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::installChineseLanguage(); }
};

struct CnCase {
    double amount;
    const char *expected;
};

// Zero writes the yuan unit with no digit before it, and a negative amount gets a prefix. The
// integer part is truncated while the decimals round: 99.999 keeps 99 and its decimals round to
// nothing, so there is no carry to 100. 0.125 rounds half away from zero to one jiao three fen,
// and 2.675 gives six jiao seven fen.
TEST_F(ChineseAmount, MoneyToCNCapitalTable)
{
    const CnCase cases[] = {
        {0, "元整"},
        {0.5, "元伍角整"},
        {0.05, "元零伍分"},
        {1.5, "壹元伍角整"},
        {10.05, "壹拾元零伍分"},
        {100, "壹佰元整"},
        {1001, "壹仟零壹元整"},
        {20000, "贰万元整"},
        {100000, "壹拾万元整"},
        {200300, "贰拾万零叁佰元整"},
        {1000001, "壹佰零万零零壹元整"},
        {12345.67, "壹万贰仟叁佰肆拾伍元陆角柒分"},
        {-8.2, "负捌元贰角整"},
        {99.999, "玖拾玖元整"},
        // Mended rows: no 万 after the 亿 unit.
        {100000000, "壹亿元整"},
        {1000000000, "壹拾亿元整"},
        {1200000000, "壹拾贰亿元整"},
        // Further rows that follow from the rules.
        {120000000, "壹亿贰仟万元整"},
        {0.125, "元壹角叁分"},
        {2.675, "贰元陆角柒分"},
        {-0.5, "负元伍角整"},
        {10, "壹拾元整"},
        {10000, "壹万元整"},
        {0.1, "元壹角整"},
    };
    for (const CnCase &c : cases)
        EXPECT_EQ(MoneyToCNCapital(c.amount), QString::fromUtf8(c.expected)) << "amount " << c.amount;
}

TEST_F(ChineseAmount, WordsAreReadAtEveryCall)
{
    const QByteArray other = QByteArray("\xEF\xBB\xBF")
                             + QStringLiteral("[strings]\r\nrmbdx=YSBQWSBQ\r\nszdx=123456789\r\nyuan=Y\r\nzheng=Z\r\n"
                                              "jiao=J\r\nlin=0\r\nlinlin=00\r\nwy=WY\r\n")
                                   .toUtf8();
    test::installChineseLanguage(other);
    // Traced with the replacement words: 21.5 gives 2, the S unit, 1, yuan Y, 5 jiao J, then zheng
    // Z.
    EXPECT_EQ(MoneyToCNCapital(21.5), QStringLiteral("2S1Y5JZ"));
    // These strings have no key for the negative prefix, so -1 is written without one.
    EXPECT_EQ(MoneyToCNCapital(-1), QStringLiteral("1YZ")); // no "fu" text: no prefix
    EXPECT_EQ(MoneyToCNCapital(50000), QStringLiteral("5WYZ"));
    // The default strings are installed again so that the later tests in the suite read the usual
    // Chinese words.
    test::installChineseLanguage();
    EXPECT_EQ(MoneyToCNCapital(21.5), QStringLiteral("贰拾壹元伍角整"));
}

// A strings section with no keys at all: with every word missing, even 1234.56 and 0 give an empty
// string.
TEST_F(ChineseAmount, MissingWordsAreDropped)
{
    test::installChineseLanguage(QByteArray("\xEF\xBB\xBF[strings]\r\n"));
    EXPECT_EQ(MoneyToCNCapital(1234.56), QString());
    EXPECT_EQ(MoneyToCNCapital(0), QString());
    test::installChineseLanguage();
}

// A positive index counts integer digits from the units digit (1 is units), and a negative index
// counts decimal places. Index 0, positions past the number, and the decimals of a whole number
// all give an empty string.
TEST_F(ChineseAmount, MoneyDigitTable)
{
    EXPECT_EQ(MoneyDigit(1234.56, 1), QStringLiteral("4"));
    EXPECT_EQ(MoneyDigit(1234.56, 2), QStringLiteral("3"));
    EXPECT_EQ(MoneyDigit(1234.56, 4), QStringLiteral("1"));
    EXPECT_EQ(MoneyDigit(1234.56, 5), QString());
    EXPECT_EQ(MoneyDigit(1234.56, 0), QString());
    EXPECT_EQ(MoneyDigit(1234.56, -1), QStringLiteral("5"));
    EXPECT_EQ(MoneyDigit(1234.56, -2), QStringLiteral("6"));
    EXPECT_EQ(MoneyDigit(1234.56, -3), QString());
    EXPECT_EQ(MoneyDigit(0.5, 1), QString());
    EXPECT_EQ(MoneyDigit(0.5, -1), QStringLiteral("5"));
    EXPECT_EQ(MoneyDigit(0.5, -2), QStringLiteral("0"));
    EXPECT_EQ(MoneyDigit(12, -1), QString());
    EXPECT_EQ(MoneyDigit(12, -2), QString());
    EXPECT_EQ(MoneyDigit(12.999, 1), QStringLiteral("2")); // integer part rounded down
    EXPECT_EQ(MoneyDigit(12.999, -1), QStringLiteral("0")); // decimals rounded: 13.00
    // Every index from -3 to 5 is checked, so the sign of the amount is shown to be ignored at
    // every position, the empty ones included.
    for (int idx = -3; idx <= 5; ++idx)
        EXPECT_EQ(MoneyDigit(-1234.56, idx), MoneyDigit(1234.56, idx)) << idx;
}

// MoneyDigitToCN writes MoneyDigit's digit as a Chinese numeral. DigitToCN accepts only text that
// stands for a single digit from 0 to 9, and "07" counts as 7.
TEST_F(ChineseAmount, DigitToCNTable)
{
    EXPECT_EQ(MoneyDigitToCN(1234.56, 1), QStringLiteral("肆"));
    EXPECT_EQ(MoneyDigitToCN(1234.56, -2), QStringLiteral("陆"));
    EXPECT_EQ(MoneyDigitToCN(1234.56, 5), QString());
    EXPECT_EQ(MoneyDigitToCN(0.5, -2), QStringLiteral("零"));
    EXPECT_EQ(DigitToCN(QStringLiteral("0")), QStringLiteral("零"));
    EXPECT_EQ(DigitToCN(QStringLiteral("9")), QStringLiteral("玖"));
    EXPECT_EQ(DigitToCN(QStringLiteral("5")), QStringLiteral("伍"));
    EXPECT_EQ(DigitToCN(QStringLiteral("10")), QString());
    EXPECT_EQ(DigitToCN(QStringLiteral("-1")), QString());
    EXPECT_EQ(DigitToCN(QStringLiteral("x")), QString());
    EXPECT_EQ(DigitToCN(QString()), QString());
    EXPECT_EQ(DigitToCN(QStringLiteral("07")), QStringLiteral("柒"));
}

// Rounding is half away from zero on the double's stored value: the exact 0.125 goes up, while
// 2.675 and 1.005 are stored just below the half and go down. IntegerPartOfAbs truncates the
// absolute value.
TEST(AmountRounding, TwoDecimalsHalfAwayFromZeroOnEighteenDigits)
{
    EXPECT_EQ(FormatTwoDecimals(0.125), QStringLiteral("0.13"));
    EXPECT_EQ(FormatTwoDecimals(2.675), QStringLiteral("2.67"));
    EXPECT_EQ(FormatTwoDecimals(-0.125), QStringLiteral("-0.13"));
    EXPECT_EQ(FormatTwoDecimals(0), QStringLiteral("0.00"));
    EXPECT_EQ(FormatTwoDecimals(0.005), QStringLiteral("0.01")); // 0.005000000000000000104
    EXPECT_EQ(FormatTwoDecimals(1.005), QStringLiteral("1.00")); // 1.00499999999999989
    EXPECT_EQ(FormatTwoDecimals(99.999), QStringLiteral("100.00"));
    EXPECT_EQ(FormatTwoDecimals(0.001), QStringLiteral("0.00"));
    EXPECT_EQ(FormatTwoDecimals(1234.5), QStringLiteral("1234.50"));
    EXPECT_EQ(FormatTwoDecimals(2147483647.99), QStringLiteral("2147483647.99"));
    EXPECT_EQ(FormatTwoDecimals(1e20), QStringLiteral("100000000000000000000.00"));
    EXPECT_EQ(FormatHundredths(1.5), QStringLiteral("150"));
    EXPECT_EQ(FormatHundredths(0.01), QStringLiteral("1"));
    EXPECT_EQ(FormatHundredths(0), QStringLiteral("0"));
    EXPECT_EQ(FormatHundredths(-1.5), QStringLiteral("-150"));
    EXPECT_EQ(IntegerPartOfAbs(-12.9), 12);
    EXPECT_EQ(IntegerPartOfAbs(2147483647.5), 2147483647);
}

} // namespace
} // namespace kovra
