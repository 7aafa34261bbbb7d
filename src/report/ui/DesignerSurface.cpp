#include "DesignerSurface.h"

#include "Barcode.h"
#include "DesignerForm.h"
#include "Fonts.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kovra::ui::designer {

namespace {

QColor toColour(const engine::TemplateColour &c, QColor fallback = Qt::transparent)
{
    return c.none ? fallback : QColor::fromRgba(c.rgb);
}

QColor bandTint(const QString &className)
{
    if (isDataBand(className))
        return QColor(225, 236, 250);
    if (className.contains(u"Group"))
        return QColor(232, 245, 228);
    if (className.contains(u"Page"))
        return QColor(250, 240, 225);
    return QColor(240, 240, 240);
}

QString memoDisplayText(const TemplateObject &memo)
{
    QString text = memo.text(memoTextProperty(memo));
    if (text.isEmpty() && memo.has(u"DataField")) {
        const QString ds = memo.text(u"DataSetName", memo.text(u"DataSet"));
        text = QStringLiteral("[%1.\"%2\"]").arg(ds, memo.text(u"DataField"));
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QFont drawingFont(const engine::TemplateFont &f)
{
    QFont font;
    font.setFamilies(engine::fontFamiliesFor(f.name, f.charset));
    font.setPixelSize(std::max(1, int(std::lround(f.pixelSize()))));
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    return font;
}

void drawFrame(QPainter &p, const TemplateObject &o, const QRectF &r)
{
    const engine::TemplateFrame frame = o.frame();
    if (!frame.typ)
        return;
    QPen pen(toColour(frame.colour, Qt::black), frame.width);
    if (frame.style == u"fsDash")
        pen.setStyle(Qt::DashLine);
    else if (frame.style == u"fsDot")
        pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    if (frame.typ & 1)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (frame.typ & 2)
        p.drawLine(r.topRight(), r.bottomRight());
    if (frame.typ & 4)
        p.drawLine(r.topLeft(), r.topRight());
    if (frame.typ & 8)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

} // namespace

DesignSurface::DesignSurface(TfrxDesignerForm *form)
    : QWidget(form), m_form(form)
{
    setObjectName(QStringLiteral("DesignSurface"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
}

void DesignSurface::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    modelChanged();
}

QSize DesignSurface::sizeHint() const
{
    TemplateObject *page = m_form->currentPage();
    const PageGeometry g = page ? pageGeometry(*page) : PageGeometry();
    double bottom = g.height;
    for (const Item &item : items())
        bottom = std::max(bottom, item.rect.bottom() + 20);
    return QSize(int(kGutter + g.width * m_zoom + 40), int(kTopSpace + bottom * m_zoom + 40));
}

void DesignSurface::modelChanged()
{
    resize(sizeHint());
    updateGeometry();
    update();
}

QPointF DesignSurface::toWidget(QPointF pagePos) const
{
    return QPointF(kGutter, kTopSpace) + pagePos * m_zoom;
}

QPointF DesignSurface::toPage(QPointF widgetPos) const
{
    return (widgetPos - QPointF(kGutter, kTopSpace)) / m_zoom;
}

QList<DesignSurface::Item> DesignSurface::items() const
{
    QList<Item> bands, objects;
    TemplateObject *page = m_form->currentPage();
    if (!page)
        return {};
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
    return bands + objects;
}

TemplateObject *DesignSurface::objectAt(QPointF pos) const
{
    const QList<Item> all = items();
    const double slop = 3 / m_zoom;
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
        const bool inRow = pos.y() >= item.rect.top() && pos.y() < item.rect.bottom();
        if (inRow && (pos.x() < 0 || item.rect.contains(pos)))
            return item.object;
    }
    return nullptr;
}

int DesignSurface::handleAt(QPointF pos, const QRectF &r) const
{
    const QPointF points[8] = {r.topLeft(), QPointF(r.center().x(), r.top()), r.topRight(),
                               QPointF(r.right(), r.center().y()), r.bottomRight(),
                               QPointF(r.center().x(), r.bottom()), r.bottomLeft(),
                               QPointF(r.left(), r.center().y())};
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
    const double left = m_target->number(u"Left", 0), top = m_target->number(u"Top", 0);
    const double dx = isBand(m_target->className()) ? 0 : snap(left + delta.x()) - left;
    return QPointF(dx, snap(top + delta.y()) - top);
}

double DesignSurface::snap(double value) const
{
    if (!m_snap || m_grid <= 0)
        return value;
    return std::round(value / m_grid) * m_grid;
}

QRectF DesignSurface::resized(const QRectF &r, QPointF d) const
{
    double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const int h = m_handle;
    if (h == 0 || h == 6 || h == 7)
        left += d.x();
    if (h == 2 || h == 3 || h == 4)
        right += d.x();
    if (h == 0 || h == 1 || h == 2)
        top += d.y();
    if (h == 4 || h == 5 || h == 6)
        bottom += d.y();
    return QRectF(QPointF(std::min(left, right), std::min(top, bottom)),
                  QPointF(std::max(left, right), std::max(top, bottom)));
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
        if (isDataBand(item.object->className()) && item.object->has(u"DataSetName"))
            caption += QStringLiteral("\n") + item.object->text(u"DataSetName");
        p.drawText(row.adjusted(4, 1, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
    }

    p.save();
    p.translate(kGutter, kTopSpace);
    p.scale(m_zoom, m_zoom);
    p.fillRect(QRectF(4, 4, g.width, g.height), QColor(90, 90, 90));
    p.fillRect(QRectF(0, 0, g.width, g.height), Qt::white);
    QPen margin(QColor(180, 180, 200), 0, Qt::DotLine);
    p.setPen(margin);
    p.drawRect(QRectF(g.left, g.top, g.width - g.left - g.right, g.height - g.top - g.bottom));

    for (const Item &item : all) {
        if (!item.band)
            continue;
        QColor tint = bandTint(item.object->className());
        tint.setAlpha(70);
        p.fillRect(item.rect, tint);
        p.setPen(QPen(QColor(150, 150, 150), 0, Qt::DashLine));
        p.drawRect(item.rect);
    }
    for (const Item &item : all) {
        if (!item.band)
            drawObject(p, *item.object, item.rect);
    }

    // Selection and what a drag would do.
    const QList<TemplateObject *> selected = m_form->selectedObjects();
    const QPointF delta = m_current - m_press;
    for (TemplateObject *o : selected) {
        if (pageOf(o) != page)
            continue;
        QRectF r = pageRect(*o);
        p.setPen(QPen(QColor(0, 90, 200), 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        if (m_mode == Mode::Move && m_target) {
            const QPointF d = moveDelta(delta);
            p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
            p.drawRect(r.translated(isBand(o->className()) ? 0 : d.x(), d.y()));
        } else if (m_mode == Mode::Resize && o == m_target) {
            p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
            p.drawRect(resized(r, delta));
        }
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
    if (m_mode == Mode::Rubber) {
        p.setPen(QPen(QColor(0, 90, 200), 0, Qt::DotLine));
        p.setBrush(QColor(0, 90, 200, 30));
        p.drawRect(QRectF(m_press, m_current).normalized());
    }
    p.restore();
}

void DesignSurface::drawObject(QPainter &p, const TemplateObject &o, const QRectF &r) const
{
    const QString cls = o.className();
    const bool visible = o.boolean(u"Visible", true);
    p.save();
    if (!visible)
        p.setOpacity(0.45);
    const QColor fill = toColour(o.has(u"Fill.BackColor") ? o.colour(u"Fill.BackColor", {}) : o.colour(u"Color", {}));
    if (fill.alpha() && cls != u"TfrxShapeView")
        p.fillRect(r, fill);

    if (cls == u"TfrxMemoView" || cls == u"TfrxSysMemoView" || cls == u"TfrxDMPMemoView") {
        const engine::TemplateFont tf = effectiveFont(o);
        p.setFont(drawingFont(tf));
        p.setPen(toColour(tf.colour, Qt::black));
        Qt::Alignment align = Qt::AlignLeft;
        const QString h = o.text(u"HAlign", QStringLiteral("haLeft"));
        if (h == u"haRight")
            align = Qt::AlignRight;
        else if (h == u"haCenter")
            align = Qt::AlignHCenter;
        else if (h == u"haBlock")
            align = Qt::AlignJustify;
        const QString v = o.text(u"VAlign", QStringLiteral("vaTop"));
        align |= v == u"vaBottom" ? Qt::AlignBottom : v == u"vaCenter" ? Qt::AlignVCenter : Qt::AlignTop;
        int flags = int(align);
        if (o.boolean(u"WordWrap", true))
            flags |= Qt::TextWordWrap;
        const double gx = o.number(u"GapX", 2), gy = o.number(u"GapY", 1);
        p.setClipRect(r.adjusted(-1, -1, 1, 1));
        p.drawText(r.adjusted(gx, gy, -gx, -gy), flags, memoDisplayText(o));
        p.setClipping(false);
        if (!o.frame().typ) {
            p.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
            p.drawRect(r);
        }
        drawFrame(p, o, r);
    } else if (cls == u"TfrxLineView") {
        const engine::TemplateFrame frame = o.frame();
        p.setPen(QPen(toColour(frame.colour, Qt::black), std::max(frame.width, 0.5)));
        if (o.boolean(u"Diagonal", false))
            p.drawLine(r.topLeft(), r.bottomRight());
        else if (r.width() >= r.height())
            p.drawLine(r.topLeft(), r.topRight());
        else
            p.drawLine(r.topLeft(), r.bottomLeft());
    } else if (cls == u"TfrxShapeView") {
        const engine::TemplateFrame frame = o.frame();
        p.setPen(QPen(toColour(frame.colour, Qt::black), frame.width));
        p.setBrush(fill.alpha() ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.setRenderHint(QPainter::Antialiasing, true);
        const QString shape = o.text(u"Shape", QStringLiteral("skRectangle"));
        if (shape == u"skEllipse") {
            p.drawEllipse(r);
        } else if (shape == u"skRoundRectangle") {
            p.drawRoundedRect(r, 8, 8);
        } else if (shape == u"skTriangle") {
            p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
        } else if (shape == u"skDiamond") {
            p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                     QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
        } else if (shape == u"skDiagonal1") {
            p.drawLine(r.bottomLeft(), r.topRight());
        } else if (shape == u"skDiagonal2") {
            p.drawLine(r.topLeft(), r.bottomRight());
        } else {
            p.drawRect(r);
        }
    } else if (cls == u"TfrxBarCodeView") {
        QString text = o.text(u"Text");
        if (text.isEmpty() || text.contains(u'[') || text.contains(u'<'))
            text = QStringLiteral("12345678");
        engine::BarcodeSymbol symbol;
        QString error;
        const QString type = o.text(u"BarType", QStringLiteral("bcCode128"));
        if (!engine::encodeBarcode(type, text, &symbol, &error))
            engine::encodeBarcode(type, QStringLiteral("123456789012"), &symbol, &error);
        if (symbol.width > 0) {
            const bool showText = !symbol.matrix && o.boolean(u"ShowText", true);
            const double textH = showText ? std::min(14.0, r.height() / 3) : 0;
            const double mw = r.width() / symbol.width, mh = (r.height() - textH) / symbol.height;
            for (int y = 0; y < symbol.height; ++y) {
                for (int x = 0; x < symbol.width; ++x) {
                    if (symbol.dark(x, y))
                        p.fillRect(QRectF(r.left() + x * mw, r.top() + y * mh, mw, mh), Qt::black);
                }
            }
            if (showText) {
                QFont f = font();
                f.setPixelSize(std::max(6, int(textH - 2)));
                p.setFont(f);
                p.setPen(Qt::black);
                p.drawText(QRectF(r.left(), r.bottom() - textH, r.width(), textH), Qt::AlignCenter,
                           symbol.humanText.isEmpty() ? text : symbol.humanText);
            }
        } else {
            p.setPen(QPen(Qt::black, 0));
            p.drawRect(r);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("Barcode: ") + type);
        }
        drawFrame(p, o, r);
    } else if (cls == u"TfrxCheckBoxView") {
        const double s = std::min(r.width(), r.height());
        const QRectF box(r.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(box);
        p.drawLine(box.topLeft() + QPointF(s * 0.2, s * 0.5), box.topLeft() + QPointF(s * 0.45, s * 0.8));
        p.drawLine(box.topLeft() + QPointF(s * 0.45, s * 0.8), box.topLeft() + QPointF(s * 0.85, s * 0.2));
    } else if (cls == u"TfrxPictureView") {
        p.fillRect(r, QColor(245, 245, 235));
        p.setPen(QPen(QColor(120, 120, 100), 0, Qt::DashLine));
        p.drawRect(r);
        QString what = o.text(u"FileLink");
        if (what.isEmpty())
            what = o.text(u"DataField");
        if (what.isEmpty() && o.has(u"Picture.PropData"))
            what = QStringLiteral("(embedded image)");
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        p.setClipRect(r);
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Picture\n") + what);
        p.setClipping(false);
        drawFrame(p, o, r);
    } else {
        // An object this designer does not draw: a framed placeholder; the object itself
        // is kept as it is.
        p.fillRect(r, QBrush(QColor(200, 120, 120, 90), Qt::BDiagPattern));
        p.setPen(QPen(QColor(170, 60, 60), 0));
        p.drawRect(r);
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        p.setClipRect(r);
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                   cls + QStringLiteral("\n") + o.name());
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
        if (h >= 0 && isBand(selected.first()->className()) && h != 5)
            h = -1;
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
    const Mode mode = m_mode;
    m_mode = Mode::None;
    m_current = toPage(event->position());
    const QPointF delta = m_current - m_press;
    if (mode == Mode::Move && m_target && delta.manhattanLength() * m_zoom >= 2) {
        const QPointF d = moveDelta(delta);
        const double dx = d.x(), dy = d.y();
        if (dx != 0 || dy != 0)
            m_form->moveSelection(dx, dy);
    } else if (mode == Mode::Resize && m_target && delta.manhattanLength() * m_zoom >= 1) {
        QRectF r = resized(pageRect(*m_target), delta);
        // Snap the edges that moved, measured from the object's own origin.
        const QRectF old = pageRect(*m_target);
        const QPointF origin = old.topLeft() - QPointF(m_target->number(u"Left", 0), m_target->number(u"Top", 0));
        auto snapEdge = [&](double v, double o) { return snap(v - o) + o; };
        r = QRectF(QPointF(snapEdge(r.left(), origin.x()), snapEdge(r.top(), origin.y())),
                   QPointF(snapEdge(r.right(), origin.x()), snapEdge(r.bottom(), origin.y())));
        m_form->setObjectRect(m_target, r);
    } else if (mode == Mode::Rubber) {
        const QRectF area = QRectF(m_press, m_current).normalized();
        QList<TemplateObject *> chosen = (event->modifiers() & Qt::ShiftModifier) ? m_form->selectedObjects()
                                                                                    : QList<TemplateObject *>();
        if (area.width() * m_zoom > 2 || area.height() * m_zoom > 2) {
            for (const Item &item : items()) {
                if (!item.band && area.intersects(item.rect.adjusted(0, 0, 0.01, 0.01)) && !chosen.contains(item.object))
                    chosen.append(item.object);
            }
        } else if (TemplateObject *band = bandAt(m_press)) {
            chosen = {band};
        }
        m_form->setSelection(chosen);
    }
    m_target = nullptr;
    update();
}

void DesignSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    TemplateObject *hit = objectAt(toPage(event->position()));
    m_mode = Mode::None;
    if (hit && hit->className().contains(u"MemoView"))
        m_form->editMemo(hit);
}

void DesignSurface::keyPressEvent(QKeyEvent *event)
{
    double dx = 0, dy = 0;
    const double step = (event->modifiers() & Qt::ControlModifier) || !m_snap ? 1 : m_grid;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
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
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFieldMimeType))
        && bandAt(toPage(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignSurface::dropEvent(QDropEvent *event)
{
    const QStringList parts =
        QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kFieldMimeType))).split(QLatin1Char('\n'));
    const QPointF pos = toPage(event->position());
    TemplateObject *band = bandAt(pos);
    if (parts.size() != 2 || !band)
        return;
    const QRectF b = pageRect(*band);
    m_form->insertBoundMemo(band, QPointF(snap(std::max(0.0, pos.x() - b.left())), snap(std::max(0.0, pos.y() - b.top()))),
                            parts[0], parts[1]);
    event->acceptProposedAction();
}

} // namespace kovra::ui::designer
