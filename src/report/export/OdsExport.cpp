// ODS (OpenDocument spreadsheet): the report's table (ReportTable.h) as ZIP + XML, the
// archive through minizip (the ZIP library libxlsxwriter uses too). Cells are typed
// (office:value-type float, date or string with office:value / office:date-value) with
// data styles that show the value as it printed; merged ranges are spanned cells; columns
// and rows keep the layout's sizes; pictures float over the sheet; page breaks and the
// page's paper, orientation and margins go with the sheet.
#include "TableWriters.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QXmlStreamWriter>

#include <minizip/zip.h>

#include <algorithm>
#include <cmath>

namespace kovra::exports {

using engine::PenStyle;
using engine::PreparedReport;
using engine::TextStyle;

namespace {

// The namespace URIs that every part of the package uses. The writers pair each one with its usual
// prefix, and the fragment splicing in writeOdsTable searches for these exact strings.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString kDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
// declareNamespaces leaves the manifest namespace out; manifestXml declares it on its own root.
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

// Declares the shared prefixes on a part's root element. It runs right after the root is started,
// so every later element reuses these prefixes and declares none of its own.
void declareNamespaces(QXmlStreamWriter &x)
{
    x.writeNamespace(kOffice, QStringLiteral("office"));
    x.writeNamespace(kStyle, QStringLiteral("style"));
    x.writeNamespace(kText, QStringLiteral("text"));
    x.writeNamespace(kTable, QStringLiteral("table"));
    x.writeNamespace(kDraw, QStringLiteral("draw"));
    x.writeNamespace(kFo, QStringLiteral("fo"));
    x.writeNamespace(kXlink, QStringLiteral("xlink"));
    x.writeNamespace(kSvg, QStringLiteral("svg"));
    x.writeNamespace(kNumber, QStringLiteral("number"));
    x.writeNamespace(kMeta, QStringLiteral("meta"));
    x.writeNamespace(kDc, QStringLiteral("dc"));
}

// For example, 100 px gives "75.00pt". Columns, rows, borders and picture frames all pass through
// it.
QString length(double px)
{
    // Pixels at 96 per inch as points.
    return QString::number(px * 0.75, 'f', 2) + QStringLiteral("pt");
}

// Millimetres with two decimals, so 12.5 gives "12.50mm". Used for the paper size and the margins.
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// The alpha byte is dropped and the value is padded to six hex digits, so 0xff00a0ff gives
// "#00a0ff". Whether a colour is shown at all is decided by the caller, as in the fill check of
// writeCellStyle.
QString colour(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Builds the border value as "width style colour". The width is raised to at least 0.75 px, so a
// pen of width 0 still prints as "0.56pt". All three dashed line styles become ODF's single
// "dashed" style, and Solid keeps the default.
QString borderOf(const PenStyle &pen)
{
    QString style = QStringLiteral("solid");
    switch (pen.style) {
    case engine::LineStyle::Dash:
    case engine::LineStyle::DashDot:
    case engine::LineStyle::DashDotDot:
        style = QStringLiteral("dashed");
        break;
    case engine::LineStyle::Dot:
        style = QStringLiteral("dotted");
        break;
    case engine::LineStyle::Double:
        style = QStringLiteral("double");
        break;
    case engine::LineStyle::Solid:
        break;
    }
    return QStringLiteral("%1 %2 %3").arg(length(std::max(0.75, pen.width)), style, colour(pen.colour));
}

// Drops the control characters below U+0020 except tab and line feed, because XML 1.0 allows no
// others there apart from carriage return. Carriage returns are dropped too, so "a\r\nb" becomes
// "a\nb" and is later split into two paragraphs.
QString cleanText(const QString &text)
{
    QString out = text;
    out.removeIf([](QChar ch) { return ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n'; });
    return out;
}

// Automatic styles, each written once under a generated name.
class Styles
{
public:
    // Each lookup is keyed by a string of everything a style depends on, and equal keys share one
    // name. The order lists record first use, so the output does not depend on QHash iteration
    // order. The style table is held by reference.
    explicit Styles(const engine::StyleTable &styles) : m_styles(styles) {}

    // Column styles are keyed by the formatted width alone. Columns of equal width share one
    // style, named "co1", "co2" and so on in order of first use.
    QString column(double px) { return named(m_columns, QStringLiteral("co"), length(px)); }
    // A row's key is its height plus "|page" when a break goes before the row, e.g.
    // "15.00pt|page". write() splits the key at '|', which length() never produces.
    QString row(double px, bool pageBreak)
    {
        return named(m_rows, QStringLiteral("ro"), length(px) + (pageBreak ? QStringLiteral("|page") : QString()));
    }
    // The cell style of a cell ("" for an empty one with no looks).
    QString cell(const TableCell &c)
    {
        // Numbers and dates get their data style first. Its name becomes part of the key, so cells
        // that differ only in format get separate cell styles.
        const QString data = c.type == TableCell::Number || c.type == TableCell::DateTime ? dataStyle(c) : QString();
        // The key joins text style, alignment, wrap, rotation, frame, fill (as hex) and data
        // style. Cells with the same key share one name, and writeCellStyle reads the looks of the
        // first cell that produced it.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                .arg(c.style)
                                .arg(c.hAlign)
                                .arg(c.vAlign)
                                .arg(int(c.wrap))
                                .arg(c.rotation)
                                .arg(c.frameSides)
                                .arg(c.framePen)
                                .arg(c.fill, 0, 16)
                                .arg(data);
        auto it = m_cells.constFind(key);
        if (it != m_cells.constEnd())
            return it.value().first;
        // Names count from the map's size, so the fourth distinct key becomes "ce4". m_cellData
        // stores the data style under that name so writeCellStyle can find it.
        const QString name = QStringLiteral("ce%1").arg(m_cells.size() + 1);
        m_cells.insert(key, {name, c});
        m_cellData.insert(name, data);
        m_cellOrder.append(key);
        return name;
    }

    // Writes office:automatic-styles. Data styles come first because cell styles name them through
    // data-style-name; then columns, rows, the table and graphic styles, and cells last. Every
    // style the body names must already have been requested through column(), row() or cell().
    void write(QXmlStreamWriter &x) const
    {
        x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
        for (const QString &key : m_numberOrder)
            writeDataStyle(x, m_numbers.value(key));
        for (auto it = m_columnOrder.cbegin(); it != m_columnOrder.cend(); ++it) {
            x.writeStartElement(kStyle, QStringLiteral("style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), m_columns.value(*it));
            x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-column"));
            x.writeEmptyElement(kStyle, QStringLiteral("table-column-properties"));
            x.writeAttribute(kFo, QStringLiteral("break-before"), QStringLiteral("auto"));
            // A column's key is its width text, so it goes straight into column-width.
            x.writeAttribute(kStyle, QStringLiteral("column-width"), *it);
            x.writeEndElement();
        }
        for (auto it = m_rowOrder.cbegin(); it != m_rowOrder.cend(); ++it) {
            x.writeStartElement(kStyle, QStringLiteral("style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), m_rows.value(*it));
            x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-row"));
            x.writeEmptyElement(kStyle, QStringLiteral("table-row-properties"));
            // The height is the part of the key before '|'. A key ending in "|page" sets a page
            // break before the row; any other key gets "auto".
            x.writeAttribute(kStyle, QStringLiteral("row-height"), it->section(u'|', 0, 0));
            x.writeAttribute(kFo, QStringLiteral("break-before"),
                             it->endsWith(QStringLiteral("|page")) ? QStringLiteral("page") : QStringLiteral("auto"));
            x.writeAttribute(kStyle, QStringLiteral("use-optimal-row-height"), QStringLiteral("false"));
            x.writeEndElement();
        }
        // ta1 is the one table style that every sheet uses. It ties the sheets to the master page
        // "Report" from stylesXml, which carries the paper and the margins.
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("ta1"));
        x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table"));
        x.writeAttribute(kStyle, QStringLiteral("master-page-name"), QStringLiteral("Report"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-properties"));
        x.writeAttribute(kTable, QStringLiteral("display"), QStringLiteral("true"));
        x.writeEndElement();
        // gr1 gives picture frames no stroke and no fill, so only the image itself shows.
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("gr1"));
        x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("graphic"));
        x.writeEmptyElement(kStyle, QStringLiteral("graphic-properties"));
        x.writeAttribute(kDraw, QStringLiteral("stroke"), QStringLiteral("none"));
        x.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("none"));
        x.writeEndElement();
        for (const QString &key : m_cellOrder)
            writeCellStyle(x, m_cells.value(key).first, m_cells.value(key).second);
        x.writeEndElement();
    }

private:
    // Shared by column() and row(). It returns the name already given to key, or makes a new one
    // from prefix and the map's size. The order list is chosen by prefix, so any prefix other than
    // "co" is recorded as a row.
    QString named(QHash<QString, QString> &map, const QString &prefix, const QString &key)
    {
        auto it = map.constFind(key);
        if (it != map.constEnd())
            return it.value();
        const QString name = prefix + QString::number(map.size() + 1);
        map.insert(key, name);
        (prefix == u"co" ? m_columnOrder : m_rowOrder).append(key);
        return name;
    }

    // Data styles are keyed by every field of the format: kind, decimals, integer digits,
    // grouping, the four sign texts and each part. Free texts are separated by U+001F and parts by
    // U+001E rather than by '|', so texts that hold '|' cannot run together into equal keys. Names
    // run "N1", "N2" in order of first use.
    QString dataStyle(const TableCell &c)
    {
        const CellFormat &f = c.format;
        QString key = QString::number(int(f.kind)) + u'|' + QString::number(f.decimals) + u'|'
            + QString::number(f.integerDigits) + u'|' + QString::number(int(f.grouping)) + u'|' + f.prefix + u'\x1f'
            + f.suffix + u'\x1f' + f.negativePrefix + u'\x1f' + f.negativeSuffix;
        for (const auto &p : f.parts)
            key += u'\x1e' + QString::number(int(p.literal)) + p.text;
        auto it = m_numberNames.constFind(key);
        if (it != m_numberNames.constEnd())
            return it.value();
        const QString name = QStringLiteral("N%1").arg(m_numberNames.size() + 1);
        m_numberNames.insert(key, name);
        m_numbers.insert(key, {name, f});
        m_numberOrder.append(key);
        return name;
    }

    // Writes a literal text of a data style; an empty text writes no number:text element at all.
    static void text(QXmlStreamWriter &x, const QString &t)
    {
        if (!t.isEmpty())
            x.writeTextElement(kNumber, QStringLiteral("text"), t);
    }

    // Scientific formats get the format's decimals and an exponent padded to at least three
    // digits. Fixed sets decimal-places and min-decimal-places to the same count, so trailing
    // zeros stay (2 shows 5 as 5.00). Other kinds write no decimal places. min-integer-digits is
    // at least 1, so values below 1 keep their leading zero.
    static void numberElement(QXmlStreamWriter &x, const CellFormat &f)
    {
        if (f.kind == CellFormat::Scientific) {
            x.writeEmptyElement(kNumber, QStringLiteral("scientific-number"));
            x.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(f.decimals));
            x.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QStringLiteral("1"));
            x.writeAttribute(kNumber, QStringLiteral("min-exponent-digits"), QStringLiteral("3"));
            return;
        }
        x.writeEmptyElement(kNumber, QStringLiteral("number"));
        if (f.kind == CellFormat::Fixed) {
            x.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(f.decimals));
            x.writeAttribute(kNumber, QStringLiteral("min-decimal-places"), QString::number(f.decimals));
        }
        x.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QString::number(std::max(1, f.integerDigits)));
        if (f.grouping)
            x.writeAttribute(kNumber, QStringLiteral("grouping"), QStringLiteral("true"));
    }

    static void writeDataStyle(QXmlStreamWriter &x, const std::pair<QString, CellFormat> &entry)
    {
        const auto &[name, f] = entry;
        // Date formats become a date-style built from the format's parts. Literal parts become
        // number:text, each field token becomes one element, and a token that matches none of the
        // tests is dropped.
        if (f.kind == CellFormat::DateTime) {
            x.writeStartElement(kNumber, QStringLiteral("date-style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), name);
            for (const auto &p : f.parts) {
                if (p.literal) {
                    text(x, p.text);
                    continue;
                }
                const QString &t = p.text;
                auto field = [&](const QString &element, bool longStyle, bool textual = false) {
                    x.writeEmptyElement(kNumber, element);
                    if (longStyle)
                        x.writeAttribute(kNumber, QStringLiteral("style"), QStringLiteral("long"));
                    if (textual)
                        x.writeAttribute(kNumber, QStringLiteral("textual"), QStringLiteral("true"));
                };
                // The tests run in this order because "m" and "d" each stand for two things.
                // "m"/"mm" is the month number and longer m tokens the month name (long for
                // "mmmm"); "d"/"dd" is the day and longer d tokens the weekday (long for "dddd").
                // A year is long above two letters, so "yyyy" is long and "yy" short. Minutes use
                // "n", and any token holding '/', such as "AM/PM", writes am-pm.
                if (t.startsWith(u'y'))
                    field(QStringLiteral("year"), t.size() > 2);
                else if (t == u"m" || t == u"mm")
                    field(QStringLiteral("month"), t.size() == 2);
                else if (t.startsWith(u'm'))
                    field(QStringLiteral("month"), t.size() == 4, true);
                else if (t == u"d" || t == u"dd")
                    field(QStringLiteral("day"), t.size() == 2);
                else if (t.startsWith(u'd'))
                    field(QStringLiteral("day-of-week"), t.size() == 4);
                else if (t.startsWith(u'h'))
                    field(QStringLiteral("hours"), t.size() == 2);
                else if (t.startsWith(u'n'))
                    field(QStringLiteral("minutes"), t.size() == 2);
                else if (t.startsWith(u's'))
                    field(QStringLiteral("seconds"), t.size() == 2);
                else if (t.contains(u'/'))
                    field(QStringLiteral("am-pm"), false);
            }
            x.writeEndElement();
            return;
        }
        // A separate negative form is needed unless the negative texts equal the positive ones
        // with '-' added after the prefix. For example, prefix "$" with negative prefix "$-" and
        // equal suffixes needs nothing more. With "(" and ")" around negatives, the format becomes
        // two styles: NnP0 for the positive form and Nn itself for negatives.
        const bool ownNegative = !(f.negativePrefix == f.prefix + u'-' && f.negativeSuffix == f.suffix);
        if (ownNegative) {
            // The positive form in a style of its own, applied by a condition.
            x.writeStartElement(kNumber, QStringLiteral("number-style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), name + QStringLiteral("P0"));
            text(x, f.prefix);
            numberElement(x, f);
            text(x, f.suffix);
            x.writeEndElement();
        }
        x.writeStartElement(kNumber, QStringLiteral("number-style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), name);
        if (ownNegative) {
            // The number element shows no sign of its own: the texts around it do.
            text(x, f.negativePrefix);
            numberElement(x, f);
            text(x, f.negativeSuffix);
            // The map sends every value >= 0, zero included, to the P0 style, so the texts written
            // in this style apply only to negatives. P0 is written first because the map names it.
            x.writeEmptyElement(kStyle, QStringLiteral("map"));
            x.writeAttribute(kStyle, QStringLiteral("condition"), QStringLiteral("value()>=0"));
            x.writeAttribute(kStyle, QStringLiteral("apply-style-name"), name + QStringLiteral("P0"));
        } else {
            text(x, f.prefix);
            numberElement(x, f);
            text(x, f.suffix);
        }
        x.writeEndElement();
    }

    // Writes one cell style from the cell recorded under name, together with the data style that
    // m_cellData holds for it.
    void writeCellStyle(QXmlStreamWriter &x, const QString &name, const TableCell &c) const
    {
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), name);
        x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
        const QString data = m_cellData.value(name);
        if (!data.isEmpty())
            x.writeAttribute(kStyle, QStringLiteral("data-style-name"), data);
        x.writeEmptyElement(kStyle, QStringLiteral("table-cell-properties"));
        // vAlign 1 is middle and 2 is bottom; any other value is top.
        x.writeAttribute(kStyle, QStringLiteral("vertical-align"),
                         c.vAlign == 1 ? QStringLiteral("middle") : c.vAlign == 2 ? QStringLiteral("bottom")
                                                                                   : QStringLiteral("top"));
        if (c.wrap)
            x.writeAttribute(kFo, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
        // Only quarter turns of 90 and 270 are written; any other rotation writes no angle.
        if (c.rotation == 90 || c.rotation == 270)
            x.writeAttribute(kStyle, QStringLiteral("rotation-angle"), QString::number(c.rotation));
        // A fill with zero alpha means no background, so no colour is written. Any other alpha
        // writes the colour without its transparency.
        if (qAlpha(c.fill) != 0)
            x.writeAttribute(kFo, QStringLiteral("background-color"), colour(c.fill));
        // A border needs frame sides and a pen index inside the style table; an out-of-range index
        // writes no border. Bits 0 to 3 of frameSides select left, right, top and bottom, so 5
        // (bits 0 and 2) draws left and top with the same pen.
        if (c.frameSides && c.framePen >= 0 && size_t(c.framePen) < m_styles.pens().size()) {
            const QString border = borderOf(m_styles.pens()[size_t(c.framePen)]);
            const char *sides[] = {"border-left", "border-right", "border-top", "border-bottom"};
            for (int i = 0; i < 4; ++i) {
                if (c.frameSides & (1 << i))
                    x.writeAttribute(kFo, QString::fromLatin1(sides[i]), border);
            }
        }
        x.writeEmptyElement(kStyle, QStringLiteral("paragraph-properties"));
        // hAlign 1 is end, 2 is center and 3 is justify; any other value is start.
        x.writeAttribute(kFo, QStringLiteral("text-align"),
                         c.hAlign == 1   ? QStringLiteral("end")
                         : c.hAlign == 2 ? QStringLiteral("center")
                         : c.hAlign == 3 ? QStringLiteral("justify")
                                         : QStringLiteral("start"));
        // Text looks come from the text style at c.style. An index outside the table writes no
        // text properties.
        if (c.style >= 0 && size_t(c.style) < m_styles.textStyles().size()) {
            const TextStyle &ts = m_styles.textStyles()[size_t(c.style)];
            // The template family wins over the first listed family. With neither, no family is
            // written and only size, weight and the rest follow.
            const QString family = !ts.templateFamily.isEmpty() ? ts.templateFamily
                : ts.families.isEmpty()                        ? QString()
                                                               : ts.families.front();
            x.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
            // Points are rounded to the nearest half point. For example, 13 px is 9.75 pt, doubled
            // 19.5, rounded 20, halved 10, written "10pt".
            const QString size = QString::number(std::round(ts.pixelSize * 0.75 * 2) / 2) + QStringLiteral("pt");
            // The font attributes are written three times: plain in the fo namespace, and with
            // -asian and -complex suffixes in the style namespace. Text in any script thus gets
            // the same family, size, bold and italic.
            for (const QString &suffix : {QString(), QStringLiteral("-asian"), QStringLiteral("-complex")}) {
                if (!family.isEmpty()) {
                    if (suffix.isEmpty())
                        x.writeAttribute(kFo, QStringLiteral("font-family"), family);
                    else
                        x.writeAttribute(kStyle, QStringLiteral("font-family") + suffix, family);
                }
                x.writeAttribute(suffix.isEmpty() ? kFo : kStyle, QStringLiteral("font-size") + suffix, size);
                if (ts.fontStyle & engine::FontBold)
                    x.writeAttribute(suffix.isEmpty() ? kFo : kStyle, QStringLiteral("font-weight") + suffix,
                                     QStringLiteral("bold"));
                if (ts.fontStyle & engine::FontItalic)
                    x.writeAttribute(suffix.isEmpty() ? kFo : kStyle, QStringLiteral("font-style") + suffix,
                                     QStringLiteral("italic"));
            }
            // Underline and strike-out are written once, not per script, and the underline takes
            // the font colour.
            if (ts.fontStyle & engine::FontUnderline) {
                x.writeAttribute(kStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
                x.writeAttribute(kStyle, QStringLiteral("text-underline-width"), QStringLiteral("auto"));
                x.writeAttribute(kStyle, QStringLiteral("text-underline-color"), QStringLiteral("font-color"));
            }
            if (ts.fontStyle & engine::FontStrikeOut)
                x.writeAttribute(kStyle, QStringLiteral("text-line-through-style"), QStringLiteral("solid"));
            x.writeAttribute(kFo, QStringLiteral("color"), colour(ts.colour));
        }
        x.writeEndElement();
    }

    // A reference: the StyleTable must outlive this object. writeOdsTable keeps both in one scope.
    const engine::StyleTable &m_styles;
    // Each kind of style has a key-to-name map and a list of its keys in first-use order. write()
    // walks that list to keep the output stable.
    QHash<QString, QString> m_columns;
    QStringList m_columnOrder;
    QHash<QString, QString> m_rows;
    QStringList m_rowOrder;
    // For each key, cell styles keep the name and the first cell that produced it. m_cellData maps
    // that name to its data style name, empty for none.
    QHash<QString, std::pair<QString, TableCell>> m_cells;
    QHash<QString, QString> m_cellData;
    QStringList m_cellOrder;
    // m_numberNames looks up a name by format key. m_numbers keeps the name together with the
    // format for writeDataStyle.
    QHash<QString, QString> m_numberNames;
    QHash<QString, std::pair<QString, CellFormat>> m_numbers;
    QStringList m_numberOrder;
};

// A ZIP archive through minizip.
class ZipWriter
{
public:
    // APPEND_STATUS_CREATE starts a new archive, replacing any file at path, and the path is
    // converted with the file system's encoding. A failed open leaves m_zip null; isOpen() reports
    // this, and add() and close() treat it as failure.
    explicit ZipWriter(const QString &path) { m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE); }
    // Closes the archive if close() was not called, e.g. when a caller returns early. The result
    // of that close is ignored.
    ~ZipWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    bool isOpen() const { return m_zip != nullptr; }

    // Adds one entry. With compress false the bytes are stored as they are (method 0); this is
    // used for the mimetype and for PNG data, which is already compressed.
    bool add(const QString &name, const QByteArray &data, bool compress = true)
    {
        if (!m_zip)
            return false;
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        // Entry names are stored as UTF-8 bytes.
        const QByteArray n = name.toUtf8();
        if (zipOpenNewFileInZip64(m_zip, n.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  compress ? Z_DEFLATED : 0, compress ? Z_DEFAULT_COMPRESSION : 0, 0)
            != ZIP_OK)
            return false;
        // Empty data writes nothing but still counts as written. The entry is closed even after a
        // failed write, and the result is true only if both the write and the entry's close
        // succeeded.
        const bool written = data.isEmpty() || zipWriteInFileInZip(m_zip, data.constData(), unsigned(data.size())) == ZIP_OK;
        return zipCloseFileInZip(m_zip) == ZIP_OK && written;
    }

    // Writes the archive's central directory and releases the handle. Clearing m_zip keeps the
    // destructor from closing a second time. Returns false for an archive that was never opened or
    // is already closed.
    bool close()
    {
        if (!m_zip)
            return false;
        const bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
        m_zip = nullptr;
        return ok;
    }

private:
    zipFile m_zip = nullptr;
};

// Builds styles.xml, which holds the page layout pm1 and the master page "Report" that the table
// style ta1 names.
QByteArray stylesXml(const ReportTable &table)
{
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.writeStartDocument();
    x.writeStartElement(kOffice, QStringLiteral("document-styles"));
    declareNamespaces(x);
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    x.writeStartElement(kStyle, QStringLiteral("page-layout"));
    x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("pm1"));
    x.writeEmptyElement(kStyle, QStringLiteral("page-layout-properties"));
    // A paper size that is invalid or empty falls back to 210 by 297 mm.
    const QSizeF paper = table.paperMm.isValid() && !table.paperMm.isEmpty() ? table.paperMm : QSizeF(210, 297);
    x.writeAttribute(kFo, QStringLiteral("page-width"), mm(paper.width()));
    x.writeAttribute(kFo, QStringLiteral("page-height"), mm(paper.height()));
    x.writeAttribute(kStyle, QStringLiteral("print-orientation"),
                     table.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    // marginsMm is read in the order left, top, right, bottom.
    x.writeAttribute(kFo, QStringLiteral("margin-left"), mm(table.marginsMm[0]));
    x.writeAttribute(kFo, QStringLiteral("margin-top"), mm(table.marginsMm[1]));
    x.writeAttribute(kFo, QStringLiteral("margin-right"), mm(table.marginsMm[2]));
    x.writeAttribute(kFo, QStringLiteral("margin-bottom"), mm(table.marginsMm[3]));
    x.writeEndElement();
    x.writeEndElement(); // automatic-styles
    x.writeStartElement(kOffice, QStringLiteral("master-styles"));
    x.writeStartElement(kStyle, QStringLiteral("master-page"));
    x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("Report"));
    x.writeAttribute(kStyle, QStringLiteral("page-layout-name"), QStringLiteral("pm1"));
    // No header or footer of the program's own: the report's are in the table.
    x.writeEmptyElement(kStyle, QStringLiteral("header"));
    x.writeAttribute(kStyle, QStringLiteral("display"), QStringLiteral("false"));
    x.writeEmptyElement(kStyle, QStringLiteral("footer"));
    x.writeAttribute(kStyle, QStringLiteral("display"), QStringLiteral("false"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

// Builds meta.xml with the generator and, only when the title is not empty, a dc:title.
QByteArray metaXml(const QString &title)
{
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.writeStartDocument();
    x.writeStartElement(kOffice, QStringLiteral("document-meta"));
    declareNamespaces(x);
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    x.writeStartElement(kOffice, QStringLiteral("meta"));
    x.writeTextElement(kMeta, QStringLiteral("generator"), QStringLiteral("Kovra ERP"));
    if (!title.isEmpty())
        x.writeTextElement(kDc, QStringLiteral("title"), title);
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

// The manifest lists the root with the spreadsheet media type, the three XML parts, and each
// picture as PNG. The picture paths passed in must be the same ones used inside the archive.
QByteArray manifestXml(const QStringList &pictures)
{
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    // Declared before the root starts, so the writer binds the prefix on the root element itself.
    x.writeNamespace(kManifest, QStringLiteral("manifest"));
    x.writeStartElement(kManifest, QStringLiteral("manifest"));
    x.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.2"));
    auto entry = [&](const QString &path, const QString &type) {
        x.writeEmptyElement(kManifest, QStringLiteral("file-entry"));
        x.writeAttribute(kManifest, QStringLiteral("full-path"), path);
        x.writeAttribute(kManifest, QStringLiteral("media-type"), type);
    };
    entry(QStringLiteral("/"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
    for (const QString &p : pictures)
        entry(p, QStringLiteral("image/png"));
    x.writeEndDocument();
    return bytes;
}

} // namespace

// content.xml is written first because writing its body registers every style it names in styles.
// The automatic styles are then spliced in at stylesAt, and all parts go into one ZIP at file.
// Returns false with error set when the archive cannot be opened or any entry or the close fails.
bool writeOdsTable(const PreparedReport &report, const ReportTable &table, const QString &file,
                   const ExportOptions &options, QString *error)
{
    // Pictures are gathered while the sheets are written: their paths for the manifest, and path
    // plus PNG bytes for the archive.
    Styles styles(report.styles);
    QStringList pictureFiles;
    std::vector<std::pair<QString, QByteArray>> pictureBytes;

    // The body first (it names the styles), then the document around it.
    QByteArray body;
    QXmlStreamWriter x(&body);
    x.writeStartDocument();
    x.writeStartElement(kOffice, QStringLiteral("document-content"));
    declareNamespaces(x);
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    x.writeCharacters(QString()); // closes the start tag
    // stylesAt is taken after the root's '>', so the automatic styles land between the root start
    // tag and office:body.
    const qsizetype stylesAt = body.size();
    x.writeStartElement(kOffice, QStringLiteral("body"));
    x.writeStartElement(kOffice, QStringLiteral("spreadsheet"));

    // A sheet is a run of table rows: the index of its first row, how many rows, and its name.
    struct Sheet {
        int firstRow;
        int rowCount;
        QString name;
    };
    std::vector<Sheet> sheets;
    const QString base = sheetName(options.title);
    // With a sheet per page, rows are cut wherever the page value changes from one row to the
    // next. The loop runs one past the last row so that the final run is closed too.
    if (options.sheetPerPage && !table.rows.empty()) {
        int start = 0;
        for (int r = 1; r <= int(table.rows.size()); ++r) {
            if (r == int(table.rows.size()) || table.rows[size_t(r)].page != table.rows[size_t(start)].page) {
                // The name is the base plus the page number from 1, with the base cut so the whole
                // stays within 31 characters. Page index 11 gives " 12", so at most 28 characters
                // of the base are kept.
                const QString suffix = QStringLiteral(" %1").arg(table.rows[size_t(start)].page + 1);
                sheets.push_back({start, r - start, base.left(31 - int(suffix.size())) + suffix});
                start = r;
            }
        }
    } else {
        // Otherwise one sheet holds every row; with no rows at all it is an empty sheet.
        sheets.push_back({0, int(table.rows.size()), base});
    }

    const int columnCount = int(table.columns.size());
    // nextCell and nextPicture walk table.cells and table.pictures once across all sheets. This
    // relies on cells being ordered by row and then column, and pictures by row. A picture goes
    // into the first sheet whose end row lies past its row.
    size_t nextCell = 0;
    size_t nextPicture = 0;
    for (const Sheet &s : sheets) {
        x.writeStartElement(kTable, QStringLiteral("table"));
        x.writeAttribute(kTable, QStringLiteral("name"), s.name);
        x.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("ta1"));
        const int endRow = s.firstRow + s.rowCount;
        // Pictures over the sheet, placed from the sizes of the rows and columns before them.
        bool shapes = false;
        for (; nextPicture < table.pictures.size() && table.pictures[nextPicture].row < endRow; ++nextPicture) {
            const TablePicture &p = table.pictures[nextPicture];
            // Each picture is re-encoded as PNG. One that is null or fails to save is skipped but
            // still consumed, and gets no path and no frame.
            QImage image = p.image.convertToFormat(QImage::Format_ARGB32);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG"))
                continue;
            // table:shapes opens only with the sheet's first successful picture, so a sheet
            // without pictures has no empty shapes element.
            if (!shapes) {
                x.writeStartElement(kTable, QStringLiteral("shapes"));
                shapes = true;
            }
            // Placement is in pixels from the sheet's corner: dx plus the widths of the columns
            // left of the picture, and dy plus the heights of this sheet's rows above it. For
            // column 2 after widths 80 and 100 with dx 5, left is 185 px, written as 138.75pt.
            double left = p.dx, top = p.dy;
            for (int c = 0; c < p.column; ++c)
                left += table.columns[size_t(c)].width;
            for (int r = s.firstRow; r < p.row; ++r)
                top += table.rows[size_t(r)].height;
            // Picture paths are numbered across the whole package, not per sheet, so they stay
            // unique. The z-index grows with them, so later pictures lie above earlier ones.
            const QString path = QStringLiteral("Pictures/picture%1.png").arg(pictureFiles.size() + 1);
            pictureFiles.append(path);
            pictureBytes.emplace_back(path, png);
            x.writeStartElement(kDraw, QStringLiteral("frame"));
            x.writeAttribute(kDraw, QStringLiteral("style-name"), QStringLiteral("gr1"));
            x.writeAttribute(kDraw, QStringLiteral("z-index"), QString::number(pictureFiles.size()));
            x.writeAttribute(kSvg, QStringLiteral("x"), length(left));
            x.writeAttribute(kSvg, QStringLiteral("y"), length(top));
            x.writeAttribute(kSvg, QStringLiteral("width"), length(p.size.width()));
            x.writeAttribute(kSvg, QStringLiteral("height"), length(p.size.height()));
            x.writeEmptyElement(kDraw, QStringLiteral("image"));
            x.writeAttribute(kXlink, QStringLiteral("href"), path);
            x.writeAttribute(kXlink, QStringLiteral("type"), QStringLiteral("simple"));
            x.writeAttribute(kXlink, QStringLiteral("show"), QStringLiteral("embed"));
            x.writeAttribute(kXlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
            x.writeEndElement();
        }
        if (shapes)
            x.writeEndElement();
        // Every sheet lists every column of the table, each with the style for its width.
        for (const TableColumn &c : table.columns) {
            x.writeEmptyElement(kTable, QStringLiteral("table-column"));
            x.writeAttribute(kTable, QStringLiteral("style-name"), styles.column(c.width));
        }
        // coveredThrough starts fresh for each sheet, and row spans are clipped at endRow, so no
        // merge reaches into the next sheet.
        std::vector<int> coveredThrough(size_t(columnCount), -1); // last row a merge above covers
        for (int r = s.firstRow; r < endRow; ++r) {
            const TableRow &row = table.rows[size_t(r)];
            x.writeStartElement(kTable, QStringLiteral("table-row"));
            x.writeAttribute(kTable, QStringLiteral("style-name"),
                             styles.row(row.height, options.pageBreaks && row.pageStart && r > s.firstRow));
            // empty counts a run of plain empty positions. flushEmpty writes the run as one
            // table:cell with number-columns-repeated, so three empty columns become one element
            // repeated 3. It must run before any other cell is written so the columns stay in
            // order.
            int empty = 0;
            auto flushEmpty = [&]() {
                if (empty == 0)
                    return;
                x.writeEmptyElement(kTable, QStringLiteral("table-cell"));
                if (empty > 1)
                    x.writeAttribute(kTable, QStringLiteral("number-columns-repeated"), QString::number(empty));
                empty = 0;
            };
            // c advances by one for a gap and by the span for an anchor. Each column of the row is
            // thus written once, as a cell, a covered cell or part of an empty run.
            for (int c = 0; c < columnCount;) {
                const bool anchor = nextCell < table.cells.size() && table.cells[nextCell].row == r
                    && table.cells[nextCell].column == c;
                if (!anchor) {
                    // A position under a row span from above becomes a covered-table-cell
                    // placeholder, so the cells after it keep their columns.
                    if (coveredThrough[size_t(c)] >= r) {
                        flushEmpty();
                        x.writeEmptyElement(kTable, QStringLiteral("covered-table-cell"));
                    } else {
                        ++empty;
                    }
                    ++c;
                    // Cells of this row before c that no anchor reached are skipped.
                    while (nextCell < table.cells.size() && table.cells[nextCell].row == r
                           && table.cells[nextCell].column < c)
                        ++nextCell;
                    continue;
                }
                flushEmpty();
                const TableCell &cell = table.cells[nextCell++];
                // Spans are clipped to the table and to the sheet. A columnSpan of 5 at column 8
                // of 10 columns gives 2, and a rowSpan that would pass endRow stops at the sheet's
                // last row.
                const int span = std::min(cell.columnSpan, columnCount - c);
                const int rows = std::min(cell.rowSpan, endRow - r);
                x.writeStartElement(kTable, QStringLiteral("table-cell"));
                // The style is requested here, so Styles knows it before write() runs once the
                // body is complete.
                const QString style = styles.cell(cell);
                x.writeAttribute(kTable, QStringLiteral("style-name"), style);
                if (span > 1)
                    x.writeAttribute(kTable, QStringLiteral("number-columns-spanned"), QString::number(span));
                if (rows > 1)
                    x.writeAttribute(kTable, QStringLiteral("number-rows-spanned"), QString::number(rows));
                // The value type tells the spreadsheet what to compute with. The printed text
                // follows as paragraphs for every type except Empty.
                switch (cell.type) {
                case TableCell::Empty:
                    break;
                case TableCell::Text:
                    x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
                    break;
                case TableCell::Number:
                    x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
                    x.writeAttribute(kOffice, QStringLiteral("value"),
                                     engine::generalNumber(cell.number, 17, u'.', -400));
                    break;
                case TableCell::DateTime:
                    x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("date"));
                    // A date-only cell writes an ISO date; any other writes date and time to the
                    // second, without a time zone.
                    x.writeAttribute(kOffice, QStringLiteral("date-value"),
                                     cell.dateOnly ? cell.dateTime.date().toString(Qt::ISODate)
                                                   : cell.dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
                    break;
                }
                if (cell.type != TableCell::Empty) {
                    // Each line of the cleaned text becomes its own text:p, so line breaks within
                    // a cell survive.
                    for (const QString &line : cleanText(cell.text).split(u'\n'))
                        x.writeTextElement(kText, QStringLiteral("p"), line);
                }
                x.writeEndElement();
                // An anchor spanning columns is followed by span - 1 covered cells in its own row.
                // coveredThrough then records the merge's last row for each spanned column, so the
                // rows below write covered cells there.
                for (int k = 1; k < span; ++k)
                    x.writeEmptyElement(kTable, QStringLiteral("covered-table-cell"));
                for (int k = 0; k < span; ++k)
                    coveredThrough[size_t(c + k)] = std::max(coveredThrough[size_t(c + k)], r + rows - 1);
                c += span;
            }
            flushEmpty();
            x.writeEndElement(); // table-row
            // Cells left in this row, such as ones beyond the last column, are skipped so the next
            // row starts at its own first cell.
            while (nextCell < table.cells.size() && table.cells[nextCell].row == r)
                ++nextCell;
        }
        x.writeEndElement(); // table
    }
    x.writeEndElement(); // spreadsheet
    x.writeEndElement(); // body
    x.writeEndDocument();

    QByteArray automatic;
    // A second writer builds the automatic styles in a buffer of their own. It starts no document,
    // so the fragment carries no XML declaration.
    QXmlStreamWriter a(&automatic);
    // Written as a fragment with the prefixes the document declares.
    a.writeNamespace(kOffice, QStringLiteral("office"));
    a.writeNamespace(kStyle, QStringLiteral("style"));
    a.writeNamespace(kTable, QStringLiteral("table"));
    a.writeNamespace(kFo, QStringLiteral("fo"));
    a.writeNamespace(kNumber, QStringLiteral("number"));
    a.writeNamespace(kDraw, QStringLiteral("draw"));
    styles.write(a);
    // The fragment repeats the namespace declarations on its root: they are the document's.
    automatic.replace(QByteArrayLiteral(" xmlns:office=\"") + kOffice.toUtf8() + '"', QByteArray());
    automatic.replace(QByteArrayLiteral(" xmlns:style=\"") + kStyle.toUtf8() + '"', QByteArray());
    automatic.replace(QByteArrayLiteral(" xmlns:table=\"") + kTable.toUtf8() + '"', QByteArray());
    automatic.replace(QByteArrayLiteral(" xmlns:fo=\"") + kFo.toUtf8() + '"', QByteArray());
    automatic.replace(QByteArrayLiteral(" xmlns:number=\"") + kNumber.toUtf8() + '"', QByteArray());
    automatic.replace(QByteArrayLiteral(" xmlns:draw=\"") + kDraw.toUtf8() + '"', QByteArray());
    // The fragment goes in right after the root start tag of content.xml, before office:body.
    body.insert(stylesAt, automatic);

    // The archive is created only after all the XML has been built in memory.
    ZipWriter zip(file);
    if (!zip.isOpen()) {
        *error = QStringLiteral("cannot write the ODS file %1").arg(file);
        return false;
    }
    // The media type comes first and uncompressed, so that the file tells what it is.
    bool ok = zip.add(QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet"),
                      false)
        && zip.add(QStringLiteral("META-INF/manifest.xml"), manifestXml(pictureFiles))
        && zip.add(QStringLiteral("content.xml"), body) && zip.add(QStringLiteral("styles.xml"), stylesXml(table))
        && zip.add(QStringLiteral("meta.xml"), metaXml(options.title));
    // The pictures follow the XML parts and are stored uncompressed. Once one add fails, && skips
    // every later add.
    for (const auto &[path, png] : pictureBytes)
        ok = ok && zip.add(path, png, false);
    // close() runs before ok is tested, so the archive is always closed, and a failed close fails
    // the export as well.
    ok = zip.close() && ok;
    if (!ok) {
        *error = QStringLiteral("cannot write the ODS file %1").arg(file);
        return false;
    }
    return true;
}

} // namespace kovra::exports
