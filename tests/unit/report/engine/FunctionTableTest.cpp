// the registration table and the dispatch of script calls.
#include "BahtText.h"
#include "FunctionTable.h"
#include "ReportTestLanguage.h"
#include "ScriptFunctions.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kovra {
namespace {

using A = ScriptArgKind;
using R = ScriptResultKind;

// One expected table entry. Category and invoke are checked separately, because every entry shares
// them.
struct Row {
    const char *declaration;
    const char *name;
    QList<ScriptArgKind> arguments;
    ScriptResultKind result;
};

// Checks the count, order, declarations, argument and result kinds, the "ctConv" category and a
// non-null invoke. FindScriptFunction must return the address of the entry itself, which relies on
// ScriptFunctionTable returning the same list each time.
TEST(FunctionTable, ListsTheFifteenFunctionsInRegistrationOrder)
{
    const Row expected[] = {
        {"function StringFloatSkipping(s: string): string", "STRINGFLOATSKIPPING", {A::Text}, R::Text},
        {"function StringToFloatSkipping(s: string): Extended", "STRINGTOFLOATSKIPPING", {A::Text}, R::Float},
        {"function StringToFloatDefSkipping(s: string; const Default: Extended): Extended", "STRINGTOFLOATDEFSKIPPING",
         {A::Text, A::Float}, R::Float},
        {"function StringWrap(s,delimiter: string): string", "STRINGWRAP", {A::Text, A::Text}, R::Text},
        {"function MoneyToCNCapital(nDhsj :double): string", "MONEYTOCNCAPITAL", {A::Float}, R::Text},
        {"function MoneyToENCapital(nDigits: real): string", "MONEYTOENCAPITAL", {A::Float}, R::Text},
        {"function MoneyToENCapitalEx(nDigits: real; CurrencyUnit: string): string", "MONEYTOENCAPITALEX",
         {A::Float, A::Text}, R::Text},
        {"function BAHTTEXT(nDigits: double): string", "BAHTTEXT", {A::Float}, R::Text},
        {"function DigitToCN(strDigits: string): string", "DIGITTOCN", {A::Text}, R::Text},
        {"function MoneyDigit(nDigits: real; nIdx: integer): string", "MONEYDIGIT", {A::Float, A::Integer}, R::Text},
        {"function MoneyDigitToCN(nDigits: real; nIdx: integer): string", "MONEYDIGITTOCN", {A::Float, A::Integer},
         R::Text},
        {"function CYearOf(ADateTime: TDateTime): string", "CYEAROF", {A::DateTime}, R::Text},
        {"function CMonthOf(ADateTime: TDateTime): string", "CMONTHOF", {A::DateTime}, R::Text},
        {"function CDayOf(ADateTime: TDateTime): string", "CDAYOF", {A::DateTime}, R::Text},
        {"function DateToCStr(ADateTime: TDateTime): string", "DATETOCSTR", {A::DateTime}, R::Text},
    };
    const QList<ScriptFunctionDef> &table = ScriptFunctionTable();
    ASSERT_EQ(table.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const ScriptFunctionDef &def = table.at(i);
        const Row &row = expected[i];
        EXPECT_EQ(def.declaration, QString::fromUtf8(row.declaration)) << i;
        EXPECT_EQ(def.name, QString::fromUtf8(row.name)) << i;
        EXPECT_EQ(def.arguments, row.arguments) << i;
        EXPECT_EQ(def.result, row.result) << i;
        EXPECT_EQ(def.category, QStringLiteral("ctConv")) << i;
        EXPECT_NE(def.invoke, nullptr) << i;
        // The matched name is the declared name in upper case.
        const QString declared = def.declaration.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0);
        EXPECT_EQ(declared.toUpper(), def.name) << i;
        EXPECT_EQ(FindScriptFunction(def.name), &def) << i;
    }
    // The lookup is case-sensitive on the upper-case name, so mixed case finds nothing. An
    // unregistered name gives nullptr, not an error.
    EXPECT_EQ(FindScriptFunction(u"MoneyDigit"), nullptr); // the upper-case name is matched
    EXPECT_EQ(FindScriptFunction(u"STRTOINT"), nullptr);
}

// installChineseLanguage runs once for the suite, because SetUpTestSuite is static. LC_NUMERIC is
// forced to "C" for each test, because the C runtime's numeric locale changes how text arguments
// are parsed and printed, as the regional test below shows.
class Dispatch : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::installChineseLanguage(); }
    void SetUp() override
    {
        // setlocale(…, nullptr) returns the current name. It is copied into a std::string because
        // the next setlocale call may overwrite the returned buffer.
        saved = std::setlocale(LC_NUMERIC, nullptr);
        std::setlocale(LC_NUMERIC, "C");
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, saved.c_str()); }
    std::string saved;

    // Looks the function up by name, so these calls go through the same dispatch the script uses.
    static QVariant call(const char *name, const QVariantList &args)
    {
        return CallScriptFunction(QString::fromLatin1(name), args);
    }
};

TEST_F(Dispatch, EachFunctionIsReached)
{
    // The Julian day difference gives the serial number 45356 for the reference day. The date
    // functions take this number as their argument.
    const double date = double(QDate(2024, 3, 5).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    // STRINGFLOATSKIPPING drops the grouping comma but keeps the text "1234.50".
    // STRINGTOFLOATSKIPPING returns the double 1234.5. The Def variant returns its default, 7 as a
    // double, when no number is found.
    EXPECT_EQ(call("STRINGFLOATSKIPPING", {QStringLiteral("1,234.50")}), QVariant(QStringLiteral("1234.50")));
    EXPECT_EQ(call("STRINGTOFLOATSKIPPING", {QStringLiteral("1,234.50")}), QVariant(1234.5));
    EXPECT_EQ(call("STRINGTOFLOATDEFSKIPPING", {QStringLiteral("abc"), 7}), QVariant(7.0));
    EXPECT_EQ(call("STRINGWRAP", {QStringLiteral("a|b"), QStringLiteral("|")}), QVariant(QStringLiteral("a\nb")));
    EXPECT_EQ(call("MONEYTOCNCAPITAL", {12345.67}), QVariant(QStringLiteral("壹万贰仟叁佰肆拾伍元陆角柒分")));
    EXPECT_EQ(call("MONEYTOENCAPITAL", {1}), QVariant(QStringLiteral("SAY ONE DOLLARS ONLY")));
    EXPECT_EQ(call("MONEYTOENCAPITALEX", {12.34, QStringLiteral("EUROS")}),
              QVariant(QStringLiteral("TWELVE EUROS AND THIRTY-FOUR CENTS ONLY")));
    EXPECT_EQ(call("BAHTTEXT", {1.5}), QVariant(QStringLiteral("หนึ่งบาทห้าสิบสตางค์")));
    EXPECT_EQ(call("DIGITTOCN", {9}), QVariant(QStringLiteral("玖")));
    // The index counts places around the decimal point: 1 is the units digit of 1234.56 ("4"), and
    // -2 is the second decimal digit (6).
    EXPECT_EQ(call("MONEYDIGIT", {1234.56, 1}), QVariant(QStringLiteral("4")));
    EXPECT_EQ(call("MONEYDIGITTOCN", {1234.56, -2}), QVariant(QStringLiteral("陆")));
    EXPECT_EQ(call("CYEAROF", {date}), QVariant(QStringLiteral("贰零贰肆")));
    EXPECT_EQ(call("CMONTHOF", {date}), QVariant(QStringLiteral("叁")));
    EXPECT_EQ(call("CDAYOF", {date}), QVariant(QStringLiteral("零伍")));
    EXPECT_EQ(call("DATETOCSTR", {date}), QVariant(QStringLiteral("贰零贰肆年叁月零伍日")));
}

TEST_F(Dispatch, ResultKinds)
{
    // Builds arguments of the declared kinds and passes DateTime arguments as serial numbers. It
    // checks that a Text result arrives as QString and every other kind as a double.
    for (const ScriptFunctionDef &def : ScriptFunctionTable()) {
        QVariantList args;
        for (ScriptArgKind kind : def.arguments) {
            switch (kind) {
            case A::Text:
                args.append(QStringLiteral("1"));
                break;
            case A::Float:
            case A::DateTime:
                args.append(45356.0);
                break;
            case A::Integer:
                args.append(1);
                break;
            }
        }
        const QVariant r = CallScriptFunction(def.name, args);
        EXPECT_EQ(r.metaType().id(), def.result == R::Text ? QMetaType::QString : QMetaType::Double)
            << def.name.toStdString();
    }
}

TEST_F(Dispatch, ArgumentConversions)
{
    // Text arguments arrive as numbers, numbers as text, dates as date values.
    EXPECT_EQ(call("MONEYTOENCAPITAL", {QStringLiteral(" 101.5 ")}),
              QVariant(QStringLiteral("SAY ONE HUNDRED ONE DOLLARS AND FIFTY CENTS ONLY")));
    EXPECT_EQ(call("MONEYDIGIT", {1234.56, QStringLiteral("4")}), QVariant(QStringLiteral("1")));
    EXPECT_EQ(call("MONEYDIGIT", {1234.56, 3.6}), QVariant(QStringLiteral("1")));   // rounded to 4
    EXPECT_EQ(call("MONEYDIGIT", {1234.56, 2.5}), QVariant(QStringLiteral("3")));   // ties to even: 2
    EXPECT_EQ(call("DIGITTOCN", {7.0}), QVariant(QStringLiteral("柒")));
    // The float 1.5 arrives as the text "1.5", which gives empty text, while 7.0 arrives as "7".
    EXPECT_EQ(call("DIGITTOCN", {1.5}), QVariant(QString()));                       // the text "1.5"
    EXPECT_EQ(call("STRINGFLOATSKIPPING", {1e20}), QVariant(QStringLiteral("1E20")));
    EXPECT_EQ(call("STRINGFLOATSKIPPING", {true}), QVariant(QStringLiteral("e")));  // "True"
    EXPECT_EQ(call("DATETOCSTR", {QDate(2009, 10, 31)}), QVariant(QStringLiteral("贰零零玖年零壹拾月叁拾壹日")));
    // The time part is ignored, so 23:59 does not carry over into the next day. Null counts as 0,
    // and qlonglong is accepted for a Float argument.
    EXPECT_EQ(call("CDAYOF", {QDateTime(QDate(2024, 3, 5), QTime(23, 59))}), QVariant(QStringLiteral("零伍")));
    EXPECT_EQ(call("MONEYTOENCAPITAL", {QVariant()}), QVariant(QStringLiteral("SAY ZERO DOLLAR ONLY")));
    EXPECT_EQ(call("STRINGWRAP", {QVariant(), QStringLiteral("|")}), QVariant(QString()));
    EXPECT_EQ(call("MONEYTOENCAPITAL", {qlonglong(3005)}), QVariant(QStringLiteral("SAY THREE THOUSAND FIVE DOLLARS ONLY")));
}

TEST_F(Dispatch, VariantToText)
{
    EXPECT_EQ(VariantToText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(VariantToText(-0.25), QStringLiteral("-0.25"));
    EXPECT_EQ(VariantToText(100.0), QStringLiteral("100"));
    EXPECT_EQ(VariantToText(0.0), QStringLiteral("0"));
    EXPECT_EQ(VariantToText(0.00001), QStringLiteral("0.00001"));
    EXPECT_EQ(VariantToText(0.000001), QStringLiteral("1E-6"));
    EXPECT_EQ(VariantToText(123456789012345.0), QStringLiteral("123456789012345"));
    EXPECT_EQ(VariantToText(1e15), QStringLiteral("1E15"));
    EXPECT_EQ(VariantToText(1.0 / 3), QStringLiteral("0.333333333333333"));
    EXPECT_EQ(VariantToText(42), QStringLiteral("42"));
    EXPECT_EQ(VariantToText(false), QStringLiteral("False"));
}

TEST_F(Dispatch, ErrorsCarryThePlatformMessages)
{
    // Returns the ScriptError text, or a marker when the call does not throw. A wrong exception
    // type is not caught here.
    auto messageOf = [](const char *name, const QVariantList &args) {
        try {
            CallScriptFunction(QString::fromLatin1(name), args);
        } catch (const ScriptError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    // The skipping step runs before parsing, and the message quotes what is left: nothing from
    // "abc", "1.2.3" from "1.2.3x". The BAHTTEXT case with -1 expects an integer error quoting
    // "-".
    EXPECT_EQ(messageOf("STRINGTOFLOATSKIPPING", {QStringLiteral("abc")}),
              QStringLiteral("'' is not a valid floating point value"));
    EXPECT_EQ(messageOf("STRINGTOFLOATSKIPPING", {QStringLiteral("1.2.3x")}),
              QStringLiteral("'1.2.3' is not a valid floating point value"));
    EXPECT_EQ(messageOf("BAHTTEXT", {-1}), QStringLiteral("'-' is not a valid integer value"));
    EXPECT_EQ(messageOf("MONEYTOCNCAPITAL", {QStringLiteral("abc")}),
              QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(messageOf("MONEYDIGIT", {1.5, QStringLiteral("x")}), QStringLiteral("'x' is not a valid integer value"));
    EXPECT_EQ(messageOf("MONEYDIGIT", {1.5, QStringLiteral("1.5")}),
              QStringLiteral("'1.5' is not a valid integer value"));
    // A missing argument raises "Not enough actual parameters". An integer argument as large as
    // 1e12 also throws.
    EXPECT_EQ(messageOf("MONEYDIGIT", {1.5}), QStringLiteral("Not enough actual parameters"));
    EXPECT_THROW(CallScriptFunction(u"MONEYDIGIT", {1.5, 1e12}), ScriptError);
}

// Blank text in a number or date argument counts as 0, as it does in arithmetic.
TEST_F(Dispatch, BlankTextCountsAsZero)
{
    // Each blank-text call must give the same result as the call with 0 in that position.
    const struct {
        const char *name;
        QVariantList blank;
        QVariantList zero;
    } cases[] = {
        {"MONEYTOCNCAPITAL", {QStringLiteral("")}, {0.0}},
        {"MONEYTOENCAPITALEX", {QStringLiteral("  "), QStringLiteral("EUROS")}, {0.0, QStringLiteral("EUROS")}},
        {"MONEYDIGIT", {1234.5, QStringLiteral("")}, {1234.5, 0}},
        {"DATETOCSTR", {QStringLiteral("")}, {0.0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(c.name, c.blank), call(c.name, c.zero)) << c.name;
    // Blank date text maps to serial 0, so the result is the Chinese form of day zero.
    EXPECT_EQ(call("DATETOCSTR", {QStringLiteral(" ")}), QVariant(QStringLiteral("壹捌玖玖年拾贰月零叁拾日")));
}

TEST_F(Dispatch, UnknownNamesGiveNoResult)
{
    // Unknown names, and known names in lower case, return an invalid QVariant rather than
    // throwing.
    EXPECT_FALSE(CallScriptFunction(u"STRTOINT", {QStringLiteral("1")}).isValid());
    EXPECT_FALSE(CallScriptFunction(u"bahttext", {1}).isValid());
}

TEST_F(Dispatch, RegionalDecimalSeparatorInTextArguments)
{
    // setlocale returns null when the locale is not installed. TearDown restores the saved locale
    // either way.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale";
    // Under this locale, ',' is the decimal point in text arguments and in VariantToText. '.' is
    // skipped as grouping, and the trailing " €" is dropped.
    EXPECT_EQ(call("MONEYTOENCAPITAL", {QStringLiteral("12,34")}),
              QVariant(QStringLiteral("SAY TWELVE DOLLARS AND THIRTY-FOUR CENTS ONLY")));
    EXPECT_EQ(VariantToText(1.5), QStringLiteral("1,5"));
    EXPECT_EQ(call("STRINGTOFLOATSKIPPING", {QStringLiteral("1.234,5 €")}), QVariant(1234.5));
}

} // namespace
} // namespace kovra
