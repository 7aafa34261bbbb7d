// English amounts in words (with the mended zero thousands group).
#include "ScriptFunctions.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

struct EnCase {
    double amount;
    const char *say;
    const char *euros;
};

// Each row is checked against both functions. MoneyToENCapital wraps the words in "SAY … ONLY" and
// uses DOLLAR for zero but DOLLARS otherwise. MoneyToENCapitalEx has no "SAY" and puts the given
// word in the currency's place. The strings must match exactly, doubled spaces included, so any
// change to spacing or wording fails here.
TEST(EnglishAmount, Table)
{
    // Some rows pin rounding as shown. With 12.999 and 0.999 no cents are printed and the whole
    // part stays 12 or ZERO, while 0.125 gives THIRTEEN CENTS. Also, 101 gets "HUNDRED AND ONE",
    // but 101.5 gets "HUNDRED ONE" once cents follow.
    const EnCase cases[] = {
        {0, "SAY ZERO DOLLAR ONLY", "ZERO EUROS ONLY"},
        {1, "SAY ONE DOLLARS ONLY", "ONE EUROS ONLY"},
        {0.05, "SAY FIVE CENTS ONLY", "FIVE CENTS ONLY"},
        {12.34, "SAY TWELVE DOLLARS AND THIRTY-FOUR CENTS ONLY", "TWELVE EUROS AND THIRTY-FOUR CENTS ONLY"},
        {101, "SAY ONE HUNDRED AND ONE DOLLARS ONLY", "ONE HUNDRED AND ONE EUROS ONLY"},
        {101.5, "SAY ONE HUNDRED ONE DOLLARS AND FIFTY CENTS ONLY", "ONE HUNDRED ONE EUROS AND FIFTY CENTS ONLY"},
        {3005, "SAY THREE THOUSAND FIVE DOLLARS ONLY", "THREE THOUSAND FIVE EUROS ONLY"},
        {105105, "SAY ONE HUNDRED FIVE THOUSAND ONE HUNDRED AND FIVE DOLLARS ONLY",
         "ONE HUNDRED FIVE THOUSAND ONE HUNDRED AND FIVE EUROS ONLY"},
        {21000.01, "SAY TWENTY-ONE THOUSAND  DOLLARS AND ONE CENTS ONLY", "TWENTY-ONE THOUSAND  EUROS AND ONE CENTS ONLY"},
        {1000000, "SAY ONE MILLION  DOLLARS ONLY", "ONE MILLION  EUROS ONLY"},
        {-5.5, "SAY MINUS FIVE DOLLARS AND FIFTY CENTS ONLY", "MINUS FIVE EUROS AND FIFTY CENTS ONLY"},
        {12.999, "SAY TWELVE DOLLARS ONLY", "TWELVE EUROS ONLY"},
        {0.999, "SAY ZERO DOLLAR ONLY", "ZERO EUROS ONLY"},
        {123456789.99,
         "SAY ONE HUNDRED TWENTY-THREE MILLION FOUR HUNDRED FIFTY-SIX THOUSAND SEVEN HUNDRED EIGHTY-NINE DOLLARS AND "
         "NINETY-NINE CENTS ONLY",
         "ONE HUNDRED TWENTY-THREE MILLION FOUR HUNDRED FIFTY-SIX THOUSAND SEVEN HUNDRED EIGHTY-NINE EUROS AND "
         "NINETY-NINE CENTS ONLY"},
        // Mended: a thousands group of zeros between the million part and the last group.
        {1000500, "SAY ONE MILLION FIVE HUNDRED DOLLARS ONLY", "ONE MILLION FIVE HUNDRED EUROS ONLY"},
        // Further rows that follow from the rules.
        {40, "SAY FORTY DOLLARS ONLY", "FORTY EUROS ONLY"},
        {21, "SAY TWENTY-ONE DOLLARS ONLY", "TWENTY-ONE EUROS ONLY"},
        {0.5, "SAY FIFTY CENTS ONLY", "FIFTY CENTS ONLY"},
        {-0.05, "SAY MINUS FIVE CENTS ONLY", "MINUS FIVE CENTS ONLY"},
        {1001000, "SAY ONE MILLION ONE THOUSAND  DOLLARS ONLY", "ONE MILLION ONE THOUSAND  EUROS ONLY"},
        {115.15, "SAY ONE HUNDRED FIFTEEN DOLLARS AND FIFTEEN CENTS ONLY",
         "ONE HUNDRED FIFTEEN EUROS AND FIFTEEN CENTS ONLY"},
        {0.125, "SAY THIRTEEN CENTS ONLY", "THIRTEEN CENTS ONLY"},
    };
    // The amount is streamed into both failure messages, so a failing row names its input.
    for (const EnCase &c : cases) {
        EXPECT_EQ(MoneyToENCapital(c.amount), QString::fromUtf8(c.say)) << "amount " << c.amount;
        EXPECT_EQ(MoneyToENCapitalEx(c.amount, QStringLiteral("EUROS")), QString::fromUtf8(c.euros))
            << "amount " << c.amount;
    }
}

// The currency word is inserted as given, with no change of letter case. An empty word still
// leaves both surrounding spaces, as the "ZERO  ONLY" expectation shows.
TEST(EnglishAmount, CurrencyWordIsUsedUnchanged)
{
    EXPECT_EQ(MoneyToENCapitalEx(2, QStringLiteral("pounds sterling")), QStringLiteral("TWO pounds sterling ONLY"));
    EXPECT_EQ(MoneyToENCapitalEx(0, QString()), QStringLiteral("ZERO  ONLY"));
    // The pruning of " AND" also sees the currency word (case-sensitive).
    EXPECT_EQ(MoneyToENCapitalEx(3.5, QStringLiteral("X AND Y")), QStringLiteral("THREE X Y AND FIFTY CENTS ONLY"));
    // The lower-case "and" in the currency word is left in place, because the pruning matches
    // upper case only.
    EXPECT_EQ(MoneyToENCapitalEx(3.5, QStringLiteral("x and y")), QStringLiteral("THREE x and y AND FIFTY CENTS ONLY"));
}

// DigitToEn1 covers "1" to "19" only: "0" and "20" both give an empty string. DigitToEn2 reads two
// digits, including a leading zero ("07" gives SEVEN). In DigitToEn3, the second argument 1 puts
// "AND" between the hundreds and the rest, while 2 leaves it out. A group of zeros gives an empty
// string, which is how zero thousands groups vanish from the amounts above.
TEST(EnglishAmount, GroupConversions)
{
    EXPECT_EQ(DigitToEn1(QStringLiteral("0")), QString());
    EXPECT_EQ(DigitToEn1(QStringLiteral("19")), QStringLiteral("NINETEEN"));
    EXPECT_EQ(DigitToEn1(QStringLiteral("20")), QString());
    EXPECT_EQ(DigitToEn2(QStringLiteral("21")), QStringLiteral("TWENTY-ONE"));
    EXPECT_EQ(DigitToEn2(QStringLiteral("40")), QStringLiteral("FORTY"));
    EXPECT_EQ(DigitToEn2(QStringLiteral("07")), QStringLiteral("SEVEN"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("05"), 1), QStringLiteral("FIVE"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("50"), 1), QStringLiteral("FIFTY"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("00"), 1), QString());
    EXPECT_EQ(DigitToEn3(QStringLiteral("100"), 1), QStringLiteral("ONE HUNDRED"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("119"), 1), QStringLiteral("ONE HUNDRED AND NINETEEN"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("119"), 2), QStringLiteral("ONE HUNDRED NINETEEN"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("999"), 1), QStringLiteral("NINE HUNDRED AND NINETY-NINE"));
    EXPECT_EQ(DigitToEn3(QStringLiteral("007"), 2), QStringLiteral("SEVEN"));
}

} // namespace
} // namespace kovra
