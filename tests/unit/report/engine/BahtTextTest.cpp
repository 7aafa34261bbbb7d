// Thai baht text (with the mended ten-millions and millions rules).
#include "BahtText.h"
#include "ScriptFunctions.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Each row pairs an amount with the exact text BAHTTEXT must return; an empty expected string
// covers zero and amounts that round to no satang, such as 0.001.
struct ThCase {
    double amount;
    const char *expected;
};

// The rows pin the satang rounding: 0.125 gives thirteen satang, while 1.005 gives whole baht,
// like FormatTwoDecimals(1.005) giving 1.00 below.
TEST(BahtText, Table)
{
    const ThCase cases[] = {
        {0, ""},
        {0.01, "หนึ่งสตางค์"},
        {0.2, "ยี่สิบสตางค์"},
        {0.5, "ห้าสิบสตางค์"},
        {1, "หนึ่งบาทถ้วน"},
        {1.005, "หนึ่งบาทถ้วน"},
        {1.01, "หนึ่งบาทเอ็ดสตางค์"},
        {1.5, "หนึ่งบาทห้าสิบสตางค์"},
        {11, "สิบเอ็ดบาทถ้วน"},
        {20.25, "ยี่สิบบาทยี่สิบห้าสตางค์"},
        {21, "ยี่สิบเอ็ดบาทถ้วน"},
        {101, "หนึ่งร้อยเอ็ดบาทถ้วน"},
        {120, "หนึ่งร้อยยี่สิบบาทถ้วน"},
        {1234.56, "หนึ่งพันสองร้อยสามสิบสี่บาทห้าสิบหกสตางค์"},
        {1000000, "หนึ่งล้านบาทถ้วน"},
        // Mended rows.
        {10000000, "สิบล้านบาทถ้วน"},
        {11000000, "สิบเอ็ดล้านบาทถ้วน"},
        {21000000, "ยี่สิบเอ็ดล้านบาทถ้วน"},
        {100000000, "หนึ่งร้อยล้านบาทถ้วน"},
        // Further rows that follow from the rules.
        {0.11, "สิบเอ็ดสตางค์"},
        {0.05, "ห้าสตางค์"},
        {0.125, "สิบสามสตางค์"},
        {2000000.5, "สองล้านบาทห้าสิบสตางค์"},
        {101000000, "หนึ่งร้อยเอ็ดล้านบาทถ้วน"},
        {123456789.12, "หนึ่งร้อยยี่สิบสามล้านสี่แสนห้าหมื่นหกพันเจ็ดร้อยแปดสิบเก้าบาทสิบสองสตางค์"},
        {9999999999.99, "เก้าพันเก้าร้อยเก้าสิบเก้าล้านเก้าแสนเก้าหมื่นเก้าพันเก้าร้อยเก้าสิบเก้าบาทเก้าสิบเก้าสตางค์"},
        {0.001, ""},
    };
    // The amount goes into the failure message because the loop checks every row without stopping,
    // and a failure must point to its row.
    for (const ThCase &c : cases)
        EXPECT_EQ(BAHTTEXT(c.amount), QString::fromUtf8(c.expected)) << "amount " << c.amount;
}

// A negative amount is never converted: BAHTTEXT must throw a ScriptError with the
// integer-conversion message checked below.
TEST(BahtText, NegativeAmountRaisesTheIntegerConversionError)
{
    for (double amount : {-1.0, -0.5, -1234.56}) {
        try {
            BAHTTEXT(amount);
            // Reached only when BAHTTEXT returns instead of throwing; ADD_FAILURE fails the test
            // but lets the loop go on to the other amounts.
            ADD_FAILURE() << "no error for " << amount;
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'-' is not a valid integer value"));
        }
    }
}

} // namespace
} // namespace kovra
