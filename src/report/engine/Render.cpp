/*
 * Draws prepared pages through one QPainter routine and sends them to PDF files and images.
 * PageRenderer walks a page's display items in order, scaling the 96-per-inch display list to the
 * device's dpi, caching one font per text style and setting font and pen again only when an item
 * needs a different one. PdfOutput wraps a QPdfWriter and must be driven as begin, then addPage
 * for each page, then finish; its painter starts on the first page, because the writer needs that
 * page's layout first. exportPdf runs that sequence over a whole report and then adds the outline
 * and properties, while renderPageImage paints one page on a white raster image.
 */
#include "Render.h"

#include "Fonts.h"
#include "PdfStructure.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cmath>

namespace kovra::engine {

namespace {

// Solid and Double both give a solid stroke; paint draws a Double line as two thin solid strokes.
Qt::PenStyle qtPenStyle(LineStyle style)
{
    switch (style) {
    case LineStyle::Dash:
        return Qt::DashLine;
    case LineStyle::Dot:
        return Qt::DotLine;
    case LineStyle::DashDot:
        return Qt::DashDotLine;
    case LineStyle::DashDotDot:
        return Qt::DashDotDotLine;
    case LineStyle::Solid:
    case LineStyle::Double:
        break;
    }
    return Qt::SolidLine;
}

// Square caps carry each stroke half its width past its end points, and mitre joins keep corners
// sharp.
QPen qtPen(const PenStyle &pen)
{
    QPen p(QColor::fromRgba(pen.colour));
    p.setWidthF(pen.width);
    p.setStyle(qtPenStyle(pen.style));
    p.setCapStyle(Qt::SquareCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

} // namespace

PageRenderer::PageRenderer(const StyleTable &styles) : m_styles(styles) {}

// Fonts are cached by style index, plain and shaped in separate vectors, and the whole cache is
// dropped when the dpi changes because fontForStyle resolves against it. The QFont lives behind a
// unique_ptr, so the returned reference survives later resizes of the vector until the cache is
// cleared.
const QFont &PageRenderer::font(int style, double dpi, bool shaped)
{
    if (dpi != m_fontDpi) {
        m_fonts.clear();
        m_shapedFonts.clear();
        m_fontDpi = dpi;
    }
    auto &fonts = shaped ? m_shapedFonts : m_fonts;
    if (size_t(style) >= fonts.size())
        fonts.resize(size_t(style) + 1);
    std::unique_ptr<QFont> &f = fonts[size_t(style)];
    // at() throws for an index past the text styles; paint checks the index before calling.
    if (!f)
        f = std::make_unique<QFont>(fontForStyle(m_styles.textStyles().at(size_t(style)), dpi, shaped));
    return *f;
}

void PageRenderer::paint(QPainter &painter, const PreparedPage &page, double dpi)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Display-list units are 96 per inch: at 300 dpi the scale is 3.125, and at 96 it is 1.
    const double scale = dpi / 96.0;
    painter.scale(scale, scale);
    // Kept so that each rotated item can start from the scaled but unrotated transform and return
    // to it afterwards.
    const QTransform base = painter.transform();
    // The font is resolved against the device's own resolution before the world scale.
    const double fontDpi = painter.device() ? painter.device()->logicalDpiY() : dpi;

    // -1 means no font set yet. Shaped text uses the key -2 - style (style 0 gives -2, style 3
    // gives -5), so shaped keys never meet plain keys (0 and up) or -1.
    int currentFont = -1;
    QRgb currentTextColour = 0;
    bool textPenSet = false;
    for (const DisplayItem &item : page.items) {
        // QPainter::rotate turns clockwise on a y-down device, so the negated angle turns the item
        // the other way about its pivot.
        const bool rotated = item.angle != 0;
        if (rotated) {
            painter.setTransform(base);
            painter.translate(item.pivot);
            painter.rotate(-item.angle);
        }
        switch (item.kind) {
        case ItemKind::Text: {
            // A text item whose style lies outside the table is skipped without drawing anything.
            if (item.style < 0 || size_t(item.style) >= m_styles.textStyles().size())
                break;
            // The same font as the layout measured the text with.
            const int fontKey = needsShaping(item.text) ? -2 - item.style : item.style;
            if (fontKey != currentFont) {
                painter.setFont(font(item.style, fontDpi, fontKey < 0));
                currentFont = fontKey;
            }
            const QRgb colour = m_styles.textStyles()[size_t(item.style)].colour;
            if (!textPenSet || colour != currentTextColour) {
                painter.setPen(QColor::fromRgba(colour));
                currentTextColour = colour;
                textPenSet = true;
            }
            // save and restore keep the item's clip from reaching later items and bring back the
            // font and pen set above, so the cached currentFont and colour stay true.
            if (!item.clip.isEmpty()) {
                painter.save();
                painter.setClipRect(item.clip, Qt::IntersectClip);
                // drawText takes the left end of the baseline, which sits baseline units below the
                // item's top.
                painter.drawText(QPointF(item.rect.left(), item.rect.top() + item.baseline), item.text);
                painter.restore(); // back to this item's font and pen
            } else {
                painter.drawText(QPointF(item.rect.left(), item.rect.top() + item.baseline), item.text);
            }
            break;
        }
        case ItemKind::Line: {
            if (item.style < 0)
                break;
            // A negative style draws nothing; at() throws for an index past the pen table.
            const PenStyle &ps = m_styles.pens().at(size_t(item.style));
            painter.setPen(qtPen(ps));
            // The pen now differs from the text colour, so the next text item must set its colour
            // again.
            textPenSet = false;
            // The rect's two corners hold the line's end points, in whatever direction the line
            // runs.
            const QLineF line(item.rect.topLeft(), item.rect.bottomRight());
            // Two thin strokes, each a third of the width but at least 0.5, sit the full width
            // away on either side: width 3 gives strokes of 1 that are 6 apart.
            if (ps.style == LineStyle::Double) {
                QPen thin = qtPen(ps);
                thin.setWidthF(std::max(0.5, ps.width / 3));
                painter.setPen(thin);
                // normalVector and unitVector keep p1 as their start, so p2 minus p1 is the unit
                // normal as a vector.
                const QPointF n = QLineF(line).normalVector().unitVector().p2() - line.p1();
                const QPointF offset = n * ps.width;
                painter.drawLine(line.translated(offset));
                painter.drawLine(line.translated(-offset));
            } else {
                painter.drawLine(line);
            }
            break;
        }
        case ItemKind::Rect:
        case ItemKind::RoundRect:
        case ItemKind::Ellipse:
        case ItemKind::Polygon: {
            if (item.style >= 0)
                painter.setPen(qtPen(m_styles.pens().at(size_t(item.style))));
            else
                painter.setPen(Qt::NoPen);
            textPenSet = false;
            if (qAlpha(item.fill) != 0)
                painter.setBrush(QColor::fromRgba(item.fill));
            else
                painter.setBrush(Qt::NoBrush);
            if (item.kind == ItemKind::Rect) {
                // Fill-only rectangles are filled without antialiasing, so their edges are not
                // blended with what lies beside them; the hint is switched back on for the items
                // that follow.
                if (item.style < 0 && qAlpha(item.fill) != 0) {
                    painter.setRenderHint(QPainter::Antialiasing, false);
                    painter.fillRect(item.rect, QColor::fromRgba(item.fill));
                    painter.setRenderHint(QPainter::Antialiasing, true);
                } else {
                    painter.drawRect(item.rect);
                }
            } else if (item.kind == ItemKind::RoundRect) {
                painter.drawRoundedRect(item.rect, item.radius, item.radius);
            } else if (item.kind == ItemKind::Ellipse) {
                painter.drawEllipse(item.rect);
            } else if (item.index >= 0 && size_t(item.index) < page.polygons.size()) {
                painter.drawPolygon(page.polygons[size_t(item.index)]);
            }
            // Reset so the fill does not carry over into the next item.
            painter.setBrush(Qt::NoBrush);
            break;
        }
        case ItemKind::Image:
            // Images are indexed in the style table; an index outside it is skipped.
            if (item.index >= 0 && size_t(item.index) < m_styles.images().size())
                painter.drawImage(item.rect, m_styles.images()[size_t(item.index)]);
            break;
        }
        if (rotated)
            painter.setTransform(base);
    }
    // Undoes the scale, the render hints and any pen or font, leaving the caller's painter as it
    // was.
    painter.restore();
}

// Qt wants a portrait size and an orientation, so a 297 x 210 mm page becomes 210 x 297 Landscape;
// ExactMatch keeps the size instead of snapping it to a nearby standard paper.
QPageLayout pageLayoutFor(const PreparedPage &page)
{
    const double w = page.paperMm.width();
    const double h = page.paperMm.height();
    // Qt describes a sheet by its portrait size and an orientation.
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// ---------------------------------------------------------------------------------------

PdfOutput::PdfOutput() = default;

// Ends a painter still active when finish was never called.
PdfOutput::~PdfOutput()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

// Only stores the path and settings and checks the folder; nothing is written until the first
// addPage starts the painter.
bool PdfOutput::begin(const QString &path, const QString &title, QString *error)
{
    m_path = path;
    m_writer = std::make_unique<QPdfWriter>(path);
    m_writer->setResolution(96); // one unit is one pixel at 96 per inch, as in the display list
    m_writer->setCreator(QStringLiteral("Kovra ERP"));
    m_writer->setTitle(title);
    m_pages = 0;
    m_failed = false;
    // The file is opened when painting starts (on the first page, whose size we need).
    QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("cannot write %1: the folder does not exist").arg(path);
        m_failed = true;
        return false;
    }
    return true;
}

// The layout is set before the painter begins or newPage runs, so each page gets its own paper
// size. Any failure sets m_failed, after which every addPage fails and finish reports an error.
bool PdfOutput::addPage(const PreparedPage &page, const StyleTable &styles)
{
    if (m_failed || !m_writer)
        return false;
    m_writer->setPageLayout(pageLayoutFor(page));
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get())) {
            m_failed = true;
            return false;
        }
    } else if (!m_writer->newPage()) {
        m_failed = true;
        return false;
    }
    // The renderer keeps a reference to its style table and caches fonts from it, so a different
    // table, compared by address, needs a new renderer.
    if (!m_renderer || m_styles != &styles) {
        m_renderer = std::make_unique<PageRenderer>(styles);
        m_styles = &styles;
    }
    // The writer runs at 96 per inch, so paint's scale is 1.
    m_renderer->paint(*m_painter, page, m_writer->resolution());
    ++m_pages;
    return true;
}

bool PdfOutput::finish(QString *error)
{
    // An empty report gets one blank A4 page so the file is still a valid PDF; m_pages is set back
    // to 0 so pageCount still says the report had no pages.
    if (!m_failed && m_pages == 0) {
        // A report without pages still gives a valid file with one empty A4 page.
        PreparedPage empty;
        empty.paperMm = QSizeF(210, 297);
        empty.sizePx = empty.paperMm * kPixelsPerMm;
        StyleTable none;
        addPage(empty, none);
        m_pages = 0;
    }
    bool ok = !m_failed;
    if (m_painter && m_painter->isActive())
        ok = m_painter->end() && ok;
    m_painter.reset();
    m_renderer.reset();
    m_writer.reset();
    // After the writer is released the file must also exist as a regular file.
    if (ok && !QFileInfo(m_path).isFile())
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("cannot write the PDF file %1").arg(m_path);
    return ok;
}

// Stops at the first page that fails, and finish then returns false. The outline and properties
// are added by addPdfStructure to the closed file, with `title` used only when the report's info
// has none.
bool exportPdf(const PreparedReport &report, const QString &path, QString *error, const QString &title)
{
    PdfOutput out;
    if (!out.begin(path, title, error))
        return false;
    for (const PreparedPage &page : report.pages) {
        if (!out.addPage(page, report.styles))
            break;
    }
    if (!out.finish(error))
        return false;
    DocumentInfo info = report.info;
    if (info.title.isEmpty())
        info.title = title;
    return addPdfStructure(path, info, report.outline, {}, error);
}

// An out-of-range page or a dpi of zero or less gives a null image.
QImage renderPageImage(const PreparedReport &report, int pageIndex, double dpi)
{
    if (pageIndex < 0 || size_t(pageIndex) >= report.pages.size() || dpi <= 0)
        return {};
    const PreparedPage &page = report.pages[size_t(pageIndex)];
    // Sizes round up and are at least 1: a page 794 units wide at 150 dpi gives 794 * 150 / 96 =
    // 1240.6, so 1241 pixels.
    const QSize size(std::max(1, int(std::ceil(page.sizePx.width() * dpi / 96.0))),
                     std::max(1, int(std::ceil(page.sizePx.height() * dpi / 96.0))));
    QImage image(size, QImage::Format_RGB32);
    // Dots per metre from dpi: 150 / 0.0254 = 5905.5, rounded to 5906.
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer renderer(report.styles);
    renderer.paint(painter, page, dpi);
    // Painting ends here so the image is complete before it is returned.
    painter.end();
    return image;
}

} // namespace kovra::engine
