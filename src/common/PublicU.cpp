/*
 * Implements the helpers declared in PublicU.h as stateless functions. JSON lookup compares member
 * names as UTF-8 bytes, and the two escapers rewrite a text in one pass over its UTF-16 code
 * units. Number parsing runs in a fixed order: StringToFloatDefSkipping first filters the text
 * with StringFloatSkipping, then TextToFloat checks the whole result and rebuilds it in C-locale
 * form for strtold_l. The only shared state is the "C" numeric locale, created once on first use;
 * the regional separator is read from localeconv() at every call.
 */
#include "PublicU.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <rapidjson/document.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace kovra {

const rapidjson::Value *JsonGet(const rapidjson::Value &object, const QString &pairName)
{
    if (!object.IsObject())
        return nullptr;
    // The name is converted once. Each member is then compared by length before memcmp, so a name
    // with an embedded NUL, or one that merely starts with `pairName`, does not match.
    const QByteArray name = pairName.toUtf8();
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        const rapidjson::Value &n = it->name;
        if (n.GetStringLength() == static_cast<rapidjson::SizeType>(name.size())
            && std::memcmp(n.GetString(), name.constData(), name.size()) == 0)
            return &it->value;
    }
    return nullptr;
}

namespace {

// Indexed by a 4-bit value to give its upper-case hex digit.
const char16_t kUpperHex[] = u"0123456789ABCDEF";

// Accepts both cases, so 'b' and 'B' give 11; any other character gives -1.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The hexadecimal number written by up to `count` characters of `s` from `pos` (fewer
// when the text ends first), or -1 when there are none or one is not a hex digit.
int hexNumber(const QString &s, qsizetype pos, int count)
{
    // The end is clamped to the text, so a short tail is read as a shorter number. For the item
    // "%4" with pos 1 and count 2, end is 2, only "4" is read, and the result is 4.
    const qsizetype end = std::min(s.size(), pos + count);
    if (pos >= end)
        return -1;
    int value = 0;
    for (qsizetype i = pos; i < end; ++i) {
        const int digit = hexValue(s.at(i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// strtold in the "C" locale, whatever the process's numeric locale says.
locale_t cNumericLocale()
{
    // A function-local static is initialised once, even with concurrent first callers. The locale
    // is never freed and lasts for the whole process.
    static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

QString EscapeUnicodeChars(const QString &AValue)
{
    // Keeps printable ASCII, including 127, plus the five control characters that EscapeChars
    // writes as short escapes.
    const auto keep = [](char16_t c) {
        return (c >= 32 && c <= 127) || c == 8 || c == 9 || c == 10 || c == 12 || c == 13;
    };
    const char16_t *const begin = reinterpret_cast<const char16_t *>(AValue.constData());
    const char16_t *const end = begin + AValue.size();
    // The first pass counts the escapes so that the output can be allocated once at its exact
    // size. With nothing to escape, the input itself is returned.
    qsizetype escaped = 0;
    for (const char16_t *p = begin; p != end; ++p)
        escaped += !keep(*p);
    if (escaped == 0)
        return AValue;
    // Each escaped character becomes six: \uXXXX.
    QString out(AValue.size() + 5 * escaped, Qt::Uninitialized);
    // The output is filled through a raw pointer; because the size was computed exactly, every
    // slot of the uninitialised buffer gets written.
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (const char16_t *p = begin; p != end; ++p) {
        const char16_t c = *p;
        if (keep(c)) {
            *o++ = c;
        } else {
            o[0] = u'\\';
            o[1] = u'u';
            o[2] = kUpperHex[(c >> 12) & 0xF];
            o[3] = kUpperHex[(c >> 8) & 0xF];
            o[4] = kUpperHex[(c >> 4) & 0xF];
            o[5] = kUpperHex[c & 0xF];
            o += 6;
        }
    }
    return out;
}

QString EscapeChars(const QString &AValue)
{
    QString out;
    // Reserves an eighth extra as a guess for escapes; the string still grows by itself if more
    // are needed.
    out.reserve(AValue.size() + AValue.size() / 8);
    for (QChar ch : AValue) {
        switch (ch.unicode()) {
        case 8: out += u"\\b"; break;
        case 9: out += u"\\t"; break;
        case 10: out += u"\\n"; break;
        case 12: out += u"\\f"; break;
        case 13: out += u"\\r"; break;
        case u'"': out += u"\\\""; break;
        // The slash is escaped as well, so "a/b" becomes "a\/b".
        case u'/': out += u"\\/"; break;
        case u'\\': out += u"\\\\"; break;
        default: out += ch; break;
        }
    }
    return out;
}

QChar RegionalDecimalSeparator()
{
    const lconv *conv = std::localeconv();
    // decimal_point is a local 8-bit C string. Only its first character is used, and '.' is used
    // when the string is missing or empty.
    const QString point = conv && conv->decimal_point ? QString::fromLocal8Bit(conv->decimal_point) : QString();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

QString StringFloatSkipping(const QString &s)
{
    return StringFloatSkipping(s, RegionalDecimalSeparator());
}

QString StringFloatSkipping(const QString &s, QChar decimalSeparator)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // Signs and exponent letters are kept wherever they stand. With '.', "¥ -1,234.50元"
        // becomes "-1234.50", but "1-2" stays "1-2", which TextToFloat then rejects.
        if (isDigit(c) || c == u'+' || c == u'-' || c == u'E' || c == u'e' || c == decimalSeparator)
            out += c;
    }
    return out;
}

std::optional<long double> TextToFloat(const QString &text)
{
    return TextToFloat(text, RegionalDecimalSeparator());
}

std::optional<long double> TextToFloat(const QString &text, QChar decimalSeparator)
{
    // Match the whole text first and rebuild it in the form strtold reads in the C locale,
    // so neither the process locale nor strtold's own leniency (hex, "inf", "nan", leading
    // blanks) can change what is accepted.
    const qsizetype n = text.size();
    qsizetype i = 0;
    QByteArray normal;
    normal.reserve(n + 4);

    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        normal += static_cast<char>(text.at(i++).unicode());

    QByteArray intDigits;
    while (i < n && isDigit(text.at(i)))
        intDigits += static_cast<char>(text.at(i++).unicode());
    bool separator = false;
    QByteArray fracDigits;
    if (i < n && text.at(i) == decimalSeparator) {
        separator = true;
        ++i;
        while (i < n && isDigit(text.at(i)))
            fracDigits += static_cast<char>(text.at(i++).unicode());
    }
    // A mantissa needs a digit or the separator. So "+" alone fails, while "." alone is rebuilt as
    // "0" and gives 0.
    if (intDigits.isEmpty() && !separator)
        return std::nullopt;
    // Missing integer digits become "0" and an empty fraction is left out: ".5" becomes "0.5" and
    // "5." becomes "5".
    normal += intDigits.isEmpty() ? QByteArray("0") : intDigits;
    if (!fracDigits.isEmpty())
        normal += '.' + fracDigits;

    if (i < n && (text.at(i) == u'E' || text.at(i) == u'e')) {
        ++i;
        QByteArray exponent;
        if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
            exponent += static_cast<char>(text.at(i++).unicode());
        QByteArray expDigits;
        while (i < n && isDigit(text.at(i)))
            expDigits += static_cast<char>(text.at(i++).unicode());
        // An exponent with no digits is dropped along with its letter and sign, so "1e" and "1e+"
        // both give 1.
        if (!expDigits.isEmpty())
            normal += 'e' + exponent + expDigits;
    }
    // Any character left over rejects the whole text; for "1.2.3" parsing stops at the second
    // separator.
    if (i != n)
        return std::nullopt;

    char *end = nullptr;
    const long double value = strtold_l(normal.constData(), &end, cNumericLocale());
    // strtold_l must consume the whole rebuilt text. An overflow such as "1e5000" gives infinity
    // and is rejected, while an underflow is not caught by this check.
    if (end != normal.constData() + normal.size() || std::isinf(value))
        return std::nullopt;
    return value;
}

long double StringToFloatDefSkipping(const QString &s, long double Default)
{
    return StringToFloatDefSkipping(s, Default, RegionalDecimalSeparator());
}

long double StringToFloatDefSkipping(const QString &s, long double Default, QChar decimalSeparator)
{
    return TextToFloat(StringFloatSkipping(s, decimalSeparator), decimalSeparator).value_or(Default);
}

QString StringToMD5(const QString &s)
{
    // Hashes the UTF-8 bytes; toHex gives lower-case digits, which are then raised to upper case.
    const QByteArray digest = QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

void DecodeParams(QStringList &params, const QString &queryString)
{
    params.clear();
    const qsizetype n = queryString.size();
    qsizetype start = 0;
    while (start < n) {
        // Every '&' starts a new item, so "a&&b" gives "a", "" and "b". A trailing '&' adds
        // nothing, and an empty query leaves the list empty.
        qsizetype stop = queryString.indexOf(u'&', start);
        if (stop < 0)
            stop = n;
        QString item = queryString.mid(start, stop - start);
        // '+' is replaced before escapes are decoded, so "%2B" still yields a literal '+'.
        item.replace(u'+', u' ');

        QByteArray bytes;
        bytes.reserve(item.size());
        qsizetype i = 0;
        while (i < item.size()) {
            const QChar c = item.at(i);
            if (c != u'%') {
                // Unescaped non-ASCII characters are added as their UTF-8 bytes, so the final
                // fromUtf8 restores them next to the decoded bytes.
                if (c.unicode() < 0x80)
                    bytes += static_cast<char>(c.unicode());
                else
                    bytes += QString(c).toUtf8();
                ++i;
                continue;
            }
            ++i;
            if (i < item.size() && (item.at(i) == u'u' || item.at(i) == u'U')) {
                const int unit = hexNumber(item, i + 1, 4);
                if (unit >= 0)
                    bytes += QString(QChar(static_cast<char16_t>(unit))).toUtf8();
                // Skips the 'u' and four more characters whether or not they were valid digits, so
                // a bad escape disappears together with them.
                i += 5;
            } else {
                const int byte = hexNumber(item, i, 2);
                if (byte >= 0)
                    bytes += static_cast<char>(byte);
                // A bad two-digit escape is dropped with both characters: "%zz1" leaves only "1".
                i += 2;
            }
        }
        // The collected bytes are read as UTF-8 only here, so "%C3%A9" gives two bytes that decode
        // to 'é'.
        params.append(QString::fromUtf8(bytes));
        start = stop + 1;
    }
}

} // namespace kovra
