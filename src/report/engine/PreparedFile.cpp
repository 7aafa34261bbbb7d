/*
 * Saves a prepared report as gzip-compressed compact JSON and reads it back. On saving,
 * documentBytes turns the style tables, pictures, outline and pages into one JSON object, gzipPack
 * compresses it, and QSaveFile writes it. On loading, the file is unpacked with a size cap,
 * parsed, and checked for its format name and version; readDocument then rebuilds the report. The
 * small readers it uses throw Damaged at the first wrong type, missing key or out-of-range index,
 * and loadPreparedReport turns that into the error text. Items and objects refer to fonts, pens,
 * pictures and polygons by list position, so those tables are read first and their sizes bound
 * every index read after them.
 */
#include "PreparedFile.h"

#include "Value.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <zlib.h>

#include <cmath>
#include <limits>

namespace kovra::engine {

namespace {

// Written as "format" on save and compared on load; a file with any other value is refused as not
// a prepared report.
constexpr char kFormatName[] = "kovra-prepared-report";
// Larger than any report this program could hold in memory: a file claiming more is damaged.
constexpr qint64 kMaxUnpacked = qint64(1) << 31;

// --- gzip --------------------------------------------------------------------------------

bool gzipPack(const QByteArray &in, QByteArray *out)
{
    // Compresses in one shot: the whole input and an output buffer large enough for it go to a
    // single deflate call with Z_FINISH.
    z_stream z{};
    // Level 6 with windowBits 15 + 16 makes zlib write a gzip header and trailer rather than a
    // bare zlib stream; gzipUnpack expects that wrapping.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound is the worst case for this input, plus 64 bytes of slack, so one Z_FINISH call
    // can finish. If it cannot, rc is not Z_STREAM_END and the function returns false.
    out->resize(qsizetype(deflateBound(&z, uLong(in.size()))) + 64);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out->data());
    z.avail_out = uInt(out->size());
    const int rc = deflate(&z, Z_FINISH);
    // Cuts the buffer back from the worst-case size to the bytes actually produced.
    out->resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Inflates gzip data in 64 KiB chunks into `out`. It returns true only when the gzip trailer is
// reached within the size cap; on failure `out` holds whatever was unpacked so far.
bool gzipUnpack(const QByteArray &in, QByteArray *out)
{
    z_stream z{};
    // Adding 16 to windowBits makes inflate accept only gzip-wrapped data, so a plain zlib stream
    // or any other file fails here or on the first inflate.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    out->clear();
    // The chunk is reused on each round: inflate fills it and the filled part is appended to
    // `out`.
    char chunk[1 << 16];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // Any other code, such as a data error or Z_BUF_ERROR, ends the loop with rc not
        // Z_STREAM_END, so the result is false.
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out->append(chunk, qsizetype(sizeof chunk - z.avail_out));
        // There are two extra exits. One is the size cap. The other is truncated input: inflate
        // used up all the input with output room still free and no stream end, so it wants bytes
        // the file does not have. Without that exit the loop would run forever.
        if (out->size() > kMaxUnpacked || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// --- writing -----------------------------------------------------------------------------

QString colourText(QRgb c)
{
    // Gives #AARRGGBB as eight zero-padded lowercase hex digits, alpha first. For example opaque
    // red 0xffff0000 becomes "#ffff0000" and 0x000000ff becomes "#000000ff". colour() accepts only
    // this nine-character shape.
    return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
}

// Packs doubles into a JSON array. Rectangles, sizes, alignments and item spans are all stored as
// such fixed-length arrays.
QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

// Order is x, y, width, height; rect() reads it back as exactly four finite numbers.
QJsonArray rectArray(const QRectF &r)
{
    return numbers({r.x(), r.y(), r.width(), r.height()});
}

// Each name stands at its enum's int value, and the names are what the file holds. Reordering or
// inserting entries would change the meaning of saved files, because nameIndex turns a name back
// into its position.
const char *const kKindNames[] = {"text", "line", "rect", "roundRect", "ellipse", "polygon", "image"};
const char *const kLineStyleNames[] = {"solid", "dash", "dot", "dashDot", "dashDotDot", "double"};
const char *const kPrintedKindNames[] = {"text", "picture", "graphic"};
const char *const kFormatKindNames[] = {"text", "numeric", "dateTime", "boolean"};

// Leaves out fields still at their "none" value: negative style or index, zero alpha fill, zero
// radius, zero angle, empty clip. On reading, a missing key leaves the DisplayItem as it was
// constructed.
QJsonObject itemObject(const DisplayItem &item)
{
    QJsonObject o;
    o.insert(QLatin1String("kind"), QLatin1String(kKindNames[int(item.kind)]));
    o.insert(QLatin1String("rect"), rectArray(item.rect));
    if (item.style >= 0)
        o.insert(QLatin1String("style"), item.style);
    if (item.index >= 0)
        o.insert(QLatin1String("index"), item.index);
    if (qAlpha(item.fill) != 0)
        o.insert(QLatin1String("fill"), colourText(item.fill));
    if (item.radius != 0)
        o.insert(QLatin1String("radius"), double(item.radius));
    // Text items always carry baseline and text, and readDocument requires both for text items.
    if (item.kind == ItemKind::Text) {
        o.insert(QLatin1String("baseline"), double(item.baseline));
        o.insert(QLatin1String("text"), item.text);
    }
    // The pivot is written only with a nonzero angle; the reader reads a pivot whenever an angle
    // is present.
    if (item.angle != 0) {
        o.insert(QLatin1String("angle"), int(item.angle));
        o.insert(QLatin1String("pivot"), numbers({item.pivot.x(), item.pivot.y()}));
    }
    if (!item.clip.isEmpty())
        o.insert(QLatin1String("clip"), rectArray(item.clip));
    return o;
}

// A printed value as JSON: {"number": 1.5}, {"date": "2026-03-18T00:00:00"}, {"bool": true},
// {"text": "..."}; null for none.
QJsonValue valueJson(const QVariant &v)
{
    // Integer and Float both become {"number": double}, so an integer comes back as a double. Any
    // kind not listed here is stored as its toString text.
    switch (kindOf(v)) {
    case ValueKind::Integer:
    case ValueKind::Float:
        return QJsonObject{{QLatin1String("number"), v.toDouble()}};
    case ValueKind::DateTime:
        // ISO with milliseconds, the same format readDocument passes to QDateTime::fromString.
        return QJsonObject{{QLatin1String("date"), v.toDateTime().toString(Qt::ISODateWithMs)}};
    case ValueKind::Boolean:
        return QJsonObject{{QLatin1String("bool"), v.toBool()}};
    case ValueKind::Null:
        return QJsonValue();
    default:
        return QJsonObject{{QLatin1String("text"), v.toString()}};
    }
}

// The fields in the initializer are always written and always read back. The rest are written only
// when set. "items" is [firstItem, itemCount], a span into the same page's item list.
QJsonObject printedObject(const PrintedObject &o)
{
    QJsonObject j{{QLatin1String("kind"), QLatin1String(kPrintedKindNames[int(o.kind)])},
                  {QLatin1String("rect"), rectArray(o.rect)},
                  {QLatin1String("band"), o.band},
                  {QLatin1String("valueStyle"), o.valueStyle},
                  {QLatin1String("align"), numbers({double(o.hAlign), double(o.vAlign)})},
                  {QLatin1String("wordWrap"), o.wordWrap},
                  {QLatin1String("items"), numbers({double(o.firstItem), double(o.itemCount)})}};
    if (o.style >= 0)
        j.insert(QLatin1String("style"), o.style);
    if (o.rotation != 0)
        j.insert(QLatin1String("rotation"), int(o.rotation));
    // framePen is written only beside nonzero frameSides, matching the reader, which requires a
    // pen exactly when frameSides is present.
    if (o.frameSides != 0) {
        j.insert(QLatin1String("frameSides"), int(o.frameSides));
        j.insert(QLatin1String("framePen"), o.framePen);
    }
    if (o.image >= 0)
        j.insert(QLatin1String("image"), o.image);
    if (qAlpha(o.fill) != 0)
        j.insert(QLatin1String("fill"), colourText(o.fill));
    if (!o.text.isEmpty())
        j.insert(QLatin1String("text"), o.text);
    if (!o.value.isNull())
        j.insert(QLatin1String("value"), valueJson(o.value));
    return j;
}

// Builds the whole report as compact JSON bytes. It returns an empty array and sets *error only
// when a picture cannot be encoded. Each style table is written in its list order, because items
// and objects store positions into those lists.
QByteArray documentBytes(const PreparedReport &report, QString *error)
{
    QJsonObject root;
    root.insert(QLatin1String("format"), QLatin1String(kFormatName));
    root.insert(QLatin1String("version"), kPreparedReportVersion);
    root.insert(QLatin1String("info"), QJsonObject{{QLatin1String("title"), report.info.title},
                                                   {QLatin1String("author"), report.info.author},
                                                   {QLatin1String("subject"), report.info.subject}});
    QJsonArray fonts;
    for (const TextStyle &s : report.styles.textStyles()) {
        fonts.append(QJsonObject{{QLatin1String("families"), QJsonArray::fromStringList(s.families)},
                                 {QLatin1String("pixelSize"), s.pixelSize},
                                 {QLatin1String("style"), s.fontStyle},
                                 {QLatin1String("colour"), colourText(s.colour)},
                                 {QLatin1String("ascentEm"), s.ascentEm},
                                 {QLatin1String("descentEm"), s.descentEm},
                                 {QLatin1String("charSpacing"), s.charSpacing}});
        // The template family is added only when set. QJsonArray hands out copies, so the last
        // entry is copied, extended and stored back.
        if (!s.templateFamily.isEmpty()) {
            QJsonObject font = fonts.last().toObject();
            font.insert(QLatin1String("templateFamily"), s.templateFamily);
            fonts[fonts.size() - 1] = font;
        }
    }
    root.insert(QLatin1String("fonts"), fonts);
    QJsonArray valueStyles;
    for (const ValueStyle &v : report.styles.valueStyles()) {
        valueStyles.append(QJsonObject{{QLatin1String("object"), v.object},
                                       {QLatin1String("kind"), QLatin1String(kFormatKindNames[int(v.format.kind)])},
                                       {QLatin1String("format"), v.format.formatStr},
                                       {QLatin1String("decimalSeparator"), v.format.decimalSeparator.isNull()
                                            ? QString()
                                            : QString(v.format.decimalSeparator)},
                                       {QLatin1String("prefix"), v.prefix},
                                       {QLatin1String("suffix"), v.suffix}});
    }
    root.insert(QLatin1String("valueStyles"), valueStyles);
    QJsonArray pens;
    for (const PenStyle &p : report.styles.pens()) {
        pens.append(QJsonObject{{QLatin1String("colour"), colourText(p.colour)},
                                {QLatin1String("width"), p.width},
                                {QLatin1String("style"), QLatin1String(kLineStyleNames[int(p.style)])}});
    }
    root.insert(QLatin1String("pens"), pens);
    QJsonArray images;
    // Each picture is stored as base64 PNG. A null image leaves `png` empty and is stored as "",
    // which the reader turns back into a null image, so positions stay aligned.
    for (const QImage &image : report.styles.images()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // One picture that fails to encode aborts the whole save rather than dropping it, since
        // dropping it would shift later picture indexes.
        if (!image.isNull() && !image.save(&buffer, "PNG")) {
            *error = QStringLiteral("a picture of the report cannot be stored");
            return {};
        }
        images.append(QString::fromLatin1(png.toBase64()));
    }
    root.insert(QLatin1String("images"), images);
    QJsonArray outline;
    // "parent" is a position in this same list; readDocument allows -1 and any earlier entry.
    for (const OutlineEntry &e : report.outline) {
        outline.append(QJsonObject{{QLatin1String("text"), e.text},
                                   {QLatin1String("page"), e.page},
                                   {QLatin1String("y"), e.y},
                                   {QLatin1String("parent"), e.parent}});
    }
    root.insert(QLatin1String("outline"), outline);
    QJsonArray pages;
    for (const PreparedPage &page : report.pages) {
        QJsonObject p;
        p.insert(QLatin1String("paperMm"), numbers({page.paperMm.width(), page.paperMm.height()}));
        p.insert(QLatin1String("sizePx"), numbers({page.sizePx.width(), page.sizePx.height()}));
        p.insert(QLatin1String("landscape"), page.landscape);
        QJsonArray polygons;
        // Each polygon is flattened to x0, y0, x1, y1 and so on. Polygon items refer to it by its
        // position in page.polygons.
        for (const QPolygonF &polygon : page.polygons) {
            QJsonArray points;
            for (const QPointF &pt : polygon) {
                points.append(pt.x());
                points.append(pt.y());
            }
            polygons.append(points);
        }
        p.insert(QLatin1String("polygons"), polygons);
        QJsonArray items;
        for (const DisplayItem &item : page.items)
            items.append(itemObject(item));
        p.insert(QLatin1String("items"), items);
        p.insert(QLatin1String("marginsMm"),
                 numbers({page.marginsMm[0], page.marginsMm[1], page.marginsMm[2], page.marginsMm[3]}));
        QJsonArray bands;
        for (const PrintedBand &b : page.bands) {
            // The band kind is stored as a plain number, not a name, and read back as 0 to 255.
            bands.append(QJsonObject{{QLatin1String("kind"), int(b.kind)},
                                     {QLatin1String("repeated"), b.repeated},
                                     {QLatin1String("rect"), rectArray(b.rect)}});
        }
        p.insert(QLatin1String("bands"), bands);
        QJsonArray objects;
        for (const PrintedObject &o : page.objects)
            objects.append(printedObject(o));
        p.insert(QLatin1String("objects"), objects);
        pages.append(p);
    }
    root.insert(QLatin1String("pages"), pages);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// --- reading -----------------------------------------------------------------------------

// Thrown for anything a file of this format cannot hold; caught in loadPreparedReport.
struct Damaged {
    QString what;
};

// A missing key reads as undefined, not double, so an absent field is reported as "is not a
// number". Non-finite values are refused too.
double number(const QJsonValue &v, const char *what)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw Damaged{QStringLiteral("%1 is not a number").arg(QLatin1String(what))};
    return v.toDouble();
}

int integer(const QJsonValue &v, const char *what, int low, int high)
{
    const double d = number(v, what);
    if (d != std::floor(d) || d < low || d > high)
        throw Damaged{QStringLiteral("%1 is out of range").arg(QLatin1String(what))};
    return int(d);
}

// Also rejects a missing key, because it yields an undefined value.
QString text(const QJsonValue &v, const char *what)
{
    if (!v.isString())
        throw Damaged{QStringLiteral("%1 is not a text").arg(QLatin1String(what))};
    return v.toString();
}

// Needs '#' plus exactly eight hex digits. For example "#80ff0000" gives 0x80ff0000, while "#fff"
// fails the length check.
QRgb colour(const QJsonValue &v, const char *what)
{
    const QString s = text(v, what);
    bool ok = false;
    const uint c = s.mid(1).toUInt(&ok, 16);
    if (!s.startsWith(u'#') || s.size() != 9 || !ok)
        throw Damaged{QStringLiteral("%1 is not a colour").arg(QLatin1String(what))};
    return c;
}

// size -1 allows any length; otherwise the array must have exactly `size` elements.
QJsonArray array(const QJsonValue &v, const char *what, qsizetype size = -1)
{
    if (!v.isArray() || (size >= 0 && v.toArray().size() != size))
        throw Damaged{QStringLiteral("%1 is missing").arg(QLatin1String(what))};
    return v.toArray();
}

QJsonObject object(const QJsonValue &v, const char *what)
{
    if (!v.isObject())
        throw Damaged{QStringLiteral("%1 is missing").arg(QLatin1String(what))};
    return v.toObject();
}

QRectF rect(const QJsonValue &v, const char *what)
{
    const QJsonArray a = array(v, what, 4);
    return QRectF(number(a[0], what), number(a[1], what), number(a[2], what), number(a[3], what));
}

// Returns the name's position in the table, which callers cast to the enum. An unknown name throws
// rather than falling back to a default.
template <size_t N>
int nameIndex(const QJsonValue &v, const char *const (&names)[N], const char *what)
{
    const QString s = text(v, what);
    for (size_t i = 0; i < N; ++i) {
        if (s == QLatin1String(names[i]))
            return int(i);
    }
    throw Damaged{QStringLiteral("%1 \"%2\" is unknown").arg(QLatin1String(what), s)};
}

// Read order matters: properties, then fonts, pens, pictures and value styles, so that their
// counts are known before outline entries and page contents refer to them.
PreparedReport readDocument(const QJsonObject &root)
{
    PreparedReport report;
    const QJsonObject info = object(root.value(QLatin1String("info")), "the report's properties");
    report.info.title = text(info.value(QLatin1String("title")), "the title");
    report.info.author = text(info.value(QLatin1String("author")), "the author");
    report.info.subject = text(info.value(QLatin1String("subject")), "the subject");

    // A font is accepted only when textStyle gives back the last list position, meaning it was
    // added as a new entry. Any other index means positions would no longer match the file, so the
    // file is refused.
    for (const QJsonValue &v : array(root.value(QLatin1String("fonts")), "the font list")) {
        const QJsonObject o = object(v, "a font");
        TextStyle s;
        for (const QJsonValue &family : array(o.value(QLatin1String("families")), "a font's family list"))
            s.families << text(family, "a font family");
        s.pixelSize = number(o.value(QLatin1String("pixelSize")), "a font size");
        // Zero and negative sizes are refused; number() has already refused NaN and infinity.
        if (s.pixelSize <= 0)
            throw Damaged{QStringLiteral("a font size is out of range")};
        s.fontStyle = integer(o.value(QLatin1String("style")), "a font style", 0, 15);
        s.colour = colour(o.value(QLatin1String("colour")), "a text colour");
        s.ascentEm = number(o.value(QLatin1String("ascentEm")), "a font ascent");
        s.descentEm = number(o.value(QLatin1String("descentEm")), "a font descent");
        s.charSpacing = number(o.value(QLatin1String("charSpacing")), "a character spacing");
        if (o.contains(QLatin1String("templateFamily")))
            s.templateFamily = text(o.value(QLatin1String("templateFamily")), "a font's name in the template");
        // Fonts are referred to by their position: keep each, even two alike.
        if (report.styles.textStyle(s) != int(report.styles.textStyles().size()) - 1)
            throw Damaged{QStringLiteral("a font is listed twice")};
    }
    for (const QJsonValue &v : array(root.value(QLatin1String("pens")), "the pen list")) {
        const QJsonObject o = object(v, "a pen");
        PenStyle p;
        p.colour = colour(o.value(QLatin1String("colour")), "a pen colour");
        p.width = number(o.value(QLatin1String("width")), "a pen width");
        p.style = LineStyle(nameIndex(o.value(QLatin1String("style")), kLineStyleNames, "a line style"));
        if (report.styles.pen(p) != int(report.styles.pens().size()) - 1)
            throw Damaged{QStringLiteral("a pen is listed twice")};
    }
    // Each picture is registered under "prepared:" plus its zero-based position. The error message
    // counts from 1 instead.
    int imageNumber = 0;
    for (const QJsonValue &v : array(root.value(QLatin1String("images")), "the picture list")) {
        const QByteArray png = QByteArray::fromBase64(text(v, "a picture").toLatin1());
        QImage image;
        if (!png.isEmpty() && !image.loadFromData(png, "PNG"))
            throw Damaged{QStringLiteral("picture %1 cannot be read").arg(imageNumber + 1)};
        report.styles.image(QStringLiteral("prepared:%1").arg(imageNumber++), image);
    }
    // Taken once the tables are filled; they bound every style, pen and picture index read from
    // the pages below.
    const int fonts = int(report.styles.textStyles().size());
    const int pens = int(report.styles.pens().size());
    const int images = int(report.styles.images().size());
    // What the objects printed (files saved before it was kept have none).
    for (const QJsonValue &v : root.value(QLatin1String("valueStyles")).toArray()) {
        const QJsonObject o = object(v, "a value style");
        ValueStyle vs;
        vs.object = text(o.value(QLatin1String("object")), "an object name");
        vs.format.kind = DisplayFormat::Kind(nameIndex(o.value(QLatin1String("kind")), kFormatKindNames, "a format kind"));
        vs.format.formatStr = text(o.value(QLatin1String("format")), "a display format");
        const QString separator = text(o.value(QLatin1String("decimalSeparator")), "a decimal separator");
        // Only the first character is kept; an empty string stands for no separator.
        vs.format.decimalSeparator = separator.isEmpty() ? QChar() : separator[0];
        vs.prefix = text(o.value(QLatin1String("prefix")), "a value's prefix");
        vs.suffix = text(o.value(QLatin1String("suffix")), "a value's suffix");
        // The same position check as for fonts, since objects refer to value styles by position.
        if (report.styles.valueStyle(vs) != int(report.styles.valueStyles().size()) - 1)
            throw Damaged{QStringLiteral("a value style is listed twice")};
    }
    const int valueStyles = int(report.styles.valueStyles().size());

    // Fetched before the outline so an entry's page can be bounded. With 3 pages, a page index
    // must be 0, 1 or 2.
    const QJsonArray pages = array(root.value(QLatin1String("pages")), "the page list");
    for (const QJsonValue &v : array(root.value(QLatin1String("outline")), "the outline")) {
        const QJsonObject o = object(v, "an outline entry");
        OutlineEntry e;
        e.text = text(o.value(QLatin1String("text")), "an outline entry's text");
        e.page = integer(o.value(QLatin1String("page")), "an outline entry's page", 0, int(pages.size()) - 1);
        e.y = number(o.value(QLatin1String("y")), "an outline entry's place");
        // An entry nests under one listed before it.
        e.parent = integer(o.value(QLatin1String("parent")), "an outline entry's parent", -1,
                           int(report.outline.size()) - 1);
        // The parent bound uses the list size before this push. So entry 2 may have parent -1, 0
        // or 1, which keeps every parent earlier and the outline free of cycles.
        report.outline.push_back(std::move(e));
    }
    for (const QJsonValue &pv : pages) {
        const QJsonObject o = object(pv, "a page");
        PreparedPage page;
        const QJsonArray paper = array(o.value(QLatin1String("paperMm")), "a page's paper size", 2);
        page.paperMm = QSizeF(number(paper[0], "a paper width"), number(paper[1], "a paper height"));
        const QJsonArray size = array(o.value(QLatin1String("sizePx")), "a page's size", 2);
        page.sizePx = QSizeF(number(size[0], "a page width"), number(size[1], "a page height"));
        // Each paper and pixel dimension must be positive.
        if (page.paperMm.width() <= 0 || page.paperMm.height() <= 0 || page.sizePx.width() <= 0
            || page.sizePx.height() <= 0)
            throw Damaged{QStringLiteral("a page has no size")};
        const QJsonValue landscape = o.value(QLatin1String("landscape"));
        if (!landscape.isBool())
            throw Damaged{QStringLiteral("a page's orientation is missing")};
        page.landscape = landscape.toBool();
        for (const QJsonValue &polygon : array(o.value(QLatin1String("polygons")), "a page's polygon list")) {
            const QJsonArray points = array(polygon, "a polygon");
            // Coordinates come as x, y pairs, so an odd count cannot be split into points.
            if (points.size() % 2 != 0)
                throw Damaged{QStringLiteral("a polygon has an odd number of coordinates")};
            QPolygonF poly;
            for (qsizetype i = 0; i < points.size(); i += 2)
                poly << QPointF(number(points[i], "a polygon point"), number(points[i + 1], "a polygon point"));
            page.polygons.push_back(std::move(poly));
        }
        const QJsonArray items = array(o.value(QLatin1String("items")), "a page's item list");
        page.items.reserve(size_t(items.size()));
        for (const QJsonValue &iv : items) {
            const QJsonObject io = object(iv, "an item");
            DisplayItem item;
            item.kind = ItemKind(nameIndex(io.value(QLatin1String("kind")), kKindNames, "an item kind"));
            item.rect = rect(io.value(QLatin1String("rect")), "an item's place");
            const bool isText = item.kind == ItemKind::Text;
            // The style index points into fonts for text and into pens for every other kind. For
            // example, with 3 fonts a text style must be 0–2. A text item without a style is
            // refused.
            if (io.contains(QLatin1String("style")))
                item.style = integer(io.value(QLatin1String("style")), "an item's style", 0, (isText ? fonts : pens) - 1);
            else if (isText)
                throw Damaged{QStringLiteral("a text has no font")};
            // Only pictures and polygons read an index. Polygons are read above, before the items,
            // so a polygon index can be checked against this page's list.
            if (item.kind == ItemKind::Image)
                item.index = integer(io.value(QLatin1String("index")), "a picture's number", 0, images - 1);
            else if (item.kind == ItemKind::Polygon)
                item.index = integer(io.value(QLatin1String("index")), "a polygon's number", 0,
                                     int(page.polygons.size()) - 1);
            if (io.contains(QLatin1String("fill")))
                item.fill = colour(io.value(QLatin1String("fill")), "a fill colour");
            if (io.contains(QLatin1String("radius")))
                item.radius = float(number(io.value(QLatin1String("radius")), "a corner radius"));
            if (isText) {
                item.baseline = float(number(io.value(QLatin1String("baseline")), "a text's baseline"));
                item.text = text(io.value(QLatin1String("text")), "a text item's text");
            }
            if (io.contains(QLatin1String("angle"))) {
                // Limited to -360 through 360, which fits the int16 field.
                item.angle = std::int16_t(integer(io.value(QLatin1String("angle")), "an angle", -360, 360));
                const QJsonArray pivot = array(io.value(QLatin1String("pivot")), "a turning point", 2);
                item.pivot = QPointF(number(pivot[0], "a turning point"), number(pivot[1], "a turning point"));
            }
            if (io.contains(QLatin1String("clip")))
                item.clip = rect(io.value(QLatin1String("clip")), "a text's box");
            page.items.push_back(std::move(item));
        }
        // Margins are optional: when absent, the page keeps the margins it was constructed with.
        if (o.contains(QLatin1String("marginsMm"))) {
            const QJsonArray margins = array(o.value(QLatin1String("marginsMm")), "a page's margins", 4);
            for (int i = 0; i < 4; ++i)
                page.marginsMm[i] = number(margins[i], "a page margin");
        }
        // Bands and objects use toArray(), so a missing list reads as empty. A missing "repeated"
        // reads as false.
        for (const QJsonValue &bv : o.value(QLatin1String("bands")).toArray()) {
            const QJsonObject bo = object(bv, "a printed band");
            PrintedBand band;
            band.kind = std::uint8_t(integer(bo.value(QLatin1String("kind")), "a band kind", 0, 255));
            band.repeated = bo.value(QLatin1String("repeated")).toBool();
            band.rect = rect(bo.value(QLatin1String("rect")), "a band's place");
            page.bands.push_back(band);
        }
        // Bands and items are read before objects so an object's band and item span can be
        // bounded.
        const int bandCount = int(page.bands.size());
        const int itemCount = int(page.items.size());
        for (const QJsonValue &ov : o.value(QLatin1String("objects")).toArray()) {
            const QJsonObject oo = object(ov, "a printed object");
            PrintedObject po;
            po.kind = PrintedKind(nameIndex(oo.value(QLatin1String("kind")), kPrintedKindNames, "an object kind"));
            po.rect = rect(oo.value(QLatin1String("rect")), "an object's place");
            // -1 means the object has no band, and likewise no value style on the next line.
            po.band = integer(oo.value(QLatin1String("band")), "an object's band", -1, bandCount - 1);
            po.valueStyle = integer(oo.value(QLatin1String("valueStyle")), "an object's value style", -1, valueStyles - 1);
            const QJsonArray align = array(oo.value(QLatin1String("align")), "an object's alignment", 2);
            po.hAlign = std::uint8_t(integer(align[0], "an alignment", 0, 3));
            po.vAlign = std::uint8_t(integer(align[1], "an alignment", 0, 2));
            // A missing wordWrap reads as true.
            po.wordWrap = oo.value(QLatin1String("wordWrap")).toBool(true);
            const QJsonArray span = array(oo.value(QLatin1String("items")), "an object's items", 2);
            // firstItem may equal itemCount only with a count of 0. For example, with 10 items and
            // firstItem 8 the count may be 0–2, so every span stays inside the list.
            po.firstItem = integer(span[0], "an object's first item", 0, itemCount);
            po.itemCount = integer(span[1], "an object's item count", 0, itemCount - po.firstItem);
            if (oo.contains(QLatin1String("style")))
                po.style = integer(oo.value(QLatin1String("style")), "an object's font", 0, fonts - 1);
            if (oo.contains(QLatin1String("rotation")))
                po.rotation = std::int16_t(integer(oo.value(QLatin1String("rotation")), "a rotation", -360, 360));
            if (oo.contains(QLatin1String("frameSides"))) {
                po.frameSides = std::uint8_t(integer(oo.value(QLatin1String("frameSides")), "a frame", 0, 15));
                po.framePen = integer(oo.value(QLatin1String("framePen")), "a frame's pen", 0, pens - 1);
            }
            if (oo.contains(QLatin1String("image")))
                po.image = integer(oo.value(QLatin1String("image")), "an object's picture", 0, images - 1);
            if (oo.contains(QLatin1String("fill")))
                po.fill = colour(oo.value(QLatin1String("fill")), "an object's fill");
            if (oo.contains(QLatin1String("text")))
                po.text = text(oo.value(QLatin1String("text")), "an object's text");
            // The first key found among number, date and bool decides the type, else text. An
            // unparsable date gives an invalid QDateTime rather than an error.
            if (oo.contains(QLatin1String("value"))) {
                const QJsonObject value = object(oo.value(QLatin1String("value")), "an object's value");
                if (value.contains(QLatin1String("number")))
                    po.value = number(value.value(QLatin1String("number")), "a value");
                else if (value.contains(QLatin1String("date")))
                    po.value = QDateTime::fromString(text(value.value(QLatin1String("date")), "a date"), Qt::ISODateWithMs);
                else if (value.contains(QLatin1String("bool")))
                    po.value = value.value(QLatin1String("bool")).toBool();
                else
                    po.value = text(value.value(QLatin1String("text")), "a value");
            }
            page.objects.push_back(std::move(po));
        }
        report.pages.push_back(std::move(page));
    }
    // pageCount is set from the pages actually read.
    report.pageCount = int(report.pages.size());
    return report;
}

} // namespace

// Goes only by the suffix, ignoring case; the file's contents are not looked at.
bool isPreparedReportFile(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String(kPreparedReportSuffix), Qt::CaseInsensitive) == 0;
}

// Each step runs only while `why` is empty, so the first failure's reason is the one reported.
bool savePreparedReport(const PreparedReport &report, const QString &path, QString *error)
{
    QString why;
    const QByteArray json = documentBytes(report, &why);
    QByteArray packed;
    if (why.isEmpty() && !gzipPack(json, &packed))
        why = QStringLiteral("the pages cannot be compressed");
    if (why.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed
        // save leaves any existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(packed) != packed.size() || !file.commit())
            why = file.errorString();
    }
    // `error` may be null; the result alone then tells success.
    if (!why.isEmpty() && error)
        *error = QStringLiteral("cannot save the prepared report %1: %2").arg(path, why);
    return why.isEmpty();
}

std::optional<PreparedReport> loadPreparedReport(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<PreparedReport> {
        if (error)
            *error = QStringLiteral("cannot open the prepared report %1: %2").arg(path, why);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The whole file is read into memory before unpacking.
    const QByteArray packed = file.readAll();
    QByteArray json;
    if (!gzipUnpack(packed, &json))
        return fail(QStringLiteral("it is not a prepared report, or it is damaged (it cannot be unpacked)"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Anything but a JSON object fails, with the parser's message and byte offset.
    if (!doc.isObject())
        return fail(QStringLiteral("it is damaged (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormatName))
        return fail(QStringLiteral("it is not a prepared report"));
    const QJsonValue version = root.value(QLatin1String("version"));
    // The version must be a whole number of at least 1.
    if (!version.isDouble() || version.toDouble() < 1 || version.toDouble() != std::floor(version.toDouble()))
        return fail(QStringLiteral("it is damaged (its version is missing)"));
    // Newer format versions are refused. Older ones go through the same readDocument, which treats
    // keys added later, such as valueStyles or bands, as optional.
    if (version.toDouble() > kPreparedReportVersion)
        return fail(QStringLiteral("it was saved by a newer version of Kovra ERP (format version %1; this version "
                                   "reads version %2 and older)")
                        .arg(version.toInt())
                        .arg(kPreparedReportVersion));
    // Only Damaged is caught here; readDocument signals every refusal this way.
    try {
        return readDocument(root);
    } catch (const Damaged &d) {
        return fail(QStringLiteral("it is damaged (%1)").arg(d.what));
    }
}

} // namespace kovra::engine
