#include "PublicU.h"

#include <gtest/gtest.h>

#include <QString>

#include <clocale>
#include <cmath>
#include <limits>

using namespace kovra;

namespace {

constexpr long double kDefault = -777.25L;

struct FloatCase
{
    const char16_t *text;
    char16_t separator;
    long double expected;
};

TEST(StringToFloatDefSkipping, ParsesNumbersWrittenByPeople)
{
    const FloatCase cases[] = {
        {u"1,234.50", u'.', 1234.5L},
        {u"\u00A5 -12.5\u5143", u'.', -12.5L},
        {u"(12)", u'.', 12.0L},
        {u".", u'.', 0.0L},
        {u"-.", u'.', 0.0L},
        {u"1e", u'.', 1.0L},
        {u"1e+", u'.', 1.0L},
        {u"1E5", u'.', 100000.0L},
        {u"2.5e-3", u'.', 0.0025L},
        {u"+7", u'.', 7.0L},
        {u".5", u'.', 0.5L},
        {u"5.", u'.', 5.0L},
        {u"1 000,5", u',', 1000.5L},
        {u"1.234,5 \u20AC", u',', 1234.5L},
        // With "," as separator the point is dropped like any other character.
        {u"1,234.50", u',', 1.2345L},
        // Characters above U+00FF are dropped even when they look like digits.
        {u"\uFF11\uFF12", u'.', kDefault},
        {u"", u'.', kDefault},
        {u"abc", u'.', kDefault},
        {u"1.2.3", u'.', kDefault},
        {u"12-3", u'.', kDefault},
        {u"1e5-", u'.', kDefault},
        {u"1e5e2", u'.', kDefault},
        {u"E5", u'.', kDefault},
        {u"+", u'.', kDefault},
        {u"+-1", u'.', kDefault},
        {u"1e5000", u'.', kDefault},
        {u"-1e5000", u'.', kDefault},
        // strtold's own extensions stay refused: hex digits and "inf" lose their letters.
        {u"0x10", u'.', 10.0L},
        {u"inf", u'.', kDefault},
        {u"nan", u'.', kDefault},
    };
    for (const FloatCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(c.expected, StringToFloatDefSkipping(text, kDefault, QChar(c.separator)))
            << qPrintable(text) << " with separator " << char(c.separator);
    }
}

TEST(StringToFloatDefSkipping, KeepsExtendedPrecision)
{
    // 0.1 as a long double differs from 0.1 as a double; a conversion through double
    // would lose the extra bits.
    EXPECT_EQ(0.1L, StringToFloatDefSkipping(QStringLiteral("0.1"), 0, u'.'));
    EXPECT_NE(static_cast<long double>(0.1), StringToFloatDefSkipping(QStringLiteral("0.1"), 0, u'.'));
    // Beyond the range of double, within that of extended precision.
    EXPECT_EQ(1e4000L, StringToFloatDefSkipping(QStringLiteral("1e4000"), 0, u'.'));
}

TEST(StringToFloatDefSkipping, ReadsTheSeparatorFromTheNumericLocale)
{
    // The test main runs with the environment's locale; this machine has only the C
    // family, whose separator is ".".
    const QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(QChar(u'.'), RegionalDecimalSeparator());
    EXPECT_EQ(1234.5L, StringToFloatDefSkipping(QStringLiteral("1,234.50"), kDefault));
    EXPECT_EQ(QStringLiteral("-12.5"), StringFloatSkipping(QStringLiteral("\u00A5 -12.5\u5143")));
    std::setlocale(LC_NUMERIC, saved.constData());
}

TEST(TextToFloat, RejectsWhatDoesNotMatchTheWholeText)
{
    EXPECT_EQ(std::optional<long double>(12.5L), TextToFloat(QStringLiteral("12,5"), u','));
    EXPECT_EQ(std::nullopt, TextToFloat(QStringLiteral(" 12"), u'.'));
    EXPECT_EQ(std::nullopt, TextToFloat(QStringLiteral("12,5"), u'.'));
    EXPECT_EQ(std::nullopt, TextToFloat(QString(), u'.'));
}

} // namespace
