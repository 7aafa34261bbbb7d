/*
 * Completes a finished PDF by appending an incremental update: document properties, ToUnicode maps
 * whose Thai presentation forms and control codes are replaced by the characters they draw,
 * ActualText spans around Thai text objects, and a bookmark tree. qpdf reads the file, and each
 * new or replaced object is built as text in a list of UpdateObjects. The file is then reopened
 * with QFile and those objects, a cross-reference section for them and a trailer that points back
 * to the earlier section with /Prev are appended after the original bytes. Builds without qpdf
 * only report that this cannot be done.
 */
#include "PdfStructure.h"

#include <QFile>
#include <QFileInfo>

#ifndef KOVRA_NO_QPDF
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#endif

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kovra::engine {

namespace {

// The Thai presentation forms at U+F700..U+F71A: consonants without their descender, vowels
// and tone marks moved left, down or down-left so they do not collide.
constexpr std::array<char16_t, 27> kThaiForms = {
    0x0E10, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, // F700..F708
    0x0E4C, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E0D, 0x0E31, 0x0E4D, // F709..F711
    0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E38, 0x0E39, 0x0E3A, // F712..F71A
};

} // namespace

// Codes outside U+F700..U+F71A come back unchanged; inside that range, the table indexed from
// U+F700 gives the base Thai character.
char32_t thaiPresentationFormBase(char32_t codePoint)
{
    if (codePoint >= 0xF700 && codePoint <= 0xF71A)
        return kThaiForms[codePoint - 0xF700];
    return codePoint;
}

#ifdef KOVRA_NO_QPDF
// Builds made with clang (the fuzz targets) cannot compile qpdf's headers as C++20: the
// PDFs they write, if any, keep no outline or properties, and saying so is an error.
bool addPdfStructure(const QString &path, const DocumentInfo &, const std::vector<OutlineEntry> &,
                     const std::vector<int> &, QString *error)
{
    // Always fails, so a caller never takes the file for complete.
    if (error)
        *error = QStringLiteral("cannot complete the PDF file %1: this build has no PDF structure support").arg(path);
    return false;
}
#else

namespace {

// Returns -1 for a character that is not hex, so callers can tell a malformed string apart.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character a glyph stands for when the writer named it by a code point it also has: a
// Thai presentation form, or a control character (fonts map tab and line ends to their
// space glyph, and the writer names a glyph by its lowest code point).
char32_t drawnCharacter(char32_t codePoint)
{
    // Tab through carriage return (U+0009..U+000D) all read back as a space.
    if (codePoint >= 0x09 && codePoint <= 0x0D)
        return 0x20;
    return thaiPresentationFormBase(codePoint);
}

// A destination of a text map (UTF-16BE in hex) with the presentation forms replaced; the
// same text when none is in it.
std::string fixedDestination(const std::string &hex)
{
    // Only whole UTF-16 units are handled: a length that is not a multiple of four, or any
    // character that is not hex, leaves the destination as it was. For example "0E48F700" becomes
    // "0E48" followed by the base character for F700.
    if (hex.size() % 4 != 0)
        return hex;
    std::string out;
    out.reserve(hex.size());
    for (size_t i = 0; i < hex.size(); i += 4) {
        unsigned unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int v = hexValue(hex[i + k]);
            if (v < 0)
                return hex;
            unit = unit * 16 + unsigned(v);
        }
        unit = drawnCharacter(unit);
        char buf[5];
        std::snprintf(buf, sizeof buf, "%04X", unit);
        out += buf;
    }
    return out;
}

// Characters that are not hex count as 0 instead of failing, e.g. "1G" gives 16.
unsigned hexNumber(const std::string &hex)
{
    unsigned v = 0;
    for (char c : hex)
        v = v * 16 + unsigned(std::max(0, hexValue(c)));
    return v;
}

// Rewrites the destinations of a ToUnicode map's bfchar and bfrange sections. A range whose
// single destination counts up through a presentation form becomes a list of destinations.
// Returns whether anything changed.
bool fixToUnicodeMap(const std::string &in, std::string *out)
{
    // A single pass copies the map's text and tracks the current section and the position of each
    // hex string in its entry. In bfchar, even positions are source codes and odd positions are
    // destinations. In bfrange, slots 0 and 1 are the low and high codes and slot 2 is the
    // destination.
    enum class Section { None, Char, Range };
    Section section = Section::None;
    int position = 0; // of the hex string within its entry
    std::string rangeLow;
    std::string rangeHigh;
    bool changed = false;
    out->clear();
    out->reserve(in.size() + 64);
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '<') {
            const size_t end = in.find('>', i);
            // An unterminated hex string makes the whole map count as unchanged, so the caller
            // keeps the original stream and ignores the partial output.
            if (end == std::string::npos)
                return false;
            const std::string hex = in.substr(i + 1, end - i - 1);
            std::string replacement = hex;
            if (section == Section::Char) {
                if (position % 2 == 1)
                    replacement = fixedDestination(hex);
                ++position;
            } else if (section == Section::Range) {
                const int slot = position % 3;
                if (slot == 0) {
                    rangeLow = hex;
                } else if (slot == 1) {
                    rangeHigh = hex;
                } else if (hex.size() == 4) {
                    // One destination for the whole range, counted up.
                    const unsigned low = hexNumber(rangeLow);
                    const unsigned high = hexNumber(rangeHigh);
                    const unsigned first = hexNumber(hex);
                    // Example: <0005><0007><F6FF> covers destinations F6FF..F701, which reach into
                    // the forms, so it becomes a list of three destinations with F700 and F701
                    // replaced.
                    const unsigned last = first + (high >= low ? high - low : 0);
                    const bool forms = last >= 0xF700 && first <= 0xF71A;
                    const bool controls = last >= 0x09 && first <= 0x0D;
                    // Only ranges of at most 65536 codes are expanded; larger ones keep their
                    // single destination.
                    if ((forms || controls) && high >= low && high - low < 0x10000) {
                        std::string list = "[";
                        for (unsigned k = 0; k <= high - low; ++k) {
                            char buf[8];
                            std::snprintf(buf, sizeof buf, "<%04X>", unsigned(drawnCharacter(first + k)));
                            list += buf;
                        }
                        list += "]";
                        *out += list;
                        changed = true;
                        // The list takes the destination slot, so the position still moves by one.
                        ++position;
                        i = end + 1;
                        continue;
                    }
                } else {
                    // A destination longer than one unit is fixed unit by unit and stays a single
                    // destination.
                    replacement = fixedDestination(hex);
                }
                ++position;
            }
            if (replacement != hex)
                changed = true;
            *out += '<';
            *out += replacement;
            *out += '>';
            i = end + 1;
            continue;
        }
        // A bfrange that already has an array of destinations: each string in it is fixed, and the
        // whole array counts as one slot.
        if (section == Section::Range && c == '[') {
            // A list of destinations, one for each code of the range.
            const size_t end = in.find(']', i);
            if (end == std::string::npos)
                return false;
            std::string list = "[";
            size_t j = i + 1;
            while (j < end) {
                if (in[j] == '<') {
                    const size_t close = in.find('>', j);
                    if (close == std::string::npos || close > end)
                        return false;
                    const std::string hex = in.substr(j + 1, close - j - 1);
                    const std::string fixed = fixedDestination(hex);
                    changed = changed || fixed != hex;
                    list += '<' + fixed + '>';
                    j = close + 1;
                } else {
                    list += in[j++];
                }
            }
            list += ']';
            *out += list;
            ++position;
            i = end + 1;
            continue;
        }
        // Section keywords switch the section and restart the position count; every word, known or
        // not, is copied unchanged.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < in.size() && std::isalnum(static_cast<unsigned char>(in[end])))
                ++end;
            const std::string word = in.substr(i, end - i);
            if (word == "beginbfchar") {
                section = Section::Char;
                position = 0;
            } else if (word == "beginbfrange") {
                section = Section::Range;
                position = 0;
            } else if (word == "endbfchar" || word == "endbfrange") {
                section = Section::None;
            }
            *out += word;
            i = end;
            continue;
        }
        *out += c;
        ++i;
    }
    return changed;
}

// A ToUnicode map read: character code -> UTF-16 text.
using CodeMap = std::map<unsigned, std::u16string>;

// Four hex digits per UTF-16 unit; a trailing partial group is ignored.
std::u16string utf16FromHex(const std::string &hex)
{
    std::u16string out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out += char16_t(hexNumber(hex.substr(i, 4)));
    return out;
}

// The bfchar and bfrange entries of a ToUnicode map (as Qt writes them, and as
// fixToUnicodeMap leaves them).
CodeMap readToUnicodeMap(const std::string &in)
{
    // Collects hex strings into the current entry: two complete a bfchar entry and three a bfrange
    // entry. A '[' after the low and high codes opens list mode, in which strings go to `list`
    // until ']' assigns them to consecutive codes from low.
    CodeMap map;
    enum class Section { None, Char, Range };
    Section section = Section::None;
    std::vector<std::string> entry; // hex strings of the entry so far; "[" marks a list
    std::vector<std::string> list;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '<' && section != Section::None) {
            const size_t end = in.find('>', i);
            if (end == std::string::npos)
                break;
            const std::string hex = in.substr(i + 1, end - i - 1);
            i = end + 1;
            // While a list is open, hex strings are list items rather than parts of the entry.
            if (!list.empty() || (i > 0 && !entry.empty() && entry.back() == "[")) {
                list.push_back(hex);
                continue;
            }
            entry.push_back(hex);
            if (section == Section::Char && entry.size() == 2) {
                map[hexNumber(entry[0])] = utf16FromHex(entry[1]);
                entry.clear();
            } else if (section == Section::Range && entry.size() == 3) {
                const unsigned low = hexNumber(entry[0]);
                const unsigned high = hexNumber(entry[1]);
                std::u16string first = utf16FromHex(entry[2]);
                // The range's destination goes to low, and the last UTF-16 unit is raised by one
                // for each further code, e.g. <10><12><0041> maps 0x10..0x12 to A, B, C; at most
                // 65536 codes are filled, and an empty destination fills none.
                for (unsigned code = low; code <= high && code - low < 0x10000 && !first.empty(); ++code) {
                    map[code] = first;
                    ++first.back();
                }
                entry.clear();
            }
            continue;
        }
        if (c == '[' && section == Section::Range && entry.size() == 2) {
            entry.push_back("[");
            list.clear();
            ++i;
            continue;
        }
        if (c == ']' && section == Section::Range && entry.size() == 3 && entry[2] == "[") {
            const unsigned low = hexNumber(entry[0]);
            for (size_t k = 0; k < list.size(); ++k)
                map[low + unsigned(k)] = utf16FromHex(list[k]);
            entry.clear();
            list.clear();
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < in.size() && std::isalnum(static_cast<unsigned char>(in[end])))
                ++end;
            const std::string word = in.substr(i, end - i);
            if (word == "beginbfchar")
                section = Section::Char;
            else if (word == "beginbfrange")
                section = Section::Range;
            else if (word == "endbfchar" || word == "endbfrange")
                section = Section::None;
            // Any word drops a partial entry, so a malformed entry cannot spill into the next
            // section.
            entry.clear();
            list.clear();
            i = end;
            continue;
        }
        ++i;
    }
    return map;
}

bool hasThai(const CodeMap &map)
{
    // One unit in the Thai block U+0E00..U+0E7F in any destination marks the font as Thai.
    for (const auto &[code, text] : map) {
        for (char16_t u : text) {
            if (u >= 0x0E00 && u <= 0x0E7F)
                return true;
        }
    }
    return false;
}

bool isThaiToneMark(char16_t u)
{
    return u >= 0x0E48 && u <= 0x0E4B;
}

// The text of a glyph run in Thai's stored order: fonts draw a tone mark before a vowel
// below (canonical order puts the vowel first), and SARA AM as NIKHAHIT and SARA AA with the
// tone mark between them.
std::u16string logicalThai(const std::u16string &glyphOrder)
{
    // NFC's canonical ordering sorts combining marks by class, which puts a vowel below ahead of a
    // tone mark.
    const QString canonical = QString::fromUtf16(glyphOrder.data(), qsizetype(glyphOrder.size()))
                                  .normalized(QString::NormalizationForm_C);
    std::u16string text(reinterpret_cast<const char16_t *>(canonical.utf16()), size_t(canonical.size()));
    // Example: NIKHAHIT, MAI EK, SARA AA gives j = 2; erasing SARA AA and then NIKHAHIT leaves MAI
    // EK at index 0, and SARA AM is inserted at j - 1 = 1.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 0x0E4D)
            continue;
        size_t j = i + 1;
        while (j < text.size() && isThaiToneMark(text[j]))
            ++j;
        if (j < text.size() && text[j] == 0x0E32) {
            // NIKHAHIT, tone marks, SARA AA -> tone marks, SARA AM
            text.erase(j, 1);
            text.erase(i, 1);
            text.insert(j - 1, 1, char16_t(0x0E33));
        }
    }
    return text;
}

// Text objects (BT .. ET) of a page's contents drawn with the fonts of `fonts`, with the text
// their glyphs stand for.
class TextRuns : public QPDFObjectHandle::ParserCallbacks
{
public:
    // Byte offsets in the decoded content stream, from the BT up to the end of its ET, and the
    // run's text in logical order.
    struct Run {
        size_t begin = 0;
        size_t end = 0;
        std::u16string text;
    };

    explicit TextRuns(const std::map<std::string, const CodeMap *> &fonts) : m_fonts(fonts) {}

    void handleObject(QPDFObjectHandle object, size_t offset, size_t length) override
    {
        // Operands pile up until an operator arrives; every operator uses them, and the list is
        // cleared after each one.
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "BT") {
            m_begin = offset;
            m_text.clear();
            m_inText = true;
        } else if (op == "ET" && m_inText) {
            // A text object becomes a run only if it showed at least one string in a Thai font;
            // other text objects stay unmarked.
            if (m_used)
                runs.push_back({m_begin, offset + length, logicalThai(m_text)});
            m_inText = false;
            m_used = false;
        } else if (op == "Tf" && m_operands.size() == 2 && m_operands[0].isName()) {
            const auto found = m_fonts.find(m_operands[0].getName());
            m_font = found == m_fonts.end() ? nullptr : found->second;
        } else if ((op == "Tj" || op == "'" || op == "\"") && !m_operands.empty()) {
            show(m_operands.back());
        } else if (op == "TJ" && !m_operands.empty() && m_operands.back().isArray()) {
            // TJ arrays mix strings with spacing numbers; show ignores anything that is not a
            // string.
            for (QPDFObjectHandle item : m_operands.back().getArrayAsVector())
                show(item);
        }
        m_operands.clear();
    }
    void handleEOF() override {}

    std::vector<Run> runs;

private:
    void show(QPDFObjectHandle string)
    {
        if (!m_font || !string.isString() || !m_inText)
            return;
        m_used = true;
        // Two-byte codes (Identity-H).
        const std::string bytes = string.getStringValue();
        // Codes are read as big-endian byte pairs; an odd last byte is skipped, and codes missing
        // from the map add no text.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const unsigned code = unsigned(static_cast<unsigned char>(bytes[i])) << 8
                | static_cast<unsigned char>(bytes[i + 1]);
            const auto found = m_font->find(code);
            if (found != m_font->end())
                m_text += found->second;
        }
    }

    const std::map<std::string, const CodeMap *> &m_fonts;
    std::vector<QPDFObjectHandle> m_operands;
    const CodeMap *m_font = nullptr;
    size_t m_begin = 0;
    bool m_inText = false;
    bool m_used = false;
    std::u16string m_text;
};

std::string actualText(const std::u16string &text)
{
    // A UTF-16BE hex string that starts with the byte order mark, the form PDF text strings use
    // for Unicode.
    std::string out = "<FEFF";
    char buf[8];
    for (char16_t u : text) {
        std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
        out += buf;
    }
    return out + ">";
}

bool deflateBytes(const std::string &in, std::string *out)
{
    // Compresses at zlib level 6 into a buffer of the worst-case size, then shrinks it to the real
    // length; any zlib error returns false.
    uLongf size = compressBound(uLong(in.size()));
    out->resize(size);
    if (compress2(reinterpret_cast<Bytef *>(out->data()), &size, reinterpret_cast<const Bytef *>(in.data()),
                  uLong(in.size()), 6)
        != Z_OK)
        return false;
    out->resize(size);
    return true;
}

// Text of a new or replaced object of the update.
struct UpdateObject {
    int number = 0;
    int generation = 0;
    std::string body; // between "obj" and "endobj"
};

std::string pdfString(const QString &text)
{
    // qpdf picks the string's encoding and escaping, so any title becomes valid PDF syntax.
    return QPDFObjectHandle::newUnicodeString(text.toStdString()).unparse();
}

std::string pdfNumber(double v)
{
    char buf[32];
    // Two decimal places, e.g. 770.00.
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string reference(int number, int generation = 0)
{
    // An indirect reference such as "12 0 R".
    return std::to_string(number) + ' ' + std::to_string(generation) + " R";
}

// The byte offset of the last cross-reference section (after "startxref" at the end).
long long lastStartXref(QFile &file)
{
    // Looks only at the last 2048 bytes (or the whole file when it is smaller), takes the last
    // "startxref" there and reads the number on the next line; -1 when either is missing.
    const qint64 size = file.size();
    const qint64 tail = std::min<qint64>(size, 2048);
    if (!file.seek(size - tail))
        return -1;
    const QByteArray end = file.read(tail);
    const qsizetype at = end.lastIndexOf("startxref");
    if (at < 0)
        return -1;
    bool ok = false;
    // Adding 9 skips the keyword itself.
    const long long offset = end.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    return ok ? offset : -1;
}

} // namespace

bool addPdfStructure(const QString &path, const DocumentInfo &info, const std::vector<OutlineEntry> &outline,
                     const std::vector<int> &pages, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot complete the PDF file %1: %2").arg(path, why);
        return false;
    };
    std::vector<UpdateObject> objects;
    int rootNumber = 0, rootGeneration = 0;
    int infoNumber = 0, infoGeneration = 0;
    std::string id;
    // The next free object number, starting at the trailer's /Size; new objects are numbered from
    // there, and the final value becomes the new /Size.
    int size = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reports read errors as exceptions derived from std::exception, so they end in
        // `fail` with qpdf's message.
        pdf.processFile(QFile::encodeName(path).constData());
        QPDFObjectHandle trailer = pdf.getTrailer();
        size = int(trailer.getKey("/Size").getIntValueAsInt());
        QPDFObjectHandle root = pdf.getRoot();
        rootNumber = root.getObjectID();
        rootGeneration = root.getGeneration();
        if (trailer.hasKey("/ID"))
            id = trailer.getKey("/ID").unparse();
        int next = size;
        auto allocate = [&next] { return next++; };

        // Document properties: the writer's own (dates, producer) kept, ours set.
        QPDFObjectHandle oldInfo = trailer.getKey("/Info");
        // A shallow copy is edited, so the loaded trailer stays as it was; a missing /Info starts
        // a new dictionary.
        QPDFObjectHandle infoDict = oldInfo.isDictionary() ? oldInfo.shallowCopy() : QPDFObjectHandle::newDictionary();
        // An empty value removes the key, so a blank subject leaves no old value from the writer.
        auto setText = [&infoDict](const char *key, const QString &value) {
            if (value.isEmpty())
                infoDict.removeKey(key);
            else
                infoDict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value.toStdString()));
        };
        setText("/Title", info.title);
        setText("/Author", info.author);
        setText("/Subject", info.subject);
        setText("/Creator", QStringLiteral("Kovra ERP"));
        // A direct /Info dictionary has no object of its own to replace, so it gets a new number
        // and the new trailer points to it.
        if (oldInfo.isIndirect()) {
            infoNumber = oldInfo.getObjectID();
            infoGeneration = oldInfo.getGeneration();
        } else {
            infoNumber = allocate();
        }
        objects.push_back({infoNumber, infoGeneration, infoDict.unparse()});

        // Text maps of the fonts, each once. Fonts with Thai get the real characters of
        // their glyphs, and the text objects drawn with them the text they stand for (an
        // ActualText span): the glyphs of Thai text are not in the text's order, and marks
        // placed left of their letter would otherwise read back as separate words.
        const std::vector<QPDFObjectHandle> &pdfPages = pdf.getAllPages();
        // One entry for each font object seen, with a map when its text has Thai and null
        // otherwise, so each font's stream is read and fixed only once, however many pages use it.
        std::map<QPDFObjGen, std::unique_ptr<CodeMap>> thaiMaps; // by font; null: no Thai
        std::set<QPDFObjGen> rewrittenContents;
        for (QPDFObjectHandle page : pdfPages) {
            QPDFObjectHandle resources = page.getKey("/Resources");
            QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (!fonts.isDictionary())
                continue;
            std::map<std::string, const CodeMap *> pageThai; // resource name -> map
            for (const std::string &key : fonts.getKeys()) {
                QPDFObjectHandle font = fonts.getKey(key);
                if (!font.isDictionary() || !font.isIndirect())
                    continue;
                auto known = thaiMaps.find(font.getObjGen());
                if (known == thaiMaps.end()) {
                    known = thaiMaps.emplace(font.getObjGen(), nullptr).first;
                    QPDFObjectHandle map = font.getKey("/ToUnicode");
                    // Fonts without an indirect ToUnicode stream stay null, since a replacement
                    // needs an object number of its own.
                    if (!map.isStream() || !map.isIndirect())
                        continue;
                    const std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
                    const std::string text(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
                    std::string fixed;
                    const bool changed = fixToUnicodeMap(text, &fixed);
                    if (changed) {
                        // The replacement stream is written uncompressed, without the old filter.
                        objects.push_back({map.getObjectID(), map.getGeneration(),
                                           "<< /Length " + std::to_string(fixed.size()) + " >>\nstream\n" + fixed
                                               + "\nendstream"});
                    }
                    // The fixed map is parsed, so run texts are built from the base characters.
                    auto codes = std::make_unique<CodeMap>(readToUnicodeMap(changed ? fixed : text));
                    if (hasThai(*codes))
                        known->second = std::move(codes);
                }
                if (known->second)
                    pageThai.emplace(key, known->second.get());
            }
            QPDFObjectHandle contents = page.getKey("/Contents");
            // Pages whose contents are an array are skipped, and a content stream shared by
            // several pages is marked only once.
            if (pageThai.empty() || !contents.isStream() || !contents.isIndirect()
                || !rewrittenContents.insert(contents.getObjGen()).second)
                continue;
            TextRuns runs(pageThai);
            // parseAsContents works on the decoded stream, so run offsets refer to that decoded
            // text, which is the same data spliced below.
            contents.parseAsContents(&runs);
            if (runs.runs.empty())
                continue;
            const std::shared_ptr<Buffer> data = contents.getStreamData(qpdf_dl_generalized);
            const std::string old(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
            std::string marked;
            marked.reserve(old.size() + runs.runs.size() * 64);
            size_t at = 0;
            for (const TextRuns::Run &run : runs.runs) {
                // Runs must come in order without overlapping; otherwise the whole update is
                // abandoned.
                if (run.begin < at || run.end > old.size())
                    throw std::runtime_error("the page's text objects overlap");
                marked.append(old, at, run.begin - at);
                // Each Thai text object is wrapped in a marked-content span whose ActualText is
                // its logical text.
                marked += "/Span << /ActualText " + actualText(run.text) + " >> BDC\n";
                marked.append(old, run.begin, run.end - run.begin);
                marked += "\nEMC";
                at = run.end;
            }
            marked.append(old, at, std::string::npos);
            std::string packed;
            // The spliced contents are compressed again and declare FlateDecode themselves.
            if (!deflateBytes(marked, &packed))
                throw std::runtime_error("a page cannot be compressed");
            objects.push_back({contents.getObjectID(), contents.getGeneration(),
                               "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n"
                                   + packed + "\nendstream"});
        }

        // Bookmarks: the outline entries whose pages the file holds, each under its nearest
        // kept ancestor.
        std::map<int, int> fileIndex; // report page -> page of the file
        // With no page list the file holds every report page in order; otherwise pages[k] is the
        // report page written as the file's k-th page, and entries beyond the file's page count
        // are ignored.
        if (pages.empty()) {
            for (size_t p = 0; p < pdfPages.size(); ++p)
                fileIndex.emplace(int(p), int(p));
        } else {
            for (size_t k = 0; k < pages.size() && k < pdfPages.size(); ++k)
                fileIndex.emplace(pages[k], int(k));
        }
        std::vector<int> keptParent(outline.size(), -1);
        std::vector<int> kept; // outline indexes written
        std::vector<int> slot(outline.size(), -1); // outline index -> position in `kept`
        for (size_t e = 0; e < outline.size(); ++e) {
            const int parent = outline[e].parent;
            // Entries come after the entries that enclose them.
            int up = parent >= 0 && size_t(parent) < e ? parent : -1;
            // Climbs past dropped ancestors to the nearest kept one, or -1 for the top, using
            // keptParent already worked out for earlier entries. If entry 0 is kept, entry 1 (a
            // child of 0) is dropped and entry 2 (a child of 1) is kept, entry 2 goes under 0.
            while (up >= 0 && slot[size_t(up)] < 0)
                up = keptParent[size_t(up)];
            keptParent[e] = up;
            if (fileIndex.count(outline[e].page)) {
                slot[e] = int(kept.size());
                kept.push_back(int(e));
            }
        }
        if (!kept.empty()) {
            // All numbers are allocated before any body is written, so parents and siblings can
            // refer to one another.
            const int outlinesNumber = allocate();
            std::vector<int> numbers(kept.size());
            for (int &n : numbers)
                n = allocate();
            // Children in order, for each kept entry and for the top (index kept.size()).
            std::vector<std::vector<int>> children(kept.size() + 1);
            for (size_t k = 0; k < kept.size(); ++k) {
                const int up = keptParent[size_t(kept[k])];
                // Kept entries are visited in outline order, so each child list keeps the report's
                // order.
                children[up >= 0 ? size_t(slot[size_t(up)]) : kept.size()].push_back(int(k));
            }
            auto family = [&](size_t owner, int ownerNumber) {
                const std::vector<int> &list = children[owner];
                for (size_t c = 0; c < list.size(); ++c) {
                    const size_t k = size_t(list[c]);
                    const OutlineEntry &entry = outline[size_t(kept[k])];
                    QPDFObjectHandle page = pdfPages[size_t(fileIndex[entry.page])];
                    double top = 0;
                    QPDFObjectHandle box = page.getKey("/MediaBox");
                    if (box.isArray() && box.getArrayNItems() == 4)
                        top = box.getArrayItem(3).getNumericValue();
                    // entry.y, scaled by 72/96, is measured down from the top of the media box;
                    // with a top of 842 and a y of 96 the destination is at 770.00.
                    const double y = top - entry.y * 72.0 / 96.0;
                    std::string body = "<< /Title " + pdfString(entry.text) + " /Parent " + reference(ownerNumber)
                        + " /Dest [" + reference(page.getObjectID(), page.getGeneration()) + " /XYZ 0 "
                        + pdfNumber(y) + " null]";
                    // /Prev and /Next link the siblings within one owner's list.
                    if (c > 0)
                        body += " /Prev " + reference(numbers[size_t(list[c - 1])]);
                    if (c + 1 < list.size())
                        body += " /Next " + reference(numbers[size_t(list[c + 1])]);
                    const std::vector<int> &own = children[k];
                    if (!own.empty()) {
                        // Closed: a long report's rows stay folded under their groups.
                        body += " /First " + reference(numbers[size_t(own.front())]) + " /Last "
                            + reference(numbers[size_t(own.back())]) + " /Count -" + std::to_string(own.size());
                    }
                    body += " >>";
                    objects.push_back({numbers[k], 0, std::move(body)});
                }
            };
            // Every kept entry is a child of exactly one owner, either a kept entry or the top, so
            // each gets exactly one object.
            for (size_t k = 0; k < kept.size(); ++k)
                family(k, numbers[k]);
            family(kept.size(), outlinesNumber);
            const std::vector<int> &top = children[kept.size()];
            // The root's /Count is the number of top-level items, the only ones shown since every
            // parent below is closed.
            objects.push_back({outlinesNumber, 0,
                               "<< /Type /Outlines /First " + reference(numbers[size_t(top.front())]) + " /Last "
                                   + reference(numbers[size_t(top.back())]) + " /Count "
                                   + std::to_string(top.size()) + " >>"});
            // The catalog as it was, with the bookmarks shown when the file is opened.
            QPDFObjectHandle catalog = root.shallowCopy();
            catalog.removeKey("/Outlines");
            catalog.removeKey("/PageMode");
            std::string body = catalog.unparse();
            // The new keys are spliced in before the final ">>" of the catalog's unparsed text.
            const size_t close = body.rfind(">>");
            if (close == std::string::npos)
                throw std::runtime_error("the document catalog is not a dictionary");
            body = body.substr(0, close) + " /Outlines " + reference(outlinesNumber) + " /PageMode /UseOutlines >>";
            objects.push_back({rootNumber, rootGeneration, std::move(body)});
        }
        size = next;
    } catch (const std::exception &e) {
        return fail(QString::fromStdString(e.what()));
    }

    // The update goes after the existing bytes, and every offset is an absolute position in the
    // file.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(file.errorString());
    // The new trailer's /Prev chains to this section, so readers still find every older object.
    const long long previous = lastStartXref(file);
    if (previous < 0)
        return fail(QStringLiteral("no cross-reference table at its end"));
    if (!file.seek(file.size()))
        return fail(file.errorString());
    QByteArray update;
    std::map<int, std::pair<long long, int>> offsets; // number -> offset, generation
    long long at = file.size();
    // The leading newline keeps the first object header off the line of the old %%EOF; its byte is
    // counted in the offsets.
    update += '\n';
    for (const UpdateObject &o : objects) {
        // The map keeps the objects ordered by number, which the subsections below need.
        offsets[o.number] = {at + update.size(), o.generation};
        update += QByteArray::number(o.number) + ' ' + QByteArray::number(o.generation) + " obj\n";
        update += QByteArray::fromStdString(o.body);
        update += "\nendobj\n";
    }
    const long long xref = at + update.size();
    update += "xref\n";
    for (auto it = offsets.begin(); it != offsets.end();) {
        // Runs of consecutive numbers share a subsection.
        auto end = it;
        int count = 0;
        // For example, objects 5, 6, 7 and 12 give the subsections "5 3" and "12 1".
        while (end != offsets.end() && end->first == it->first + count) {
            ++end;
            ++count;
        }
        update += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
        for (; it != end; ++it) {
            char line[24];
            // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, 'n' and CR
            // LF.
            std::snprintf(line, sizeof line, "%010lld %05d n\r\n", it->second.first, it->second.second);
            update += line;
        }
    }
    update += "trailer\n<< /Size " + QByteArray::number(size) + " /Root "
        + QByteArray::fromStdString(reference(rootNumber, rootGeneration)) + " /Info "
        + QByteArray::fromStdString(reference(infoNumber, infoGeneration)) + " /Prev "
        + QByteArray::number(previous);
    // The old file identifier is carried over unchanged when there was one.
    if (!id.empty())
        update += " /ID " + QByteArray::fromStdString(id);
    update += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    // False when any byte is not written or the data cannot be flushed.
    if (file.write(update) != update.size() || !file.flush())
        return fail(file.errorString());
    return true;
}

#endif // KOVRA_NO_QPDF

} // namespace kovra::engine
