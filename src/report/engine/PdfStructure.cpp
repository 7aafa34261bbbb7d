#include "PdfStructure.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace kovra::engine {

namespace {

// The Thai presentation forms at U+F700..U+F71A: consonants without their descender, vowels
// and tone marks moved left, down or down-left so they do not collide.
constexpr std::array<char16_t, 27> kThaiForms = {
    0x0E10, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, // F700..F708
    0x0E4C, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E0D, 0x0E31, 0x0E4D, // F709..F711
    0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E38, 0x0E39, 0x0E3A, // F712..F71A
};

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

// A destination of a text map (UTF-16BE in hex) with the presentation forms replaced; the
// same text when none is in it.
std::string fixedDestination(const std::string &hex)
{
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
        unit = thaiPresentationFormBase(unit);
        char buf[5];
        std::snprintf(buf, sizeof buf, "%04X", unit);
        out += buf;
    }
    return out;
}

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
                    const unsigned last = first + (high >= low ? high - low : 0);
                    if (last >= 0xF700 && first <= 0xF71A && high >= low && high - low < 0x10000) {
                        std::string list = "[";
                        for (unsigned k = 0; k <= high - low; ++k) {
                            char buf[8];
                            std::snprintf(buf, sizeof buf, "<%04X>", unsigned(thaiPresentationFormBase(first + k)));
                            list += buf;
                        }
                        list += "]";
                        *out += list;
                        changed = true;
                        ++position;
                        i = end + 1;
                        continue;
                    }
                } else {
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

// Text of a new or replaced object of the update.
struct UpdateObject {
    int number = 0;
    int generation = 0;
    std::string body; // between "obj" and "endobj"
};

std::string pdfString(const QString &text)
{
    return QPDFObjectHandle::newUnicodeString(text.toStdString()).unparse();
}

std::string pdfNumber(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string reference(int number, int generation = 0)
{
    return std::to_string(number) + ' ' + std::to_string(generation) + " R";
}

// The byte offset of the last cross-reference section (after "startxref" at the end).
long long lastStartXref(QFile &file)
{
    const qint64 size = file.size();
    const qint64 tail = std::min<qint64>(size, 2048);
    if (!file.seek(size - tail))
        return -1;
    const QByteArray end = file.read(tail);
    const qsizetype at = end.lastIndexOf("startxref");
    if (at < 0)
        return -1;
    bool ok = false;
    const long long offset = end.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    return ok ? offset : -1;
}

} // namespace

char32_t thaiPresentationFormBase(char32_t codePoint)
{
    if (codePoint >= 0xF700 && codePoint <= 0xF71A)
        return kThaiForms[codePoint - 0xF700];
    return codePoint;
}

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
    int size = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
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
        QPDFObjectHandle infoDict = oldInfo.isDictionary() ? oldInfo.shallowCopy() : QPDFObjectHandle::newDictionary();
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
        if (oldInfo.isIndirect()) {
            infoNumber = oldInfo.getObjectID();
            infoGeneration = oldInfo.getGeneration();
        } else {
            infoNumber = allocate();
        }
        objects.push_back({infoNumber, infoGeneration, infoDict.unparse()});

        // Text maps of the fonts, each once.
        const std::vector<QPDFObjectHandle> &pdfPages = pdf.getAllPages();
        std::set<QPDFObjGen> seenFonts;
        std::set<QPDFObjGen> seenResources;
        for (QPDFObjectHandle page : pdfPages) {
            QPDFObjectHandle resources = page.getKey("/Resources");
            if (resources.isIndirect() && !seenResources.insert(resources.getObjGen()).second)
                continue;
            QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (!fonts.isDictionary())
                continue;
            for (const std::string &key : fonts.getKeys()) {
                QPDFObjectHandle font = fonts.getKey(key);
                if (!font.isDictionary() || (font.isIndirect() && !seenFonts.insert(font.getObjGen()).second))
                    continue;
                QPDFObjectHandle map = font.getKey("/ToUnicode");
                if (!map.isStream() || !map.isIndirect() || !seenFonts.insert(map.getObjGen()).second)
                    continue;
                const std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
                const std::string text(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
                std::string fixed;
                if (!fixToUnicodeMap(text, &fixed))
                    continue;
                objects.push_back({map.getObjectID(), map.getGeneration(),
                                   "<< /Length " + std::to_string(fixed.size()) + " >>\nstream\n" + fixed
                                       + "\nendstream"});
            }
        }

        // Bookmarks: the outline entries whose pages the file holds, each under its nearest
        // kept ancestor.
        std::map<int, int> fileIndex; // report page -> page of the file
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
            while (up >= 0 && slot[size_t(up)] < 0)
                up = keptParent[size_t(up)];
            keptParent[e] = up;
            if (fileIndex.count(outline[e].page)) {
                slot[e] = int(kept.size());
                kept.push_back(int(e));
            }
        }
        if (!kept.empty()) {
            const int outlinesNumber = allocate();
            std::vector<int> numbers(kept.size());
            for (int &n : numbers)
                n = allocate();
            // Children in order, for each kept entry and for the top (index kept.size()).
            std::vector<std::vector<int>> children(kept.size() + 1);
            for (size_t k = 0; k < kept.size(); ++k) {
                const int up = keptParent[size_t(kept[k])];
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
                    const double y = top - entry.y * 72.0 / 96.0;
                    std::string body = "<< /Title " + pdfString(entry.text) + " /Parent " + reference(ownerNumber)
                        + " /Dest [" + reference(page.getObjectID(), page.getGeneration()) + " /XYZ 0 "
                        + pdfNumber(y) + " null]";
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
            for (size_t k = 0; k < kept.size(); ++k)
                family(k, numbers[k]);
            family(kept.size(), outlinesNumber);
            const std::vector<int> &top = children[kept.size()];
            objects.push_back({outlinesNumber, 0,
                               "<< /Type /Outlines /First " + reference(numbers[size_t(top.front())]) + " /Last "
                                   + reference(numbers[size_t(top.back())]) + " /Count "
                                   + std::to_string(top.size()) + " >>"});
            // The catalog as it was, with the bookmarks shown when the file is opened.
            QPDFObjectHandle catalog = root.shallowCopy();
            catalog.removeKey("/Outlines");
            catalog.removeKey("/PageMode");
            std::string body = catalog.unparse();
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

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(file.errorString());
    const long long previous = lastStartXref(file);
    if (previous < 0)
        return fail(QStringLiteral("no cross-reference table at its end"));
    if (!file.seek(file.size()))
        return fail(file.errorString());
    QByteArray update;
    std::map<int, std::pair<long long, int>> offsets; // number -> offset, generation
    long long at = file.size();
    update += '\n';
    for (const UpdateObject &o : objects) {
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
        while (end != offsets.end() && end->first == it->first + count) {
            ++end;
            ++count;
        }
        update += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
        for (; it != end; ++it) {
            char line[24];
            std::snprintf(line, sizeof line, "%010lld %05d n\r\n", it->second.first, it->second.second);
            update += line;
        }
    }
    update += "trailer\n<< /Size " + QByteArray::number(size) + " /Root "
        + QByteArray::fromStdString(reference(rootNumber, rootGeneration)) + " /Info "
        + QByteArray::fromStdString(reference(infoNumber, infoGeneration)) + " /Prev "
        + QByteArray::number(previous);
    if (!id.empty())
        update += " /ID " + QByteArray::fromStdString(id);
    update += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    if (file.write(update) != update.size() || !file.flush())
        return fail(file.errorString());
    return true;
}

} // namespace kovra::engine
