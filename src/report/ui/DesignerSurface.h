// The design surface: one page of the template with its bands and objects drawn as they
// print, where objects are selected, moved, resized and dropped.
#pragma once

#include "DesignerModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kovra::engine {
struct DesignView;
class PageRenderer;
}

class TfrxDesignerForm;

namespace kovra::ui::designer {

// The mime type of a dataset field dragged from the data tree: "DataSet\nField" in UTF-8.
inline constexpr char kFieldMimeType[] = "application/x-kovra-report-field";

class DesignSurface : public QWidget
{
    Q_OBJECT
public:
    explicit DesignSurface(TfrxDesignerForm *form);
    ~DesignSurface() override;

    static constexpr double kGutter = 150; // band captions left of the page
    static constexpr double kTopSpace = 16;
    double gridStep() const { return m_grid; }
    void setGridStep(double step) { m_grid = step; }
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool snap) { m_snap = snap; }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // Widget position of a page position and back.
    QPointF toWidget(QPointF pagePos) const;
    QPointF toPage(QPointF widgetPos) const;
    // The object (band, or object on a band or page) under a page position; nullptr.
    TemplateObject *objectAt(QPointF pagePos) const;
    // The band under a page position (the gutter row or the band itself); nullptr.
    TemplateObject *bandAt(QPointF pagePos) const;

    void modelChanged(); // size and picture follow the model
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Mode { None, Move, Resize, Rubber };
    struct Item {
        TemplateObject *object;
        QRectF rect;
        bool band;
    };
    QList<Item> items() const;
    // Handle index 0..7 (corners and edge middles, clockwise from top-left) under a page
    // position for the selected object, or -1.
    int handleAt(QPointF pagePos, const QRectF &rect) const;
    double snap(double value) const;
    // The move a drag by `delta` makes: the dragged object lands on the grid.
    QPointF moveDelta(QPointF delta) const;
    QRectF resized(const QRectF &rect, QPointF delta) const;
    // Report objects through the report engine's renderer, with the designer's marks.
    void drawObject(class QPainter &p, const TemplateObject &object, const QRectF &rect);
    void drawControl(class QPainter &p, const TemplateObject &control, const QRectF &rect) const;
    void drawPlaceholder(class QPainter &p, const TemplateObject &object, const QRectF &rect) const;
    // The band under `pointer` when a drag of objects ends there and it is not the dragged
    // object's own band; nullptr otherwise (and when bands are among the dragged).
    TemplateObject *dropBand(QPointF pointer) const;
    const engine::DesignView *designView();

    TfrxDesignerForm *m_form;
    double m_zoom = 1.0;
    double m_grid = 3.7795275591 * 2; // 2 mm
    bool m_snap = true;
    Mode m_mode = Mode::None;
    QPointF m_press;   // page position of the press
    QPointF m_current; // page position now
    int m_handle = -1;
    TemplateObject *m_target = nullptr;
    QRectF m_targetRect;
    // The engine's drawing of the current page's objects; made again after each change.
    std::unique_ptr<engine::DesignView> m_view;
    std::unique_ptr<engine::PageRenderer> m_renderer;
    const TemplateObject *m_viewPage = nullptr;
};

} // namespace kovra::ui::designer
