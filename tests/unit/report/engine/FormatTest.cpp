// Display formats: general form, "%" formats, number pictures, date-time formats, memo
// display formats, and the value conversions they rest on.
#include "Format.h"
#include "TestSupport.h"
#include "Value.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kovra::engine;

namespace {

// Fixture that sets the process-wide FormatSettings to the C locale for each test and puts the
// earlier settings back afterwards. Results then do not depend on the machine's locale, and one
// test's settings never leak into the next.
class FormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current settings must be saved before setCurrent runs. In the other order, TearDown
        // would restore the C settings instead of the caller's.
        m_saved = FormatSettings::current();
        FormatSettings::setCurrent(cLocale);
    }
    void TearDown() override { FormatSettings::setCurrent(m_saved); }

    // Built once per fixture instance. Tests copy it and change one field at a time (decimal,
    // thousand or date separator, short date format), so each case isolates a single setting.
    const FormatSettings cLocale = FormatSettings::fromLocale(QLocale::c());
    // 2024-03-05 (a Tuesday) 14:07:09.045
    const QDateTime when = makeDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));

private:
    // The settings that were current before SetUp; TearDown writes them back.
    FormatSettings m_saved;
};

// Converts the UTF-16 literals in the case tables to QString, so Chinese, Cyrillic and Thai
// expectations compare exactly.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// General form prints at most 15 significant digits, so 0.1 + 0.2 shows as 0.3 and 1/3 as fifteen
// threes. A magnitude of 1e15 or more, or below 0.00001, switches to E notation with no plus sign
// and no exponent padding: the 15-digit 123456789012345 stays fixed, while 1e15 becomes 1E15. A
// qlonglong keeps all 19 digits. Null and empty strings give empty text, and booleans give True or
// False. A date-time drops a zero time part, and one on day zero shows only its time.
TEST_F(FormatTest, GeneralForm)
{
    const struct {
        QVariant value;
        const char16_t *expected;
    } cases[] = {
        {3.0, u"3"},
        {12.50, u"12.5"},
        {-2.5, u"-2.5"},
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3.0, u"0.333333333333333"},
        {123456789012345.0, u"123456789012345"},
        {1e15, u"1E15"},
        {1.5e20, u"1.5E20"},
        {0.0001, u"0.0001"},
        {0.00001, u"0.00001"}, // the templates' rule: fixed down to 1E-5
        {0.0000099, u"9.9E-6"},
        {-1.25e-7, u"-1.25E-7"},
        {0.0, u"0"},
        {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
        {-std::numeric_limits<double>::infinity(), u"-INF"},
        {qlonglong(1234567890123456789LL), u"1234567890123456789"},
        {12, u"12"},
        {true, u"True"},
        {false, u"False"},
        {QVariant(), u""},
        {QString(), u""},
        {QStringLiteral("as it is"), u"as it is"},
        {makeDateTime(QDate(2024, 3, 5)), u"2024-03-05"},
        {makeDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), u"2024-03-05 14:07:09"},
        {makeDateTime(QDate(1899, 12, 30), QTime(8, 30)), u"08:30:00"},
        {QDate(2024, 12, 31), u"2024-12-31"},
    };
    // The value text is streamed into the failure message, because every row is checked on this
    // one line.
    for (const auto &c : cases)
        EXPECT_EQ(u16(c.expected), generalForm(c.value)) << c.value.toString().toStdString();

    // Only the decimal separator changes in this copy. It shows that generalForm takes the
    // separator from the settings passed, even inside an E-notation mantissa ("1,5E-6").
    FormatSettings comma = cLocale;
    comma.decimalSeparator = u',';
    EXPECT_EQ(QStringLiteral("2,5"), generalForm(2.5, comma));
    EXPECT_EQ(QStringLiteral("1,5E-6"), generalForm(1.5e-6, comma));
}

TEST_F(FormatTest, PercentFormats)
{
    const struct {
        const char16_t *format;
        QVariant value;
        const char16_t *expected;
    } cases[] = {
        {u"%2.2n", 1234567.891, u"1,234,567.89"},
        {u"%2.2n", -1234567.891, u"-1,234,567.89"},
        {u"%2.2n", 999.999, u"1,000.00"},
        {u"%2.2n", QStringLiteral("1234.5"), u"1,234.50"},
        {u"%n", qlonglong(1234), u"1,234.00"},
        {u"%2.2f", 1234567.891, u"1234567.89"},
        {u"%2.2f", 2.675, u"2.68"},
        {u"%2.2f", 1.005, u"1.01"},
        {u"%2.2f", 0.125, u"0.13"},
        {u"%2.2f", -0.001, u"0.00"},
        {u"%2.4f", 3.14159265, u"3.1416"},
        {u"%.0f", 2.5, u"3"},
        {u"%f", 1.0, u"1.00"},
        {u"%g", 0.1 + 0.2, u"0.3"},
        {u"%g", 12.5, u"12.5"},
        {u"%g", 1e20, u"1E20"},
        {u"%.3g", 1234.5, u"1.23E3"},
        {u"%2.2m", 1234.5, u"1,234.50"},
        {u"%2,2m", 1234.5, u"1,234.50"},
        {u"%m", -5, u"-5.00"},
        {u"%d", 42, u"42"},
        {u"%5d", 42, u"   42"},
        {u"%-5d|", 42, u"42   |"},
        {u"%.4d", -42, u"-0042"},
        {u"%d", 2.5, u"2"},
        {u"%d", 3.5, u"4"},
        {u"%d", QStringLiteral("17"), u"17"},
        {u"%e", 1234.5, u"1.23450000000000E+003"},
        {u"%.3e", 1234.5, u"1.23E+003"},
        {u"%.3e", 0.00012345, u"1.23E-004"},
        {u"%s", QStringLiteral("abc"), u"abc"},
        {u"%.2s", QStringLiteral("abc"), u"ab"},
        {u"%6s|", QStringLiteral("abc"), u"   abc|"},
        {u"%s", 2.5, u"2.5"},
        {u"%x", 255, u"FF"},
        {u"Total: %2.2n USD", 1234.5, u"Total: 1,234.50 USD"},
        {u"100%% of %d", 7, u"100% of 7"},
        // a value the format cannot take prints in general form
        {u"%2.2f", QStringLiteral("abc"), u"abc"},
        {u"%d %d", 1, u"1"},
        {u"%q", 1, u"1"},
        {u"%9999999d", 1, u"1"},
    };
    // A value the directive cannot take, a second directive with no argument, an unknown letter or
    // an oversized width all leave formatPercent printing the whole value in general form. It does
    // not fail.
    for (const auto &c : cases)
        EXPECT_EQ(u16(c.expected), formatPercent(u16(c.format), c.value)) << QString::fromUtf16(c.format).toStdString();

    // The US locale puts negative currency in parentheses with a "$" prefix. The Brazilian locale
    // groups with '.', uses ',' as the decimal point, and puts a no-break space after its currency
    // prefix.
    const FormatSettings us = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QStringLiteral("$1,234.50"), formatPercent(QStringLiteral("%2.2m"), 1234.5, us));
    EXPECT_EQ(QStringLiteral("($1,234.50)"), formatPercent(QStringLiteral("%2.2m"), -1234.5, us));
    const FormatSettings br = FormatSettings::fromLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(QStringLiteral("1.234.567,89"), formatPercent(QStringLiteral("%2.2n"), 1234567.891, br));
    EXPECT_EQ(QString::fromUtf16(u"R$\u00A01.234,50"), formatPercent(QStringLiteral("%2.2m"), 1234.5, br));
}

// "%1:s" selects an argument index explicitly, and later plain directives continue from the index
// after it. So "%1:s %0:s %s" over a, b gives "b a b". A '*' takes the width or precision from the
// next argument: "%*d" with 4, 7 prints 7 in width 4, and "%-*d" with 3, 8 left-justifies 8 in
// width 3.
TEST_F(FormatTest, FormatWithSeveralArguments)
{
    const struct {
        const char16_t *format;
        QVariantList args;
        const char16_t *expected;
    } cases[] = {
        {u"%s: %d", {QStringLiteral("Total"), 42}, u"Total: 42"},
        {u"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, u"b a b"},
        {u"%*d|%-*d|", {4, 7, 3, 8}, u"   7|8  |"},
        {u"%.*f", {3, 2.0}, u"2.000"},
        {u"no directives", {}, u"no directives"},
    };
    for (const auto &c : cases) {
        QString error;
        // Unlike formatPercent, formatArguments signals failure by returning no value and writing
        // a message to the error out-parameter. ASSERT stops the iteration before the empty
        // optional would be dereferenced.
        const auto text = formatArguments(u16(c.format), c.args, cLocale, &error);
        ASSERT_TRUE(text.has_value()) << error.toStdString();
        EXPECT_EQ(u16(c.expected), *text);
    }
    // Each message starts with the whole format in quotes. Most then quote the failing directive;
    // the trailing '%' and the 1024 limit on width or precision are reported without one.
    const struct {
        const char16_t *format;
        QVariantList args;
        const char16_t *error;
    } errors[] = {
        {u"%d %d", {1}, u"format '%d %d': no argument for '%d'"},
        {u"%d", {QStringLiteral("x")}, u"format '%d': '%d': 'x' is not a number"},
        {u"%z", {1}, u"format '%z': '%z': unknown format type 'z'"},
        {u"abc %", {1}, u"format 'abc %': '%' has no type letter"},
        {u"%2000d", {1}, u"format '%2000d': width or precision above 1024"},
    };
    for (const auto &e : errors) {
        QString error;
        EXPECT_FALSE(formatArguments(u16(e.format), e.args, cLocale, &error).has_value());
        EXPECT_EQ(u16(e.error), error);
    }
}

// In pictures, '0' forces a digit, '#' adds a digit only when needed, and ',' turns on grouping.
// Digits beyond the placeholders still print ("#000" on 12345). Sections split by ';' are
// positive, negative and zero. The value is rounded to the shown decimals before the zero section
// is chosen, so ±0.001 prints "zero". The negative section gets the absolute value, and an empty
// one falls back to the first section with a minus sign. "E+" always signs the exponent, "E-" only
// when it is negative. Two integer zeros before the point give 12.3E+2. "%" appends without
// scaling by 100, and an empty picture means general form.
TEST_F(FormatTest, Pictures)
{
    const struct {
        const char16_t *picture;
        double value;
        const char16_t *expected;
    } cases[] = {
        {u"#,##0.00", 1234567.891, u"1,234,567.89"},
        {u"#,##0.00", 0, u"0.00"},
        {u"#,##0.00", -1234.5, u"-1,234.50"},
        {u"#,##0", 999999.5, u"1,000,000"},
        {u"0.00", 0.125, u"0.13"},
        {u"0.00", 2.675, u"2.68"},
        {u"0.00", -1.5, u"-1.50"},
        {u"0.00", -0.001, u"0.00"},
        {u"#,##0.00;(#,##0.00)", -1234.5, u"(1,234.50)"},
        {u"#,##0.00;(#,##0.00)", 1234.5, u"1,234.50"},
        {u"0.00;(0.00);zero", 0, u"zero"},
        {u"0.00;(0.00);zero", 0.001, u"zero"},
        {u"0.00;(0.00);zero", -0.001, u"zero"},
        {u"0.00;;zero", -2, u"-2.00"},
        {u"#.##", 0.5, u".5"},
        {u"0.##", 1, u"1"},
        {u"0.##", 1.5, u"1.5"},
        {u"0.0#", 1.256, u"1.26"},
        {u"000", 7, u"007"},
        {u"#000", 12345, u"12345"},
        {u"#", 0, u""},
        {u".00", 12.5, u"12.50"},
        {u"0.00E+00", 1234.5, u"1.23E+03"},
        {u"0.00E+00", 0.00012345, u"1.23E-04"},
        {u"0.0E-0", 1234.5, u"1.2E3"},
        {u"00.0E+0", 1234.5, u"12.3E+2"},
        {u"\"$\"#,##0.00", 5, u"$5.00"},
        {u"0.0 'kg'", 2.25, u"2.3 kg"},
        {u"0.00%", 12.5, u"12.50%"},
        {u"'a;b' 0", 3, u"a;b 3"},
        {u"", 3.0, u"3"},
        {u"", 12.5, u"12.5"},
    };
    // Quoted text in either kind of quote is copied literally, even when it holds ';' ("'a;b' 0"
    // gives "a;b 3").
    for (const auto &c : cases)
        EXPECT_EQ(u16(c.expected), formatPicture(u16(c.picture), c.value)) << QString::fromUtf16(c.picture).toStdString();

    // The ',' and '.' in a picture are markers. The output uses the settings' separators, so
    // "#,##0.00" prints 1.234,50 here.
    FormatSettings comma = cLocale;
    comma.decimalSeparator = u',';
    comma.thousandSeparator = u'.';
    EXPECT_EQ(QStringLiteral("1.234,50"), formatPicture(QStringLiteral("#,##0.00"), 1234.5, comma));
}

// The fixed instant is used throughout: Tuesday, 14:07:09 and 45 ms. Tokens are case-insensitive.
// "mm" after an hour token means minutes, and "nn" always does. An am/pm marker switches to a
// 12-hour clock and copies the marker's case, while "ampm" takes the locale's marker. "ddddd" is
// the short date, "t" and "tt" the short and long time, and "c" both. Characters that are not
// tokens, such as the CJK units, pass through. An empty format behaves like "c".
TEST_F(FormatTest, DateTimeFormats)
{
    const struct {
        const char16_t *format;
        const char16_t *expected;
    } cases[] = {
        {u"yyyy-mm-dd", u"2024-03-05"},
        {u"dd/mm/yyyy", u"05/03/2024"},
        {u"d/m/yy", u"5/3/24"},
        {u"yyyy 年 mm 月 dd 日", u"2024 年 03 月 05 日"},
        {u"MMMM yyyy", u"March 2024"},
        {u"mmm d, yyyy", u"Mar 5, 2024"},
        {u"dddd", u"Tuesday"},
        {u"ddd", u"Tue"},
        {u"ddddd", u"2024-03-05"},
        {u"hh:nn:ss", u"14:07:09"},
        {u"hh:mm", u"14:07"},
        {u"HH:MM:SS", u"14:07:09"},
        {u"h:nn am/pm", u"2:07 pm"},
        {u"h:nn AM/PM", u"2:07 PM"},
        {u"h:nn a/p", u"2:07 p"},
        {u"hh:nn ampm", u"02:07 PM"},
        {u"zzz", u"045"},
        {u"t", u"14:07"},
        {u"tt", u"14:07:09"},
        {u"c", u"2024-03-05 14:07:09"},
        {u"'Data:' dd", u"Data: 05"},
        {u"\"mm\" mm", u"mm 03"},
        {u"", u"2024-03-05 14:07:09"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(u16(c.expected), formatDateTime(u16(c.format), when)) << QString::fromUtf16(c.format).toStdString();

    // The '/' in a format is replaced by the settings' date separator, not printed as-is.
    FormatSettings dots = cLocale;
    dots.dateSeparator = u'.';
    EXPECT_EQ(QStringLiteral("05.03.2024"), formatDateTime(QStringLiteral("dd/mm/yyyy"), when, dots));
    // Month names come from the locale in the settings passed. The Russian case expects the
    // nominative form "март".
    EXPECT_EQ(QStringLiteral("三月 2024"), formatDateTime(QStringLiteral("MMMM yyyy"), when,
                                                          FormatSettings::fromLocale(QLocale(QLocale::Chinese, QLocale::China))));
    EXPECT_EQ(QStringLiteral("март 2024"), formatDateTime(QStringLiteral("MMMM yyyy"), when,
                                                          FormatSettings::fromLocale(QLocale(QLocale::Russian, QLocale::Russia))));
    // An invalid QDateTime yields empty text for any format.
    EXPECT_EQ(QString(), formatDateTime(QStringLiteral("yyyy"), QDateTime()));
}

TEST_F(FormatTest, LocaleSettings)
{
    // fromLocale translates a locale into this engine's token language. German gets "dd/mm/yyyy"
    // with '.' as its date separator, so general form prints 05.03.2024. US gets "m/d/yyyy" and
    // "h:nn ampm".
    const FormatSettings de = FormatSettings::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QChar(u','), de.decimalSeparator);
    EXPECT_EQ(QChar(u'.'), de.thousandSeparator);
    EXPECT_EQ(QChar(u'.'), de.dateSeparator);
    EXPECT_EQ(QStringLiteral("dd/mm/yyyy"), de.shortDateFormat);
    EXPECT_EQ(QStringLiteral("05.03.2024"), generalForm(makeDateTime(QDate(2024, 3, 5)), de));
    const FormatSettings us = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QStringLiteral("m/d/yyyy"), us.shortDateFormat);
    EXPECT_EQ(QStringLiteral("h:nn ampm"), us.shortTimeFormat);
    EXPECT_EQ(QChar(u'.'), cLocale.decimalSeparator);
    EXPECT_EQ(QChar(u','), cLocale.thousandSeparator);
    // thousandsFor returns a grouping character that differs from the decimal separator it is
    // given: '.' for ',' and ',' for '.'.
    EXPECT_EQ(QChar(u'.'), cLocale.thousandsFor(u','));
    EXPECT_EQ(QChar(u','), de.thousandsFor(u'.'));
}

// The locale a setting or the command line names, by its name.
TEST_F(FormatTest, LocaleSettingsByName)
{
    // Month names are indexed from 0, so value(2) is the third month. A currency symbol may be a
    // prefix or a suffix, so the test checks both joined together.
    const auto ru = FormatSettings::fromLocaleName(QStringLiteral("ru_RU"));
    ASSERT_TRUE(ru.has_value());
    EXPECT_EQ(QStringLiteral("март"), ru->longMonthNames.value(2));
    EXPECT_EQ(QChar(u','), ru->decimalSeparator);
    EXPECT_TRUE((ru->currencyPrefix + ru->currencySuffix).contains(u'₽'));
    // Surrounding spaces are trimmed, and a hyphen is accepted as well as an underscore. "C" is
    // accepted. Empty, malformed and unknown names give no value.
    const auto de = FormatSettings::fromLocaleName(QStringLiteral(" de-DE "));
    ASSERT_TRUE(de.has_value());
    EXPECT_EQ(QChar(u','), de->decimalSeparator);
    ASSERT_TRUE(FormatSettings::fromLocaleName(QStringLiteral("C")).has_value());
    EXPECT_EQ(QChar(u'.'), FormatSettings::fromLocaleName(QStringLiteral("C"))->decimalSeparator);
    for (const char *name : {"", "nonsense", "xx_YY"})
        EXPECT_FALSE(FormatSettings::fromLocaleName(QString::fromLatin1(name)).has_value()) << name;
}

// fromProperties maps the kind name to a DisplayFormat, and formatValue chooses by kind. Numeric
// formats starting with '%' go through formatPercent, other formats are pictures, and an empty
// format means general form. Numeric text is parsed (" 7 " becomes 7.00), while text that will not
// parse is printed unchanged and null prints empty. A ',' separator also turns grouping into '.'.
// Date kinds accept ISO text or a serial number (45356 is the reference day). "No,Yes" picks the
// text after the comma for true. fkText and an empty kind ignore the format.
TEST_F(FormatTest, MemoDisplayFormats)
{
    const struct {
        const char16_t *kind;
        const char16_t *format;
        const char16_t *separator;
        QVariant value;
        const char16_t *expected;
    } cases[] = {
        {u"fkNumeric", u"%2.2n", u"", 1234.5, u"1,234.50"},
        {u"fkNumeric", u"%2.2n", u",", 1234.5, u"1.234,50"},
        {u"fkNumeric", u"%2.2f", u",", QStringLiteral("1234.5"), u"1234,50"},
        {u"fkNumeric", u"#,##0.00", u"", QStringLiteral(" 7 "), u"7.00"},
        {u"fkNumeric", u"0.00%", u"", 12.5, u"12.50%"},
        {u"fkNumeric", u"%2.2n", u"", QStringLiteral("n/a"), u"n/a"},
        {u"fkNumeric", u"%2.2n", u"", QVariant(), u""},
        {u"fkNumeric", u"", u"", 2.50, u"2.5"},
        {u"fkDateTime", u"dd/mm/yyyy", u"", QStringLiteral("2024-03-05"), u"05/03/2024"},
        {u"fkDateTime", u"dd/mm/yyyy", u"", 45356.0, u"05/03/2024"},
        {u"fkDateTime", u"MMMM yyyy", u"", QStringLiteral("2024-03-05 10:30"), u"March 2024"},
        {u"fkDateTime", u"yyyy 年 mm 月 dd 日", u"", makeDateTime(QDate(2024, 3, 5)), u"2024 年 03 月 05 日"},
        {u"fkDateTime", u"dd/mm/yyyy", u"", QStringLiteral("not a date"), u"not a date"},
        {u"fkBoolean", u"No,Yes", u"", true, u"Yes"},
        {u"fkBoolean", u"No,Yes", u"", 0, u"No"},
        {u"fkBoolean", u"No,Yes", u"", QStringLiteral("False"), u"No"},
        {u"fkText", u"%2.2n", u"", 2.50, u"2.5"},
        {u"", u"", u"", QStringLiteral("text"), u"text"},
    };
    for (const auto &c : cases) {
        const DisplayFormat f = DisplayFormat::fromProperties(u16(c.kind), u16(c.format), u16(c.separator));
        EXPECT_EQ(u16(c.expected), formatValue(c.value, f)) << QString::fromUtf16(c.format).toStdString();
    }
    // fromProperties keeps the format text unchanged and stores the separator as a single QChar.
    // With no separator, the field stays a null QChar.
    const DisplayFormat f = DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), QStringLiteral("%2.2f"), QStringLiteral(","));
    EXPECT_EQ(DisplayFormat::Numeric, f.kind);
    EXPECT_EQ(QStringLiteral("%2.2f"), f.formatStr);
    EXPECT_EQ(QChar(u','), f.decimalSeparator);
    EXPECT_TRUE(DisplayFormat::fromProperties(QStringLiteral("fkText"), {}).decimalSeparator.isNull());
}

// A serial number counts days from day zero, and its fraction is the time of day: 45356.5 is noon
// on the reference day. For negative serials, the whole part picks the day and the fraction is
// still added as a forward time. So -1.25 is day -1 at 06:00, not 18:00 on day -2, and the
// conversion round-trips.
TEST_F(FormatTest, DateTimeNumbers)
{
    EXPECT_EQ(45356.5, toDateTimeNumber(makeDateTime(QDate(2024, 3, 5), QTime(12, 0))));
    EXPECT_EQ(0.25, toDateTimeNumber(makeDateTime(QDate(1899, 12, 30), QTime(6, 0))));
    EXPECT_EQ(-1.25, toDateTimeNumber(makeDateTime(QDate(1899, 12, 29), QTime(6, 0))));
    EXPECT_EQ(makeDateTime(QDate(1899, 12, 29), QTime(6, 0)), fromDateTimeNumber(-1.25));
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 5), QTime(18, 0)), fromDateTimeNumber(45356.75));
    // a fraction that rounds up to the next midnight
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 6)), fromDateTimeNumber(45356.9999999999));
    // NaN and a serial as large as 1e9 give an invalid QDateTime instead of throwing.
    EXPECT_FALSE(fromDateTimeNumber(std::nan("")).isValid());
    EXPECT_FALSE(fromDateTimeNumber(1e9).isValid());
}

// textToNumber trims spaces and accepts a sign, a leading point and an exponent. It rejects empty
// text, trailing characters, a lone point, an exponent without digits, non-ASCII digits and, under
// the C settings, ','. With ',' as the decimal separator, both ',' and '.' are taken as the
// decimal point.
TEST_F(FormatTest, NumbersInTexts)
{
    const struct {
        const char16_t *text;
        std::optional<double> expected;
    } cases[] = {
        {u" 12.5 ", 12.5}, {u"-3", -3.0},     {u"+.5", 0.5},       {u"1e3", 1000.0},   {u"1.5E-2", 0.015},
        {u"", std::nullopt}, {u"abc", std::nullopt}, {u"1,5", std::nullopt}, {u"1.2.3", std::nullopt},
        {u"12abc", std::nullopt}, {u"1e", std::nullopt}, {u".", std::nullopt}, {u"١٢", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, textToNumber(u16(c.text))) << QString::fromUtf16(c.text).toStdString();
    FormatSettings comma = cLocale;
    comma.decimalSeparator = u',';
    EXPECT_EQ(std::optional<double>(1.5), textToNumber(u"1,5", comma));
    EXPECT_EQ(std::optional<double>(1.5), textToNumber(u"1.5", comma));
}

TEST_F(FormatTest, ConversionsAndComparisons)
{
    // isInteger follows the text: "7" stays integer, "7.0" does not. Blank text counts as 0.0, and
    // true converts to -1.0.
    EXPECT_EQ(qlonglong(7), toNumber(QStringLiteral("7")).i);
    EXPECT_TRUE(toNumber(QStringLiteral("7")).isInteger);
    EXPECT_FALSE(toNumber(QStringLiteral("7.0")).isInteger);
    EXPECT_EQ(0.0, toDouble(QStringLiteral("  ")));
    EXPECT_EQ(-1.0, toDouble(true));
    try {
        toNumber(QStringLiteral("12 apples"));
        FAIL() << "no error";
    } catch (const ValueError &e) {
        EXPECT_EQ(QStringLiteral("'12 apples' is not a number"), e.message());
    }
    // toInteger rounds ties to even (2.5 to 2, -3.5 to -4). It throws ValueError when the value is
    // outside the 64-bit range, as 1e300 is.
    EXPECT_EQ(qlonglong(2), toInteger(2.5));
    EXPECT_EQ(qlonglong(-4), toInteger(-3.5));
    EXPECT_THROW(toInteger(1e300), ValueError);
    // toBool ignores case and treats "0" as false. Text it cannot read throws ValueError instead
    // of defaulting to false.
    EXPECT_TRUE(toBool(QStringLiteral("TRUE")));
    EXPECT_FALSE(toBool(QStringLiteral("0")));
    EXPECT_THROW(toBool(QStringLiteral("perhaps")), ValueError);
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 5), QTime(10, 30)), toDateTime(QStringLiteral("2024-03-05T10:30")));
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 5)), toDateTime(QDate(2024, 3, 5)));
    // An ISO date naming a day the month lacks throws ValueError rather than rolling over into the
    // next month.
    EXPECT_THROW(toDateTime(QStringLiteral("2024-02-30")), ValueError);

    // With a day-first short date format, parseDateTime also accepts '.' separators, two-digit
    // years and a 12-hour time with "pm". Text with only a time gets day zero.
    FormatSettings dmy = cLocale;
    dmy.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 5)), parseDateTime(u"05/03/2024", dmy));
    EXPECT_EQ(makeDateTime(QDate(2024, 3, 5), QTime(14, 7)), parseDateTime(u"5.3.24 2:07 pm", dmy));
    EXPECT_EQ(makeDateTime(QDate(1899, 12, 30), QTime(8, 15, 30)), parseDateTime(u"08:15:30", dmy));

    // compareValues returns -1, 0 or 1. Numeric text compares as a number ("10" > 9), and text
    // that is not a number sorts after a number. Null equals empty text and 0. "True" equals true,
    // and false < true. qlonglong values compare exactly: 9007199254740993 and ...992 would be
    // equal as doubles. A date-time equals its serial (45356).
    const struct {
        QVariant a;
        QVariant b;
        int expected;
    } cases[] = {
        {QStringLiteral("10"), 9, 1},
        {QStringLiteral("abc"), 1, 1},
        {QStringLiteral("abc"), QStringLiteral("abd"), -1},
        {QVariant(), QString(), 0},
        {QVariant(), 0, 0},
        {QVariant(), 5, -1},
        {true, QStringLiteral("True"), 0},
        {false, true, -1},
        {2, 2.0, 0},
        {qlonglong(9007199254740993LL), qlonglong(9007199254740992LL), 1},
        {makeDateTime(QDate(2024, 3, 5)), QStringLiteral("2024-03-04"), 1},
        {makeDateTime(QDate(2024, 3, 5)), 45356, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, compareValues(c.a, c.b)) << c.a.toString().toStdString() << " vs " << c.b.toString().toStdString();
}

} // namespace
