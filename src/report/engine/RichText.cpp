/*
 * Turns rich text, kept in a hex property blob, into display items. propDataBlock finds a named
 * block in the blob, readRichText parses its RTF into a QTextDocument, and layoutRichText sets
 * fonts, a 96-per-inch layout device and a width on it and measures its height. richTextItems then
 * lets the document paint itself through a painter whose paint engine records each text run,
 * rectangle, line, polygon and image as a DisplayItem moved by the origin, adding styles, pens and
 * images to the shared StyleTable. layoutRichText has to run on a document before richTextItems,
 * since the recording measures with the device and fonts that layout set.
 */
#include "RichText.h"

#include "Fonts.h"
#include "RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace kovra::engine {

// The blob is a run of blocks: a name-length byte, the name, one type byte, a little-endian 32-bit
// length, then the data. A block named "RichEdit" has 1 + 8 + 1 + 4 = 14 header bytes. An empty
// array comes back when the name is absent or a header or length runs past the end.
QByteArray propDataBlock(const QString &hex, QByteArrayView name)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const int nameLength = quint8(bytes[pos]);
        // The name, the type byte and the four length bytes must all fit before they are read.
        if (pos + 1 + nameLength + 1 + 4 > bytes.size())
            return {};
        const QByteArrayView blockName(bytes.constData() + pos + 1, nameLength);
        pos += 1 + nameLength + 1; // the name and the type byte
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + pos);
        const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        pos += 4;
        // A length longer than the bytes left ends the search empty.
        if (length > quint32(bytes.size() - pos))
            return {};
        if (blockName == name)
            return bytes.mid(pos, qsizetype(length));
        pos += qsizetype(length);
    }
    return {};
}

// Returns null when the RichEdit block is missing or empty; parser warnings are appended to
// `warnings`, not put in its place.
std::shared_ptr<const QTextDocument> readRichText(const QString &propDataHex, QStringList *warnings)
{
    QByteArray rtf = propDataBlock(propDataHex, "RichEdit");
    if (rtf.isEmpty())
        return {};
    // The RTF ends at its first NUL byte; whatever follows is dropped.
    if (const qsizetype nul = rtf.indexOf('\0'); nul >= 0)
        rtf.truncate(nul);
    auto doc = std::make_shared<QTextDocument>();
    const QStringList w = rtf::read(rtf, *doc);
    if (warnings)
        *warnings += w;
    return doc;
}

// One character for each document position, counted by characterCount, so block ends appear too.
QString documentCharacters(const QTextDocument &doc)
{
    QString out;
    const int n = doc.characterCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out += doc.characterAt(i);
    return out;
}

namespace {

// The layout's device: measures as the recorder draws (96 per inch).
QPaintDevice *layoutDevice()
{
    // thread_local gives each thread its own device, so layout can run off the GUI thread. 3780
    // dots per metre is 96 per inch rounded: 96 / 0.0254 = 3779.5.
    static thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

// A device of 96 dots per inch on which the recorder draws.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QPaintEngine *engine) : m_engine(engine) {}
    QPaintEngine *paintEngine() const override { return m_engine; }

protected:
    // A 100000-pixel page keeps the device from cutting off anything; 96 dpi matches the layout
    // device, so fonts resolve the same way when drawn as when measured. 100000 * 25.4 / 96 gives
    // 26458 mm.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight: return 100000;
        case PdmWidthMM:
        case PdmHeightMM: return int(100000 * 25.4 / 96);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QPaintEngine *m_engine;
};

// Turns what the document layout paints into display items.
class RecordingEngine : public QPaintEngine
{
public:
    // AllFeatures makes QPainter hand primitives to this engine as they are rather than emulating
    // them.
    RecordingEngine(QPointF origin, const QRectF &clip, StyleTable &styles, QPaintDevice *layoutDevice)
        : QPaintEngine(QPaintEngine::AllFeatures), m_origin(origin), m_clip(clip), m_styles(styles),
          m_layoutDevice(layoutDevice)
    {
    }

    std::vector<RichItem> items;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the transform, pen and brush are tracked; clipping comes from m_clip instead.
    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyBrush)
            m_brush = state.brush();
    }

    // Runs of only whitespace are dropped. A size in points is turned into pixels at 96 / 72, so
    // 12 pt gives 16 px.
    void drawTextItem(const QPointF &p, const QTextItem &ti) override
    {
        const QString text = ti.text();
        if (text.trimmed().isEmpty())
            return;
        const QFont font = ti.font();
        TextStyle style;
        style.families = font.families();
        if (style.families.isEmpty())
            style.families = fontFamiliesFor(font.family());
        style.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        // Underlines and strike-out lines come as lines of their own, under the spaces of
        // justified text too.
        style.fontStyle = (font.bold() ? FontBold : 0) | (font.italic() ? FontItalic : 0);
        style.colour = m_pen.color().rgba();
        const QPointF base = map(p);
        // The style's index in the table, used by every item of this run.
        const int styleIndex = m_styles.textStyle(style);
        auto place = [&](double x, const QString &part, double width) {
            DisplayItem item;
            item.kind = ItemKind::Text;
            item.style = styleIndex;
            // The baseline lies ascent below the item's top, and the item is ascent plus descent
            // tall.
            item.baseline = float(ti.ascent());
            item.rect = QRectF(x, base.y() - ti.ascent(), width, ti.ascent() + ti.descent());
            item.text = part;
            item.clip = m_clip;
            add(std::move(item));
        };
        // A justified line is wider than its text: the layout widened the spaces between
        // its words. Words are placed one by one so that the line keeps that width.
        const QFontMetricsF metrics(font, m_layoutDevice);
        // Measured on the 96-per-inch layout device, as the layout measured it, so the difference
        // from ti.width() is only the widened spaces.
        const double natural = metrics.horizontalAdvance(text);
        const qsizetype first = text.indexOf(QRegularExpression(QStringLiteral("\\S")));
        const qsizetype last = text.lastIndexOf(QRegularExpression(QStringLiteral("\\S")));
        // Only spaces between the first and the last visible character count; leading and trailing
        // ones were not widened.
        const qsizetype interior = text.mid(first, last - first + 1).count(u' ');
        // A run less than half a unit wider than its text, or with no interior spaces, stays one
        // item.
        if (ti.width() - natural < 0.5 || interior == 0) {
            place(base.x(), text, ti.width());
            return;
        }
        // Each interior space gets an equal share: a run 220 wide with text 200 wide and 4
        // interior spaces gives 5 per space, so the third word moves 10 to the right.
        const double perSpace = (ti.width() - natural) / double(interior);
        qsizetype i = 0;
        qsizetype spaces = 0;
        while (i < text.size()) {
            if (text[i] == u' ') {
                if (i > first && i < last)
                    ++spaces;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < text.size() && text[j] != u' ')
                ++j;
            const QString word = text.mid(i, j - i);
            // A word starts at the text's advance up to it plus the extra for the interior spaces
            // already passed, and is as wide as its own advance.
            place(base.x() + metrics.horizontalAdvance(text.left(i)) + perSpace * double(spaces), word,
                 metrics.horizontalAdvance(word));
            i = j;
        }
    }

    // Each rect becomes the bounding box of its transformed corners moved by the origin; a rect
    // with neither a visible pen nor a solid fill is dropped.
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF r = m_transform.mapRect(rects[i]).translated(m_origin);
            DisplayItem item;
            item.kind = ItemKind::Rect;
            item.rect = r;
            item.fill = brushColour();
            item.style = penStyle();
            if (item.style < 0 && qAlpha(item.fill) == 0)
                continue;
            add(std::move(item));
        }
    }

    // Lines without a visible pen give no items.
    void drawLines(const QLineF *lines, int count) override
    {
        const int pen = penStyle();
        if (pen < 0)
            return;
        for (int i = 0; i < count; ++i) {
            const QLineF l = m_transform.map(lines[i]).translated(m_origin);
            DisplayItem item;
            item.kind = ItemKind::Line;
            item.rect = QRectF(l.p1(), l.p2());
            item.style = pen;
            add(std::move(item));
        }
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(map(points[i]));
        // The points are already mapped, so for each segment the origin is taken off and the
        // transform cleared, because drawLines maps once more.
        if (mode == PolylineMode) {
            for (int i = 0; i + 1 < polygon.size(); ++i) {
                const QLineF line(polygon[i] - m_origin, polygon[i + 1] - m_origin);
                QTransform saved = m_transform;
                m_transform = QTransform();
                drawLines(&line, 1);
                m_transform = saved;
            }
            return;
        }
        addPolygon(polygon, brushColour(), penStyle());
    }

    // Paths are flattened: fill polygons are added without a pen, then each subpath's segments
    // become lines in the pen.
    void drawPath(const QPainterPath &path) override
    {
        const QRgb fill = brushColour();
        const int pen = penStyle();
        if (qAlpha(fill) != 0) {
            for (const QPolygonF &polygon : path.toFillPolygons(m_transform))
                addPolygon(polygon.translated(m_origin), fill, -1);
        }
        if (pen >= 0) {
            for (const QPolygonF &polygon : path.toSubpathPolygons(m_transform)) {
                for (int i = 0; i + 1 < polygon.size(); ++i) {
                    DisplayItem item;
                    item.kind = ItemKind::Line;
                    item.rect = QRectF(polygon[i] + m_origin, polygon[i + 1] + m_origin);
                    item.style = pen;
                    add(std::move(item));
                }
            }
        }
    }

    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF &r, const QImage &image, const QRectF &sr, Qt::ImageConversionFlags) override
    {
        if (image.isNull())
            return;
        // Only the source rectangle is kept, and the image is stored under a name made from its
        // cache key.
        const QImage part = sr.toRect() == image.rect() ? image : image.copy(sr.toRect());
        DisplayItem item;
        item.kind = ItemKind::Image;
        item.rect = m_transform.mapRect(r).translated(m_origin);
        item.index = m_styles.image(QStringLiteral("rich:%1").arg(part.cacheKey()), part);
        add(std::move(item));
    }

private:
    QPointF map(QPointF p) const { return m_transform.map(p) + m_origin; }

    // Only solid brushes give a fill; 0 has zero alpha and means no fill.
    QRgb brushColour() const
    {
        return m_brush.style() == Qt::SolidPattern ? m_brush.color().rgba() : 0;
    }

    // An invisible pen gives -1. Widths are at least 0.1, so a zero-width pen records as 0.1.
    int penStyle()
    {
        if (m_pen.style() == Qt::NoPen || m_pen.color().alpha() == 0)
            return -1;
        PenStyle pen;
        pen.colour = m_pen.color().rgba();
        pen.width = std::max(0.1, m_pen.widthF());
        return m_styles.pen(pen);
    }

    // Fewer than three points, or neither fill nor pen, gives no polygon.
    void addPolygon(const QPolygonF &polygon, QRgb fill, int pen)
    {
        if (polygon.size() < 3 || (qAlpha(fill) == 0 && pen < 0))
            return;
        DisplayItem item;
        item.kind = ItemKind::Polygon;
        item.fill = fill;
        item.style = pen;
        item.rect = polygon.boundingRect();
        items.push_back({std::move(item), polygon});
        if (!keep(items.back().item.rect))
            items.pop_back();
    }

    // A null clip keeps everything; otherwise an item is kept only when its top is above half a
    // unit before the clip's bottom: with a bottom of 100, a top of 99.4 stays and 99.6 goes.
    bool keep(const QRectF &r) const { return m_clip.isNull() || r.top() < m_clip.bottom() - 0.5; }

    void add(DisplayItem item)
    {
        if (!keep(item.rect))
            return;
        items.push_back({std::move(item), {}});
    }

    QPointF m_origin;
    QRectF m_clip;
    StyleTable &m_styles;
    QPaintDevice *m_layoutDevice;
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
};

// The text style a run prints with: the installed stand-ins for the RTF's font.
void applyPrintFonts(QTextDocument &doc)
{
    QTextCursor cursor(&doc);
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> changes;
    QHash<QPair<QString, int>, QStringList> families; // looked up once per font of the text
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QStringList names = format.fontFamilies().toStringList();
            const QString name = names.isEmpty() ? QString() : names.front();
            const int charset = format.hasProperty(rtf::kCharsetProperty) ? format.intProperty(rtf::kCharsetProperty) : 1;
            QTextCharFormat change;
            auto found = families.constFind(qMakePair(name, charset));
            if (found == families.constEnd())
                found = families.insert(qMakePair(name, charset), fontFamiliesFor(name, charset));
            change.setFontFamilies(*found);
            change.setFontKerning(false);
            change.setFontHintingPreference(QFont::PreferNoHinting);
            changes.push_back({{fragment.position(), fragment.length()}, change});
        }
    }
    for (const auto &[range, change] : changes) {
        cursor.setPosition(range.first);
        cursor.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change);
    }
}

} // namespace

// A null document gives an empty layout. Fonts are replaced and the 96-per-inch device set before
// the width, so the height is measured as the recorder will draw it; the width is at least 1, and
// the 48-unit tab stop is half an inch at 96 per inch.
RichLayout layoutRichText(std::shared_ptr<QTextDocument> doc, double width)
{
    RichLayout out;
    out.document = std::move(doc);
    if (!out.document)
        return out;
    QTextDocument &d = *out.document;
    QFont base;
    base.setFamilies(fontFamiliesFor(QString()));
    base.setPointSizeF(12);
    d.setDefaultFont(base);
    applyPrintFonts(d);
    d.documentLayout()->setPaintDevice(layoutDevice());
    d.setDocumentMargin(0);
    QTextOption option = d.defaultTextOption();
    option.setTabStopDistance(48); // half an inch
    d.setDefaultTextOption(option);
    out.width = std::max(1.0, width);
    d.setTextWidth(out.width);
    out.height = d.documentLayout()->documentSize().height();
    return out;
}

// A null document gives no items. The painter is closed in its own scope before the items are
// moved out; text without its own colour draws black.
std::vector<RichItem> richTextItems(const RichLayout &layout, QPointF origin, const QRectF &clip, StyleTable &styles)
{
    if (!layout.document)
        return {};
    RecordingEngine engine(origin, clip, styles, layoutDevice());
    RecordingDevice device(&engine);
    {
        QPainter painter(&device);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        layout.document->documentLayout()->draw(&painter, context);
    }
    return std::move(engine.items);
}

} // namespace kovra::engine
