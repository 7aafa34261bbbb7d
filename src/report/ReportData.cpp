#include "ReportData.h"

#include "Error.h"
#include "HashMap.h"
#include "Paths.h"
#include "PublicU.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace kovra {

namespace {

const int kBuckets = 256;

// Text of a stored JSON value: a string's characters, a number in general form, and the
// empty text for everything else.
QString valueText(const rapidjson::Value &v, QChar separator)
{
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
    if (v.IsNumber())
        return FormatDataNumber(v.GetDouble(), separator);
    return QString();
}

[[noreturn]] void fail(const QString &what)
{
    throw Error(QStringLiteral("报表数据格式错误: ") + what);
}

const rapidjson::Value &expectArray(const rapidjson::Value &v, const QString &where)
{
    if (!v.IsArray())
        fail(where + QStringLiteral(" 不是数组"));
    return v;
}

const rapidjson::Value &expectObject(const rapidjson::Value &v, const QString &where)
{
    if (!v.IsObject())
        fail(where + QStringLiteral(" 不是对象"));
    return v;
}

// Head and Foot: elements with caption, field and value; an element missing one of them
// is skipped.
void readValues(const rapidjson::Value &list, const QString &where, ValueDataSet &target, QChar sep)
{
    expectArray(list, where);
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value &item = expectObject(list[i], QStringLiteral("%1[%2]").arg(where).arg(i));
        const rapidjson::Value *value = JsonGet(item, QStringLiteral("value"));
        const rapidjson::Value *caption = JsonGet(item, QStringLiteral("caption"));
        const rapidjson::Value *field = JsonGet(item, QStringLiteral("field"));
        if (!value || !caption || !field)
            continue;
        const QString text = valueText(*value, sep);
        target.put(valueText(*caption, sep), text);
        target.put(valueText(*field, sep), text);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Rows
//
// The report data text is read once. Head, Foot, the columns and the totals become a
// rapidjson document; of the rows of MasterData and SlaveData only the places are kept, and
// a cell becomes a text when the report asks for it.

struct TableDataSet::Rows {
    struct Row {
        qsizetype start; // the place of its "[" in the text, -1 for a row that is not an array
        qsizetype cells; // its number of cells
    };
    // `size` units of the text from `start`.
    struct Place {
        qsizetype start;
        qsizetype size;
    };

    // Rows in blocks that never move, so that growing copies nothing.
    class List {
    public:
        void append(Row row)
        {
            if ((m_size & kMask) == 0)
                m_blocks.emplace_back(new Row[kBlock]);
            m_blocks.back()[m_size & kMask] = row;
            ++m_size;
        }
        Row &operator[](qsizetype i) { return m_blocks[size_t(i >> kShift)][i & kMask]; }
        const Row &operator[](qsizetype i) const { return m_blocks[size_t(i >> kShift)][i & kMask]; }
        Row &last() { return (*this)[m_size - 1]; }
        qsizetype size() const { return m_size; }

    private:
        static constexpr int kShift = 12;
        static constexpr qsizetype kBlock = qsizetype(1) << kShift;
        static constexpr qsizetype kMask = kBlock - 1;
        std::vector<std::unique_ptr<Row[]>> m_blocks;
        qsizetype m_size = 0;
    };

    // The text the places count in, UTF-16 or UTF-8, and its size.
    const char16_t *text16 = nullptr;
    const char *text8 = nullptr;
    qsizetype textSize = 0;
    QChar decimalSeparator; // for numbers
    List rows;
    qsizetype firstNonArray = -1; // the first row that is not an array, or -1

    // The text of a cell of an array row.
    QString text(qsizetype row, qsizetype column) const;

private:
    // The cells of the row read last, found and converted when first read: a report reads
    // a row's cells one after another, and some of them more than once.
    struct Cell {
        Place place;
        bool read;
        QString text;
    };
    mutable qsizetype m_cellsRow = -1;
    mutable std::vector<Cell> m_cells;
};

namespace {

using Utf8 = rapidjson::UTF8<>;
using Utf16 = rapidjson::UTF16<char16_t>;

// Iterative parsing: deeply nested input cannot exhaust the stack.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

// A JSON text in memory whose end reads as NUL, as with rapidjson::MemoryStream. Read by
// reference (not copied by the parser), so that a handler can ask for the position.
template <typename CharType>
class TextStream {
public:
    using Ch = CharType;
    TextStream(const Ch *text, size_t size) : m_begin(text), m_src(text), m_end(text + size) {}
    Ch Peek() const { return m_src == m_end ? Ch() : *m_src; }
    Ch Take() { return m_src == m_end ? Ch() : *m_src++; }
    size_t Tell() const { return size_t(m_src - m_begin); }
    // Read only.
    Ch *PutBegin() { RAPIDJSON_ASSERT(false); return nullptr; }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    size_t PutEnd(Ch *) { RAPIDJSON_ASSERT(false); return 0; }

private:
    const Ch *m_begin;
    const Ch *m_src;
    const Ch *m_end;
};

// Receives the one string a JSON string literal holds.
struct StringReader : rapidjson::BaseReaderHandler<Utf8, StringReader> {
    QString text;
    bool String(const char *s, rapidjson::SizeType length, bool)
    {
        text = QString::fromUtf8(s, qsizetype(length));
        return true;
    }
};

// Receives the one number a JSON number holds, as rapidjson::Value::GetDouble gives it.
struct NumberReader : rapidjson::BaseReaderHandler<Utf8, NumberReader> {
    double value = 0;
    bool Int(int i) { value = i; return true; }
    bool Uint(unsigned u) { value = u; return true; }
    bool Int64(int64_t i) { value = static_cast<double>(i); return true; }
    bool Uint64(uint64_t u) { value = static_cast<double>(u); return true; }
    bool Double(double d) { value = d; return true; }
};

// The text of the cell that `size` units of `text` from `start` hold.
template <typename Encoding>
QString literalText(const typename Encoding::Ch *text, qsizetype start, qsizetype size, QChar sep)
{
    using Ch = typename Encoding::Ch;
    const Ch *p = text + start;
    if (*p == Ch('"')) {
        const Ch *b = p + 1;
        const Ch *e = p + size - 1;
        // Without escapes the characters are the value's own, except for a leading byte
        // order mark, which QString::fromUtf8 drops.
        if (std::find(b, e, Ch('\\')) == e) {
            if constexpr (sizeof(Ch) == 1)
                return QString::fromUtf8(b, qsizetype(e - b));
            else if (b == e || *b != Ch(0xFEFF))
                return QString(reinterpret_cast<const QChar *>(b), qsizetype(e - b));
        }
        TextStream<Ch> is(p, size_t(size));
        StringReader out;
        rapidjson::GenericReader<Encoding, Utf8> reader;
        reader.template Parse<kParseFlags>(is, out);
        return out.text;
    }
    if (*p == Ch('-') || (*p >= Ch('0') && *p <= Ch('9'))) {
        TextStream<Ch> is(p, size_t(size));
        NumberReader out;
        rapidjson::GenericReader<Encoding, Utf8> reader;
        reader.template Parse<kParseFlags>(is, out);
        return FormatDataNumber(out.value, sep);
    }
    return QString(); // true, false, null, an array, an object
}

template <typename Ch>
bool isSpace(Ch c)
{
    return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r');
}

// The first quote at or after `from` in a text that has one there.
qsizetype findQuote(const char16_t *text, qsizetype size, qsizetype from)
{
    return from + QStringView(text + from, size - from).indexOf(QLatin1Char('"'));
}

qsizetype findQuote(const char *text, qsizetype size, qsizetype from)
{
    return static_cast<const char *>(std::memchr(text + from, '"', size_t(size - from))) - text;
}

// The end of the string literal that starts at `p`: the first quote after it that follows
// an even number of backslashes.
template <typename Ch>
qsizetype skipString(const Ch *text, qsizetype size, qsizetype p)
{
    for (;;) {
        p = findQuote(text, size, p + 1);
        qsizetype run = p;
        while (text[run - 1] == Ch('\\'))
            --run;
        if ((p - run) % 2 == 0)
            return p + 1;
    }
}

// The places of the cells of the row whose "[" is at `start`, in a text of `size` units
// the parser accepted.
template <typename Ch, typename Cell>
void findCells(const Ch *text, qsizetype size, qsizetype start, std::vector<Cell> &cells)
{
    cells.clear();
    qsizetype p = start + 1;
    for (;;) {
        while (isSpace(text[p]))
            ++p;
        if (text[p] == Ch(']'))
            return;
        const qsizetype from = p;
        if (text[p] == Ch('"')) {
            p = skipString(text, size, p);
        } else if (text[p] == Ch('[') || text[p] == Ch('{')) {
            int depth = 0;
            do {
                if (text[p] == Ch('"')) {
                    p = skipString(text, size, p);
                    continue;
                }
                if (text[p] == Ch('[') || text[p] == Ch('{'))
                    ++depth;
                else if (text[p] == Ch(']') || text[p] == Ch('}'))
                    --depth;
                ++p;
            } while (depth > 0);
        } else {
            while (!isSpace(text[p]) && text[p] != Ch(',') && text[p] != Ch(']'))
                ++p;
        }
        cells.push_back({{from, p - from}, false, QString()});
        while (isSpace(text[p]))
            ++p;
        if (text[p] == Ch(','))
            ++p;
    }
}

// The SAX handler of the whole text: everything goes to `doc` but the rows of the dataSet
// array that the first MasterData and the first SlaveData member of the top-level object
// hold in their first dataSet member (the ones that are read); in their place the
// document gets an empty array, and the rows go to `tables` (MasterData, SlaveData).
template <typename Ch>
class Binder {
public:
    Binder(rapidjson::Document &doc, const TextStream<Ch> &is, const Ch *text, TableDataSet::Rows *tables)
        : m_doc(doc), m_is(is), m_text(text), m_tables(tables)
    {
    }

    bool Null() { return inRows() || m_doc.Null(); }
    bool Bool(bool b) { return inRows() || m_doc.Bool(b); }
    bool Int(int i) { return inRows() || m_doc.Int(i); }
    bool Uint(unsigned u) { return inRows() || m_doc.Uint(u); }
    bool Int64(int64_t i) { return inRows() || m_doc.Int64(i); }
    bool Uint64(uint64_t u) { return inRows() || m_doc.Uint64(u); }
    bool Double(double d) { return inRows() || m_doc.Double(d); }
    bool RawNumber(const char *s, rapidjson::SizeType length, bool copy)
    {
        return inRows() || m_doc.RawNumber(s, length, copy);
    }
    bool String(const char *s, rapidjson::SizeType length, bool copy)
    {
        return inRows() || m_doc.String(s, length, copy);
    }

    bool Key(const char *s, rapidjson::SizeType length, bool copy)
    {
        if (m_rows)
            return true;
        const auto is = [&](const char *name) { return length == std::strlen(name) && std::memcmp(s, name, length) == 0; };
        if (m_depth == 1) {
            const int table = is("MasterData") ? 0 : is("SlaveData") ? 1 : -1;
            if (table >= 0 && !m_seenTable[table]) {
                m_seenTable[table] = true;
                m_pendingTable = table;
            }
        } else if (m_table >= 0 && m_depth == m_tableDepth && !m_seenRows && is("dataSet")) {
            m_seenRows = true;
            m_pendingRows = true;
        }
        return m_doc.Key(s, length, copy);
    }

    bool StartObject()
    {
        if (m_rows) {
            openInRows(false);
            return true;
        }
        const int table = std::exchange(m_pendingTable, -1);
        m_pendingRows = false;
        if (table >= 0) {
            m_table = table;
            m_tableDepth = m_depth + 1;
            m_seenRows = false;
        }
        ++m_depth;
        return m_doc.StartObject();
    }

    bool EndObject(rapidjson::SizeType count)
    {
        if (m_rows) {
            --m_depth;
            return true;
        }
        if (m_depth == m_tableDepth) {
            m_table = -1;
            m_tableDepth = 0;
        }
        --m_depth;
        return m_doc.EndObject(count);
    }

    bool StartArray()
    {
        if (m_rows) {
            openInRows(true);
            return true;
        }
        m_pendingTable = -1;
        const bool rows = std::exchange(m_pendingRows, false);
        ++m_depth;
        if (rows) {
            m_rows = &m_tables[m_table];
            m_rowsDepth = m_depth;
        }
        return m_doc.StartArray();
    }

    bool EndArray(rapidjson::SizeType count)
    {
        if (m_rows) {
            if (m_depth != m_rowsDepth) {
                // The end of a row: its number of cells.
                if (--m_depth == m_rowsDepth)
                    m_rows->rows.last().cells = qsizetype(count);
                return true;
            }
            m_rows = nullptr;
            count = 0;
        }
        --m_depth;
        return m_doc.EndArray(count);
    }

private:
    // A scalar value: true when it lies in the rows (and is taken care of).
    bool inRows()
    {
        if (!m_rows) {
            m_pendingTable = -1;
            m_pendingRows = false;
            return false;
        }
        if (m_depth == m_rowsDepth)
            nonArrayRow();
        return true;
    }

    void openInRows(bool array)
    {
        if (m_depth == m_rowsDepth) {
            if (array) {
                // The parser tells of an array while at its "[".
                const qsizetype start = qsizetype(m_is.Tell());
                Q_ASSERT(m_text[start] == Ch('['));
                m_rows->rows.append({start, 0});
            } else {
                nonArrayRow();
            }
        }
        ++m_depth;
    }

    void nonArrayRow()
    {
        if (m_rows->firstNonArray < 0)
            m_rows->firstNonArray = m_rows->rows.size();
        m_rows->rows.append({-1, 0});
    }

    rapidjson::Document &m_doc;
    const TextStream<Ch> &m_is;
    const Ch *m_text;
    TableDataSet::Rows *m_tables;
    int m_depth = 0;          // containers open around the current event
    bool m_seenTable[2] = {false, false};
    int m_pendingTable = -1;  // the next value is this table's object
    int m_table = -1;         // the table whose object is open ...
    int m_tableDepth = 0;     // ... with its members at this depth
    bool m_seenRows = false;
    bool m_pendingRows = false; // the next value is the table's dataSet
    TableDataSet::Rows *m_rows = nullptr; // in the rows of this table ...
    int m_rowsDepth = 0;      // ... with the rows at this depth
};

// A parsed report data text: the text (as given, or escaped), the document of all but the
// rows, and the rows.
struct ParsedText {
    QString text16;
    QByteArray text8;
    rapidjson::Document doc;
    TableDataSet::Rows tables[2];
};

// Parses `size` units of `text` in `Encoding` into `parsed`.
template <typename Encoding>
rapidjson::ParseResult readText(ParsedText &parsed, const typename Encoding::Ch *text, qsizetype size)
{
    using Ch = typename Encoding::Ch;
    TextStream<Ch> is(text, size_t(size));
    rapidjson::GenericReader<Encoding, Utf8> reader;
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document &doc) {
        Binder<Ch> binder(doc, is, text, parsed.tables);
        result = reader.template Parse<kParseFlags>(is, binder);
        return !result.IsError();
    };
    parsed.doc.Populate(generate);
    return result;
}

// columns and dataSet of MasterData or SlaveData. `captionOfField` collects field name ->
// caption for the totals (MasterData only). `rows` holds the rows of the table's dataSet
// when it is an array; `owner` keeps them alive.
void readTable(const rapidjson::Value &table, const QString &where, TableDataSet &target,
               QHash<QString, QString> *captionOfField, QChar sep, const std::shared_ptr<const void> &owner,
               const TableDataSet::Rows &rows)
{
    if (const rapidjson::Value *columns = JsonGet(table, QStringLiteral("columns"))) {
        const QString at = where + QStringLiteral(".columns");
        expectArray(*columns, at);
        target.setColumnCount(int(columns->Size()));
        for (rapidjson::SizeType i = 0; i < columns->Size(); ++i) {
            const QString col = QStringLiteral("%1[%2]").arg(at).arg(i);
            const rapidjson::Value &column = expectObject((*columns)[i], col);
            const rapidjson::Value *caption = JsonGet(column, QStringLiteral("caption"));
            const rapidjson::Value *field = JsonGet(column, QStringLiteral("field"));
            const rapidjson::Value *type = JsonGet(column, QStringLiteral("type"));
            if (!caption)
                fail(col + QStringLiteral(" 缺少 caption"));
            if (!field)
                fail(col + QStringLiteral(" 缺少 field"));
            if (!type)
                fail(col + QStringLiteral(" 缺少 type"));
            const QString captionText = valueText(*caption, sep);
            const QString fieldText = valueText(*field, sep);
            target.addColumn(int(i), captionText, fieldText, valueText(*type, sep));
            if (captionOfField)
                captionOfField->insert(fieldText, captionText);
        }
    }
    if (const rapidjson::Value *dataSet = JsonGet(table, QStringLiteral("dataSet"))) {
        const QString at = where + QStringLiteral(".dataSet");
        // An array here is the one whose rows went to `rows` (left empty in the document).
        expectArray(*dataSet, at);
        const qsizetype count = rows.rows.size();
        const qsizetype filled = rows.firstNonArray < 0 ? count : rows.firstNonArray;
        // A row that is not an array fails; the table keeps its size, with the rows from
        // the failed one on empty.
        target.setRows(owner, &rows, int(filled));
        if (filled < count)
            fail(QStringLiteral("%1[%2] 不是数组").arg(at).arg(filled));
    }
}

} // namespace

QString FormatDataNumber(double value, QChar sep)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // 15 significant digits: d.dddddddddddddde±x (as printf's "%.14e" writes them)
    char buf[48];
    const char *const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;
    const char *p = buf;
    char16_t out[64];
    char16_t *o = out;
    if (*p == '-') {
        *o++ = u'-';
        ++p;
    }
    char digits[16];
    int n = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p;
    }
    int exponent = 0;
    if (p != end)
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    while (n > 1 && digits[n - 1] == '0')
        --n;
    const char16_t separator = sep.unicode();
    const auto put = [&o](const char *from, int count) {
        for (int i = 0; i < count; ++i)
            *o++ = char16_t(from[i]);
    };

    if (exponent >= 15 || exponent < -4) {
        *o++ = char16_t(digits[0]);
        if (n > 1) {
            *o++ = separator;
            put(digits + 1, n - 1);
        }
        *o++ = u'E';
        char e[8];
        put(e, int(std::to_chars(e, e + sizeof e, exponent).ptr - e));
    } else if (exponent >= 0) {
        const int intDigits = exponent + 1;
        if (n <= intDigits) {
            put(digits, n);
            o = std::fill_n(o, intDigits - n, u'0');
        } else {
            put(digits, intDigits);
            *o++ = separator;
            put(digits + intDigits, n - intDigits);
        }
    } else {
        *o++ = u'0';
        *o++ = separator;
        o = std::fill_n(o, -exponent - 1, u'0');
        put(digits, n);
    }
    return QString(reinterpret_cast<const QChar *>(out), qsizetype(o - out));
}

// ---------------------------------------------------------------------------------------
// Images

namespace {

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// True when `path` (already cleaned) lies strictly inside `folder` (with trailing "/").
bool inside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.size() > folder.size() && path.startsWith(folder);
}

} // namespace

ImageResolver::ImageResolver(QString uploadFolder, QString dataFolder, std::optional<HTTPGetFileOptions> downloads)
    : m_uploadFolder(withSlash(QDir::cleanPath(uploadFolder)))
    , m_dataFolder(withSlash(QDir::cleanPath(dataFolder)))
    , m_downloads(std::move(downloads))
{
}

bool ImageResolver::candidates(const QString &address, QString *inUploadFolder, QString *inDataFolder) const
{
    const qsizetype at = address.indexOf(QStringLiteral("/file/"));
    // From the "/" that ends "/file/", or from the fifth character.
    QString part = at >= 0 ? address.mid(at + 5, 255) : address.mid(4, 255);
    part.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (part.contains(QChar(0)))
        return false;
    const QStringList pieces = part.split(QLatin1Char('/'));
    for (const QString &piece : pieces) {
        if (piece == QStringLiteral(".."))
            return false;
    }
    const QString fileName = pieces.isEmpty() ? QString() : pieces.last();
    if (fileName.isEmpty() || fileName == QStringLiteral("."))
        return false;

    // Joined as text, so a part that starts with "/" (or "//") stays under the folder.
    const QString first = QDir::cleanPath(m_uploadFolder + part);
    const QString second = QDir::cleanPath(m_dataFolder + fileName);
    if (!inside(first, m_uploadFolder) || !inside(second, m_dataFolder))
        return false;
    *inUploadFolder = first;
    *inDataFolder = second;
    return true;
}

namespace {

// The pictures the report engine reads, by MIME type, with the ending their files get.
struct ImageType {
    const char *mime;
    const char *ending;
};
const ImageType kImageTypes[] = {
    {"image/png", ".png"},   {"image/jpeg", ".jpg"}, {"image/gif", ".gif"},  {"image/bmp", ".bmp"},
    {"image/webp", ".webp"}, {"image/tiff", ".tif"}, {"image/svg+xml", ".svg"},
    {"image/vnd.microsoft.icon", ".ico"},
};

const ImageType *imageType(const QString &mime)
{
    for (const ImageType &t : kImageTypes) {
        if (mime.compare(QLatin1String(t.mime), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

} // namespace

QString ImageResolver::downloadName(const QString &address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> ImageResolver::imageEnding(const QByteArray &contentType, const QByteArray &body)
{
    const QMimeDatabase mimes;
    const QMimeType sniffed = mimes.mimeTypeForData(body);
    // mimeTypeForData gives aliases' canonical names ("image/x-icon" is
    // "image/vnd.microsoft.icon"); its parents cover SVG written as plain XML.
    for (const QString &name : QStringList(sniffed.name()) + sniffed.aliases()) {
        if (const ImageType *t = imageType(name))
            return QString::fromLatin1(t->ending);
    }
    if (!sniffed.isDefault())
        return std::nullopt; // text, HTML, JSON, an archive, ...: not a picture
    // Bytes of no known kind: the server's word decides.
    const QString declared = QString::fromLatin1(contentType.split(';').first()).trimmed();
    const QMimeType named = mimes.mimeTypeForName(declared);
    if (const ImageType *t = imageType(named.isValid() ? named.name() : declared))
        return QString::fromLatin1(t->ending);
    return std::nullopt;
}

QStringList ImageResolver::imageEndings()
{
    QStringList endings;
    for (const ImageType &t : kImageTypes)
        endings.append(QString::fromLatin1(t.ending + 1));
    return endings;
}

QString ImageResolver::downloaded(const QString &address) const
{
    const QString base = downloadFolder() + downloadName(address);
    for (const ImageType &t : kImageTypes) {
        const QString file = base + QLatin1String(t.ending);
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

QString ImageResolver::getImageFile(const QString &address) const
{
    QString first, second;
    if (address.isEmpty() || !candidates(address, &first, &second))
        return QString();
    if (QFileInfo(first).isFile())
        return first;
    if (QFileInfo(second).isFile())
        return second;
    QString file = downloaded(address);
    if (!file.isEmpty() || !m_downloads || !m_downloading.load())
        return file;

    HTTPGetFileOptions options = *m_downloads;
    options.nameEnding = [](const QByteArray &contentType, const QByteArray &body, QString &error) {
        std::optional<QString> ending = imageEnding(contentType, body);
        if (!ending)
            error = QStringLiteral("不是图片");
        return ending;
    };
    EnsureFolder(downloadFolder());
    QString error;
    if (HTTPGetFile(address, downloadFolder() + downloadName(address), error, options, &file))
        return file;
    return QString();
}

void ImageResolver::prefetch(const QStringList &addresses) const
{
    QSet<QString> done;
    for (const QString &address : addresses) {
        if (!done.contains(address)) {
            done.insert(address);
            getImageFile(address);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Datasets

ValueDataSet::ValueDataSet(QString name, const ImageResolver *images)
    : m_name(std::move(name)), m_images(images), m_values(std::make_unique<THashMap>(kBuckets))
{
}

ValueDataSet::~ValueDataSet() = default;

void ValueDataSet::clear()
{
    m_values->Clear();
    m_fields.clear();
}

void ValueDataSet::put(const QString &fieldName, const QString &value)
{
    m_fields.append(fieldName);
    m_values->Put(fieldName, value);
}

QStringList ValueDataSet::imageAddresses() const
{
    QStringList addresses;
    for (const QString &field : m_fields) {
        if (field.contains(QStringLiteral("_image_")))
            addresses.append(m_values->Get(field).toString());
    }
    return addresses;
}

QVariant ValueDataSet::value(const QString &fieldName)
{
    QVariant v = m_values->Get(fieldName);
    if (fieldName.contains(QStringLiteral("_image_")))
        v = m_images ? m_images->getImageFile(v.toString()) : QString();
    return v;
}

TableDataSet::TableDataSet(QString name, const ImageResolver *images)
    : m_name(std::move(name)), m_images(images)
{
    m_columnsIdx.reserve(kBuckets);
}

void TableDataSet::clear()
{
    m_columnsIdx.clear();
    m_columnsType.clear();
    m_rows = nullptr;
    m_rowCount = 0;
    m_filledRows = 0;
    m_rowsOwner.reset();
    m_fields.clear();
}

void TableDataSet::setRows(std::shared_ptr<const void> owner, const Rows *rows, int filledRows)
{
    m_rowsOwner = std::move(owner);
    m_rows = rows;
    m_rowCount = int(rows->rows.size());
    m_filledRows = filledRows;
}

QString TableDataSet::Rows::text(qsizetype row, qsizetype column) const
{
    const Row &r = rows[row];
    if (column >= r.cells)
        return QString();
    if (m_cellsRow != row) {
        m_cellsRow = -1;
        if (text16)
            findCells(text16, textSize, r.start, m_cells);
        else
            findCells(text8, textSize, r.start, m_cells);
        m_cellsRow = row;
    }
    Cell &cell = m_cells[size_t(column)];
    if (!cell.read) {
        const Place &at = cell.place;
        cell.text = text16 ? literalText<Utf16>(text16, at.start, at.size, decimalSeparator)
                           : literalText<Utf8>(text8, at.start, at.size, decimalSeparator);
        cell.read = true;
    }
    return cell.text;
}

QString TableDataSet::cellText(int row, int column) const
{
    if (!m_rows || row < 0 || row >= m_filledRows || column < 0)
        return QString();
    return m_rows->text(row, column);
}

void TableDataSet::setColumnCount(int count)
{
    m_columnsType.resize(count);
}

void TableDataSet::addColumn(int index, const QString &caption, const QString &field, const QString &type)
{
    // A name entered twice finds the later column.
    m_fields.append(caption);
    m_columnsIdx.insert(caption, index);
    m_fields.append(field);
    m_columnsIdx.insert(field, index);
    m_columnsType[index] = type;
}

QVariant TableDataSet::value(const QString &fieldName)
{
    const int column = m_columnsIdx.value(fieldName, -1);
    if (column < 0 || m_row < 0 || m_row >= m_rowCount)
        return QVariant();
    const QString cell = cellText(m_row, column);
    QVariant v;
    if (m_columnsType.value(column) == QStringLiteral("number"))
        v = double(StringToFloatDefSkipping(cell, 0));
    else
        v = cell;
    if (m_images && fieldName.contains(QStringLiteral("_image_")))
        v = m_images->getImageFile(v.toString());
    return v;
}

QStringList TableDataSet::imageAddresses() const
{
    QStringList addresses;
    QList<int> columns;
    for (auto it = m_columnsIdx.cbegin(); it != m_columnsIdx.cend(); ++it) {
        if (it.key().contains(QStringLiteral("_image_")) && !columns.contains(it.value()))
            columns.append(it.value());
    }
    std::sort(columns.begin(), columns.end());
    for (int row = 0; row < m_rowCount; ++row) {
        for (const int column : columns) {
            const QString cell = cellText(row, column);
            // As value() gives it: a number column's cell as its number.
            addresses.append(m_columnsType.value(column) == QStringLiteral("number")
                                 ? QVariant(double(StringToFloatDefSkipping(cell, 0))).toString()
                                 : cell);
        }
    }
    return addresses;
}

ReportData::ReportData(const ImageResolver *images)
    : m_head(std::make_unique<ValueDataSet>(QStringLiteral("Head"), images))
    , m_master(std::make_unique<TableDataSet>(QStringLiteral("MasterData"), images))
    , m_slave(std::make_unique<TableDataSet>(QStringLiteral("SlaveData"), nullptr))
    , m_summary(std::make_unique<ValueDataSet>(QStringLiteral("Summary"), images))
    , m_foot(std::make_unique<ValueDataSet>(QStringLiteral("Foot"), images))
{
}

ReportData::~ReportData() = default;

QList<ReportDataSet *> ReportData::dataSets() const
{
    return {m_head.get(), m_master.get(), m_slave.get(), m_summary.get(), m_foot.get()};
}

ReportDataSet *ReportData::dataSet(const QString &name) const
{
    for (ReportDataSet *ds : dataSets()) {
        if (ds->name().compare(name, Qt::CaseInsensitive) == 0)
            return ds;
    }
    return nullptr;
}

QStringList ReportData::imageAddresses() const
{
    QStringList all;
    QSet<QString> seen;
    for (const QStringList &list : {m_head->imageAddresses(), m_master->imageAddresses(),
                                    m_summary->imageAddresses(), m_foot->imageAddresses()}) {
        for (const QString &address : list) {
            if (!address.isEmpty() && !seen.contains(address)) {
                seen.insert(address);
                all.append(address);
            }
        }
    }
    return all;
}

void ReportData::parseReportData(const QString &json)
{
    m_head->clear();
    m_master->clear();
    m_slave->clear();
    m_summary->clear();
    m_foot->clear();

    const QChar sep = RegionalDecimalSeparator();
    QHash<QString, QString> captionOfField;

    // The text is read as it is. Where that fails (raw control characters, unpaired
    // surrogates, a character outside ASCII where only its escape can stand, or invalid
    // JSON) it is read with every character outside ASCII escaped (EscapeUnicodeChars) and
    // as UTF-8, which reads the same wherever the first reading succeeds, and is where
    // error positions count. A NUL would end the text: such a text is escaped at once.
    auto parsed = std::make_shared<ParsedText>();
    rapidjson::ParseResult result(rapidjson::kParseErrorTermination, 0);
    if (!json.contains(QChar(0))) {
        // A text without its own storage is copied, so that the cells stay valid.
        parsed->text16 = json.data_ptr().isMutable() ? json : QString(json.constData(), json.size());
        const char16_t *text = reinterpret_cast<const char16_t *>(parsed->text16.constData());
        result = readText<Utf16>(*parsed, text, parsed->text16.size());
        for (TableDataSet::Rows &rows : parsed->tables) {
            rows.text16 = text;
            rows.textSize = parsed->text16.size();
        }
    }
    if (result.IsError()) {
        parsed.reset();
        parsed = std::make_shared<ParsedText>();
        parsed->text8 = EscapeUnicodeChars(json).toUtf8();
        result = readText<Utf8>(*parsed, parsed->text8.constData(), parsed->text8.size());
        for (TableDataSet::Rows &rows : parsed->tables) {
            rows.text8 = parsed->text8.constData();
            rows.textSize = parsed->text8.size();
        }
    }
    if (result.IsError()) {
        throw Error(QStringLiteral("报表数据不是有效的 JSON: %1 (位置 %2)")
                        .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                        .arg(result.Offset()));
    }
    for (TableDataSet::Rows &rows : parsed->tables)
        rows.decimalSeparator = sep;
    const std::shared_ptr<const void> owner = parsed;
    const rapidjson::Document &doc = parsed->doc;
    if (!doc.IsObject())
        throw Error(QStringLiteral("报表数据不是 JSON 对象"));

    if (const rapidjson::Value *head = JsonGet(doc, QStringLiteral("Head")))
        readValues(*head, QStringLiteral("Head"), *m_head, sep);

    if (const rapidjson::Value *master = JsonGet(doc, QStringLiteral("MasterData"))) {
        expectObject(*master, QStringLiteral("MasterData"));
        readTable(*master, QStringLiteral("MasterData"), *m_master, &captionOfField, sep, owner, parsed->tables[0]);
        if (const rapidjson::Value *summary = JsonGet(*master, QStringLiteral("summary"))) {
            expectObject(*summary, QStringLiteral("MasterData.summary"));
            for (auto it = summary->MemberBegin(); it != summary->MemberEnd(); ++it) {
                const QString k = QString::fromUtf8(it->name.GetString(), qsizetype(it->name.GetStringLength()));
                const QString v = valueText(it->value, sep);
                m_summary->put(captionOfField.value(k), v);
                m_summary->put(k, v);
            }
        }
    }

    if (const rapidjson::Value *slave = JsonGet(doc, QStringLiteral("SlaveData"))) {
        expectObject(*slave, QStringLiteral("SlaveData"));
        readTable(*slave, QStringLiteral("SlaveData"), *m_slave, nullptr, sep, owner, parsed->tables[1]);
    }

    if (const rapidjson::Value *foot = JsonGet(doc, QStringLiteral("Foot")))
        readValues(*foot, QStringLiteral("Foot"), *m_foot, sep);
}

} // namespace kovra
