// Free functions shared by the client's handlers: JSON member lookup, escaping of JSON
// text, lenient number parsing, MD5 digests and query-string decoding (one-shot
// downloads are HTTPGetFile in Curl.h). None of them keeps state between calls; all may run on any thread.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <rapidjson/fwd.h>

#include <optional>

namespace kovra {

// The first member of `object` whose name equals `pairName` exactly (case matters, no
// trimming), or nullptr when there is none or `object` is not an object. Members are
// searched in document order, so of two members with the same name the first counts.
const rapidjson::Value *JsonGet(const rapidjson::Value &object, const QString &pairName);

// Makes a JSON text pure ASCII before it is parsed: every UTF-16 code unit outside 32..127,
// except backspace, tab, line feed, form feed and carriage return, becomes "\uXXXX" with
// four upper-case hexadecimal digits (a surrogate pair gives two escapes).
QString EscapeUnicodeChars(const QString &AValue);

// Escapes a text for a JSON string literal: backspace, tab, line feed, form feed and
// carriage return become \b \t \n \f \r, and a backslash goes before each double quote,
// slash and backslash. Nothing else changes (no \u escapes).
QString EscapeChars(const QString &AValue);

// The decimal separator of the process's numeric locale (localeconv()), read at each call.
QChar RegionalDecimalSeparator();

// Keeps only the characters that can belong to a number: "+", "-", digits, "E", "e" and
// the decimal separator (by default the regional one), in their order.
QString StringFloatSkipping(const QString &s);
QString StringFloatSkipping(const QString &s, QChar decimalSeparator);

// Converts a whole text of the form [sign] digits [separator digits] [E|e [sign] digits]
// (at least one digit or the separator in the mantissa; an empty exponent counts as 0) to
// an extended-precision number. No value for a text that does not match or a value that
// overflows. Nothing is dropped or trimmed first.
std::optional<long double> TextToFloat(const QString &text);
std::optional<long double> TextToFloat(const QString &text, QChar decimalSeparator);

// Lenient parsing of numbers written by people ("¥ -1,234.50元"): filters the text with
// StringFloatSkipping, converts what is left with TextToFloat, and gives `Default` when
// that fails. Never throws.
long double StringToFloatDefSkipping(const QString &s, long double Default);
long double StringToFloatDefSkipping(const QString &s, long double Default, QChar decimalSeparator);

// MD5 digest of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString StringToMD5(const QString &s);

// Splits an encoded query string (the part of an address after "?") at "&" into `params`
// (cleared first). In each item "+" becomes a space, then "%XX" gives one byte and "%uXXXX"
// one UTF-16 code unit (as UTF-8 bytes); the bytes are read as UTF-8. An escape whose
// digits are not hexadecimal is dropped together with its digits. "=" is not special:
// each item stays one "name=value" text.
void DecodeParams(QStringList &params, const QString &queryString);

} // namespace kovra
