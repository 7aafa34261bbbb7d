// The report script: the Pascal-like program in a template's ScriptText.Text. It is parsed
// once, when the template is compiled, into a tree; a ScriptRunner then runs its main block
// and the procedures that the events of bands and objects name, against a ScriptHost that
// gives it the report's fields, variables and objects.
//
// The language: global and local `var` and `const` sections, `procedure` and `function`
// with value and `var` parameters, begin/end, :=, if/then/else, case (with ranges and
// else), for to/downto, while, repeat/until, break, continue, exit, try/except,
// try/finally, Inc and Dec; the operators, values and function library of report
// expressions (Expression.h) plus `in` and [a, b] sets; <DS."Field">, DS."Field",
// <Variable>, Report.Variables['X'] (read and write), objects by name with their
// properties and methods (Memo1.Font.Color, Engine.ShowBand(Child1)), colour (clRed),
// font style (fsBold), frame (ftLeft) and alignment (haCenter) constants. Comments //,
// { } and (* *); keywords and names in any letter case.
//
// Scripts come from downloaded templates: nothing in the language reaches files, processes
// or the network, every statement counts against a limit, calls nest only so deep, and a
// fault is an error with the procedure, line and column, never a crash.
#pragma once

#include "Expression.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kovra::engine {

namespace script {
struct Program;
class Runtime;
} // namespace script

// Statements one call of the script may run (the main block, or one event) before it is
// stopped as a runaway; a whole report may run ten times as many.
inline constexpr qint64 kScriptStatementLimit = 10'000'000;
inline constexpr qint64 kScriptReportStatementLimit = 100'000'000;
// How deep procedures and functions may call each other.
inline constexpr int kScriptCallDepthLimit = 100;
// The longest text a script may build by joining texts.
inline constexpr qsizetype kScriptTextLimit = qsizetype(1) << 24;

// An object of the report that a script names: a band, a memo, a page, or one the host
// provides itself (Engine). The host decides what `id` points to; a null id is no object.
struct ScriptObjectRef {
    const void *id = nullptr;

    explicit operator bool() const { return id != nullptr; }
    bool operator==(const ScriptObjectRef &) const = default;
};

} // namespace kovra::engine

Q_DECLARE_METATYPE(kovra::engine::ScriptObjectRef)

namespace kovra::engine {

// A reference as a value of the script, and back.
QVariant scriptObjectValue(ScriptObjectRef object);
bool isScriptObject(const QVariant &value, ScriptObjectRef *object = nullptr);

// A set as scripts write it ([fsBold, fsItalic], fsBold, Font.Style + [fsUnderline]) as the
// bit set that Font.Style and Frame.Typ hold: integers stand for their bits, lists join
// their items' bits. Raises ValueError for anything else.
qlonglong toBitSet(const QVariant &value);

// Where and why a script does not parse or stopped: the procedure (empty for the main block,
// "(declarations)" for the initial values of global variables), the 1-based line and
// column in the script text (0 when unknown) and the message.
struct ScriptFault {
    QString procedure;
    int line = 0;
    int column = 0;
    QString message;

    // "script error in MasterData1OnBeforePrint, line 4, column 3: division by zero"
    QString toString() const;
};

// What a script reaches outside itself. Fields, report variables (<X>, Report.Variables)
// and system variables (<Line#>, Page#) come through the EvalContext functions; the
// report's objects through the functions below. Names and properties are matched in any
// letter case. Property and method functions may raise ValueError for a value the property
// cannot take; the script reports it at the statement that set it.
class ScriptHost : public EvalContext
{
public:
    // The report object of that name, or a null reference.
    virtual ScriptObjectRef findObject(const QString &name) = 0;
    // The object's name for messages.
    virtual QString objectName(ScriptObjectRef object) = 0;
    // object.property, the property dotted as written ("Visible", "Font.Color"). False when
    // the object has no such property.
    virtual bool getProperty(ScriptObjectRef object, const QString &property, QVariant &out) = 0;
    virtual bool setProperty(ScriptObjectRef object, const QString &property, const QVariant &value) = 0;
    // object.method(arguments) ("ShowBand", "Memo.Add"), also a method called without
    // parentheses. False when the object has no such method.
    virtual bool callMethod(ScriptObjectRef object, const QString &method, const QVariantList &arguments,
                            QVariant &result) = 0;
    // Report.Variables['name'] := value.
    virtual void setVariable(const QString &name, const QVariant &value) = 0;
};

// A parsed script; immutable, shared by every run of its template.
class Script
{
public:
    // Null with the error when the text does not parse. An empty text is an empty script.
    static std::shared_ptr<const Script> parse(const QString &text, ScriptFault *error = nullptr);
    ~Script();
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    const QString &text() const;
    // Whether a procedure or function of that name (any case) is declared.
    bool hasProcedure(const QString &name) const;
    // Its number of parameters, or -1 when there is none of that name.
    int parameterCount(const QString &name) const;
    // The procedure's name as declared, for messages.
    QString procedureName(const QString &name) const;
    QStringList procedureNames() const;
    QStringList globalNames() const;
    // Datasets that field references name, each once.
    QStringList referencedDatasets() const;
    // Nothing to run: no procedures, no global variables and a main block without statements.
    bool isEmpty() const;

private:
    friend class ScriptRunner;
    friend class ScriptParserAccess;
    Script();
    std::unique_ptr<script::Program> m_program;
};

// One run of a script against a host: the script's global variables live here. Not
// thread-safe; a runner belongs to one preparation of a report.
class ScriptRunner
{
public:
    // callLimit: statements each call may run; reportLimit: statements all calls together.
    ScriptRunner(std::shared_ptr<const Script> script, ScriptHost &host, qint64 callLimit = kScriptStatementLimit,
                 qint64 reportLimit = kScriptReportStatementLimit);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // Gives the global variables their initial values and runs the main block.
    bool start(ScriptFault *error = nullptr);
    // Runs a procedure (or function) by name; `sender` goes to its first parameter, a
    // procedure without parameters is called without it. An unknown name is an error.
    bool call(const QString &procedure, ScriptObjectRef sender, ScriptFault *error = nullptr);
    // The value of a function called by name with values for its parameters.
    bool callFunction(const QString &function, const QVariantList &arguments, QVariant &result,
                      ScriptFault *error = nullptr);

    // A global variable or constant of the script; false when it declares none of that name.
    bool globalValue(const QString &name, QVariant &out) const;
    // Gives a global variable a value (the answers of dialog pages carried into the run of
    // the report); false when the script declares no variable of that name.
    bool setGlobalValue(const QString &name, const QVariant &value);
    // Statements run by every call so far.
    qint64 statementsRun() const;
    // True once a call ran into a limit: the runner refuses further calls, since the same
    // runaway would repeat on every row.
    bool stopped() const;

private:
    std::unique_ptr<script::Runtime> m_runtime;
};

} // namespace kovra::engine
