// The report script language without the layout: tables of small scripts run against a
// test host that holds a few objects, fields and variables and records what the script asks
// of it.
#include "EngineTestSupport.h"
#include "Expression.h"
#include "Script.h"

#include <gtest/gtest.h>

#include <map>

using namespace kovra::engine;

namespace {

// Keeps everything a script can reach in memory. Objects live in a std::map keyed by upper-case
// name, and each ScriptObjectRef points at the Object inside its map node; std::map nodes do not
// move when others are added, so a ref stays valid for the host's lifetime. Fields, variables,
// system values and method calls are served from the members below, and `calls` records what the
// script asked the engine to do.
class TestHost : public ScriptHost
{
public:
    // One named object. The name keeps the case it was added with; property keys are always stored
    // upper-case, so lookups must upper-case first.
    struct Object {
        QString name;
        QHash<QString, QVariant> properties; // upper-case property -> value
    };

    // Gives the four band and memo objects the same five properties, so any of them can be read or
    // written by any test. TEXT is "<name> text", for example "Memo1 text". FONT.STYLE starts at
    // 2, the fsItalic bit: the style cases give 2 + [fsBold] = 3 and 2 - [fsItalic] = 0. LEFT 10.5
    // doubles to 21.0.
    TestHost()
    {
        for (const char *name : {"Memo1", "Memo2", "MasterData1", "Child1"}) {
            Object &o = add(QString::fromLatin1(name));
            o.properties.insert(QStringLiteral("VISIBLE"), true);
            o.properties.insert(QStringLiteral("TEXT"), QString::fromLatin1(name) + QStringLiteral(" text"));
            o.properties.insert(QStringLiteral("FONT.STYLE"), qlonglong(2));
            o.properties.insert(QStringLiteral("FONT.COLOR"), qlonglong(0));
            o.properties.insert(QStringLiteral("LEFT"), 10.5);
        }
        // Engine gets no properties, so reading or writing any of its properties fails except
        // NAME; only callMethod answers for it.
        add(QStringLiteral("Engine"));
        // Field keys join the dataset and field with QChar(1), the same joining fieldValue uses.
        // qty 3 gives <DS."qty"> * 2 = 6, and the CJK-named field 2.5 gives 5.
        fields.insert(QStringLiteral("DS\x01qty"), qlonglong(3));
        fields.insert(QStringLiteral("DS\x01name"), QStringLiteral("Pear"));
        fields.insert(QStringLiteral("DS\x01") + QStringLiteral("数量"), 2.5);
        // Stored upper-case because variableValue and setVariable upper-case their names; 'rate'
        // and 'RATE' therefore both read 0.5.
        variables.insert(QStringLiteral("RATE"), 0.5);
    }

    // operator[] inserts an empty Object when the name is new. Adding a name that already exists
    // keeps its properties and only replaces the spelling of its name.
    Object &add(const QString &name)
    {
        Object &o = objects[name.toUpper()];
        o.name = name;
        return o;
    }

    // Test-side reader, not part of ScriptHost. Because it uses operator[], asking about an
    // unknown object inserts an empty one and yields an invalid QVariant instead of failing.
    QVariant property(const QString &object, const QString &property)
    {
        return objects[object.toUpper()].properties.value(property.toUpper());
    }

    // A missing field yields an invalid QVariant, which the "missing" case shows as empty text
    // rather than as an error.
    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        return fields.value(dataset + QChar(1) + field);
    }
    // Returning false, rather than an empty value, lets the engine tell a name that is not a
    // variable apart from a variable that holds nothing.
    bool variableValue(const QString &name, QVariant &out) override
    {
        auto it = variables.constFind(name.toUpper());
        if (it == variables.constEnd())
            return false;
        out = it.value();
        return true;
    }
    // Line follows the `line` member (4) and Page is fixed at 7, so <Line#> * 10 + Page# = 47 and
    // <Line#> mod 3 = 1. Any other system variable yields an invalid value.
    QVariant systemVariable(SysVar v) override
    {
        if (v == SysVar::Line)
            return line;
        if (v == SysVar::Page)
            return 7;
        return {};
    }
    // Every aggregate call yields an invalid value.
    QVariant aggregateValue(const AggregateCall &) override { return {}; }

    // Case-insensitive through the upper-case key. The ref's id is the address of the Object in
    // its map node; an unknown name gives a default ref.
    ScriptObjectRef findObject(const QString &name) override
    {
        auto it = objects.find(name.toUpper());
        return it == objects.end() ? ScriptObjectRef{} : ScriptObjectRef{&it->second};
    }
    // Casts the id back to the Object, so the ref must have come from findObject on this host.
    QString objectName(ScriptObjectRef object) override { return static_cast<const Object *>(object.id)->name; }
    // Mutable access for setProperty and callMethod; the id holds a const pointer, but it points
    // into the non-const map.
    Object &objectOf(ScriptObjectRef ref) { return *const_cast<Object *>(static_cast<const Object *>(ref.id)); }

    // MEMO.TEXT is folded onto TEXT so Memo2.Memo.Text and Memo2.Text reach one value. NAME is
    // answered from the object's own name with its original case ("Memo1"), not from the property
    // table. Any other key absent from the table returns false, which the engine reports as a
    // missing property.
    bool getProperty(ScriptObjectRef object, const QString &property, QVariant &out) override
    {
        QString key = property.toUpper();
        if (key == u"MEMO.TEXT")
            key = QStringLiteral("TEXT");
        Object &o = objectOf(object);
        if (key == u"NAME") {
            out = o.name;
            return true;
        }
        if (!o.properties.contains(key))
            return false;
        out = o.properties.value(key);
        return true;
    }
    // Only keys already in the table can be written, so NAME and unknown properties are refused.
    // FONT.STYLE is stored through toBitSet, so Font.Style := fsBold stores 1, and VISIBLE through
    // toBool, so 1 > 2 stores false; anything else is stored as given.
    bool setProperty(ScriptObjectRef object, const QString &property, const QVariant &value) override
    {
        QString key = property.toUpper();
        if (key == u"MEMO.TEXT")
            key = QStringLiteral("TEXT");
        Object &o = objectOf(object);
        if (!o.properties.contains(key))
            return false;
        if (key == u"FONT.STYLE")
            o.properties.insert(key, toBitSet(value));
        else if (key == u"VISIBLE")
            o.properties.insert(key, toBool(value));
        else
            o.properties.insert(key, value);
        return true;
    }
    // Object arguments are shown by name and other values as text, so ShowBand(Child1) records
    // "Child1". Method names are matched upper-case but recorded as the script spelled them.
    // Returning false for anything unmatched makes the engine report a missing method; result is
    // never set.
    bool callMethod(ScriptObjectRef object, const QString &method, const QVariantList &args, QVariant &result) override
    {
        Object &o = objectOf(object);
        QStringList shown;
        for (const QVariant &a : args) {
            ScriptObjectRef ref;
            shown << (isScriptObject(a, &ref) ? objectName(ref) : toText(a));
        }
        const QString upper = method.toUpper();
        // Only the object named exactly "Engine" records these calls, in order, as
        // "Engine.<method>(<args>)".
        if (o.name == u"Engine" && (upper == u"SHOWBAND" || upper == u"NEWPAGE")) {
            calls << o.name + u'.' + method + u'(' + shown.join(u',') + u')';
            return true;
        }
        // Appends the first argument as a new line; on empty text it becomes the whole text, so
        // Clear, Add('a'), Add('b') leaves "a\nb". With no argument args.value(0) is an invalid
        // value.
        if (upper == u"MEMO.ADD") {
            QString text = o.properties.value(QStringLiteral("TEXT")).toString();
            o.properties.insert(QStringLiteral("TEXT"), text.isEmpty() ? toText(args.value(0)) : text + u'\n' + toText(args.value(0)));
            return true;
        }
        // Clearing stores an empty QString, which a following MEMO.ADD sees as empty and so adds
        // no leading line break.
        if (upper == u"MEMO.CLEAR") {
            o.properties.insert(QStringLiteral("TEXT"), QString());
            return true;
        }
        Q_UNUSED(result);
        return false;
    }
    // Upper-cased like every variable key, so Report.Variables['Total'] := 12 is read back by
    // <Total>.
    void setVariable(const QString &name, const QVariant &value) override { variables.insert(name.toUpper(), value); }

    // std::map rather than QHash because refs point into its nodes, which stay in place as objects
    // are added.
    std::map<QString, Object> objects;
    QHash<QString, QVariant> fields;
    QHash<QString, QVariant> variables;
    // Engine calls in the order the script made them, each as object.method(arguments).
    QStringList calls;
    // Value of <Line#>; public so a test could change it before running.
    int line = 4;
};

// Runs the script's main block and gives the text of its global R, or "error: " and the
// error, "parse error: " and the error.
QString outcome(const QString &text, TestHost &host, qint64 limit = kScriptStatementLimit)
{
    // A parse failure stops here with "parse error: " so tables can tell parse-time faults from
    // run-time ones. start() runs the declarations and the main block; a fault from either gives
    // "error: ", as with "var R: Integer = 1 div 0", reported in (declarations).
    ScriptFault fault;
    auto script = Script::parse(text, &fault);
    if (!script)
        return QStringLiteral("parse error: ") + fault.toString();
    ScriptRunner runner(script, host, limit);
    if (!runner.start(&fault))
        return QStringLiteral("error: ") + fault.toString();
    QVariant r;
    // Scripts that only change objects declare no R, and the object tests expect exactly "(no R)".
    if (!runner.globalValue(QStringLiteral("R"), r))
        return QStringLiteral("(no R)");
    // An object value is shown as "object " and its name, since objects have no text of their own.
    ScriptObjectRef ref;
    if (isScriptObject(r, &ref))
        return QStringLiteral("object ") + host.objectName(ref);
    return toText(r);
}

// Each call gets a fresh host, so writes made by one case are never seen by another.
QString outcome(const QString &text)
{
    TestHost host;
    return outcome(text, host);
}

// In runTable the expected text must match exactly; the error tests compare it only as a prefix.
struct Case {
    const char *script;
    const char *expected;
};

// Streams the script into the failure message so a failing row names itself.
void runTable(const Case *begin, const Case *end)
{
    for (const Case *c = begin; c != end; ++c) {
        const QString script = QString::fromUtf8(c->script);
        EXPECT_EQ(QString::fromUtf8(c->expected), outcome(script)) << c->script;
    }
}

// Variables start from their type's empty value: the for loop sums 1..10 into an unset R to give
// 55. Traces: break at I = 4 leaves R = 3; continue skips evens, 1 + 3 + 5 = 9; the while loop
// goes 0, 1, 3, 7, ..., 127; repeat goes 0, 3, 6, 9, 12; Inc and Dec give 0 + 1 + 10 - 3 = 8.
TEST(Script, Statements)
{
    const Case cases[] = {
        {"var R: Integer; begin R := 1 + 2 * 3; end.", "7"},
        {"var R: Integer; begin R := 1; R := R + 1; end.", "2"},
        {"var R: String; begin if 2 > 1 then R := 'yes' else R := 'no'; end.", "yes"},
        {"var R: String; begin if 2 < 1 then R := 'yes' else R := 'no'; end.", "no"},
        // A dangling else belongs to the nearest if.
        {"var R: String; begin R := '-'; if False then if True then R := 'a' else R := 'b'; end.", "-"},
        {"var R: String; begin if True then begin R := 'a'; R := R + 'b' end else R := 'c'; end.", "ab"},
        {"var R: String; I: Integer; begin I := 3; case I of 1: R := 'one'; 2, 3: R := 'few'; else R := 'many'; end; end.", "few"},
        {"var R: String; begin case 7 of 1..5: R := 'low'; 6..9: R := 'high' end; end.", "high"},
        {"var R: String; begin R := 'x'; case 42 of 1: R := 'one' end; end.", "x"},
        {"var R: String; begin case 42 of 1: R := 'one' else R := 'other'; R := R + '!' end; end.", "other!"},
        {"var R: Integer; begin case 'b' of 'a': R := 1; 'b': R := 2; end; end.", "2"},
        {"var R, I: Integer; begin for I := 1 to 10 do R := R + I; end.", "55"},
        {"var R: String; I: Integer; begin for I := 3 downto 1 do R := R + IntToStr(I); end.", "321"},
        {"var R, I: Integer; begin R := 5; for I := 2 to 1 do R := 0; end.", "5"},
        {"var R, I: Integer; begin for I := 1 to 10 do begin if I = 4 then break; R := I; end; end.", "3"},
        {"var R, I: Integer; begin for I := 1 to 5 do begin if I mod 2 = 0 then continue; R := R + I; end; end.", "9"},
        {"var R: Integer; begin while R < 100 do R := R * 2 + 1; end.", "127"},
        {"var R: Integer; begin repeat R := R + 3 until R > 10; end.", "12"},
        {"var R: Integer; begin repeat R := R + 1; if R = 2 then break; until False; end.", "2"},
        {"var R: Integer; begin R := 1; exit; R := 2; end.", "1"},
        {"var R: Integer; procedure P; begin R := 1; exit; R := 2; end; begin P; end.", "1"},
        {"var R: Integer; begin Inc(R); Inc(R, 10); Dec(R, 3); end.", "8"},
        {"var R: Integer; begin R := 1; begin end; ; ; R := R + 1 end.", "2"},
        {"VAR r: INTEGER; BEGIN R := 5 END.", "5"},
        // Comments of all three kinds, and text after "end." is ignored.
        {"var R: Integer; // one\n{ two\n lines } (* three *) begin R := 2 { R := 3 } end. garbage", "2"},
        {"var R: Integer = 25; begin end.", "25"},
        {"const K = 6; var R: Integer = K * 7; begin end.", "42"},
        {"var R: String; begin try R := 'a'; R := R + IntToStr(1 div 0); except R := R + '-caught'; end; end.", "a-caught"},
        {"var R: String; begin try R := 'a'; finally R := R + 'f'; end; end.", "af"},
        {"var R: String; procedure P; begin try exit; finally R := 'cleaned'; end; end; begin P; end.", "cleaned"},
        {"var R: String; begin R := 'before'; try try R := R + IntToStr(1 div 0) finally R := R + '+f' end except R := R + '+e' end end.",
         "before+f+e"},
    };
    // std::begin and std::end give the bounds of the fixed array, so rows can be added without
    // touching this call.
    runTable(std::begin(cases), std::end(cases));
}

// Local X starts at 0 on each call, so both calls of P add 1 and R = 1 + 1 + 100 = 102. Converting
// on assignment: R: String := 12 then R + 3 gives 15, because numeric text adds as a number, while
// R + 'a' concatenates to "12a".
TEST(Script, ProceduresAndFunctions)
{
    const Case cases[] = {
        {"var R: Integer; function Twice(X: Integer): Integer; begin Result := X * 2; end; begin R := Twice(21); end.", "42"},
        // The function's own name holds its result too.
        {"var R: Integer; function F: Integer; begin F := 9; end; begin R := F + F(); end.", "18"},
        {"var R: Integer; function Fact(N: Integer): Integer; begin if N <= 1 then Result := 1 else Result := N * Fact(N - 1); end; "
         "begin R := Fact(10); end.",
         "3628800"},
        {"var R: String; procedure Swap(var A, B: String); var T: String; begin T := A; A := B; B := T; end; "
         "var X, Y: String; begin X := 'x'; Y := 'y'; Swap(X, Y); R := X + Y; end.",
         "yx"},
        {"var R: Integer; procedure AddTo(var Total: Integer; const N: Integer); begin Total := Total + N; end; "
         "begin AddTo(R, 4); AddTo(R, 5); end.",
         "9"},
        // Locals hide globals and start from their type's empty value on every call.
        {"var R, X: Integer; procedure P; var X: Integer; begin X := X + 1; R := R + X; end; begin X := 100; P; P; R := R + X; end.",
         "102"},
        {"var R: String; function Tag(S: String): String; begin Exit('<' + S + '>'); Result := 'never'; end; begin R := Tag('b'); end.",
         "<b>"},
        // Procedures may be declared after they are used.
        {"var R: Integer; procedure A; begin B; end; procedure B; begin R := 3; end; begin A; end.", "3"},
        // The main block ends the program: nothing after it is read.
        {"var R: Integer; begin R := Later(2); end; function Later(N: Integer): Integer; begin Result := N + 1; end;",
         "parse error: script error in the main block, line 1, column 28: unknown function or procedure 'Later'"},
        // Assignment converts to the variable's type.
        // '12' + 3 adds, as in expressions: a text that holds a number is that number.
        {"var R: String; begin R := 12; R := R + 3; end.", "15"},
        {"var R: String; begin R := 12; R := R + 'a'; end.", "12a"},
        {"var R: Integer; begin R := '12'; R := R + 3; end.", "15"},
        {"var R: Integer; begin R := 2.5; end.", "2"},
        {"var R: Double; begin R := 1; R := R / 4; end.", "0.25"},
        {"var R: Boolean; begin R := 'true'; end.", "True"},
        {"var R; begin end.", "parse error: script error in (declarations), line 1, column 6: ':' expected but ';' found"},
        {"var R: Variant; begin R := 'a'; R := 1; end.", "1"},
        {"var R: String; begin R := String(12) + 'x' + IntToStr(Integer('3') + 1); end.", "12x4"},
        {"var R: Integer; begin R := Max(3, 8) - Min(3, 8); end.", "5"},
    };
    runTable(std::begin(cases), std::end(cases));
}

// Worked values: 7 div 2 * 10 + 7 mod 2 = 3 * 10 + 1 = 31; shl and shr bind tighter than +, so 16
// + 16 = 32; Pos 3 + StrToInt 4 + Round(2.5) + Trunc(-1.7) = 8 needs Round(2.5) = 2 and
// Trunc(-1.7) = -1. Font styles add as bits: [fsBold, fsUnderline] + [fsItalic] = 5 + 2 = 7.
TEST(Script, OperatorsValuesAndLibrary)
{
    const Case cases[] = {
        {"var R: Variant; begin R := 7 div 2 * 10 + 7 mod 2; end.", "31"},
        {"var R: Variant; begin R := 7 / 2; end.", "3.5"},
        {"var R: Variant; begin R := -3 + +1; end.", "-2"},
        {"var R: Variant; begin R := (1 < 2) and (2 <= 2) and (3 > 2) and (3 >= 3) and (1 <> 2) and not (1 = 2); end.", "True"},
        {"var R: Variant; begin R := (1 > 2) or (2 > 3); end.", "False"},
        {"var R: Variant; begin R := True xor True; end.", "False"},
        {"var R: Variant; begin R := 6 and 3; end.", "2"},
        {"var R: Variant; begin R := 6 or 3; end.", "7"},
        {"var R: Variant; begin R := 1 shl 4 + 256 shr 4; end.", "32"},
        {"var R: Variant; begin R := $FF; end.", "255"},
        {"var R: Variant; begin R := 1.5e2; end.", "150"},
        // and/or stop early: the division is never done.
        {"var R: Variant; X: Integer; begin R := (X <> 0) and (10 / X > 1); end.", "False"},
        {"var R: Variant; begin R := 'it''s' + #65 + #$42; end.", "it'sAB"},
        {"var R: Variant; begin R := 'No. ' + 5; end.", "No. 5"},
        {"var R: Variant; begin R := '12.5' * 2; end.", "25"},
        {"var R: Variant; S: String; begin S := 'abc'; R := S[2] + Copy(S, 2, 2) + IntToStr(Length(S)); end.", "bbc3"},
        {"var R: Variant; begin R := UpperCase('ab') + LowerCase('CD') + Trim('  e  '); end.", "ABcde"},
        {"var R: Variant; begin R := Pos('c', 'abc') + StrToInt('4') + Round(2.5) + Trunc(-1.7); end.", "8"},
        {"var R: Variant; begin R := FormatFloat('#,##0.00', 1234.5); end.", "1,234.50"},
        {"var R: Variant; begin R := Format('%d-%s', [7, 'x']); end.", "7-x"},
        {"var R: Variant; begin R := IIF(1 > 2, 'a', 'b') + iif(True, 'c', 1 div 0); end.", "bc"},
        {"var R: Variant; begin R := FormatDateTime('yyyy-mm-dd', IncDay(StrToDate('2024-02-28'), 2)); end.", "2024-03-01"},
        {"var R: Variant; D: TDateTime; begin D := StrToDate('2024-05-06'); R := YearOf(D) * 10000 + MonthOf(D) * 100 + DayOf(D); end.",
         "20240506"},
        {"var R: Variant; begin R := 3 in [1, 2, 3]; end.", "True"},
        {"var R: Variant; begin R := 'b' in ['a', 'c']; end.", "False"},
        // Sets of font styles are bit sets.
        {"var R: Variant; begin R := [fsBold, fsUnderline] + [fsItalic]; end.", "7"},
        {"var R: Variant; begin R := 7 - [fsItalic]; end.", "5"},
        {"var R: Variant; begin R := (fsBold in 5) and not (fsItalic in 5) and ([] = 0) and ([fsBold] <> [fsItalic]); end.", "True"},
        {"var R: Variant; begin R := clRed + clBlue * 0 + clWhite - clWhite; end.", "255"},
        {"var R: Variant; begin R := clNavy + clMaroon + clOlive + CLNONE - clTransparent + clWindowText; end.", "-8355576"},
        {"var R: Variant; begin R := ftLeft + ftRight + ftTop + ftBottom + haCenter; end.", "17"},
        // The client's own functions.
        {"var R: Variant; begin R := DigitToCN('5') + MoneyDigit(123.45, 2); end.", "伍2"},
        {"var R: Variant; begin R := StringToFloatSkipping('x12.5') + 1; end.", "13.5"},
        {"var R: Variant; begin R := StringFloatSkipping('¥1234.50元'); end.", "1234.50"},
        {"var R: Variant; begin R := nil; end.", ""},
    };
    // Runs each row through outcome with its own fresh host.
    runTable(std::begin(cases), std::end(cases));
}

// Report.Variables['rate'] and Report.Variables.Variables['RATE'] both reach the one RATE entry,
// 0.5 + 0.5 = 1; <Rate> * 4 + Rate = 2 + 0.5 = 2.5.
TEST(Script, FieldsVariablesAndSystemVariables)
{
    const Case cases[] = {
        {"var R: Variant; begin R := <DS.\"qty\"> * 2; end.", "6"},
        {"var R: Variant; begin R := DS.\"name\" + '!'; end.", "Pear!"},
        {"var R: Variant; begin R := <DS.\"数量\"> * 2; end.", "5"},
        {"var R: Variant; begin R := <DS.\"missing\">; end.", ""},
        {"var R: Variant; begin R := <Rate> * 4 + Rate; end.", "2.5"},
        {"var R: Variant; begin R := Report.Variables['rate'] + Report.Variables.Variables['RATE']; end.", "1"},
        {"var R: Variant; begin Report.Variables['Total'] := 12; R := <Total> + 1; end.", "13"},
        {"var R: Variant; begin R := <Line#> * 10 + Page#; end.", "47"},
        {"var R: Variant; begin R := <Line#> mod 3; end.", "1"},
    };
    // Same exact-match check as the other tables.
    runTable(std::begin(cases), std::end(cases));
}

// These rows assert on the host after the run instead of on R, so each needs its own host that
// outcome writes into and the check then reads.
TEST(Script, ObjectsAndTheirProperties)
{
    // expected is compared with the stored QVariant, so its type matters: styles and colours are
    // qlonglong, Left is a double.
    struct ObjectCase {
        const char *script;
        const char *object;
        const char *property;
        QVariant expected;
    };
    // Style rows start from the stored 2: + [fsBold] gives 3, - [fsItalic] gives 0, and a plain
    // set [fsBold, fsUnderline] replaces it with 5.
    const ObjectCase cases[] = {
        {"begin Memo1.Visible := False; end.", "Memo1", "Visible", false},
        {"begin memo1.visible := 1 > 2; end.", "Memo1", "Visible", false},
        {"begin Memo1.Font.Color := clRed; end.", "Memo1", "Font.Color", qlonglong(255)},
        {"begin Memo1.Font.Style := fsBold; end.", "Memo1", "Font.Style", qlonglong(1)},
        {"begin Memo1.Font.Style := [fsBold, fsUnderline]; end.", "Memo1", "Font.Style", qlonglong(5)},
        {"begin Memo1.Font.Style := Memo1.Font.Style + [fsBold]; end.", "Memo1", "Font.Style", qlonglong(3)},
        {"begin Memo1.Font.Style := Memo1.Font.Style - [fsItalic]; end.", "Memo1", "Font.Style", qlonglong(0)},
        {"begin Memo2.Text := Memo1.Text + '!'; end.", "Memo2", "Text", QStringLiteral("Memo1 text!")},
        {"begin Memo2.Memo.Text := 'old form'; end.", "Memo2", "Text", QStringLiteral("old form")},
        {"begin Memo1.Memo.Clear; Memo1.Memo.Add('a'); Memo1.Memo.Add('b'); end.", "Memo1", "Text", QStringLiteral("a\nb")},
        {"begin Memo1.Left := Memo1.Left * 2; end.", "Memo1", "Left", 21.0},
        {"var M: TfrxMemoView; begin M := Memo2; M.Visible := False; end.", "Memo2", "Visible", false},
        {"procedure Hide(O: TfrxComponent); begin O.Visible := False; end; begin Hide(MasterData1); end.", "MasterData1",
         "Visible", false},
        {"begin if Memo1 = Memo1 then Memo2.Text := 'same'; if Memo1 <> Memo2 then Memo2.Text := Memo2.Text + '+'; end.",
         "Memo2", "Text", QStringLiteral("same+")},
        {"begin Memo2.Text := Memo1.Name; end.", "Memo2", "Text", QStringLiteral("Memo1")},
    };
    // Both checks must pass: no R is declared, and the named property holds the expected value.
    for (const ObjectCase &c : cases) {
        TestHost host;
        const QString script = QString::fromUtf8(c.script);
        EXPECT_EQ(QStringLiteral("(no R)"), outcome(script, host)) << c.script;
        EXPECT_EQ(c.expected, host.property(QString::fromUtf8(c.object), QString::fromUtf8(c.property))) << c.script;
    }

    // A separate host so the recorded engine calls can be read back after the run.
    TestHost host;
    EXPECT_EQ(QStringLiteral("(no R)"), outcome(QStringLiteral("var I: Integer; begin for I := 1 to 3 do Engine.ShowBand(Child1); "
                                                               "Engine.NewPage; engine.newpage(); end."),
                                                host));
    // Three ShowBand calls from the loop, then NewPage twice; the second keeps its lower-case
    // spelling from the script.
    EXPECT_EQ((QStringList{QStringLiteral("Engine.ShowBand(Child1)"), QStringLiteral("Engine.ShowBand(Child1)"),
                           QStringLiteral("Engine.ShowBand(Child1)"), QStringLiteral("Engine.NewPage()"),
                           QStringLiteral("Engine.newpage()")}),
              host.calls);
}

// Parses once, starts once, then calls procedures one by one as events would; the global Count
// carries over between calls.
TEST(Script, EventsGetTheirSenderAndShareGlobals)
{
    TestHost host;
    ScriptFault fault;
    // The main block only sets Count to 0; the events change it later.
    auto script = Script::parse(QStringLiteral("var Count: Integer;\n"
                                               "procedure MemoOnBeforePrint(Sender: TfrxComponent);\n"
                                               "begin\n"
                                               "  Inc(Count);\n"
                                               "  TfrxMemoView(Sender).Text := 'row ' + IntToStr(Count);\n"
                                               "  Sender.Visible := Count <> 2;\n"
                                               "end;\n"
                                               "procedure NoSender; begin Count := Count + 100; end;\n"
                                               "function Half(X: Double): Double; begin Result := X / 2; end;\n"
                                               "begin Count := 0 end."),
                                &fault);
    ASSERT_TRUE(script) << qPrintable(fault.toString());
    // Procedure lookup ignores case; parameterCount gives -1 for a name that is not declared.
    EXPECT_TRUE(script->hasProcedure(QStringLiteral("memoonbeforeprint")));
    EXPECT_EQ(1, script->parameterCount(QStringLiteral("MemoOnBeforePrint")));
    EXPECT_EQ(-1, script->parameterCount(QStringLiteral("Absent")));
    EXPECT_FALSE(script->isEmpty());
    // Only Count is a global; the procedures' parameters and Half's result do not appear. The
    // declared spelling is kept.
    EXPECT_EQ(QStringList{QStringLiteral("Count")}, script->globalNames());

    // start() must succeed before call, callFunction or globalValue are used.
    ScriptRunner runner(script, host);
    ASSERT_TRUE(runner.start(&fault)) << qPrintable(fault.toString());
    const ScriptObjectRef memo1 = host.findObject(QStringLiteral("Memo1"));
    const ScriptObjectRef memo2 = host.findObject(QStringLiteral("Memo2"));
    // First call: Count 1, Memo1 gets "row 1" and stays visible since 1 <> 2. Second call: Count
    // 2, Memo2 gets "row 2" and is hidden.
    ASSERT_TRUE(runner.call(QStringLiteral("MemoOnBeforePrint"), memo1, &fault)) << qPrintable(fault.toString());
    ASSERT_TRUE(runner.call(QStringLiteral("MemoOnBeforePrint"), memo2, &fault)) << qPrintable(fault.toString());
    EXPECT_EQ(QVariant(QStringLiteral("row 1")), host.property(QStringLiteral("Memo1"), QStringLiteral("Text")));
    EXPECT_EQ(QVariant(QStringLiteral("row 2")), host.property(QStringLiteral("Memo2"), QStringLiteral("Text")));
    EXPECT_EQ(QVariant(true), host.property(QStringLiteral("Memo1"), QStringLiteral("Visible")));
    EXPECT_EQ(QVariant(false), host.property(QStringLiteral("Memo2"), QStringLiteral("Visible")));
    // NoSender takes no parameter; calling it with memo1 still runs it, taking Count from 2 to
    // 102.
    ASSERT_TRUE(runner.call(QStringLiteral("NoSender"), memo1, &fault));
    QVariant count;
    // Globals are read case-insensitively: "count" finds Count.
    ASSERT_TRUE(runner.globalValue(QStringLiteral("count"), count));
    EXPECT_EQ(QVariant(qlonglong(102)), count);
    QVariant half;
    // Half(5) = 5 / 2 = 2.5, returned as a double.
    ASSERT_TRUE(runner.callFunction(QStringLiteral("Half"), {5}, half, &fault));
    EXPECT_EQ(QVariant(2.5), half);
    // An unknown procedure fails, and the fault message names it.
    EXPECT_FALSE(runner.call(QStringLiteral("Absent"), memo1, &fault));
    EXPECT_TRUE(fault.message.contains(QStringLiteral("Absent"))) << qPrintable(fault.message);

    // Only a bare main block, with CR LF lines, counts as empty.
    auto empty = Script::parse(QStringLiteral("  begin\r\n\r\nend."));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // An empty text still parses to a script object.
    EXPECT_TRUE(Script::parse(QString()));
}

// Compared by prefix in the loop below, because run-time messages from library functions such as
// StrToInt and BAHTTEXT carry their own text after the function name. Columns are 1-based and
// point at the token that failed.
TEST(Script, ErrorsNameTheProcedureLineAndColumn)
{
    const Case cases[] = {
        // Parse errors.
        {"begin\n  x := 1;\nend.", "parse error: script error in the main block, line 2, column 3: 'x' is not declared"},
        {"begin\n  NoSuchThing(1);\nend.", "parse error: script error in the main block, line 2, column 3: unknown function or procedure 'NoSuchThing'"},
        {"procedure P;\nbegin\n  if 1 = 1 then\n    Memo1.Visible := ;\nend;", "parse error: script error in P, line 4, column 22: a value expected but ';' found"},
        {"var R: String; begin R := 'open\nend.", "parse error: script error in the main block, line 1, column 27: text without its closing quote"},
        {"begin { never closed\nend.", "parse error: script error in the main block, line 1, column 7: comment opened with '{' is not closed"},
        {"procedure P; begin with Memo1 do Visible := False; end;", "parse error: script error in P, line 1, column 20: 'with' is not supported"},
        // The procedure is named even when its own header is what does not parse.
        {"procedure P(A Integer); begin end;", "parse error: script error in P, line 1, column 15: ')' expected but 'Integer' found"},
        {"uses 'x.pas'; begin end.", "parse error: script error in the main block, line 1, column 1: 'uses' is not supported"},
        {"var A: array[0..2] of Integer; begin end.", "parse error: script error in (declarations), line 1, column 8: arrays, records, sets and pointers are not supported"},
        {"const K = 1; begin K := 2; end.", "parse error: script error in the main block, line 1, column 20: 'K' is a constant"},
        {"begin break; end.", "parse error: script error in the main block, line 1, column 7: 'break' outside a loop"},
        {"procedure P(A: Integer); begin end; begin P; end.", "parse error: script error in the main block, line 1, column 43: P takes 1 argument, not 0"},
        {"procedure P(var A: Integer); begin end; begin P(1 + 2); end.", "parse error: script error in the main block, line 1, column 51: argument 1 of P must be a variable"},
        {"begin if 1 = 2 = 3 then ; end.", "parse error: script error in the main block, line 1, column 16: a second comparison needs parentheses"},
        {"begin x = 1; end.", "parse error: script error in the main block, line 1, column 9: ':=' expected: '=' compares"},
        {"var S: Integer; S: String; begin end.", "parse error: script error in (declarations), line 1, column 17: 'S' is declared twice"},
        {"var R: Variant; begin R := SUM(<DS.\"qty\">); end.", "parse error: script error in the main block, line 1, column 28: totals (SUM) are not available in scripts"},
        // Errors while running.
        {"var R: Integer;\nprocedure P;\nbegin\n  R := 10 div R;\nend;\nbegin\n  P;\nend.",
         "error: script error in P, line 4, column 11: division by zero"},
        {"var R: Integer; begin R := 'abc'; end.", "error: script error in the main block, line 1, column 23: 'abc' is not a number"},
        {"var R: Integer = 1 div 0; begin end.", "error: script error in (declarations), line 1, column 20: division by zero"},
        {"begin NoSuch.Visible := False; end.", "error: script error in the main block, line 1, column 7: unknown name 'NoSuch'"},
        {"begin Memo1.Nonsense := 1; end.", "error: script error in the main block, line 1, column 7: Memo1 has no property 'Nonsense'"},
        {"var R: Variant; begin R := Memo1.Nonsense; end.", "error: script error in the main block, line 1, column 33: Memo1 has no property or method 'Nonsense'"},
        {"var R: Variant; begin R := Unknown; end.", "error: script error in the main block, line 1, column 28: unknown name 'Unknown'"},
        {"begin Memo1.Frobnicate(1); end.", "error: script error in the main block, line 1, column 12: Memo1 has no method 'Frobnicate'"},
        {"var R: Variant; S: String; begin S := 'abc'; R := S[5]; end.", "error: script error in the main block, line 1, column 52: index 5 is outside the text of 3 characters"},
        {"var R: Variant; begin if 'maybe' then R := 1; end.", "error: script error in the main block, line 1, column 26: the condition is not true or false"},
        {"var R: Variant; begin R := Memo1 + 1; end.", "error: script error in the main block, line 1, column 34: objects can only be compared with = and <>"},
        {"var R: Variant; begin R := StrToInt('x'); end.", "error: script error in the main block, line 1, column 28: StrToInt: "},
        {"var R: Variant; begin R := BAHTTEXT(-1); end.", "error: script error in the main block, line 1, column 28: BAHTTEXT: "},
    };
    // Prints the actual text on failure, since a prefix mismatch is hard to see otherwise.
    for (const Case &c : cases) {
        const QString actual = outcome(QString::fromUtf8(c.script));
        EXPECT_TRUE(actual.startsWith(QString::fromUtf8(c.expected))) << c.script << "\n  gives: " << qPrintable(actual);
    }
}

// Each row runs with a limit of 200,000 statements per call. Loops end with "statements in one
// call" and recursion with "calls nest more than 100 deep"; the nested for loops would need 10^12
// iterations, far past the limit.
TEST(Script, RunawayScriptsStopWithAnError)
{
    struct Runaway {
        const char *script;
        const char *message;
    };
    const Runaway cases[] = {
        {"begin while True do ; end.", "statements in one call"},
        {"var I: Integer; begin repeat Inc(I) until False; end.", "statements in one call"},
        {"var I, J: Integer; begin for I := 1 to 1000000 do for J := 1 to 1000000 do ; end.", "statements in one call"},
        {"procedure P; begin P; end; begin P; end.", "calls nest more than 100 deep"},
        {"function F(N: Integer): Integer; begin Result := F(N + 1) + 1; end; var R: Integer; begin R := F(0); end.",
         "calls nest more than 100 deep"},
        {"var S: String; begin S := 'x'; while True do S := S + S; end.", "statements in one call"},
        {"var S: String; begin S := 'x'; while True do S := S + 'x'; end.", "statements in one call"},
        // try/except does not swallow a runaway.
        {"begin try while True do ; except end; end.", "statements in one call"},
    };
    // A fresh host per row so a stopped runner or half-run script does not carry over.
    for (const Runaway &c : cases) {
        TestHost host;
        // The smaller limit keeps the runaway rows quick while still far above what any finite row
        // needs.
        const QString actual = outcome(QString::fromUtf8(c.script), host, 200'000);
        EXPECT_TRUE(actual.startsWith(QStringLiteral("error: ")) && actual.contains(QString::fromUtf8(c.message)))
            << c.script << "\n  gives: " << qPrintable(actual);
    }

    // A stopped runner refuses further calls; the whole report has a budget too.
    TestHost host;
    // Loop never ends and Ok does nothing, so the two calls separate a runner that stops from one
    // that keeps going.
    auto script = Script::parse(QStringLiteral("procedure Loop; begin while True do ; end; procedure Ok; begin end; begin end."));
    ASSERT_TRUE(script);
    // 1000 statements per call.
    ScriptRunner runner(script, host, 1000);
    ASSERT_TRUE(runner.start());
    ScriptFault fault;
    // The fault names the procedure that ran away.
    EXPECT_FALSE(runner.call(QStringLiteral("Loop"), {}, &fault));
    EXPECT_EQ(QStringLiteral("Loop"), fault.procedure);
    EXPECT_TRUE(runner.stopped());
    // After a runaway every later call is refused, even one that would finish at once.
    EXPECT_FALSE(runner.call(QStringLiteral("Ok"), {}, &fault));

    // The fourth argument is the budget for the whole run, 2500 statements, on top of 1000 per
    // call.
    ScriptRunner budget(script, host, 1000, 2500);
    ASSERT_TRUE(budget.start());
    // Ok spends almost nothing, so it succeeds under both limits.
    ASSERT_TRUE(budget.call(QStringLiteral("Ok"), {}));
    const QString loop = QStringLiteral("Loop");
    EXPECT_FALSE(budget.call(loop, {}, &fault));
    // Loop reaches 1000 in its call before the budget of 2500 is spent, so the per-call message is
    // the one expected.
    EXPECT_TRUE(fault.message.contains(QStringLiteral("1000 statements in one call"))) << qPrintable(fault.message);
}

// The scripts of the corpus templates parse. Every construct they use is supported; the
// dialog procedures of 04 parse too (DialogRunTest runs them).
TEST(Script, CorpusScriptsParse)
{
    // Counts templates whose script is more than an empty main block.
    int withScript = 0;
    for (const QString &file : test::corpusTemplates()) {
        auto tpl = Template::fromFile(test::corpusPath(file));
        ASSERT_TRUE(tpl) << qPrintable(file);
        // The script text is read from the template's root object.
        const QString text = tpl->root()->text(u"ScriptText.Text");
        ScriptFault fault;
        auto script = Script::parse(text, &fault);
        EXPECT_TRUE(script) << qPrintable(file) << ": " << qPrintable(fault.toString());
        if (script && !script->isEmpty())
            ++withScript;
    }
    EXPECT_EQ(5, withScript); // 02, 04, 05, 08 and 12 have more than the empty main block
}

// Scripts read values with the grammar of memo expressions: the same text gives the same
// value in a memo and on the right of ":=".
TEST(Script, ValuesReadAsInMemoExpressions)
{
    // Each text is evaluated once as a memo expression and once on the right of ":=" in a script,
    // and both must give the same text. Worked: 1 + 6 - 1 = 6; -2 * -3 + -5 mod 3 = 6 - 2 = 4; (16
    // or 1) xor 3 = 17 xor 3 = 18; 31 + 15 + 0.5 = 46.5; <Rate> * 4 = 2.
    const Case cases[] = {
        {"1 + 2 * 3 - 4 div 3", "6"},
        {"-2 * -3 + - 5 mod 3", "4"},
        {"2 shl 3 or 1 xor 3", "18"},
        {"not (1 > 2) and (2 >= 2) and (1 <> 2)", "True"},
        {"(1 + 2) * 3 = 9", "True"},
        {"$1F + 1.5e1 + 0.5", "46.5"},
        {"'it''s' + #65#$42", "it'sAB"},
        {"IIF(<DS.\"qty\"> > 2, 'many', 'few')", "many"},
        {"Copy('abcdef', 2, 3) + IntToStr(Length('xy'))", "bcd2"},
        {"Format('%d-%s', [7, 'x'])", "7-x"},
        {"DS.\"name\" + '!'", "Pear!"},
        {"<DS.\"数量\"> * 2", "5"},
        {"<Line#> * 10 + Page#", "47"},
        {"<Rate> * 4", "2"},
        {"DigitToCN('5') + MoneyDigit(123.45, 2)", "伍2"},
        {"True xor (1 = 1)", "False"},
    };
    // A fresh host for the memo evaluation; outcome makes its own for the script.
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.script);
        QString error;
        const auto memo = Expression::parse(text, &error);
        ASSERT_TRUE(memo) << qPrintable(error);
        TestHost host;
        EXPECT_EQ(QString::fromUtf8(c.expected), toText(memo->evaluate(host))) << c.script;
        EXPECT_EQ(QString::fromUtf8(c.expected), outcome(QStringLiteral("var R: Variant; begin R := %1; end.").arg(text)))
            << c.script;
    }
}

// A value that does not parse fails at the same character in a memo and in a script; each
// language words the message its own way.
TEST(Script, ValuesThatDoNotParseFailAtTheSamePlaceAsInMemos)
{
    // position is 0-based within the value; the script column is 1-based within its whole line,
    // which is why the check adds before.size() and 1.
    struct ErrorCase {
        QString value;
        const char *memo;
        const char *script;
        int position; // 0-based, in the value
    };
    // A memo and a script word some messages differently, so each row carries both texts but one
    // position.
    const ErrorCase cases[] = {
        {QStringLiteral("1 +* 2"), "unexpected '*'", "a value expected but '*' found", 3},
        {QStringLiteral("1 + (2"), "')' expected for the one opened at character 5", "')' expected but ';' found", 6},
        {QStringLiteral("Format('%d', [1)"), "']' expected but ')' found", "']' expected but ')' found", 15},
        {QStringLiteral("1 + )"), "operand expected before ')'", "a value expected but ')' found", 4},
        {QStringLiteral("a = b = c"), "a second comparison needs parentheses", "a second comparison needs parentheses", 6},
        {QStringLiteral("'abc"), "text opened at character 1 has no closing quote", "text without its closing quote", 0},
        {QStringLiteral("12abc"), "a name cannot start with a digit: '12a'", "a name cannot start with a digit: '12a'", 0},
        {QStringLiteral("#$D800"), "bad character code '#$D800'", "bad character code '#$D800'", 0},
        {QStringLiteral("\"Field\""), "a field name in double quotes needs its dataset", "a field name in double quotes needs its dataset", 0},
        {QStringLiteral("DS.\"open"), "field name opened at character 4 has no closing '\"'", "field name without its closing '\"'", 0},
        {QStringLiteral("1 + <DS.\"open"), "'<' at character 5 has no closing '>'", "'<' without its closing '>' on the same line", 4},
        {QStringLiteral("IIF(1, 2)"), "IIF takes 3 arguments (condition, value if true, value if false), not 2",
         "IIF takes 3 arguments (condition, value if true, value if false), not 2", 0},
        {QStringLiteral("2 * Copy('a')"), "Copy takes 2 to 3 arguments, not 1", "Copy takes 2 to 3 arguments, not 1", 4},
        {QStringLiteral("Date(1)"), "')' expected but '1' found", "')' expected but '1' found", 5},
    };
    // 27 characters, so a fault at position 0 of the value is column 28 in the script, the column
    // the other error tables expect.
    const QString before = QStringLiteral("var R: Variant; begin R := ");
    for (const ErrorCase &c : cases) {
        ExprError memoError;
        // This overload reports through ExprError, which carries the position.
        EXPECT_FALSE(Expression::parse(c.value, memoError)) << qPrintable(c.value);
        EXPECT_EQ(c.position, memoError.position) << qPrintable(c.value);
        EXPECT_TRUE(memoError.message.contains(QString::fromUtf8(c.memo))) << qPrintable(memoError.message);

        ScriptFault scriptError;
        EXPECT_FALSE(Script::parse(before + c.value + QStringLiteral("; end."), &scriptError)) << qPrintable(c.value);
        EXPECT_EQ(1, scriptError.line) << qPrintable(c.value);
        // For "1 +* 2", position 3 gives column 27 + 3 + 1 = 31.
        EXPECT_EQ(before.size() + c.position + 1, scriptError.column) << qPrintable(c.value);
        EXPECT_TRUE(scriptError.message.startsWith(QString::fromUtf8(c.script))) << qPrintable(scriptError.message);
    }

    // Statements and values count against one nesting limit.
    const QString deep = QString(150, u'(') + u'1' + QString(150, u')');
    QString memoError;
    // This overload reports through a QString message.
    EXPECT_FALSE(Expression::parse(deep, &memoError));
    EXPECT_TRUE(memoError.contains(QStringLiteral("expression nested too deeply"))) << qPrintable(memoError);
    ScriptFault scriptError;
    EXPECT_FALSE(Script::parse(before + deep + QStringLiteral("; end."), &scriptError));
    EXPECT_EQ(QStringLiteral("the script is nested too deeply"), scriptError.message);
    // 250 nested ifs fail with the same message as the deep parentheses.
    EXPECT_FALSE(Script::parse(QStringLiteral("begin ") + QStringLiteral("if True then ").repeated(250)
                                   + QStringLiteral("Memo1.Visible := False; end."),
                               &scriptError));
    EXPECT_EQ(QStringLiteral("the script is nested too deeply"), scriptError.message);
}

// SUM, AVG, MIN, MAX and COUNT are the aggregates of both languages: totals in memos, refused
// in scripts, which have no totals. Min and Max of two values stay functions in scripts.
TEST(Script, AggregatesAreTotalsInMemosAndRefusedInScripts)
{
    // Each call is written in a different case, and the expected name is always upper-case.
    const struct {
        const char *call;
        const char *function;
    } cases[] = {
        {"SUM(<DS.\"qty\">)", "SUM"},
        {"avg(<DS.\"qty\">, MasterData1)", "AVG"},
        {"Min(<DS.\"qty\">)", "MIN"},
        {"MAX(<DS.\"qty\">, MasterData1, 2)", "MAX"},
        {"Count(MasterData1)", "COUNT"},
    };
    // Each call must parse as a memo total and be refused in a script at the column where the call
    // starts, 28.
    for (const auto &c : cases) {
        const QString call = QString::fromUtf8(c.call);
        const QString function = QString::fromUtf8(c.function);
        QString error;
        const auto memo = Expression::parse(call, &error);
        ASSERT_TRUE(memo) << qPrintable(error);
        // Exactly one aggregate per call, named in upper case whatever the spelling.
        ASSERT_EQ(1, memo->aggregates().size()) << c.call;
        EXPECT_EQ(function, memo->aggregates().at(0).function);

        const QString script = outcome(QStringLiteral("var R: Variant; begin R := %1; end.").arg(call));
        EXPECT_TRUE(script.startsWith(QStringLiteral("parse error: script error in the main block, line 1, column 28: "
                                                     "totals (%1) are not available in scripts")
                                          .arg(function)))
            << qPrintable(script);
    }
    // With two plain values MIN is the ordinary function: the smaller of 3 and 8 is 3.
    EXPECT_EQ(QStringLiteral("3"), outcome(QStringLiteral("var R: Variant; begin R := MIN(<DS.\"qty\">, 8); end.")));
    EXPECT_EQ(QStringLiteral("3.5"), outcome(QStringLiteral("var R: Variant; begin R := Max(1.5, 3.5); end.")));
    QString error;
    // In a memo MAX is always a total, so its second argument must name a band and 8 is refused.
    EXPECT_FALSE(Expression::parse(QStringLiteral("MAX(3, 8)"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("band name expected in MAX but '8' found"))) << qPrintable(error);
}

} // namespace
