// Prepared reports saved to a file and read back: the same pages item for item and
// pixel for pixel, the same outline and properties; files that are damaged, not ours, or
// from a newer version are refused with a reason.
#include "Exports.h"
#include "PreparedFile.h"
#include "Render.h"
#include "ReportFixtures.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <zlib.h>

using namespace kovra;
using namespace kovra::test;
using namespace kovra::engine;

namespace {

// A page with every kind of item the renderer draws, turned, clipped, filled and framed.
PreparedReport shapesReport()
{
    // The report is built by hand, without the engine, so that every item kind and field the file
    // format stores has a non-default value.
    PreparedReport r;
    r.info = {u"Shapes ไทย"_qs, u"Ана"_qs, u"every item"_qs};
    const int font = r.styles.textStyle({{u"DejaVu Sans"_qs, u"WenQuanYi Micro Hei"_qs}, 14, FontBold | FontUnderline,
                                         0xff102030, 0.9, 0.2, 1.5});
    int pens[6];
    const LineStyle styles[] = {LineStyle::Solid, LineStyle::Dash,       LineStyle::Dot,
                                LineStyle::DashDot, LineStyle::DashDotDot, LineStyle::Double};
    // Pen i has width 1 + i and its colour is raised by 40 per index, so the six pens are distinct
    // entries and differ in line style as well.
    for (int i = 0; i < 6; ++i)
        pens[i] = r.styles.pen({0xff000000u + unsigned(i * 40), 1.0 + i, styles[i]});
    // The picture is half transparent and in ARGB32, so a round trip that dropped the alpha
    // channel would change its pixels.
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 40, 128));
    const int image = r.styles.image(u"red"_qs, picture);
    PreparedPage page;
    page.paperMm = QSizeF(148, 105);
    page.sizePx = page.paperMm * kPixelsPerMm;
    page.landscape = true;
    // The polygon's points are stored on the page. The Polygon item below refers to them by
    // position, with index 0.
    page.polygons.push_back(QPolygonF({QPointF(300, 200), QPointF(360, 210), QPointF(330, 260)}));
    auto add = [&page](DisplayItem item) { page.items.push_back(std::move(item)); };
    DisplayItem text;
    text.kind = ItemKind::Text;
    text.style = font;
    text.rect = QRectF(20, 20, 200, 18);
    text.baseline = 14;
    text.text = u"Total 合计 ร้าน \"quoted\" \\ back"_qs;
    add(text);
    // The second text is a modified copy of the first, so it keeps the first text's style and
    // baseline. It is turned 90 degrees about the pivot, and its clip covers half of its 120 px
    // width.
    text.angle = 90;
    text.pivot = QPointF(40, 200);
    text.rect = QRectF(40, 180, 120, 18);
    text.clip = QRectF(40, 180, 60, 18);
    text.text = u"turned and clipped"_qs;
    add(text);
    // Items 2 to 7 are the six lines, each with zero height and 12 px apart from 20 to 80. The
    // refused-file test relies on this order: item 2 is the first line, item 11 the polygon and
    // item 12 the image.
    for (int i = 0; i < 6; ++i) {
        DisplayItem line;
        line.kind = ItemKind::Line;
        line.style = pens[i];
        line.rect = QRectF(250, 20 + i * 12, 150, 0);
        add(line);
    }
    DisplayItem box;
    box.kind = ItemKind::Rect;
    box.rect = QRectF(20, 250, 80, 40);
    box.fill = 0xffeeddcc;
    add(box);
    // Each shape reuses the `box` object. The rounded rectangle keeps the fill 0xffeeddcc and adds
    // pen 1 and radius 6; the ellipse then resets the radius and the fill to 0.
    box.kind = ItemKind::RoundRect;
    box.style = pens[1];
    box.radius = 6;
    box.rect = QRectF(120, 250, 80, 40);
    add(box);
    box.kind = ItemKind::Ellipse;
    box.radius = 0;
    box.fill = 0;
    box.rect = QRectF(220, 250, 60, 40);
    add(box);
    DisplayItem polygon;
    polygon.kind = ItemKind::Polygon;
    polygon.style = pens[0];
    polygon.index = 0;
    polygon.fill = 0x80008000;
    add(polygon);
    DisplayItem img;
    img.kind = ItemKind::Image;
    img.index = image;
    img.rect = QRectF(420, 200, 64, 48);
    add(img);
    r.pages.push_back(page);
    // The second page is A4 portrait with no items and no polygons, which covers an empty page in
    // the file.
    r.pages.push_back(PreparedPage{QSizeF(210, 297), QSizeF(210, 297) * kPixelsPerMm, false, {}, {}});
    r.pageCount = 2;
    // The second field is the page and the fourth is the parent, with -1 for none. The
    // refused-file test moves the second entry's page past the two pages and gives the first entry
    // a later parent.
    r.outline = {{u"Shapes"_qs, 0, 20, -1}, {u"Empty page"_qs, 1, 0, 0}};
    return r;
}

// The differences between two reports' pages, items and tables, as text (empty: none).
QString differences(const PreparedReport &a, const PreparedReport &b)
{
    // One line of text is written for each mismatch, so an empty result means the two reports
    // agree everywhere checked.
    QString out;
    auto check = [&out](bool same, const QString &what) {
        if (!same)
            out += what + u'\n';
    };
    check(a.info == b.info, u"properties"_qs);
    check(a.outline == b.outline, u"outline"_qs);
    check(a.styles.textStyles() == b.styles.textStyles(), u"fonts"_qs);
    check(a.styles.pens() == b.styles.pens(), u"pens"_qs);
    // Both pictures are converted to ARGB32 before comparing, so only their pixels have to match,
    // not the image format loading produced.
    check(a.styles.images().size() == b.styles.images().size(), u"picture count"_qs);
    for (size_t i = 0; i < std::min(a.styles.images().size(), b.styles.images().size()); ++i)
        check(a.styles.images()[i].convertToFormat(QImage::Format_ARGB32)
                  == b.styles.images()[i].convertToFormat(QImage::Format_ARGB32),
              QStringLiteral("picture %1").arg(i));
    check(a.pages.size() == b.pages.size() && a.pageCount == b.pageCount, u"page count"_qs);
    for (size_t p = 0; p < std::min(a.pages.size(), b.pages.size()); ++p) {
        const PreparedPage &x = a.pages[p];
        const PreparedPage &y = b.pages[p];
        check(x.paperMm == y.paperMm && x.sizePx == y.sizePx && x.landscape == y.landscape,
              QStringLiteral("page %1 paper").arg(p));
        check(x.polygons == y.polygons, QStringLiteral("page %1 polygons").arg(p));
        check(x.items.size() == y.items.size(), QStringLiteral("page %1 item count").arg(p));
        for (size_t i = 0; i < std::min(x.items.size(), y.items.size()); ++i) {
            const DisplayItem &s = x.items[i];
            const DisplayItem &t = y.items[i];
            // Every stored item field is compared. The message includes the item's text so that a
            // failing item can be found.
            check(s.kind == t.kind && s.angle == t.angle && s.style == t.style && s.index == t.index && s.fill == t.fill
                      && s.radius == t.radius && s.baseline == t.baseline && s.rect == t.rect && s.pivot == t.pivot
                      && s.clip == t.clip && s.text == t.text,
                  QStringLiteral("page %1 item %2 (%3)").arg(p).arg(i).arg(s.text));
        }
        // Besides the stored fields, each page is drawn from both reports with the same argument
        // (48), and the images must be identical.
        const QImage before = renderPageImage(a, int(p), 48);
        const QImage after = renderPageImage(b, int(p), 48);
        check(before == after, QStringLiteral("page %1 drawn differently").arg(p));
    }
    return out;
}

// Setting windowBits to 15 + 16 makes zlib write a gzip header and trailer. The buffer is
// deflateBound plus 64 bytes, so one Z_FINISH call can write the whole stream; the result is then
// cut to total_out.
QByteArray gzip(const QByteArray &in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// windowBits 15 + 16 reads gzip data. Output is inflated in 64 KiB chunks for as long as inflate
// returns Z_OK. Z_STREAM_END or any error ends the loop, and whatever was inflated by then is
// returned, so a truncated input gives partial output.
QByteArray gunzip(const QByteArray &in)
{
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    QByteArray out;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

} // namespace

// The cases are a 60-row invoice, the hand-built shapes and a default report with no pages. Each
// is saved, loaded, compared, then saved again.
TEST(PreparedFile, SavedReportsReadBackTheSame)
{
    const QString folder = freshFolder(QStringLiteral("prepared-round-trip"));
    const struct {
        const char *name;
        PreparedReport report;
    } cases[] = {
        {"invoice", prepareInvoice(60)},
        {"shapes", shapesReport()},
        {"no pages", PreparedReport{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks in a case name become dashes, so "no pages" is saved as no-pages.kovrarep.
        const QString path = folder + QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".kovrarep");
        QString error;
        ASSERT_TRUE(savePreparedReport(c.report, path, &error)) << qPrintable(error);
        const std::optional<PreparedReport> back = loadPreparedReport(path, &error);
        ASSERT_TRUE(back) << qPrintable(error);
        EXPECT_EQ(QString(), differences(c.report, *back));
        // And once more: what was read writes the same file.
        const QString again = path + QStringLiteral(".again.kovrarep");
        ASSERT_TRUE(savePreparedReport(*back, again, &error)) << qPrintable(error);
        // The second file is compared after unpacking, so only the content has to match, not the
        // compressed bytes.
        EXPECT_EQ(gunzip(readFile(path)), gunzip(readFile(again)));
    }
    // The invoice's pages export from the file as from the prepared report.
    const std::optional<PreparedReport> invoice =
        loadPreparedReport(folder + QStringLiteral("invoice.kovrarep"), nullptr);
    ASSERT_TRUE(invoice);
    const QString csv = folder + QStringLiteral("invoice.csv");
    ASSERT_TRUE(exports::exportReport(*invoice, exports::ExportFormat::Csv, csv).ok);
    EXPECT_TRUE(QString::fromUtf8(readFile(csv)).contains(QStringLiteral("USB-C 数据线 60")));
}

// Each case starts from a good saved file, unpacked to JSON, with one value changed and the result
// packed again. Other cases are bytes that cannot be unpacked or parsed.
TEST(PreparedFile, DamagedForeignAndNewerFilesAreRefusedWithTheReason)
{
    const QString folder = freshFolder(QStringLiteral("prepared-refused"));
    const QString good = folder + QStringLiteral("good.kovrarep");
    ASSERT_TRUE(savePreparedReport(shapesReport(), good, nullptr));
    const QByteArray packed = readFile(good);
    const QJsonObject root = QJsonDocument::fromJson(gunzip(packed)).object();
    // The document with one change at `path` (object keys and array positions).
    auto changed = [&root](const QStringList &path, const QJsonValue &value) {
        std::function<QJsonValue(const QJsonValue &, int)> set = [&](const QJsonValue &at, int depth) -> QJsonValue {
            if (depth == path.size())
                return value;
            if (at.isArray()) {
                QJsonArray a = at.toArray();
                const int i = path[depth].toInt();
                a[i] = set(a[i], depth + 1);
                return a;
            }
            QJsonObject o = at.toObject();
            o[path[depth]] = set(o.value(path[depth]), depth + 1);
            return o;
        };
        return gzip(QJsonDocument(set(root, 0).toObject()).toJson(QJsonDocument::Compact));
    };
    // The out-of-range values are counted from shapesReport. Pen 6 is one past its six pens,
    // picture 1 is one past its single image, and polygon 3 is past its single polygon.
    const struct {
        const char *name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"empty", {}, u"cannot be unpacked"_qs},
        {"plain text", "just some notes\n", u"cannot be unpacked"_qs},
        {"cut short", packed.left(packed.size() / 2), u"cannot be unpacked"_qs},
        {"not JSON", gzip("{\"format\": "), u"damaged"_qs},
        {"another format", changed({u"format"_qs}, u"other"_qs), u"not a prepared report"_qs},
        {"newer version", changed({u"version"_qs}, 2), u"newer version of Kovra ERP (format version 2"_qs},
        {"no version", changed({u"version"_qs}, u"one"_qs), u"version is missing"_qs},
        {"font out of range", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"0"_qs, u"style"_qs}, 7),
         u"an item's style is out of range"_qs},
        {"pen out of range", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"2"_qs, u"style"_qs}, 6),
         u"an item's style is out of range"_qs},
        {"picture out of range", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"12"_qs, u"index"_qs}, 1),
         u"a picture's number is out of range"_qs},
        {"polygon out of range", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"11"_qs, u"index"_qs}, 3),
         u"a polygon's number is out of range"_qs},
        {"unknown item", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"0"_qs, u"kind"_qs}, u"sparkle"_qs),
         u"an item kind \"sparkle\" is unknown"_qs},
        {"bad colour", changed({u"fonts"_qs, u"0"_qs, u"colour"_qs}, u"red"_qs), u"a text colour is not a colour"_qs},
        {"outline past the pages", changed({u"outline"_qs, u"1"_qs, u"page"_qs}, 2),
         u"an outline entry's page is out of range"_qs},
        {"outline under a later entry", changed({u"outline"_qs, u"0"_qs, u"parent"_qs}, 1),
         u"an outline entry's parent is out of range"_qs},
        {"picture not PNG", changed({u"images"_qs, u"0"_qs}, u"bm90IGEgcGljdHVyZQ=="_qs),
         u"picture 1 cannot be read"_qs},
        {"page without size", changed({u"pages"_qs, u"1"_qs, u"sizePx"_qs}, QJsonArray{0, 0}), u"a page has no size"_qs},
        {"pages missing", changed({u"pages"_qs}, QJsonValue()), u"the page list is missing"_qs},
        {"coordinate not a number", changed({u"pages"_qs, u"0"_qs, u"items"_qs, u"0"_qs, u"rect"_qs},
                                            QJsonArray{1, 2, u"3"_qs, 4}),
         u"an item's place is not a number"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".kovrarep");
        writeFile(path, c.bytes);
        QString error;
        // Every refusal must give the expected reason and the full path of the file.
        EXPECT_FALSE(loadPreparedReport(path, &error));
        EXPECT_TRUE(error.contains(c.reason)) << qPrintable(error);
        EXPECT_TRUE(error.contains(path)) << qPrintable(error);
    }
    QString error;
    // A file that does not exist is refused, and the message names it.
    EXPECT_FALSE(loadPreparedReport(folder + QStringLiteral("missing.kovrarep"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.kovrarep"))) << qPrintable(error);
    // Nothing is written into a folder that does not exist.
    EXPECT_FALSE(savePreparedReport(shapesReport(), folder + QStringLiteral("nowhere/x.kovrarep"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere/x.kovrarep"))) << qPrintable(error);
}

// The suffix is matched without regard to case and only as the last suffix. A bare "kovrarep" with
// no dot and name is not a prepared report.
TEST(PreparedFile, TheSuffixNamesAPreparedReport)
{
    const struct {
        const char *name;
        bool prepared;
    } cases[] = {{"a.kovrarep", true}, {"/x/B.KOVRAREP", true}, {"a.kovrarep.pdf", false}, {"kovrarep", false},
                 {"a.fr3", false}};
    for (const auto &c : cases)
        EXPECT_EQ(c.prepared, isPreparedReportFile(QString::fromLatin1(c.name))) << c.name;
}
