/*
 * Converts between file bytes and QString. A leading byte-order mark selects UTF-8 or UTF-16, and
 * those are handled here directly. Bytes without a mark, and numbered code pages, go through iconv
 * into UTF-8 and then QString::fromUtf8. decodeText and encodeText call ansiCodeset each time, so
 * a locale change applies to the next file. iconvConvert keeps no state between calls and does not
 * fail on bad bytes. It fails only when iconv cannot open the encoding pair, and then it returns
 * an empty array.
 */
#include "TextCodec.h"

#include <algorithm>
#include <QStringDecoder>

#include <QStringList>

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

namespace kovra {

namespace {

bool isUtf8Name(const QByteArray &name)
{
    // The comparison ignores case, so "utf-8" and "utf8" also skip iconv.
    const QByteArray n = name.toUpper();
    return n == "UTF-8" || n == "UTF8";
}

// Runs bytes through iconv. Invalid input is replaced (decoding) or substituted with
// '?' (encoding) so that a damaged file still reads.
QByteArray iconvConvert(const QByteArray &input, const char *to, const char *from,
                        const QByteArray &replacement)
{
    iconv_t cd = iconv_open(to, from);
    // An encoding pair that iconv cannot open gives an empty result. decodeCodePage relies on this
    // to fall back to code page 1252.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char buffer[4096];
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Output is appended before the error is examined, so whatever was converted before a stop
        // is kept.
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the 4096-byte buffer is full. The next pass starts with an empty
            // buffer at the input position iconv left.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
            out.append(replacement);
            // Dropping one byte for each bad position keeps the loop moving. For example, two
            // invalid bytes in a row give two replacements.
            ++in;
            --inLeft;
        }
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // A call with null input makes a stateful target write any closing shift sequence before the
    // descriptor is closed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray ansiCodeset()
{
    const char *codeset = nl_langinfo(CODESET);
    QByteArray name = codeset ? QByteArray(codeset) : QByteArray();
    // Plain ASCII names mean the C/POSIX locale. Treating them as UTF-8 keeps non-ASCII bytes
    // readable.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return QByteArrayLiteral("UTF-8");
    return name;
}

QString decodeText(const QByteArray &bytes, TextEncoding *detected)
{
    TextEncoding enc = TextEncoding::Ansi;
    QByteArray body = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TextEncoding::Utf8Bom;
        body = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = TextEncoding::Utf16LE;
        body = bytes.mid(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = TextEncoding::Utf16BE;
        body = bytes.mid(2);
    }
    if (detected)
        *detected = enc;

    switch (enc) {
    case TextEncoding::Utf8Bom:
        return QString::fromUtf8(body);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const qsizetype units = body.size() / 2;
        QString s(units, Qt::Uninitialized);
        const auto *p = reinterpret_cast<const unsigned char *>(body.constData());
        for (qsizetype i = 0; i < units; ++i) {
            // For little-endian the second byte of each pair is the high byte: FF FE 41 00 gives
            // hi 0x00, lo 0x41, "A". Surrogates are copied as plain code units.
            const unsigned hi = enc == TextEncoding::Utf16BE ? p[2 * i] : p[2 * i + 1];
            const unsigned lo = enc == TextEncoding::Utf16BE ? p[2 * i + 1] : p[2 * i];
            s[i] = QChar(static_cast<char16_t>((hi << 8) | lo));
        }
        // With an odd byte count the last byte has no partner, and it becomes one U+FFFD at the
        // end.
        if (body.size() % 2)
            s.append(QChar(QChar::ReplacementCharacter));
        return s;
    }
    case TextEncoding::Ansi:
        break;
    }
    const QByteArray codeset = ansiCodeset();
    if (isUtf8Name(codeset))
        return QString::fromUtf8(body);
    const QByteArray utf8 = iconvConvert(body, "UTF-8", codeset.constData(), "\xEF\xBF\xBD");
    return QString::fromUtf8(utf8);
}

QByteArray encodeText(const QString &text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        QByteArray out;
        out.reserve(2 + text.size() * 2);
        out.append(encoding == TextEncoding::Utf16LE ? "\xFF\xFE" : "\xFE\xFF", 2);
        for (QChar c : text) {
            const char hi = static_cast<char>(c.unicode() >> 8);
            const char lo = static_cast<char>(c.unicode() & 0xFF);
            if (encoding == TextEncoding::Utf16LE) {
                out.append(lo);
                out.append(hi);
            } else {
                out.append(hi);
                out.append(lo);
            }
        }
        return out;
    }
    case TextEncoding::Ansi:
        break;
    }
    const QByteArray codeset = ansiCodeset();
    if (isUtf8Name(codeset))
        return text.toUtf8();
    // //TRANSLIT asks iconv for a close substitute. A character with none is replaced one input
    // byte at a time, so one such character may give several "?".
    return iconvConvert(text.toUtf8(), (codeset + "//TRANSLIT").constData(), "UTF-8", "?");
}

QString decodeCodePage(const QByteArray &bytes, int codePage)
{
    // Empty input returns early, because its empty conversion would otherwise be read as an
    // unknown code page.
    if (bytes.isEmpty())
        return {};
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    if (codePage == 28591)
        return QString::fromLatin1(bytes);
    QByteArray name;
    switch (codePage) {
    case 874: name = "CP874"; break;
    case 936: name = "GBK"; break;
    case 950: name = "BIG5"; break;
    case 20127: name = "ASCII"; break;
    case 20936: name = "GB2312"; break;
    case 54936: name = "GB18030"; break;
    // Any other number becomes an iconv name by prefix, for example 1250 gives "CP1250". Whether
    // that name exists is up to iconv.
    default: name = "CP" + QByteArray::number(codePage); break;
    }
    QByteArray utf8 = iconvConvert(bytes, "UTF-8", name.constData(), "\xEF\xBF\xBD");
    // An empty result from non-empty bytes is taken to mean iconv could not open the name.
    if (utf8.isEmpty())
        utf8 = iconvConvert(bytes, "UTF-8", "CP1252", "\xEF\xBF\xBD");
    return QString::fromUtf8(utf8);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // A CR directly followed by LF is one break. So "a\r\nb\n" gives ["a", "b"], while
            // "a\n\nb" keeps the empty middle line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString repairDoubleUtf8(const QString &text)
{
    // Only a lead byte of a two-to-four byte sequence can start the damage.
    const bool hasLead = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0xC2 && c.unicode() <= 0xF4;
    });
    // With no character in 0xC2..0xF4, no UTF-8 lead byte could be rebuilt, so the text is
    // returned untouched.
    if (!hasLead)
        return text;
    // Windows-1252's characters for the bytes 0x80 to 0x9F (0 where it has none).
    static constexpr char16_t kCp1252High[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray bytes;
    bytes.reserve(text.size());
    bool multiByte = false;
    for (QChar c : text) {
        char16_t u = c.unicode();
        // A character above 0xFF must appear in the table; it maps back to byte 0x80 plus its
        // index. Any other such character means the text is not double-encoded.
        if (u > 0xFF) {
            const auto *hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
            if (hit == std::end(kCp1252High))
                return text;
            u = char16_t(0x80 + (hit - std::begin(kCp1252High)));
        }
        multiByte = multiByte || u >= 0x80;
        bytes.append(char(u));
    }
    // Bytes that are all ASCII read the same as UTF-8, so there is nothing to repair.
    if (!multiByte)
        return text;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    // Example: "Ã³" (U+00C3 U+00B3) gives bytes C3 B3, which decode as "ó". If any sequence is
    // invalid, the input is returned unchanged.
    return decoder.hasError() ? text : decoded;
}

} // namespace kovra
