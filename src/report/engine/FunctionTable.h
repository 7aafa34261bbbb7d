// Registration of the fifteen report script functions: the table of their
// declarations as the report engine's system library lists them, and the dispatch of a
// script call by upper-case name with variant arguments.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace kovra {

// How the dispatch converts an argument before the call.
enum class ScriptArgKind {
    Text,     // to text
    Float,    // to floating point
    Integer,  // to integer
    DateTime, // to floating point: the date-time number (days since 1899-12-30)
};

// The kind of variant a call returns.
enum class ScriptResultKind {
    Text,  // a QString variant
    Float, // a double variant
};

// The category every one of the fifteen functions is registered under.
inline constexpr QStringView kScriptFunctionCategory = u"ctConv";

struct ScriptFunctionDef {
    // The declaration text, exactly as registered ("function MoneyDigit(nDigits: real;
    // nIdx: integer): string").
    QString declaration;
    // The upper-case name the dispatch matches ("MONEYDIGIT").
    QString name;
    // The conversion of each argument, in order.
    QList<ScriptArgKind> arguments;
    ScriptResultKind result;
    // Always kScriptFunctionCategory.
    QString category;
    // Calls the function with arguments already converted (QString, double or int
    // variants, in the order of `arguments`) and returns its result.
    QVariant (*invoke)(const QVariantList &converted);
};

// The fifteen entries in the order of registration.
const QList<ScriptFunctionDef> &ScriptFunctionTable();

// The entry whose name equals upperName exactly, or nullptr.
const ScriptFunctionDef *FindScriptFunction(QStringView upperName);

// Dispatch of a script call: finds the function by its upper-case name, converts the
// arguments in order (ConvertScriptArgument), calls it and returns its result as a text
// variant, or a floating-point variant for StringToFloatSkipping and
// StringToFloatDefSkipping. A name that is not one of the fifteen gives an invalid
// QVariant. Errors of the function or of an argument conversion raise ScriptError
// (ScriptFunctions.h) with the conversion's message; so do missing arguments.
QVariant CallScriptFunction(QStringView upperName, const QVariantList &args);

// The argument conversions of the dispatch, built on the expression values' own (Value.h).
// To text: the general form (Format.h): null -> "", bool -> "True"/"False", numbers by the
// templates' number-to-text rule ("1.5", "0.00001", "1E20") with the regional decimal
// separator (RegionalDecimalSeparator), dates in the short date form.
QString VariantToText(const QVariant &v);
// To floating point: as arithmetic reads a value (null and blank text -> 0, bool -> -1/0,
// dates -> the date-time number, text holding a number with "." or the regional decimal
// separator -> that number), else
// ScriptError("'<text>' is not a valid floating point value").
double VariantToFloat(const QVariant &v);
// To integer: null and blank text -> 0, bool -> -1/0, floating point -> rounded (ties to
// even), text -> a decimal integer (surrounding blanks allowed), else ScriptError("'<text>'
// is not a valid integer value"); values outside 32 bits raise an overflow ScriptError.
int VariantToInteger(const QVariant &v);
// The conversion of one argument by kind, as a variant (QString, double or int).
QVariant ConvertScriptArgument(const QVariant &v, ScriptArgKind kind);

} // namespace kovra
