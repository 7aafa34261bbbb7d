/*
 * A widget that draws the designer form's current page at a zoom and turns mouse, key and drag
 * input into edits made through the form. Positions are kept in page pixels at 96 per inch and
 * mapped to the widget by the gutter and top offsets and the zoom. items() lists bands first and
 * then objects, so painting puts objects over bands and hit tests scan from the end to find the
 * object on top. A press chooses a mode and a target, moves only repaint a preview, and the
 * release applies the edit to the form. Report pages draw their objects through a cached
 * DesignView and PageRenderer that modelChanged drops; dialog pages draw their controls plainly.
 */
#include "DesignerSurface.h"

#include "DesignView.h"
#include "DesignerForm.h"
#include "Fonts.h"
#include "Render.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kovra::ui::designer {

namespace {

QColor bandTint(const QString &className)
{
    // Data bands are tested first, so a data band whose class name also contains Group or Page
    // still gets the blue tint.
    if (isDataBand(className))
        return QColor(225, 236, 250);
    if (className.contains(u"Group"))
        return QColor(232, 245, 228);
    if (className.contains(u"Page"))
        return QColor(250, 240, 225);
    return QColor(240, 240, 240);
}

QFont drawingFont(const engine::TemplateFont &f)
{
    QFont font;
    font.setFamilies(engine::fontFamiliesFor(f.name, f.charset));
    // The size is rounded and kept at least 1, so a font that works out to 0.4 pixels becomes 1
    // and never 0.
    font.setPixelSize(std::max(1, int(std::lround(f.pixelSize()))));
    // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike out; a style of 5 is bold and
    // underlined.
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    return font;
}

} // namespace

DesignSurface::DesignSurface(TfrxDesignerForm *form)
    : QWidget(form), m_form(form)
{
    setObjectName(QStringLiteral("DesignSurface"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Mouse tracking makes mouseMoveEvent arrive with no button held, which the resize cursor
    // shapes need.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The grey fills the area around the paper; the paper and the dialog form are painted over it.
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
}

DesignSurface::~DesignSurface() = default;

void DesignSurface::setZoom(double zoom)
{
    // The zoom stays between 0.25 and 4, so the divisions by m_zoom in the hit tests never divide
    // by zero.
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    modelChanged();
}

QSize DesignSurface::sizeHint() const
{
    TemplateObject *page = m_form->currentPage();
    // With no current page the default A4 geometry gives the size.
    const PageGeometry g = page ? pageGeometry(*page) : PageGeometry();
    double bottom = g.height;
    // Objects lying below the paper extend the height by 20 pixels past their bottom, so they can
    // still be scrolled to and grabbed.
    for (const Item &item : items())
        bottom = std::max(bottom, item.rect.bottom() + 20);
    return QSize(int(kGutter + g.width * m_zoom + 40), int(kTopSpace + bottom * m_zoom + 40));
}

void DesignSurface::modelChanged()
{
    // The objects are drawn again from the model as it is now.
    m_renderer.reset();
    // The renderer goes before the view whose styles it was built from, in the same order
    // designView uses; clearing m_viewPage makes the next designView call build both again.
    m_view.reset();
    m_viewPage = nullptr;
    resize(sizeHint());
    updateGeometry();
    update();
}

QPointF DesignSurface::toWidget(QPointF pagePos) const
{
    // Inverse of toPage: at zoom 2 the page point (10, 5) lands at (kGutter + 20, kTopSpace + 10).
    return QPointF(kGutter, kTopSpace) + pagePos * m_zoom;
}

QPointF DesignSurface::toPage(QPointF widgetPos) const
{
    // Points in the gutter come out with a negative x, which bandAt reads as a click on a band
    // caption.
    return (widgetPos - QPointF(kGutter, kTopSpace)) / m_zoom;
}

QList<DesignSurface::Item> DesignSurface::items() const
{
    QList<Item> bands, objects;
    TemplateObject *page = m_form->currentPage();
    if (!page)
        return {};
    // Only the page's direct children and the children of its bands are listed; objects with no
    // Left, Top, Width or Height are left out.
    for (const auto &child : page->children()) {
        TemplateObject *c = child.get();
        if (isBand(c->className())) {
            bands.append({c, pageRect(*c), true});
            for (const auto &grand : c->children()) {
                if (hasGeometry(*grand))
                    objects.append({grand.get(), pageRect(*grand), false});
            }
        } else if (hasGeometry(*c)) {
            objects.append({c, pageRect(*c), false});
        }
    }
    // Bands come first, so drawing in list order puts objects on top and a reverse scan meets the
    // topmost object first.
    return bands + objects;
}

TemplateObject *DesignSurface::objectAt(QPointF pos) const
{
    const QList<Item> all = items();
    // Three widget pixels of slack at any zoom: at zoom 0.5 the rectangle grows by 6 page pixels
    // on each side.
    const double slop = 3 / m_zoom;
    // Bands are skipped here and only tried once no object matches.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!it->band && it->rect.adjusted(-slop, -slop, slop, slop).contains(pos))
            return it->object;
    }
    return bandAt(pos);
}

TemplateObject *DesignSurface::bandAt(QPointF pos) const
{
    for (const Item &item : items()) {
        if (!item.band)
            continue;
        // The row is half open, so a point on the line between two adjacent bands belongs to the
        // lower band only.
        const bool inRow = pos.y() >= item.rect.top() && pos.y() < item.rect.bottom();
        // A negative x is in the gutter, where any band whose row holds the point's height is
        // taken.
        if (inRow && (pos.x() < 0 || item.rect.contains(pos)))
            return item.object;
    }
    return nullptr;
}

int DesignSurface::handleAt(QPointF pos, const QRectF &r) const
{
    // Handles are numbered clockwise from the top-left corner: 0 top-left, 1 top middle, 2
    // top-right, 3 right middle, 4 bottom-right, 5 bottom middle, 6 bottom-left, 7 left middle;
    // resized and the cursor table use the same numbers.
    const QPointF points[8] = {r.topLeft(), QPointF(r.center().x(), r.top()), r.topRight(),
                               QPointF(r.right(), r.center().y()), r.bottomRight(),
                               QPointF(r.center().x(), r.bottom()), r.bottomLeft(),
                               QPointF(r.left(), r.center().y())};
    // The reach is four widget pixels; on a small rectangle where handles overlap, the lowest
    // number wins.
    const double reach = 4 / m_zoom;
    for (int i = 0; i < 8; ++i) {
        if (std::abs(pos.x() - points[i].x()) <= reach && std::abs(pos.y() - points[i].y()) <= reach)
            return i;
    }
    return -1;
}

QPointF DesignSurface::moveDelta(QPointF delta) const
{
    if (!m_target)
        return {};
    // The new Left and Top are snapped rather than the drag distance, so an object off the grid
    // lands on it: with grid 8, Left 5 and a drag of 10, snap(15) is 16 and dx is 11.
    const double left = m_target->number(u"Left", 0), top = m_target->number(u"Top", 0);
    // Bands move only up or down.
    const double dx = isBand(m_target->className()) ? 0 : snap(left + delta.x()) - left;
    return QPointF(dx, snap(top + delta.y()) - top);
}

TemplateObject *DesignSurface::dropBand(QPointF pointer) const
{
    TemplateObject *page = m_form->currentPage();
    // Moving into another band applies only to report pages and only when the grabbed object is
    // not a band.
    if (!m_target || !page || !isReportPage(page->className()) || isBand(m_target->className()))
        return nullptr;
    for (TemplateObject *o : m_form->selectedObjects()) {
        if (isBand(o->className()) || isPage(o->className()))
            return nullptr; // bands move on their own
    }
    TemplateObject *band = bandAt(pointer);
    // The pointer has to be over a band other than the one the grabbed object already lies on.
    if (!band || band == bandOf(m_target))
        return nullptr;
    return band;
}

double DesignSurface::snap(double value) const
{
    // Snapping is off when disabled or when the grid is not positive; otherwise values round to
    // the nearest multiple, so with grid 8 the value 13 becomes 16.
    if (!m_snap || m_grid <= 0)
        return value;
    return std::round(value / m_grid) * m_grid;
}

QRectF DesignSurface::resized(const QRectF &r, QPointF d) const
{
    double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const int h = m_handle;
    // Each handle moves the edges it touches: corners move two, middle handles move one.
    if (h == 0 || h == 6 || h == 7)
        left += d.x();
    if (h == 2 || h == 3 || h == 4)
        right += d.x();
    if (h == 0 || h == 1 || h == 2)
        top += d.y();
    if (h == 4 || h == 5 || h == 6)
        bottom += d.y();
    // The rectangle is rebuilt from minimums and maximums, so dragging an edge past the opposite
    // one flips it instead of giving a negative size.
    return QRectF(QPointF(std::min(left, right), std::min(top, bottom)),
                  QPointF(std::max(left, right), std::max(top, bottom)));
}

const engine::DesignView *DesignSurface::designView()
{
    TemplateObject *page = m_form->currentPage();
    // Dialog pages have no DesignView, so their objects are drawn by drawControl.
    if (!page || !isReportPage(page->className()))
        return nullptr;
    // The view is built once per page and kept until modelChanged or a switch to another page.
    if (!m_view || m_viewPage != page) {
        m_renderer.reset();
        m_view = engine::buildDesignView(m_form->report(), *page);
        m_renderer = std::make_unique<engine::PageRenderer>(m_view->report.styles);
        m_viewPage = page;
    }
    return m_view.get();
}

void DesignSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    TemplateObject *page = m_form->currentPage();
    if (!page)
        return;
    const PageGeometry g = pageGeometry(*page);
    const QList<Item> all = items();
    const bool dialog = !isReportPage(page->className());

    // Band captions in the gutter.
    for (const Item &item : all) {
        if (!item.band)
            continue;
        const QRectF row(QPointF(4, toWidget(item.rect.topLeft()).y()),
                         QPointF(kGutter - 6, toWidget(item.rect.bottomLeft()).y()));
        p.fillRect(row, bandTint(item.object->className()));
        p.setPen(QColor(60, 60, 60));
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        QString caption = classCaption(item.object->className()) + QStringLiteral(": ") + item.object->name();
        // Data bands also show the DataSetName on a second line.
        if (isDataBand(item.object->className()) && item.object->has(u"DataSetName"))
            caption += QStringLiteral("\n") + item.object->text(u"DataSetName");
        p.drawText(row.adjusted(4, 1, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
    }

    p.save();
    p.translate(kGutter, kTopSpace);
    p.scale(m_zoom, m_zoom);
    // The page shadow is drawn 4 page pixels down and to the right, and the paper then covers all
    // of it except that offset strip.
    p.fillRect(QRectF(4, 4, g.width, g.height), QColor(90, 90, 90));
    if (dialog) {
        // A dialog page is a form: its client area in the colour of a window's face.
        p.fillRect(QRectF(0, 0, g.width, g.height), QColor(240, 240, 240));
        p.setPen(QPen(QColor(160, 160, 160), 0));
        p.drawRect(QRectF(0, 0, g.width, g.height));
    } else {
        // The paper is white as it prints; bands are outlined, their stripes are in the gutter.
        p.fillRect(QRectF(0, 0, g.width, g.height), Qt::white);
        // A pen width of 0 is cosmetic, one device pixel at any zoom, and every outline on the
        // page uses it.
        QPen margin(QColor(180, 180, 200), 0, Qt::DotLine);
        p.setPen(margin);
        p.drawRect(QRectF(g.left, g.top, g.width - g.left - g.right, g.height - g.top - g.bottom));
        for (const Item &item : all) {
            if (!item.band)
                continue;
            QColor edge = bandTint(item.object->className()).darker(140);
            p.setPen(QPen(edge, 0, Qt::DashLine));
            p.drawRect(item.rect);
        }
    }
    for (const Item &item : all) {
        if (item.band)
            continue;
        if (dialog)
            drawControl(p, *item.object, item.rect);
        else
            drawObject(p, *item.object, item.rect);
    }

    // Selection and what a drag would do.
    const QList<TemplateObject *> selected = m_form->selectedObjects();
    const QPointF delta = m_current - m_press;
    for (TemplateObject *o : selected) {
        // Selected objects lying on other pages are skipped.
        if (pageOf(o) != page)
            continue;
        QRectF r = pageRect(*o);
        p.setPen(QPen(QColor(0, 90, 200), 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        // During a move every selected object is previewed shifted by the grabbed object's snapped
        // delta, which is also the delta moveSelection receives on release.
        if (m_mode == Mode::Move && m_target) {
            const QPointF d = moveDelta(delta);
            p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
            p.drawRect(r.translated(isBand(o->className()) ? 0 : d.x(), d.y()));
        } else if (m_mode == Mode::Resize && o == m_target) {
            p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
            p.drawRect(resized(r, delta));
        }
        // Handles are shown only for a single selection; a band shows only handle 5, since only
        // its height can be dragged.
        if (selected.size() == 1) {
            const double s = 5 / m_zoom;
            const QPointF points[8] = {r.topLeft(), QPointF(r.center().x(), r.top()), r.topRight(),
                                       QPointF(r.right(), r.center().y()), r.bottomRight(),
                                       QPointF(r.center().x(), r.bottom()), r.bottomLeft(),
                                       QPointF(r.left(), r.center().y())};
            for (int i = 0; i < 8; ++i) {
                if (isBand(o->className()) && i != 5)
                    continue;
                p.fillRect(QRectF(points[i] - QPointF(s / 2, s / 2), QSizeF(s, s)), QColor(0, 90, 200));
            }
        }
    }
    // The band a dragged object would move into.
    if (m_mode == Mode::Move && m_target) {
        // When the pointer is over a band the drag would move the selection into, that band is
        // shaded.
        if (TemplateObject *band = dropBand(m_current)) {
            p.setPen(QPen(QColor(0, 90, 200), 0));
            p.setBrush(QColor(0, 90, 200, 25));
            p.drawRect(pageRect(*band));
        }
    }
    if (m_mode == Mode::Rubber) {
        p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DotLine));
        p.setBrush(QColor(0, 90, 200, 30));
        // m_press and m_current are page coordinates, so the rubber band is drawn inside the page
        // transform.
        p.drawRect(QRectF(m_press, m_current).normalized());
    }
    p.restore();
}

void DesignSurface::drawObject(QPainter &p, const TemplateObject &o, const QRectF &r)
{
    const QString cls = o.className();
    const engine::DesignView *view = designView();
    // Only class names isKnownObject accepts and objects the view holds are painted by the
    // renderer; all others get a placeholder.
    const engine::DesignObject *drawn = view && isKnownObject(cls) ? view->find(&o) : nullptr;
    if (!drawn) {
        drawPlaceholder(p, o, r);
        return;
    }
    p.save();
    // Visible is read with the schema's default, so an object without the property is treated by
    // that default.
    if (!o.boolean(engine::schema::prop::Visible.name, engine::schema::prop::Visible.defaultBool()))
        p.setOpacity(0.45); // hidden objects are shown faded
    // The renderer paints the object's own page of items at 96 per inch, which matches the
    // designer's pixel units.
    m_renderer->paint(p, drawn->page, 96);
    p.restore();

    // The designer's marks over the object: where an empty or frameless memo lies, what a
    // picture without a picture shows when the report runs.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    const bool memo = cls.contains(u"MemoView");
    // A memo whose frame type is zero gets a dotted outline, so it can still be seen and grabbed.
    if (memo && !o.frame().typ) {
        p.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
        p.drawRect(r);
    } else if (cls == u"TfrxPictureView") {
        // A picture whose view holds no image item gets a dashed outline and a caption showing its
        // FileLink, or else its data set and field.
        const bool image = std::any_of(drawn->page.items.begin(), drawn->page.items.end(), [](const auto &item) {
            return item.kind == engine::ItemKind::Image;
        });
        if (!image) {
            p.setPen(QPen(QColor(120, 120, 100), 0, Qt::DashLine));
            p.drawRect(r);
            QString what = o.text(u"FileLink");
            if (what.isEmpty() && o.has(u"DataField"))
                what = QStringLiteral("%1.\"%2\"").arg(o.text(u"DataSetName", o.text(u"DataSet")), o.text(u"DataField"));
            QFont f = font();
            f.setPixelSize(10);
            p.setFont(f);
            p.setClipRect(r);
            p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                       classCaption(cls) + (what.isEmpty() ? QString() : QStringLiteral("\n") + what));
        }
    }
    p.restore();
}

void DesignSurface::drawPlaceholder(QPainter &p, const TemplateObject &o, const QRectF &r) const
{
    // An object the engine does not draw: a framed placeholder; the object itself is kept
    // as it is.
    p.save();
    // The hatched fill and the class name with the object name mark an object the engine does not
    // draw.
    p.fillRect(r, QBrush(QColor(200, 120, 120, 90), Qt::BDiagPattern));
    p.setPen(QPen(QColor(170, 60, 60), 0));
    p.drawRect(r);
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    // Clipping keeps long class names inside small objects.
    p.setClipRect(r);
    p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, o.className() + QStringLiteral("\n") + o.name());
    p.restore();
}

void DesignSurface::drawControl(QPainter &p, const TemplateObject &o, const QRectF &r) const
{
    // Controls of a dialog form, drawn plainly at their places: they are kept as the
    // template has them and can be moved and sized, not edited.
    const QString cls = o.className();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    TemplateObject *page = pageOf(const_cast<TemplateObject *>(&o));
    // A control with ParentFont set on a page uses the page font; otherwise its own font, with the
    // page font, or a default font when there is no page, for what it leaves unset.
    const engine::TemplateFont tf = o.boolean(engine::schema::prop::ParentFont.name, engine::schema::prop::ParentFont.defaultBool()) && page ? page->font() : o.font(page ? page->font() : engine::TemplateFont());
    p.setFont(drawingFont(tf));
    // Caption is shown, falling back to Text.
    const QString caption = o.text(u"Caption", o.text(u"Text"));
    const QColor text(30, 30, 30);
    if (cls == u"TfrxLabelControl") {
        p.setPen(text);
        // Labels size themselves to their caption when the form shows.
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, caption);
        p.setPen(QPen(QColor(190, 190, 190), 0, Qt::DotLine));
        p.drawRect(r);
    } else if (cls == u"TfrxButtonControl" || cls == u"TfrxBitBtnControl") {
        p.fillRect(r, QColor(225, 225, 225));
        p.setPen(QPen(QColor(120, 120, 120), 0));
        p.drawRect(r);
        p.setPen(Qt::white);
        p.drawLine(r.topLeft() + QPointF(1, 1), r.topRight() + QPointF(-1, 1));
        p.drawLine(r.topLeft() + QPointF(1, 1), r.bottomLeft() + QPointF(1, -1));
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, caption);
    } else if (cls == u"TfrxCheckBoxControl" || cls == u"TfrxRadioButtonControl") {
        // The check box side is 13 pixels, or the control's height when that is smaller.
        const double side = std::min(13.0, r.height());
        const QRectF box(r.left(), r.center().y() - side / 2, side, side);
        p.fillRect(box, Qt::white);
        p.setPen(QPen(QColor(110, 110, 110), 0));
        if (cls == u"TfrxRadioButtonControl") {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawEllipse(box);
        } else {
            p.drawRect(box);
        }
        if (o.boolean(u"Checked", false)) {
            p.setPen(QPen(text, 2));
            p.drawLine(box.topLeft() + QPointF(side * 0.2, side * 0.5), box.topLeft() + QPointF(side * 0.45, side * 0.8));
            p.drawLine(box.topLeft() + QPointF(side * 0.45, side * 0.8), box.topLeft() + QPointF(side * 0.85, side * 0.2));
        }
        p.setPen(text);
        p.drawText(r.adjusted(side + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
    } else if (cls.contains(u"Edit") || cls.contains(u"ComboBox") || cls.contains(u"Memo") || cls.contains(u"ListBox")) {
        // Entry fields: a white box with the field's text; lists that drop down have a button.
        p.fillRect(r, Qt::white);
        p.setPen(QPen(QColor(120, 120, 120), 0));
        p.drawRect(r);
        QRectF textArea = r.adjusted(3, 1, -3, -1);
        if (cls.contains(u"ComboBox") || cls.contains(u"DateEdit")) {
            // The drop-down button is 17 pixels wide, or as wide as the control is high when that
            // is less, and the text area stops 2 pixels before it.
            const QRectF button(r.right() - std::min(17.0, r.height()), r.top(), std::min(17.0, r.height()), r.height());
            p.fillRect(button.adjusted(1, 1, 0, 0), QColor(225, 225, 225));
            p.setPen(text);
            const QPointF c = button.center();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(text);
            p.drawPolygon(QPolygonF({c + QPointF(-3.5, -1.5), c + QPointF(3.5, -1.5), c + QPointF(0, 2.5)}));
            p.setBrush(Qt::NoBrush);
            textArea.setRight(button.left() - 2);
        }
        p.setPen(text);
        p.setClipRect(textArea);
        // Multi-line fields align their text to the top; the field shows its Text, or its name
        // when it has none.
        p.drawText(textArea, Qt::AlignLeft | (cls.contains(u"Memo") || cls.contains(u"ListBox") ? Qt::AlignTop : Qt::AlignVCenter),
                   o.has(u"Text") ? o.text(u"Text") : o.name());
    } else {
        drawPlaceholder(p, o, r);
    }
    p.restore();
}

void DesignSurface::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = toPage(event->position());
    m_press = m_current = pos;
    m_target = nullptr;
    m_handle = -1;
    QList<TemplateObject *> selected = m_form->selectedObjects();
    // Resize handles are tested before hit testing, so a handle of the one selected object wins
    // over any object under it; a band can be resized only by handle 5.
    if (selected.size() == 1) {
        const int h = handleAt(pos, pageRect(*selected.first()));
        if (h >= 0 && (!isBand(selected.first()->className()) || h == 5)) {
            m_mode = Mode::Resize;
            m_handle = h;
            m_target = selected.first();
            return;
        }
    }
    TemplateObject *hit = objectAt(pos);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Empty paper and the body of a band start a rubber band; a band is taken by its
    // caption (or by a click on its body without dragging).
    if (!hit || (isBand(hit->className()) && pos.x() >= 0)) {
        if (!shift)
            m_form->setSelection({});
        m_mode = Mode::Rubber;
        update();
        return;
    }
    // Shift toggles the object in the selection and starts no drag.
    if (shift) {
        if (selected.contains(hit))
            selected.removeAll(hit);
        else
            selected.append(hit);
        m_form->setSelection(selected);
        m_mode = Mode::None;
        update();
        return;
    }
    // A press on an object already selected keeps the selection, so the whole group is dragged.
    if (!selected.contains(hit))
        m_form->setSelection({hit});
    m_mode = Mode::Move;
    m_target = hit;
    update();
}

void DesignSurface::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = toPage(event->position());
    if (m_mode == Mode::None) {
        const QList<TemplateObject *> selected = m_form->selectedObjects();
        int h = selected.size() == 1 ? handleAt(pos, pageRect(*selected.first())) : -1;
        // The cursor follows the same rule as the press: a band shows only its bottom-middle
        // handle.
        if (h >= 0 && isBand(selected.first()->className()) && h != 5)
            h = -1;
        // Cursor shapes indexed by handle number: opposite corners share a diagonal, middle
        // handles are vertical or horizontal.
        static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
        return;
    }
    m_current = pos;
    update();
}

void DesignSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The mode is cleared before any edit, so repaints caused by the form see no drag in progress.
    const Mode mode = m_mode;
    m_mode = Mode::None;
    m_current = toPage(event->position());
    const QPointF delta = m_current - m_press;
    // A move needs at least 2 widget pixels of travel and a resize at least 1, so a plain click
    // never nudges anything.
    if (mode == Mode::Move && m_target && delta.manhattanLength() * m_zoom >= 2) {
        const QPointF d = moveDelta(delta);
        if (TemplateObject *into = dropBand(m_current)) {
            // Into another band: the top lands on the grid of the new band, not above it.
            const double bandTop = pageRect(*into).top();
            const double top = pageRect(*m_target).top();
            const double dy = bandTop + std::max(0.0, snap(top + delta.y() - bandTop)) - top;
            m_form->moveSelection(d.x(), dy, into);
        } else if (d.x() != 0 || d.y() != 0) {
            m_form->moveSelection(d.x(), d.y());
        }
    } else if (mode == Mode::Resize && m_target && delta.manhattanLength() * m_zoom >= 1) {
        QRectF r = resized(pageRect(*m_target), delta);
        // Snap the edges that moved, measured from the object's own origin.
        const QRectF old = pageRect(*m_target);
        // The origin is where the object's Left and Top of zero lie on the page, such as its
        // band's top-left corner, so edges snap in the coordinates the object stores.
        const QPointF origin = old.topLeft() - QPointF(m_target->number(u"Left", 0), m_target->number(u"Top", 0));
        auto snapEdge = [&](double v, double o) { return snap(v - o) + o; };
        r = QRectF(QPointF(snapEdge(r.left(), origin.x()), snapEdge(r.top(), origin.y())),
                   QPointF(snapEdge(r.right(), origin.x()), snapEdge(r.bottom(), origin.y())));
        m_form->setObjectRect(m_target, r);
    } else if (mode == Mode::Rubber) {
        const QRectF area = QRectF(m_press, m_current).normalized();
        // Shift adds the enclosed objects to the current selection, without duplicates; otherwise
        // they replace it.
        QList<TemplateObject *> chosen = (event->modifiers() & Qt::ShiftModifier) ? m_form->selectedObjects()
                                                                                    : QList<TemplateObject *>();
        // A rubber band of at most 2 widget pixels each way counts as a click and selects the band
        // under the press, or nothing.
        if (area.width() * m_zoom > 2 || area.height() * m_zoom > 2) {
            for (const Item &item : items()) {
                // The tiny growth lets objects with zero width or height, such as straight lines,
                // still meet the area.
                if (!item.band && area.intersects(item.rect.adjusted(0, 0, 0.01, 0.01)) && !chosen.contains(item.object))
                    chosen.append(item.object);
            }
        } else if (TemplateObject *band = bandAt(m_press)) {
            // chosen is replaced by the band, so a Shift click in this case does not keep the
            // earlier selection.
            chosen = {band};
        }
        m_form->setSelection(chosen);
    }
    // Clearing the target ends the drag preview that paintEvent draws.
    m_target = nullptr;
    update();
}

void DesignSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    TemplateObject *hit = objectAt(toPage(event->position()));
    m_mode = Mode::None;
    // Only memos open an editor on double click; the press before it already set the selection.
    if (hit && hit->className().contains(u"MemoView"))
        m_form->editMemo(hit);
}

void DesignSurface::keyPressEvent(QKeyEvent *event)
{
    double dx = 0, dy = 0;
    // Arrows move one pixel with Ctrl or with snapping off, otherwise one grid step; with Shift
    // they resize instead.
    const double step = (event->modifiers() & Qt::ControlModifier) || !m_snap ? 1 : m_grid;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    // Delete and Enter are handled before the empty-selection check, so they reach the form
    // whatever is selected.
    case Qt::Key_Delete:
        m_form->deleteSelection();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QList<TemplateObject *> selected = m_form->selectedObjects();
        if (selected.size() == 1 && selected.first()->className().contains(u"MemoView"))
            m_form->editMemo(selected.first());
        return;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_form->selectedObjects().isEmpty())
        return;
    if (event->modifiers() & Qt::ShiftModifier)
        m_form->resizeSelection(dx, dy);
    else
        m_form->moveSelection(dx, dy);
}

void DesignSurface::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFieldMimeType)))
        event->acceptProposedAction();
}

void DesignSurface::dragMoveEvent(QDragMoveEvent *event)
{
    // A field is accepted only over a band, including its caption in the gutter.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFieldMimeType))
        && bandAt(toPage(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignSurface::dropEvent(QDropEvent *event)
{
    // The data has to split into exactly two lines at the newline, which are passed on to
    // insertBoundMemo in that order.
    const QStringList parts =
        QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kFieldMimeType))).split(QLatin1Char('\n'));
    const QPointF pos = toPage(event->position());
    TemplateObject *band = bandAt(pos);
    if (parts.size() != 2 || !band)
        return;
    const QRectF b = pageRect(*band);
    // The memo's place is measured from the band's corner, clamped at zero so a drop on the
    // caption lands at the band's left edge, then snapped to the grid.
    m_form->insertBoundMemo(band, QPointF(snap(std::max(0.0, pos.x() - b.left())), snap(std::max(0.0, pos.y() - b.top()))),
                            parts[0], parts[1]);
    event->acceptProposedAction();
}

} // namespace kovra::ui::designer
