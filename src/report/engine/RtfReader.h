// Reading the RTF that rich-text objects store into a QTextDocument: a tokenizer for the
// syntax, and a reader for the subset such objects carry (paragraph and character
// formatting, font and colour tables, code-page and Unicode text, bullets, simple tables
// and PNG/JPEG pictures). The input comes from templates and is untrusted: nesting depth,
// text length and picture sizes are bounded, and damaged input reads as far as it goes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QTextFormat>

class QTextDocument;

namespace kovra::engine::rtf {

struct Token {
    enum Kind { End, GroupStart, GroupEnd, Word, Symbol, Hex, Text, Binary };
    Kind kind = End;
    QByteArray word;      // Word: the control word's letters
    bool hasParam = false; // Word: a numeric parameter follows the letters
    int param = 0;        // Word: the parameter; Hex: the byte
    char symbol = 0;      // Symbol: the character after the backslash
    QByteArray data;      // Text: the characters; Binary: the bytes of \binN

    bool operator==(const Token &) const = default;
};

// Splits RTF into tokens. Line breaks in the text are ignored, as RTF says; "\" followed
// by a line break is a paragraph mark. Parameters are clamped to the int range; \binN
// takes the next N bytes (at most what is left) as one Binary token.
class Tokenizer
{
public:
    explicit Tokenizer(QByteArrayView input) : m_input(input) {}
    Token next();
    qsizetype position() const { return m_pos; }

private:
    QByteArrayView m_input;
    qsizetype m_pos = 0;
};

struct Limits {
    int maxDepth = 64;                  // deeper groups are skipped
    qsizetype maxTextLength = 1 << 20;  // characters and marks (paragraphs, cells); the rest is dropped
    qsizetype maxPictureBytes = 16 << 20; // stored bytes of all pictures together
    qsizetype maxPictureMemory = 64 << 20; // bytes of all decoded pictures and boxes together
    int maxPictureSide = 8000;          // pixels of a decoded picture's width or height
    int maxTableColumns = 64;
};

// Character format properties the reader sets besides Qt's own.
inline constexpr int kCharsetProperty = QTextFormat::UserProperty + 1; // the font's \fcharset

// Reads `rtf` into `doc` (cleared first). Font sizes are set in points, fonts by the name
// in the font table with the charset in kCharsetProperty. Returns warnings about what was
// not read (pictures in formats other than PNG and JPEG, limits reached).
QStringList read(QByteArrayView rtf, QTextDocument &doc, const Limits &limits = {});

} // namespace kovra::engine::rtf
