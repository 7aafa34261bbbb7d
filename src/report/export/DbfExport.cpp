// DBF (dBase III): the rows of the report's data bands as records, a small writer of our
// own. Fields are the columns of the MasterData band rows in the report's table
// (ReportTable.h), named after the template's objects; a column of numbers is a numeric
// field (N), one of dates a date field (D), anything else a character field (C), or a memo
// field (M, its texts in a .dbt file beside the table) when a text is longer than the 254
// bytes a character field holds. The header's language driver byte declares the code page
// of the texts (docs/exports.md).
#include "TableWriters.h"

#include "TemplateSchema.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

namespace kovra::exports {

namespace {

// The most bytes a character (C) field can hold. A column whose longest encoded text is longer
// becomes a memo (M) field.
constexpr int kMaxCharacterField = 254;
// The widest numeric (N) field written. A number column whose printed values need more characters
// falls back to a character field.
constexpr int kMaxNumericField = 20;
// Bytes per .dbt memo block. Every memo text starts on a block boundary, and the field stores that
// block's number.
constexpr int kMemoBlock = 512;

// Writes the whole array to a new or truncated file. A failed open, short write or failed flush
// leaves a message naming the path and Qt's error text.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Text in the table's code page; characters it has no code for become "?".
class Encoder
{
public:
    // Driver byte 0 marks UTF-8, which needs no converter. Any other page opens an iconv converter
    // from UTF-8 to the page's iconv name.
    explicit Encoder(const DbfCodePage &page) : m_utf8(page.languageDriver == 0)
    {
        if (!m_utf8)
            m_iconv = iconv_open(page.name.constData(), "UTF-8");
    }
    ~Encoder()
    {
        if (m_iconv != iconv_t(-1))
            iconv_close(m_iconv);
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // False only when iconv_open failed for a non-UTF-8 page. In that case writeDbfTable stops
    // with an error before encoding anything.
    bool valid() const { return m_utf8 || m_iconv != iconv_t(-1); }

    // Converts through a 256-byte buffer and appends each filled chunk to the result, so a text of
    // any length passes in several rounds.
    QByteArray operator()(const QString &text)
    {
        if (m_utf8 || m_iconv == iconv_t(-1))
            return text.toUtf8();
        QByteArray out;
        QByteArray in = text.toUtf8();
        char *inPtr = in.data();
        size_t inLeft = size_t(in.size());
        char buffer[256];
        // Resets the converter's shift state, so each text is converted from the initial state
        // whatever the previous call left.
        iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t r = iconv(m_iconv, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, qsizetype(sizeof buffer - outLeft));
            if (r != size_t(-1))
                break;
            // E2BIG only means the buffer was full. Its bytes were already appended, so the loop
            // goes on with a fresh buffer.
            if (errno == E2BIG)
                continue;
            // A character the code page lacks: one "?" for it, then on after it.
            out.append('?');
            // Skips the whole UTF-8 sequence by its lead byte, so one character yields one "?".
            // For "é" (C3 A9) the lead C3 is at least 0xC0, so two bytes are skipped.
            size_t skip = 1;
            const uchar lead = uchar(*inPtr);
            if (lead >= 0xF0)
                skip = 4;
            else if (lead >= 0xE0)
                skip = 3;
            else if (lead >= 0xC0)
                skip = 2;
            // Keeps a truncated sequence at the end of the input from moving the pointer past it.
            skip = std::min(skip, inLeft);
            inPtr += skip;
            inLeft -= skip;
        }
        // A last call with no input lets the converter emit any bytes that return it to its
        // initial state.
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_iconv, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        return out;
    }

private:
    bool m_utf8;
    iconv_t m_iconv = iconv_t(-1);
};

// Field names: up to 10 ASCII letters, digits and "_", starting with a letter, unique.
QByteArray fieldName(const QString &objectName, int index, QSet<QByteArray> &used)
{
    // Keeps only ASCII letters, digits and "_", upper-cased: "Net amount €" becomes "NETAMOUNT".
    QByteArray name;
    for (QChar c : objectName) {
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_'))
            name += char(c.toUpper().unicode());
    }
    // Drops leading digits and underscores, because a name must start with a letter: "_2x" becomes
    // "X".
    while (!name.isEmpty() && !(name[0] >= 'A' && name[0] <= 'Z'))
        name.remove(0, 1);
    // A name with nothing left is numbered by the field's one-based position: index 2 gives
    // "FIELD3".
    if (name.isEmpty())
        name = "FIELD" + QByteArray::number(index + 1);
    name.truncate(10);
    QByteArray unique = name;
    // Collisions get a number from 2 on, cutting the tail so the name stays within 10 bytes. A
    // second "CUSTOMERID" becomes "CUSTOMERI2", a third "CUSTOMERI3".
    for (int n = 2; used.contains(unique); ++n) {
        const QByteArray suffix = QByteArray::number(n);
        unique = name.left(10 - suffix.size()) + suffix;
    }
    used.insert(unique);
    return unique;
}

// Digits a number needs after the point to print as it is (at most 10).
int decimalsOf(double v)
{
    // Tries 0 to 9 places and takes the first at which the scaled value is whole within a relative
    // 1e-9. So 2.5 gives 1 and 1.25 gives 2, while 1/3 finds none and gets 10.
    for (int d = 0; d < 10; ++d) {
        const double scaled = v * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, std::abs(scaled)))
            return d;
    }
    return 10;
}

// One field descriptor. length is the field's byte width in every record; decimals is used only by
// N fields.
struct Field {
    QByteArray name;
    char type = 'C';
    int length = 1;
    int decimals = 0;
};

} // namespace

std::optional<DbfCodePage> dbfCodePage(const QString &name)
{
    // Normalises before lookup: case is ignored, "-", "_" and blanks are removed, and a leading
    // "windows" reads as "cp". So "Windows-1251" and "CP 1251" both match "cp1251", and
    // "Shift_JIS" matches "shiftjis".
    QString n = name.toLower();
    n.remove(u'-');
    n.remove(u'_');
    n.remove(u' ');
    if (n.startsWith(u"windows"))
        n = QStringLiteral("cp") + n.mid(7);
    // Up to four aliases per entry (nullptr marks unused slots), the name handed to iconv, and the
    // language driver byte for the header.
    struct Known {
        const char *names[4];
        const char *iconv;
        quint8 driver;
    };
    static const Known known[] = {
        {{"cp936", "gbk", "936", "gb2312"}, "CP936", 0x7A},
        {{"cp950", "big5", "950", nullptr}, "CP950", 0x78},
        {{"cp874", "874", "tis620", nullptr}, "CP874", 0x7C},
        {{"cp932", "shiftjis", "sjis", "932"}, "CP932", 0x7B},
        {{"cp949", "euckr", "949", nullptr}, "CP949", 0x79},
        {{"cp1250", "1250", nullptr, nullptr}, "CP1250", 0xC8},
        {{"cp1251", "1251", nullptr, nullptr}, "CP1251", 0xC9},
        {{"cp1252", "1252", "latin1", "iso88591"}, "CP1252", 0x03},
        {{"cp1253", "1253", nullptr, nullptr}, "CP1253", 0xCB},
        {{"cp1254", "1254", nullptr, nullptr}, "CP1254", 0xCA},
        {{"cp1255", "1255", nullptr, nullptr}, "CP1255", 0x7D},
        {{"cp1256", "1256", nullptr, nullptr}, "CP1256", 0x7E},
        {{"cp437", "437", nullptr, nullptr}, "CP437", 0x01},
        {{"cp850", "850", nullptr, nullptr}, "CP850", 0x02},
        {{"utf8", nullptr, nullptr, nullptr}, "UTF-8", 0x00},
    };
    for (const Known &k : known) {
        for (const char *alias : k.names) {
            if (alias && n == QLatin1String(alias))
                return DbfCodePage{QByteArray(k.iconv), k.driver};
        }
    }
    return std::nullopt;
}

// Default page by language. Chinese in traditional script or for Taiwan, Hong Kong or Macao gets
// CP950, other Chinese CP936. Latin-script Serbian gets CP1250, other Serbian CP1251. Unlisted
// languages get UTF-8 with driver 0.
DbfCodePage dbfCodePageFor(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese: {
        const bool traditional = locale.script() == QLocale::TraditionalHanScript
            || locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
            || locale.territory() == QLocale::Macao;
        return traditional ? DbfCodePage{"CP950", 0x78} : DbfCodePage{"CP936", 0x7A};
    }
    case QLocale::Thai:
        return {"CP874", 0x7C};
    case QLocale::Japanese:
        return {"CP932", 0x7B};
    case QLocale::Korean:
        return {"CP949", 0x79};
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Macedonian:
    case QLocale::Kazakh:
        return {"CP1251", 0xC9};
    case QLocale::Serbian:
        return locale.script() == QLocale::LatinScript ? DbfCodePage{"CP1250", 0xC8} : DbfCodePage{"CP1251", 0xC9};
    case QLocale::Polish:
    case QLocale::Czech:
    case QLocale::Slovak:
    case QLocale::Hungarian:
    case QLocale::Slovenian:
    case QLocale::Croatian:
    case QLocale::Romanian:
        return {"CP1250", 0xC8};
    case QLocale::Greek:
        return {"CP1253", 0xCB};
    case QLocale::Turkish:
        return {"CP1254", 0xCA};
    case QLocale::English:
    case QLocale::German:
    case QLocale::French:
    case QLocale::Spanish:
    case QLocale::Portuguese:
    case QLocale::Italian:
    case QLocale::Dutch:
    case QLocale::Danish:
    case QLocale::Swedish:
    case QLocale::NorwegianBokmal:
    case QLocale::Finnish:
    case QLocale::Indonesian:
    case QLocale::Malay:
        return {"CP1252", 0x03};
    case QLocale::C:
        return {"CP1252", 0x03};
    default:
        return {"UTF-8", 0x00};
    }
}

bool writeDbfTable(const ReportTable &table, const DbfFiles &files, const ExportOptions &options, bool *memoWritten,
                   bool *codePageWritten, QString *error)
{
    *memoWritten = false;
    *codePageWritten = false;
    // The system locale's page is the default. A non-empty option overrides it and must be a name
    // dbfCodePage knows.
    DbfCodePage page = dbfCodePageFor(QLocale::system());
    if (!options.dbfCodePage.isEmpty()) {
        const auto chosen = dbfCodePage(options.dbfCodePage);
        if (!chosen) {
            *error = QStringLiteral("the code page \"%1\" is not one DBF files can declare").arg(options.dbfCodePage);
            return false;
        }
        page = *chosen;
    }
    Encoder encode(page);
    if (!encode.valid()) {
        *error = QStringLiteral("the code page %1 cannot be written here").arg(QString::fromLatin1(page.name));
        return false;
    }

    // The records: the rows of the first data band kind that printed, each band a record.
    const engine::BandKind kinds[] = {engine::BandKind::MasterData, engine::BandKind::DetailData,
                                      engine::BandKind::SubdetailData};
    std::vector<std::pair<int, int>> records; // first row, row count
    // Tries MasterData, then DetailData, then SubdetailData rows, and keeps the first kind that
    // has any. Rows of the other kinds are then ignored.
    for (engine::BandKind kind : kinds) {
        for (int r = 0; r < int(table.rows.size()); ++r) {
            const TableRow &row = table.rows[size_t(r)];
            if (row.band != quint8(kind))
                continue;
            if (!records.empty()) {
                auto &[first, count] = records.back();
                const TableRow &start = table.rows[size_t(first)];
                // Consecutive rows of the same band on the same page extend one record, so a band
                // printed over three table rows makes a three-row record. The band printed again
                // starts a new record.
                if (first + count == r && start.page == row.page && start.bandIndex == row.bandIndex) {
                    ++count;
                    continue;
                }
            }
            records.emplace_back(r, 1);
        }
        if (!records.empty())
            break;
    }
    std::vector<int> recordOf(table.rows.size(), -1);
    for (size_t i = 0; i < records.size(); ++i) {
        for (int r = records[i].first; r < records[i].first + records[i].second; ++r)
            recordOf[size_t(r)] = int(i);
    }
    // Cells of the records by field key (column, row within the record).
    std::map<std::pair<int, int>, std::vector<const TableCell *>> columns;
    for (const TableCell &cell : table.cells) {
        const int record = recordOf[size_t(cell.row)];
        if (record < 0 || cell.type == TableCell::Empty)
            continue;
        auto &values = columns[{cell.column, cell.row - records[size_t(record)].first}];
        // Every record gets a slot. A record with no cell at this place keeps nullptr and gets an
        // empty value.
        values.resize(records.size(), nullptr);
        values[size_t(record)] = &cell;
    }

    std::vector<Field> fields;
    std::vector<std::vector<QByteArray>> values(columns.size(), std::vector<QByteArray>(records.size()));
    QSet<QByteArray> used;
    size_t k = 0;
    for (auto it = columns.begin(); it != columns.end(); ++it, ++k) {
        const auto &cells = it->second;
        Field f;
        QString name;
        bool numbers = true, dates = true, any = false;
        int decimals = 0;
        for (const TableCell *c : cells) {
            if (!c)
                continue;
            any = true;
            if (name.isEmpty())
                name = c->name;
            // The field is numeric only if every present cell is a number. It is a date field only
            // if every present cell is a date-time without a time of day.
            numbers = numbers && c->type == TableCell::Number;
            dates = dates && c->type == TableCell::DateTime && c->dateOnly;
            // A fixed-format cell contributes its format's decimals, any other cell the digits its
            // value needs; the field takes the largest.
            if (c->type == TableCell::Number)
                decimals = std::max(decimals, c->format.kind == CellFormat::Fixed ? c->format.decimals
                                                                                   : decimalsOf(c->number));
        }
        if (!any)
            continue;
        f.name = fieldName(name, int(fields.size()), used);
        auto &out = values[k];
        if (numbers) {
            f.type = 'N';
            f.decimals = std::min(decimals, 15);
            int width = 1;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (!cells[i])
                    continue;
                out[i] = QByteArray::number(cells[i]->number, 'f', f.decimals);
                width = std::max(width, int(out[i].size()));
            }
            if (width > kMaxNumericField)
                numbers = false; // too long for a number: the printed text
            else
                f.length = std::max(width, f.decimals > 0 ? f.decimals + 2 : 1);
        }
        if (!numbers && dates) {
            f.type = 'D';
            f.length = 8;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i])
                    out[i] = cells[i]->dateTime.date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
            }
        } else if (!numbers) {
            f.type = 'C';
            f.decimals = 0;
            int width = 1;
            for (size_t i = 0; i < cells.size(); ++i) {
                // Widths count encoded bytes, so in a multi-byte code page 200 characters can
                // exceed 254 bytes.
                out[i] = cells[i] ? encode(cells[i]->text) : QByteArray();
                width = std::max(width, int(out[i].size()));
            }
            // The whole column becomes a memo field; its 10 bytes hold each text's block number.
            if (width > kMaxCharacterField) {
                f.type = 'M';
                f.length = 10;
            } else {
                f.length = width;
            }
        }
        fields.push_back(f);
        // When a column was skipped, later fields move down so that values stays aligned with
        // fields.
        if (fields.size() - 1 != k)
            values[fields.size() - 1] = std::move(out);
    }
    values.resize(fields.size());

    // The memo file: block 0 holds the next free block; each text ends with two 0x1A.
    QByteArray memo(kMemoBlock, '\0');
    bool hasMemo = false;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].type != 'M')
            continue;
        hasMemo = true;
        for (QByteArray &v : values[f]) {
            // Empty texts take no block and leave the field blank.
            if (v.isEmpty())
                continue;
            // The block where this text starts, followed by two 0x1A bytes and zero padding. A
            // 600-byte first text starts at block 1 and takes 602 bytes, padded to 1024, so the
            // next text starts at block 3.
            const int block = int(memo.size() / kMemoBlock);
            memo += v;
            memo += "\x1a\x1a";
            memo.append(QByteArray((kMemoBlock - memo.size() % kMemoBlock) % kMemoBlock, '\0'));
            v = QByteArray::number(block);
        }
    }
    if (hasMemo) {
        // Bytes 0 to 3 of block 0 hold the next free block, little-endian.
        const quint32 next = quint32(memo.size() / kMemoBlock);
        for (int i = 0; i < 4; ++i)
            memo[i] = char((next >> (8 * i)) & 0xff);
        memo[16] = 0x03;
    }

    // The table: header, field descriptors, records, end of file.
    QByteArray dbf;
    const QDate today = QDate::currentDate();
    // One extra byte per record is the deletion flag, written below as a blank.
    int recordLength = 1;
    for (const Field &f : fields)
        recordLength += f.length;
    // 32 header bytes, plus 32 per field descriptor, plus the closing 0x0D.
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    auto u16 = [](QByteArray &b, int v) {
        b += char(v & 0xff);
        b += char((v >> 8) & 0xff);
    };
    auto u32 = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xff);
    };
    // 0x83 when a memo file goes with the table, else 0x03. The next three bytes are the current
    // date as years since 1900, month and day.
    dbf += char(hasMemo ? 0x83 : 0x03);
    dbf += char(today.year() - 1900);
    dbf += char(today.month());
    dbf += char(today.day());
    u32(dbf, quint32(records.size()));
    u16(dbf, headerLength);
    u16(dbf, recordLength);
    // Reserved bytes up to offset 29, where the language driver byte goes; two more bytes complete
    // the 32-byte header.
    dbf += QByteArray(17, '\0');
    dbf += char(page.languageDriver);
    dbf += QByteArray(2, '\0');
    for (const Field &f : fields) {
        // A 32-byte descriptor: the name zero-padded to 11, then type, 4 reserved, length,
        // decimals and 14 reserved.
        QByteArray descriptor = f.name.leftJustified(11, '\0', true);
        descriptor += f.type;
        descriptor += QByteArray(4, '\0');
        descriptor += char(f.length);
        descriptor += char(f.decimals);
        descriptor += QByteArray(14, '\0');
        dbf += descriptor;
    }
    dbf += '\x0d';
    for (size_t i = 0; i < records.size(); ++i) {
        dbf += ' ';
        for (size_t f = 0; f < fields.size(); ++f) {
            const QByteArray &v = values[f][i];
            const Field &field = fields[f];
            // Numbers and memo block numbers are right-aligned, the rest left-aligned. All are
            // blank-padded and cut to the field length.
            if (field.type == 'N' || field.type == 'M')
                dbf += v.rightJustified(field.length, ' ', true);
            else
                dbf += v.leftJustified(field.length, ' ', true);
        }
    }
    dbf += '\x1a';

    if (!writeFile(files.table, dbf, error))
        return false;
    // memoWritten and codePageWritten tell the caller which extra files exist, so it can drop the
    // others.
    if (hasMemo) {
        if (!writeFile(files.memo, memo, error))
            return false;
        *memoWritten = true;
    }
    // UTF-8 has no driver byte of its own (0), so a .cpg file naming it goes beside the table.
    if (page.languageDriver == 0) {
        if (!writeFile(files.codePage, QByteArrayLiteral("UTF-8"), error))
            return false;
        *codePageWritten = true;
    }
    return true;
}

} // namespace kovra::exports
