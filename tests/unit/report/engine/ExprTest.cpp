// Report expressions: values of expressions, parse errors, evaluation errors, aggregates
// and memo texts with inline formats.
#include "Expression.h"
#include "TestSupport.h"

#include <QHash>
#include <QLocale>

#include <gtest/gtest.h>

using namespace kovra::engine;

namespace {

// A context with a few fields, variables and page counters. Aggregates answer 100 + id.
class FakeContext : public EvalContext
{
public:
    // Keys are "dataset.field", built the same way fieldValue builds them, so "DS.Name" answers
    // DS."Name". Field names may hold any characters, including quotes and Chinese.
    QHash<QString, QVariant> fields; // "DS.Field"
    // Variables are looked up by their exact name, spaces and non-Latin letters included.
    QHash<QString, QVariant> variables;
    // Records every aggregateValue call in the order the evaluator made it, so a test can check
    // which totals were asked for and by which id.
    QList<AggregateCall> aggregateCalls;

    // An absent key gives an invalid QVariant, which expressions then see as Null. For example,
    // <Missing."A"> + 1 evaluates to Integer:1.
    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        return fields.value(dataset + u'.' + field);
    }
    // The contains check separates "no such variable" (false) from a variable that exists. An
    // unknown name such as Unknown then evaluates to Null.
    bool variableValue(const QString &name, QVariant &out) override
    {
        if (!variables.contains(name))
            return false;
        out = variables.value(name);
        return true;
    }
    QVariant systemVariable(SysVar v) override
    {
        switch (v) {
        case SysVar::Page:
            return 3;
        case SysVar::TotalPages:
            return 10;
        case SysVar::Line:
            return 7;
        default:
            return {}; // Date, Time, Now: the clock
        }
    }
    // Each total answers 100 + its id. Four aggregates with ids 0 to 3 therefore sum to 100 + 101
    // + 102 + 103 = 406.
    QVariant aggregateValue(const AggregateCall &call) override
    {
        aggregateCalls << call;
        return qlonglong(100 + call.id);
    }
};

// The kind and general form of a value: "Integer:3", "Float:2.5", "Text:a", "Null:".
QString show(const QVariant &v)
{
    // The names are indexed by the integer value of kindOf, so their order must follow the
    // numbering of those kinds.
    static const char *const names[] = {"Null", "Text", "Integer", "Float", "Boolean", "DateTime", "List", "Other"};
    // For example, 2.5 shows as "Float:2.5", and an empty field shows as "Null:" because its
    // general form is empty.
    return QString::fromLatin1(names[int(kindOf(v))]) + u':' + generalForm(v);
}

class ExprTest : public ::testing::Test
{
protected:
    // The format settings are global, so the current ones are saved before switching to the C
    // locale ('.' for decimals, ',' for thousands). The clock is pinned to 2024-03-05 14:07:09 so
    // that Date, Time and Now give fixed values. The fields include numbers stored as text
    // ("12.5") to exercise conversion from text, a Chinese field name, and a name with embedded
    // quotes.
    void SetUp() override
    {
        m_saved = FormatSettings::current();
        FormatSettings::setCurrent(FormatSettings::fromLocale(QLocale::c()));
        setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        ctx.fields.insert(QStringLiteral("DS.Name"), QStringLiteral("Alice"));
        ctx.fields.insert(QStringLiteral("DS.Amount"), 1234.5);
        ctx.fields.insert(QStringLiteral("DS.Qty"), QStringLiteral("12.5"));
        ctx.fields.insert(QStringLiteral("DS.名称"), QStringLiteral("螺丝"));
        ctx.fields.insert(QStringLiteral("DS.Day"), QStringLiteral("2024-03-05"));
        ctx.fields.insert(QStringLiteral("Summary.Total"), QStringLiteral("12.5"));
        ctx.fields.insert(QStringLiteral("DS.with \"quote\""), QStringLiteral("q"));
        ctx.variables.insert(QStringLiteral("hide_info"), true);
        ctx.variables.insert(QStringLiteral("EMPRESA"), QStringLiteral("Kovra Ltda"));
        ctx.variables.insert(QStringLiteral("高值"), 2.5);
        ctx.variables.insert(QStringLiteral("My Var"), QStringLiteral("spaced"));
    }
    // Restores the global state changed in SetUp: it clears the clock function and puts back the
    // saved format settings. Without this, later tests would inherit the C locale and the pinned
    // time.
    void TearDown() override
    {
        setClock({});
        FormatSettings::setCurrent(m_saved);
    }

    // Folds all three outcomes into one string ("parse error: …", "eval error: …" or the show()
    // form). This lets each table row be compared with a single EXPECT_EQ.
    QString eval(const QString &text)
    {
        QString error;
        const auto e = Expression::parse(text, &error);
        if (!e)
            return QStringLiteral("parse error: ") + error;
        try {
            return show(e->evaluate(ctx));
        } catch (const EvalError &err) {
            return QStringLiteral("eval error: ") + err.message();
        }
    }

    // Public so that a test can add fields or variables before it calls eval or expand.
    FakeContext ctx;

private:
    // Holds the settings that were current before SetUp, so TearDown can put them back.
    FormatSettings m_saved;
};

// UTF-16 literals, so expressions and expected values can hold Chinese text.
struct Case {
    const char16_t *expression;
    const char16_t *expected;
};

// Notable rows: div and mod keep the sign of the dividend (-7 div 2 is -3, -7 mod 3 is -1). An
// integer that overflows turns into a Float. "and" on integers works bitwise (6 and 3 is 2). "and"
// and "or" skip the right side, so a division by zero there is never reached. Round(2.5) is 2
// while Round(3.5) is 4. Null compares equal to both '' and 0.
TEST_F(ExprTest, ValuesOfExpressions)
{
    const Case cases[] = {
        // numbers and precedence: not > * / div mod and > + - or > comparisons
        {u"1 + 2", u"Integer:3"},
        {u"1 + 2 * 3", u"Integer:7"},
        {u"(1 + 2) * 3", u"Integer:9"},
        {u"7 / 2", u"Float:3.5"},
        {u"7 div 2", u"Integer:3"},
        {u"-7 div 2", u"Integer:-3"},
        {u"7 mod 3", u"Integer:1"},
        {u"-7 mod 3", u"Integer:-1"},
        {u"2 + 3 = 5", u"Boolean:True"},
        {u"10 - 2 - 3", u"Integer:5"},
        {u"1.5e3", u"Float:1500"},
        {u"$FF", u"Integer:255"},
        {u"-5 + 2", u"Integer:-3"},
        {u"- (2 * 3)", u"Integer:-6"},
        {u"9223372036854775807 + 1", u"Float:9.22337203685478E18"},
        {u"0.1 + 0.2", u"Float:0.3"},
        {u"6 and 3", u"Integer:2"},
        {u"True and False or True", u"Boolean:True"},
        {u"False and False or True", u"Boolean:True"},
        {u"not False and False", u"Boolean:False"},
        {u"1 + 1 * 2 = 3", u"Boolean:True"},
        {u"not (1 = 2)", u"Boolean:True"},
        {u"not True", u"Boolean:False"},
        {u"(1 = 1) and (2 > 3)", u"Boolean:False"},
        {u"False and (1 div 0 = 1)", u"Boolean:False"},
        {u"True or (1 div 0 = 1)", u"Boolean:True"},
        {u"True xor True", u"Boolean:False"},
        // texts
        {u"'it''s'", u"Text:it's"},
        {u"'a' + 'b'", u"Text:ab"},
        {u"'No. ' + 5", u"Text:No. 5"},
        {u"'12.5' * 2", u"Float:25"},
        {u"'12.5' + 1", u"Float:13.5"},
        {u"'3' + 4", u"Integer:7"},
        {u"'a'#13#10'b'", u"Text:a\r\nb"},
        {u"#$41'B'", u"Text:AB"},
        {u"'' + 'x'", u"Text:x"},
        // comparisons of texts and numbers
        {u"'abc' < 'abd'", u"Boolean:True"},
        {u"'abc' = 'ABC'", u"Boolean:False"},
        {u"'10' = 10", u"Boolean:True"},
        {u"'10' > 9", u"Boolean:True"},
        {u"'abc' <> 1", u"Boolean:True"},
        {u"2.5 >= 2", u"Boolean:True"},
        {u"True = 'true'", u"Boolean:True"},
        {u"Null = ''", u"Boolean:True"},
        {u"Null = 0", u"Boolean:True"},
        // fields, both forms, any characters in the name
        {u"<DS.\"Name\">", u"Text:Alice"},
        {u"DS.\"Name\"", u"Text:Alice"},
        {u"DS.\"名称\"", u"Text:螺丝"},
        {u"<DS.\"with \"\"quote\"\"\">", u"Text:q"},
        {u"<DS.\"Amount\"> * 2", u"Float:2469"},
        {u"<DS.\"Qty\"> * 2", u"Float:25"},
        {u"<Missing.\"Field\">", u"Null:"},
        {u"<Missing.\"A\"> + <Missing.\"B\">", u"Null:"},
        {u"<Missing.\"A\"> + 1", u"Integer:1"},
        {u"'Name: ' + DS.\"Name\"", u"Text:Name: Alice"},
        {u"'x' + <Missing.\"A\">", u"Text:x"},
        // variables: bare, angled, Chinese, with spaces, unknown
        {u"EMPRESA", u"Text:Kovra Ltda"},
        {u"<hide_info>", u"Boolean:True"},
        {u"高值 * 2", u"Float:5"},
        {u"<My Var>", u"Text:spaced"},
        {u"Unknown", u"Null:"},
        {u"Memo1.Text", u"Null:"},
        // system variables in any letter case, with and without '#'
        {u"Page#", u"Integer:3"},
        {u"PAGE#", u"Integer:3"},
        {u"Page", u"Integer:3"},
        {u"<Page#>", u"Integer:3"},
        {u"TotalPages#", u"Integer:10"},
        {u"Line#", u"Integer:7"},
        {u"<Line#> mod 5", u"Integer:2"},
        {u"DATE", u"DateTime:2024-03-05"},
        {u"Date()", u"DateTime:2024-03-05"},
        {u"Time", u"DateTime:14:07:09"},
        {u"now", u"DateTime:2024-03-05 14:07:09"},
        {u"Date + 1", u"DateTime:2024-03-06"},
        {u"Date - StrToDate('2024-03-01')", u"Float:4"},
        // the library
        {u"IIF(1 > 2, 'yes', 'no')", u"Text:no"},
        {u"iif(<hide_info>, '', 'shown')", u"Text:"},
        {u"IIF(True, 1, 1 div 0)", u"Integer:1"},
        {u"Copy('abcdef', 2, 3)", u"Text:bcd"},
        {u"Copy('abc', 0, 2)", u"Text:ab"},
        {u"Copy('abc', 5, 2)", u"Text:"},
        {u"Pos('c', 'abc')", u"Integer:3"},
        {u"Pos('z', 'abc')", u"Integer:0"},
        {u"Length('héllo')", u"Integer:5"},
        {u"Trim('  x ')", u"Text:x"},
        {u"UpperCase('abc')", u"Text:ABC"},
        {u"LowerCase('ÀB')", u"Text:àb"},
        {u"Round(2.5)", u"Integer:2"},
        {u"Round(3.5)", u"Integer:4"},
        {u"Round(-2.5)", u"Integer:-2"},
        {u"Round(2.6)", u"Integer:3"},
        {u"Trunc(-2.7)", u"Integer:-2"},
        {u"Abs(-3)", u"Integer:3"},
        {u"Abs(-2.5)", u"Float:2.5"},
        {u"IntToStr(42)", u"Text:42"},
        {u"IntToStr('7')", u"Text:7"},
        {u"FloatToStr(0.1 + 0.2)", u"Text:0.3"},
        {u"FloatToStr(1e20)", u"Text:1E20"},
        {u"StrToInt(' 12 ')", u"Integer:12"},
        {u"StrToFloat('2.5')", u"Float:2.5"},
        {u"FormatFloat('#,##0.00', 1234567.891)", u"Text:1,234,567.89"},
        {u"FormatDateTime('yyyy-mm-dd hh:nn', Now)", u"Text:2024-03-05 14:07"},
        {u"formatdatetime('dd/mm/yyyy', <DS.\"Day\">)", u"Text:05/03/2024"},
        {u"Format('%s: %d', ['Total', 42])", u"Text:Total: 42"},
        {u"Format('%.2f', [2.675])", u"Text:2.68"},
        {u"Format('%2.2n', <DS.\"Amount\">)", u"Text:1,234.50"},
        {u"DateToStr(Date)", u"Text:2024-03-05"},
        {u"DateToStr(<Unset>)", u"Text:"},
        {u"StrToDate('2024-12-31')", u"DateTime:2024-12-31"},
        {u"YearOf(Date)", u"Integer:2024"},
        {u"MonthOf(Date)", u"Integer:3"},
        {u"DayOf(<DS.\"Day\">)", u"Integer:5"},
        {u"DayOfWeek(Date)", u"Integer:3"},
        {u"StrToIntDef('x', -1)", u"Integer:-1"},
        {u"StrToFloatDef('2.5', 0)", u"Float:2.5"},
        {u"Chr(65) + Chr($4E2D)", u"Text:A中"},
        {u"Ord('中')", u"Integer:20013"},
        {u"FormatCurr('0.00', 1)", u"Text:1.00"},
        {u"FormatMaskText('00.000.000/0000-00;0;_', '12345678000199')", u"Text:12.345.678/0001-99"},
        {u"FormatMaskText('000.000.000-00;1;_', '123.456.789-01')", u"Text:123.456.789-01"},
        {u"FormatMaskText('(00) 0000-0000;0;_', '1199')", u"Text:(11) 99__-____"},
        {u"FormatMaskText('>LL-000;0; ', 'ab123')", u"Text:AB-123"},
        {u"IncDay(Date, 30)", u"DateTime:2024-04-04"},
        {u"IncMonth(StrToDate('2024-01-31'))", u"DateTime:2024-02-29"},
        {u"[1, 'a']", u"List:1, a"},
        // the client's own functions, through the function table
        {u"DigitToCN('5')", u"Text:伍"},
        {u"MoneyDigit(123.45, 2)", u"Text:2"},
        {u"MoneyDigit(<Summary.\"Total\">, 1)", u"Text:2"},
        {u"StringFloatSkipping('¥1234.50元')", u"Text:1234.50"},
        {u"StringToFloatSkipping('x12.5')", u"Float:12.5"},
        // aggregates answer from the context
        {u"SUM(<DS.\"Amount\">, MasterData1)", u"Integer:100"},
        {u"COUNT(MasterData1) + SUM(1)", u"Integer:201"},
    };
    // The expression text is the failure message, so a broken row names itself.
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.expected), eval(QString::fromUtf16(c.expression))) << QString::fromUtf16(c.expression).toStdString();
}

// The position field counts from 0, while the message counts characters from 1. For example, "1 +
// Bar.Baz(2)" reports character 5 and position 4. For an unclosed parenthesis the position marks
// the end of the text, and the message names the parenthesis that was opened.
TEST_F(ExprTest, ParseErrorsNameTheExpressionTheProblemAndThePosition)
{
    struct ErrorCase {
        const char16_t *expression;
        const char16_t *message;
        int position;
    };
    const ErrorCase cases[] = {
        {u"Foo(1)", u"unknown function 'Foo' at character 1", 0},
        {u"1 + Bar.Baz(2)", u"unknown function 'Bar.Baz' at character 5", 4},
        {u"(1 + 2", u"')' expected for the one opened at character 1 at character 7", 6},
        {u"IIF(1 > 2, 'a', 'b'", u"')' expected for the one opened at character 4", 19},
        {u"1 + 2)", u"')' without a matching '(' at character 6", 5},
        {u"'abc", u"text opened at character 1 has no closing quote at character 1", 0},
        {u"'a' + 'b", u"text opened at character 7 has no closing quote", 6},
        {u"1 +", u"operand expected at the end at character 4", 3},
        {u"1 2", u"operator expected before '2' at character 3", 2},
        {u"1 +* 2", u"unexpected '*' at character 4", 3},
        {u"", u"empty expression at character 1", 0},
        {u"<DS.\"x\"", u"'<' at character 1 has no closing '>'", 0},
        {u"DS.\"open", u"field name opened at character 4 has no closing '\"'", 0},
        {u"IIF(1, 2)", u"IIF takes 3 arguments (condition, value if true, value if false), not 2", 0},
        {u"Copy('a')", u"Copy takes 2 to 3 arguments, not 1", 0},
        {u"MoneyToCNCapital(1, 2)", u"MoneyToCNCapital takes 1 argument, not 2", 0},
        {u"SUM(SUM(1))", u"SUM inside another aggregate", 4},
        {u"SUM()", u"SUM needs the expression to total", 4},
        {u"SUM(1, MasterData1, 7)", u"flags of SUM must be 0, 1, 2 or 3", 20},
        {u"a = b = c", u"a second comparison needs parentheses", 6},
        {u"1 and or 2", u"operand expected before 'or'", 6},
        {u"\"Field\"", u"a field name in double quotes needs its dataset", 0},
        {u"12abc", u"a name cannot start with a digit: '12a'", 0},
    };
    // Both parse overloads are checked: the one filling an ExprError and the one filling a plain
    // QString. Both must refuse the text and give the same message.
    for (const ErrorCase &c : cases) {
        const QString text = QString::fromUtf16(c.expression);
        ExprError error;
        EXPECT_EQ(nullptr, Expression::parse(text, error)) << text.toStdString();
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Expression \"%1\": ").arg(text))) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(QString::fromUtf16(c.message))) << error.message.toStdString();
        EXPECT_EQ(c.position, error.position) << text.toStdString();
        QString plain;
        EXPECT_EQ(nullptr, Expression::parse(text, &plain));
        EXPECT_EQ(error.message, plain);
    }
}

// Both a wall of 5000 parentheses and a left-leaning chain of 5000 additions are refused. This
// shows a long chain of binary operators counts toward the depth limit too. A chain of 100
// additions is still accepted and evaluates to 101.
TEST_F(ExprTest, ExpressionsNestedTooDeeplyAreRefused)
{
    QString error;
    EXPECT_EQ(nullptr, Expression::parse(QString(5000, u'(') + u'1' + QString(5000, u')'), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nested too deeply"))) << error.toStdString();
    QString chain = QStringLiteral("1");
    for (int i = 0; i < 5000; ++i)
        chain += QStringLiteral(" + 1");
    EXPECT_EQ(nullptr, Expression::parse(chain, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nested too deeply"))) << error.toStdString();
    QString ok = QStringLiteral("1");
    for (int i = 0; i < 100; ++i)
        ok += QStringLiteral(" + 1");
    EXPECT_EQ(QStringLiteral("Integer:101"), eval(ok));
}

// The character number points at the operator or call that failed. It is the '*' (7) in "'abc' *
// 2", the '/' (3) in "1 / 0", StrToInt (5) in "1 + StrToInt('x1')", and the argument (5) in
// IIF('maybe', …).
TEST_F(ExprTest, EvaluationErrorsNameTheExpressionAndTheText)
{
    const Case cases[] = {
        {u"'abc' * 2", u"eval error: Expression \"'abc' * 2\": 'abc' is not a number at character 7"},
        {u"<DS.\"Name\"> - 1", u"eval error: Expression \"<DS.\"Name\"> - 1\": 'Alice' is not a number at character 13"},
        {u"-'x'", u"eval error: Expression \"-'x'\": 'x' is not a number at character 1"},
        {u"1 / 0", u"eval error: Expression \"1 / 0\": division by zero at character 3"},
        {u"5 mod 0", u"eval error: Expression \"5 mod 0\": division by zero at character 3"},
        {u"1 + StrToInt('x1')", u"eval error: Expression \"1 + StrToInt('x1')\": StrToInt: 'x1' is not a valid integer value at character 5"},
        {u"StrToFloat('1,5')", u"eval error: Expression \"StrToFloat('1,5')\": StrToFloat: '1,5' is not a valid floating point value at character 1"},
        {u"StrToDate('soon')", u"eval error: Expression \"StrToDate('soon')\": StrToDate: 'soon' is not a valid date at character 1"},
        {u"Format('%d %d', [1])", u"eval error: Expression \"Format('%d %d', [1])\": Format: format '%d %d': no argument for '%d' at character 1"},
        {u"Format('%d', ['x'])", u"eval error: Expression \"Format('%d', ['x'])\": Format: format '%d': '%d': 'x' is not a number at character 1"},
        {u"IIF('maybe', 1, 2)", u"eval error: Expression \"IIF('maybe', 1, 2)\": IIF: 'maybe' is not a boolean value at character 5"},
        {u"StringToFloatSkipping('abc')", u"eval error: Expression \"StringToFloatSkipping('abc')\": StringToFloatSkipping: '' is not a valid floating point value at character 1"},
        {u"MoneyToCNCapital('abc')", u"eval error: Expression \"MoneyToCNCapital('abc')\": MoneyToCNCapital: 'abc' is not a valid floating point value at character 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.expected), eval(QString::fromUtf16(c.expression)));
}

// Aggregates get ids 0, 1, 2 and so on, in the order they appear. Their names are upper-cased
// ("avg" becomes AVG, "Max" becomes MAX). An empty band slot, as in avg(DS."Qty",,1), gives an
// empty band name while the flags are still read. COUNT with a band carries no argument
// expression.
TEST_F(ExprTest, AggregatesAreListedWithBandFlagsAndArgument)
{
    const auto e = Expression::parse(QStringLiteral("SUM(<DS.\"Amount\"> * 2, MasterData1) + avg(DS.\"Qty\",,1) + COUNT(Detail, 2) + Max(1)"),
                                     nullptr);
    ASSERT_NE(nullptr, e);
    const QList<AggregateCall> &calls = e->aggregates();
    ASSERT_EQ(4, calls.size());
    const struct {
        int id;
        const char16_t *function;
        const char16_t *band;
        int flags;
        bool hasArgument;
    } expected[] = {
        {0, u"SUM", u"MasterData1", 0, true},
        {1, u"AVG", u"", 1, true},
        {2, u"COUNT", u"Detail", 2, false},
        {3, u"MAX", u"", 0, true},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].id, calls[i].id);
        EXPECT_EQ(QString::fromUtf16(expected[i].function), calls[i].function);
        EXPECT_EQ(QString::fromUtf16(expected[i].band), calls[i].bandName);
        EXPECT_EQ(expected[i].flags, calls[i].flags);
        EXPECT_EQ(expected[i].hasArgument, calls[i].argument != nullptr);
    }
    // The engine evaluates the argument per row.
    EXPECT_EQ(QVariant(2469.0), e->evaluateAggregateArgument(calls[0], ctx));
    EXPECT_EQ(QVariant(QStringLiteral("12.5")), e->evaluateAggregateArgument(calls[1], ctx));
    EXPECT_EQ(QVariant(), e->evaluateAggregateArgument(calls[2], ctx));
    // The whole expression asks the context for each total, by id.
    EXPECT_EQ(QVariant(qlonglong(100 + 101 + 102 + 103)), e->evaluate(ctx));
    // The context saw one call per aggregate, in id order.
    ASSERT_EQ(4, ctx.aggregateCalls.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i, ctx.aggregateCalls[i].id);
    // DS is used twice but listed once.
    EXPECT_EQ(QStringList{QStringLiteral("DS")}, e->referencedDatasets());
}

// The error message quotes the whole expression, not just the aggregate's argument. Its position
// counts within that whole text: the '*' is character 17, which is position 16.
TEST_F(ExprTest, AggregateArgumentErrorsNameTheExpression)
{
    const auto e = Expression::parse(QStringLiteral("SUM(<DS.\"Name\"> * 1)"), nullptr);
    ASSERT_NE(nullptr, e);
    try {
        e->evaluateAggregateArgument(e->aggregates().at(0), ctx);
        FAIL() << "no error";
    } catch (const EvalError &err) {
        EXPECT_EQ(QStringLiteral("Expression \"SUM(<DS.\"Name\"> * 1)\": 'Alice' is not a number at character 17"), err.message());
        EXPECT_EQ(16, err.position());
    }
}

// Datasets are listed in order of first use, without duplicates, so the text DS, Other, DS gives
// "DS,Other". isFieldReference is true only when the whole expression is a single field, in either
// the angled or the bare form.
TEST_F(ExprTest, ExpressionsReportWhatTheyUse)
{
    const struct {
        const char16_t *expression;
        bool totalPages;
        bool line;
        const char16_t *datasets;
        bool fieldReference;
    } cases[] = {
        {u"Page# / TotalPages#", true, false, u"", false},
        {u"<TotalPages#>", true, false, u"", false},
        {u"<Line#> > 1", false, true, u"", false},
        {u"DS.\"a\" + <Other.\"b\"> + DS.\"c\"", false, false, u"DS,Other", false},
        {u"IIF(<f_post> > 0, ' x: ' + <dsPostav.\"F_NAME\">, '')", false, false, u"dsPostav", false},
        {u"<frxDBDataset1.\"文件标题\">", false, false, u"frxDBDataset1", true},
        {u"DS.\"OBJ_ID\"", false, false, u"DS", true},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.expression);
        const auto e = Expression::parse(text, nullptr);
        ASSERT_NE(nullptr, e) << text.toStdString();
        EXPECT_EQ(c.totalPages, e->usesTotalPages()) << text.toStdString();
        EXPECT_EQ(c.line, e->usesLine()) << text.toStdString();
        EXPECT_EQ(QString::fromUtf16(c.datasets), e->referencedDatasets().join(u',')) << text.toStdString();
        EXPECT_EQ(c.fieldReference, e->isFieldReference()) << text.toStdString();
    }
}

// A Date answered by the context wins over the pinned clock. Time falls through to FakeContext,
// which gives an invalid value, so the time still comes from the clock: 2000-01-02 with 14:07:09.
TEST_F(ExprTest, ContextTimeWinsOverTheClock)
{
    struct FixedDay : FakeContext {
        QVariant systemVariable(SysVar v) override
        {
            if (v == SysVar::Date)
                return makeDateTime(QDate(2000, 1, 2));
            return FakeContext::systemVariable(v);
        }
    } fixed;
    const auto e = Expression::parse(QStringLiteral("DateToStr(Date) + ' ' + TimeToStr(Time)"), nullptr);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(QVariant(QStringLiteral("2000-01-02 14:07:09")), e->evaluate(fixed));
}

// --- Memo texts --------------------------------------------------------------------------

class MemoTest : public ExprTest
{
protected:
    // Folds parse and evaluation failures into strings, as eval does. With no delimiters given,
    // the memos in these tests take square brackets. formats gives one display format per
    // expression, in order of appearance.
    QString expand(const QString &text, const DisplayFormat &format = {}, const QString &delimiters = {},
                   const QList<DisplayFormat> &formats = {})
    {
        QString error;
        const MemoTemplate memo = MemoTemplate::parse(text, delimiters, &error);
        if (!error.isEmpty())
            return QStringLiteral("parse error: ") + error;
        try {
            return memo.expand(ctx, format, formats);
        } catch (const EvalError &err) {
            return QStringLiteral("eval error: ") + err.message();
        }
    }
};

// Text after '#' is an inline format: n for numbers, d for dates, b for booleans. "#n#000" pads 7
// to 007, and "#bNo,Yes" picks the second word for True. A ']' inside quotes does not close the
// expression. Blank or empty brackets are kept as plain text. An unset variable expands to
// nothing.
TEST_F(MemoTest, ExpressionsAreReplacedByTheirValues)
{
    ctx.fields.insert(QStringLiteral("CalculoImposto.VProd"), 1250.0);
    ctx.fields.insert(QStringLiteral("CalculoImposto.VDesc"), 15.75);
    ctx.fields.insert(QStringLiteral("Identificacao.Serie"), QStringLiteral("7"));
    ctx.variables.insert(QStringLiteral("Flag"), true);
    const Case cases[] = {
        {u"plain text", u"plain text"},
        {u"Total: [SUM(<DS.\"Amount\">, MasterData1)]", u"Total: 100"},
        {u"[Page#] / [TotalPages#]", u"3 / 10"},
        {u"Page [Page]", u"Page 3"},
        {u"[Date] [Time]", u"2024-03-05 14:07:09"},
        {u"[DS.\"Name\"], [DS.\"名称\"]", u"Alice, 螺丝"},
        {u"高值：[高值]", u"高值：2.5"},
        {u"[Unset]|", u"|"},
        {u"[DS.\"Amount\" #n%2.2f]", u"1234.50"},
        {u"[<CalculoImposto.\"VProd\"> - <CalculoImposto.\"VDesc\"> #n%2.2f]", u"1234.25"},
        {u"Série: [Identificacao.\"Serie\" #n#000]", u"Série: 007"},
        {u"[CalculoImposto.\"VProd\" #n%2,2m]", u"1,250.00"},
        {u"[DS.\"Day\" #d dd/mm/yyyy]", u"05/03/2024"},
        {u"[DS.\"Day\" #dMMMM yyyy]", u"March 2024"},
        {u"[Flag #bNo,Yes]", u"Yes"},
        {u"[Format('%d items', [3])]", u"3 items"},
        {u"[IIF(True, ']', 'x')]", u"]"},
        {u"Box [ ] and []", u"Box [ ] and []"},
        {u"line 1\r\n[DS.\"Name\"]\r\nline 3", u"line 1\r\nAlice\r\nline 3"},
        {u"<b>[DS.\"Name\"]</b>", u"<b>Alice</b>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.expected), expand(QString::fromUtf16(c.expression)));
}

// Delimiters are given as "open,close". Once they are changed, square brackets stay literal text.
TEST_F(MemoTest, CustomDelimiters)
{
    EXPECT_EQ(QStringLiteral("Sum: 3 [not]"), expand(QStringLiteral("Sum: <%1 + 2%> [not]"), {}, QStringLiteral("<%,%>")));
    EXPECT_EQ(QStringLiteral("a 5 b"), expand(QStringLiteral("a {2 + 3} b"), {}, QStringLiteral("{,}")));
    EXPECT_EQ(QStringLiteral("x Alice y"), expand(QStringLiteral("x |DS.\"Name\"| y"), {}, QStringLiteral("|,|")));
}

// Two number formats are used. n2 groups thousands ("%2.2n"); comma is the same format with ',' as
// the decimal separator. Text that is not a number passes through a number format unchanged.
TEST_F(MemoTest, DisplayFormatsOfTheMemo)
{
    const DisplayFormat n2 = DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), QStringLiteral("%2.2n"));
    EXPECT_EQ(QStringLiteral("1,234.50"), expand(QStringLiteral("[DS.\"Amount\"]"), n2));
    EXPECT_EQ(QStringLiteral("12.50"), expand(QStringLiteral("[DS.\"Qty\"]"), n2));
    // A text that is no number is shown as it is.
    EXPECT_EQ(QStringLiteral("Alice"), expand(QStringLiteral("[DS.\"Name\"]"), n2));
    // The memo's decimal separator also applies to inline formats.
    const DisplayFormat comma = DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), QStringLiteral("%2.2n"), QStringLiteral(","));
    // With ',' as the decimal separator, the memo format gives "1.234,50" and the inline "%2.2f"
    // gives "1234,50".
    EXPECT_EQ(QStringLiteral("1.234,50 / 1234,50"), expand(QStringLiteral("[DS.\"Amount\"] / [DS.\"Amount\" #n%2.2f]"), comma));
    // The Formats element gives one format per expression; an empty entry means the memo's.
    const QList<DisplayFormat> formats{DisplayFormat{},
                                       DisplayFormat::fromProperties(QStringLiteral("fkNumeric"), QStringLiteral("%2.4f"))};
    // The first entry is empty, so the first expression takes the memo's n2 and shows 1,234.50.
    // The second expression takes "%2.4f", so "12.5" shows as 12.5000.
    EXPECT_EQ(QStringLiteral("1,234.50 12.5000"), expand(QStringLiteral("[DS.\"Amount\"] [DS.\"Qty\"]"), n2, {}, formats));
}

// A missing ']' quotes the whole memo. An expression error quotes only the text between the
// brackets. Division by zero is only found at expansion, so it surfaces as an eval error.
TEST_F(MemoTest, BadMemosAreReported)
{
    const Case cases[] = {
        {u"Price [DS.\"Amount\"", u"parse error: '[' at character 7 has no closing ']' in \"Price [DS.\"Amount\"\""},
        {u"a [Foo(1)] b", u"parse error: Expression \"Foo(1)\": unknown function 'Foo' at character 1"},
        {u"[(1 + 2] x", u"parse error: Expression \"(1 + 2\": ')' expected for the one opened at character 1 at character 7"},
        {u"[1 div 0]", u"eval error: Expression \"1 div 0\": division by zero at character 3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.expected), expand(QString::fromUtf16(c.expression)));
    QString error;
    // A delimiter string with no comma is refused, and the error names the ExpressionDelimiters
    // value.
    MemoTemplate::parse(QStringLiteral("x"), QStringLiteral("["), &error);
    EXPECT_TRUE(error.contains(QStringLiteral("ExpressionDelimiters \"[\""))) << error.toStdString();
}

// Five bracketed expressions are counted, the inline-formatted one included. The datasets from all
// segments are merged in order of first use.
TEST_F(MemoTest, MemoReportsItsExpressions)
{
    QString error;
    const MemoTemplate memo = MemoTemplate::parse(QStringLiteral("[Page#] of [TotalPages#] [DS.\"a\"] [<Line#>] [Other.\"b\" #n0.00]"), {}, &error);
    EXPECT_EQ(QString(), error);
    EXPECT_TRUE(memo.hasExpressions());
    EXPECT_EQ(5, memo.expressionCount());
    EXPECT_TRUE(memo.usesTotalPages());
    EXPECT_TRUE(memo.usesLine());
    EXPECT_EQ(QStringList({QStringLiteral("DS"), QStringLiteral("Other")}), memo.referencedDatasets());
    const MemoTemplate plain = MemoTemplate::parse(QStringLiteral("no expressions here"), {}, &error);
    EXPECT_FALSE(plain.hasExpressions());
    EXPECT_FALSE(plain.usesTotalPages());
}

} // namespace
