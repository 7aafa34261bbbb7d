// Reading and writing the text files of the client (INI files, map files) in the
// encodings they come in: a byte-order mark selects UTF-8 or UTF-16, otherwise the
// text is in the locale's character set (the "ANSI code page" of these files).
#pragma once

#include <QByteArray>
#include <QString>

namespace kovra {

enum class TextEncoding {
    Ansi,      // the locale's character set, no byte-order mark
    Utf8Bom,   // UTF-8 with byte-order mark
    Utf16LE,   // UTF-16 little-endian with byte-order mark
    Utf16BE,   // UTF-16 big-endian with byte-order mark
};

// The locale's character set as iconv names it (nl_langinfo(CODESET) of the process
// locale, read at each call); "UTF-8" when the locale is the plain C/POSIX one.
QByteArray ansiCodeset();

// Decodes a whole file's bytes. A byte-order mark selects its encoding and is skipped;
// otherwise the bytes are read in the locale's character set. Bytes that are not valid
// in the chosen encoding become U+FFFD; nothing throws.
QString decodeText(const QByteArray &bytes, TextEncoding *detected = nullptr);

// Encodes text for a file in the given encoding, with that encoding's byte-order mark
// (none for Ansi). Characters the locale's character set cannot hold become "?".
QByteArray encodeText(const QString &text, TextEncoding encoding);

// Undoes UTF-8 that was encoded twice ("RelatÃ³rio" for "Relatório"): when every
// character of `text` is one byte of Latin-1 or Windows-1252 and those bytes are valid
// UTF-8 with at least one multi-byte sequence, the decoded text; otherwise `text`
// unchanged. Text in one of those single-byte encodings is practically never valid UTF-8,
// so correct text stays as it is.
QString repairDoubleUtf8(const QString &text);

// Decodes bytes of a numbered code page (936 GBK, 950 Big5, 874 Thai, 1250 to 1258, 932,
// 949, 437, ...; 65001 UTF-8, 20127 ASCII, 28591 Latin-1). Bytes the code page does not
// define become U+FFFD; an unknown code page reads as code page 1252.
QString decodeCodePage(const QByteArray &bytes, int codePage);

// Splits text into lines at CR LF, CR or LF. A final line break does not add an empty
// line at the end.
QStringList splitLines(const QString &text);

} // namespace kovra
