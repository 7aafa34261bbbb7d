/*
 * The preview window for a prepared report. PreviewPages is a scroll area that stacks the pages
 * vertically at a zoom factor, paints them through a page renderer and reports the current page,
 * zoom and double-clicks through signals. TfrxPreviewForm owns the PreparedReport by value, hands
 * the view a pointer to it, and surrounds it with a toolbar, outline tree, thumbnail list, message
 * list and status bar, mirroring the view's signals back into the page box, navigation actions and
 * zoom box. Whenever m_report is replaced or its pages change, reportChanged must run so the view,
 * validator, thumbnails, outline, messages and stored search matches are rebuilt against the new
 * pages. Search, printing, export, saving, opening, mailing and double-click text editing all read
 * or change m_report, and report results through the status bar, m_lastMessage and, for failures,
 * a message box.
 */
#include "PreviewForm.h"

#include "UiText.h"
#include "DialogForms.h"
#include "ExportDialogs.h"
#include "Mail.h"
#include "SecretStore.h"
#include "Settings.h"
#include "Fonts.h"
#include "PreparedFile.h"
#include "PrintDialog.h"
#include "Render.h"
#include "TMultilanguage.h"
#include "RecentFolders.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using kovra::engine::PreparedReport;
using kovra::exports::ExportFormat;

namespace kovra::ui {

namespace {
// The same gap serves as the margin above the first page, the space between pages, the space below
// the last page and the side margin, and it is subtracted on both sides when a fit zoom is
// computed.
constexpr double kGap = 12; // pixels between pages and around them
}

// The zoom box's items by position (translations may replace the item texts): factors,
// then page width (-1) and whole page (-2).
constexpr double kZoomChoices[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0, -1.0, -2.0};
// Row indices of -1.0 and -2.0 in kZoomChoices; because the constructor adds one combo item per
// positive factor (seven) and then the two mode texts, these are also the combo rows, so adding a
// factor shifts both together.
constexpr int kPageWidthChoice = 7;
constexpr int kWholePageChoice = 8;

// Pages are painted straight into the viewport by paintEvent, which fills the exposed area itself,
// so the viewport draws no background of its own; strong focus lets the arrow and page keys reach
// the scroll bars, which move 40 pixels per line step.
PreviewPages::PreviewPages(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PagesView"));
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

PreviewPages::~PreviewPages() = default;

// The report is only pointed to, not owned: the caller must keep it alive while it is shown, and
// null clears the view. The renderer is rebuilt from the new report's styles. m_current is reset
// before applyMode so a whole-page fit measures page 0, relayout then builds m_tops for the new
// pages, and currentPageChanged is emitted even when the page stays 0 so listeners refresh for the
// new report.
void PreviewPages::setReport(const PreparedReport *report)
{
    m_report = report;
    m_renderer = report ? std::make_unique<engine::PageRenderer>(report->styles) : nullptr;
    m_highlightPage = -1;
    m_current = 0;
    applyMode();
    relayout();
    verticalScrollBar()->setValue(0);
    updateCurrent();
    emit currentPageChanged(m_current);
    viewport()->update();
}

// Zero without a report, which paintEvent, the double-click hit test and every index check rely
// on.
int PreviewPages::pageCount() const
{
    return m_report ? int(m_report->pages.size()) : 0;
}

// Any explicit factor leaves the fit modes, so later resizes keep it; the value is clamped to
// kMinZoom..kMaxZoom, and nothing is emitted when it is unchanged within 1e-9, though the mode
// still becomes Custom.
void PreviewPages::setZoom(double zoom)
{
    m_mode = ZoomMode::Custom;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (std::abs(zoom - m_zoom) < 1e-9)
        return;
    // Keep the page in view at the same place.
    const int page = m_current;
    // Offset from the current page's top to the scroll position in unzoomed pixels, so the same
    // spot can be found again at the new zoom; for example a page top of 1012 and a scroll value
    // of 1212 at zoom 2 give 100, which at zoom 1 becomes the new top plus 100.
    const double within = page < int(m_tops.size()) ? (verticalScrollBar()->value() - m_tops[size_t(page)]) / m_zoom : 0;
    m_zoom = zoom;
    relayout();
    if (page < int(m_tops.size()))
        verticalScrollBar()->setValue(int(std::lround(m_tops[size_t(page)] + within * m_zoom)));
    // The restored scroll may put another page in the upper third of the view, so the current page
    // is worked out again before the signal goes out.
    updateCurrent();
    viewport()->update();
    emit zoomChanged(m_zoom);
}

// Custom only records the mode and keeps the present factor. A fit mode recomputes the zoom, lays
// the pages out again and scrolls the page that was current back to its top; zoomChanged is
// emitted even when the factor stays the same, so the form can show the mode's row in the zoom
// box.
void PreviewPages::setZoomMode(ZoomMode mode)
{
    if (mode == ZoomMode::Custom) {
        m_mode = mode;
        return;
    }
    const int page = m_current;
    m_mode = mode;
    applyMode();
    relayout();
    goToPage(page);
    viewport()->update();
    emit zoomChanged(m_zoom);
}

// Area is the viewport less kGap on each side, at least 50 pixels each way. Page width fits the
// widest page of the whole report, so every page fits across; whole page fits the current page
// both ways. For example a 1000x800 viewport gives 976x776, and a 794x1123 page gives min(1.229,
// 0.691) = 0.691. Without pages the factor is 1, and widest starts at 1 so a zero width never
// divides.
double PreviewPages::fitZoom(ZoomMode mode) const
{
    if (!m_report || m_report->pages.empty())
        return 1.0;
    const QSizeF area(std::max(50.0, viewport()->width() - 2 * kGap), std::max(50.0, viewport()->height() - 2 * kGap));
    double widest = 1;
    for (const auto &p : m_report->pages)
        widest = std::max(widest, p.sizePx.width());
    if (mode == ZoomMode::PageWidth)
        return area.width() / widest;
    const QSizeF page = m_report->pages[size_t(std::clamp(m_current, 0, pageCount() - 1))].sizePx;
    return std::min(area.width() / page.width(), area.height() / page.height());
}

// Only the fit modes change the zoom here, clamped like setZoom; every caller follows with
// relayout because the page tops depend on the zoom.
void PreviewPages::applyMode()
{
    if (m_mode != ZoomMode::Custom)
        m_zoom = std::clamp(fitZoom(m_mode), kMinZoom, kMaxZoom);
}

// Builds m_tops, each page's top in content coordinates, plus the content size and scroll ranges.
// For example two pages 1123 pixels tall at zoom 0.5 get tops 12 and 586 (585.5 rounded), and a
// content height of 1159.5, so the vertical range runs to 1160 minus the viewport height, never
// below 0. Page steps equal the viewport size.
void PreviewPages::relayout()
{
    m_tops.clear();
    double y = kGap;
    double widest = 0;
    if (m_report) {
        for (const auto &p : m_report->pages) {
            // Whole pixels: the pages are drawn as crisply as the printer's images.
            y = std::round(y);
            m_tops.push_back(y);
            y += p.sizePx.height() * m_zoom + kGap;
            widest = std::max(widest, p.sizePx.width() * m_zoom);
        }
    }
    m_contentHeight = y;
    m_contentWidth = widest + 2 * kGap;
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - view.height()));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentWidth)) - view.width()));
}

// Content coordinates, not viewport ones. Each page is centred in the wider of the viewport and
// the content, never closer than kGap to the left edge, and rounded to a whole pixel: a 794-pixel
// page at zoom 1 in a 1000-pixel viewport starts at 103. Out-of-range pages give an empty rect;
// m_tops must match the current report, which setReport and relayout keep so.
QRectF PreviewPages::pageRect(int page) const
{
    if (!m_report || page < 0 || page >= pageCount())
        return {};
    const QSizeF size = m_report->pages[size_t(page)].sizePx * m_zoom;
    // Narrower than the view: centred.
    const double x = std::round(std::max(kGap, (std::max(double(viewport()->width()), m_contentWidth) - size.width()) / 2));
    return QRectF(QPointF(x, m_tops[size_t(page)]), size);
}

// Shifted by both scroll values, giving the rect that paintEvent draws and the double-click test
// compares against.
QRectF PreviewPages::pageRectInViewport(int page) const
{
    return pageRect(page).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// Out-of-range pages are ignored (the form clamps before calling). The page's top is placed kGap
// below the top of the view. Setting the scroll value can already run updateCurrent through
// scrollContentsBy, which may pick a later page when scrolling stops at the end; the check
// afterwards makes the asked-for page current and emits only if it differs.
void PreviewPages::goToPage(int index)
{
    if (index < 0 || index >= pageCount())
        return;
    verticalScrollBar()->setValue(int(std::lround(m_tops[size_t(index)] - kGap)));
    if (m_current != index) {
        m_current = index;
        emit currentPageChanged(index);
    }
    viewport()->update();
}

// y is in unzoomed page pixels, clamped to the page height, and that point is placed kGap below
// the view's top; for example a top of 586, y 300 and zoom 0.5 give a scroll value of 724.
void PreviewPages::goToPosition(int index, double y)
{
    if (index < 0 || index >= pageCount())
        return;
    const double height = m_report->pages[size_t(index)].sizePx.height();
    verticalScrollBar()->setValue(int(std::lround(m_tops[size_t(index)] + std::clamp(y, 0.0, height) * m_zoom - kGap)));
    // The page asked for, even where a page further down fills most of the view.
    if (m_current != index) {
        m_current = index;
        emit currentPageChanged(index);
    }
    viewport()->update();
}

// rect is in unzoomed page pixels; page -1 clears the highlight. The view scrolls only when the
// marked rect is not wholly inside it, putting its top a third of the way down (and its left a
// third of the way in): a rect at 2000 in a 600-pixel view scrolls to 1800. The highlighted page
// becomes the current one.
void PreviewPages::setHighlight(int page, const QRectF &rect)
{
    m_highlightPage = page;
    m_highlight = rect;
    if (page >= 0 && page < pageCount()) {
        const QRectF onPage = pageRect(page);
        const QRectF r(onPage.left() + rect.left() * m_zoom, onPage.top() + rect.top() * m_zoom,
                       rect.width() * m_zoom, rect.height() * m_zoom);
        const int top = verticalScrollBar()->value();
        const int height = viewport()->height();
        if (r.top() < top || r.bottom() > top + height)
            verticalScrollBar()->setValue(int(r.top() - height / 3.0));
        const int left = horizontalScrollBar()->value();
        const int width = viewport()->width();
        if (r.left() < left || r.right() > left + width)
            horizontalScrollBar()->setValue(int(r.left() - width / 3.0));
        if (m_current != page) {
            m_current = page;
            emit currentPageChanged(page);
        }
    }
    viewport()->update();
}

// The current page is the last one whose top lies at or above a mark one third down the view: with
// tops 12 and 586, a scroll value of 450 and a 600-pixel view the mark is 650, so page 1 is
// current.
void PreviewPages::updateCurrent()
{
    if (m_tops.empty())
        return;
    // The page that fills the upper third of the view.
    const double mark = verticalScrollBar()->value() + viewport()->height() / 3.0;
    int page = 0;
    for (size_t i = 0; i < m_tops.size(); ++i) {
        if (m_tops[i] <= mark)
            page = int(i);
    }
    // Only when scrolling is possible at all and the view sits at its maximum; this lets a short
    // last page become current although its top never reaches the upper third.
    if (verticalScrollBar()->value() >= verticalScrollBar()->maximum() && verticalScrollBar()->maximum() > 0) {
        // At the very end the last page counts, however little of it shows.
        const double bottom = verticalScrollBar()->value() + viewport()->height();
        if (m_tops.back() < bottom)
            page = int(m_tops.size()) - 1;
    }
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

// No child widgets to move: paintEvent reads the scroll values itself, so recomputing the current
// page and repainting is all a scroll needs.
void PreviewPages::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx);
    Q_UNUSED(dy);
    updateCurrent();
    viewport()->update();
}

// In a fit mode the zoom follows the new viewport size and the current page is scrolled back to
// its top, with zoomChanged only when the factor really moved; a custom zoom only needs new scroll
// ranges and centring.
void PreviewPages::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mode != ZoomMode::Custom) {
        const int page = m_current;
        const double before = m_zoom;
        applyMode();
        relayout();
        goToPage(page);
        if (before != m_zoom)
            emit zoomChanged(m_zoom);
    } else {
        relayout();
    }
}

// With Ctrl held the wheel zooms instead of scrolling: 120 units of angle delta are one notch, and
// each notch multiplies the zoom by 1.1, so two notches up give 1.21 times and one down divides by
// 1.1; finer deltas from touchpads give fractional powers.
void PreviewPages::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const double steps = event->angleDelta().y() / 120.0;
        if (steps != 0)
            setZoom(m_zoom * std::pow(1.1, steps));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Fills the exposed area grey, then for each page that meets the viewport draws a shadow offset by
// 3 pixels, a white sheet and the page content. Content is clipped to the sheet and drawn from its
// corner at 96 times the zoom per inch, so zoom 1 draws the page at its sizePx; save and restore
// keep one page's clip and origin from reaching the next.
void PreviewPages::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(0x80, 0x80, 0x80));
    if (!m_report)
        return;
    const QRectF visible = QRectF(viewport()->rect());
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF r = pageRectInViewport(i);
        if (!r.intersects(visible))
            continue;
        painter.fillRect(r.translated(3, 3), QColor(0x50, 0x50, 0x50));
        painter.fillRect(r, Qt::white);
        painter.save();
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        m_renderer->paint(painter, m_report->pages[size_t(i)], 96.0 * m_zoom);
        painter.restore();
        // The search highlight is drawn over the content, one pixel larger on each side, with a
        // translucent fill so the text stays readable.
        if (i == m_highlightPage && !m_highlight.isEmpty()) {
            const QRectF h(r.left() + m_highlight.left() * m_zoom, r.top() + m_highlight.top() * m_zoom,
                           m_highlight.width() * m_zoom, m_highlight.height() * m_zoom);
            painter.setPen(QPen(QColor(0xe0, 0x7b, 0x00), 1.5));
            painter.setBrush(QColor(0xff, 0xc8, 0x00, 0x70));
            painter.drawRect(h.adjusted(-1, -1, 1, 1));
        }
    }
}

// The first page whose on-screen rect holds the point gets the signal, with the point converted to
// unzoomed page pixels, the same units as the text items' rects used by editTextAt; clicks between
// pages go to the base class.
void PreviewPages::mouseDoubleClickEvent(QMouseEvent *event)
{
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF r = pageRectInViewport(i);
        if (r.contains(event->position())) {
            emit pageDoubleClicked(i, (event->position() - r.topLeft()) / m_zoom);
            return;
        }
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

} // namespace kovra::ui

// ---------------------------------------------------------------------------------------

using kovra::ui::PreviewPages;

// The preparer, when given, can prepare the report again for new page settings and supplies the
// title; without it the page settings action stays disabled.
TfrxPreviewForm::TfrxPreviewForm(PreparedReport report, QWidget *parent, kovra::ui::ReportPreparer *preparer)
    : QDialog(parent), m_report(std::move(report)), m_preparer(preparer)
{
    // A dialog window with minimize, maximize and close buttons, modal to the rest of the client.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    // Without a title from the preparer the window gets the plain Preview caption.
    const QString title = preparer && !preparer->title().isEmpty() ? preparer->title() : QString();
    setWindowTitle(title.isEmpty() ? kovra::ui::uiText("frxPreview", QStringLiteral("Preview")) : kovra::ui::uiText("frxPreviewTitle", QStringLiteral("Preview - %1")).arg(title));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    layout->addWidget(m_toolBar);
    QStyle *st = style();

    QAction *open = makeAction(m_toolBar, QStringLiteral("OpenCmd"), QStringLiteral("Open"),
                               QStringLiteral("Open a saved prepared report"), QKeySequence::Open);
    connect(open, &QAction::triggered, this, &TfrxPreviewForm::showOpen);
    QAction *save = makeAction(m_toolBar, QStringLiteral("SaveCmd"), QStringLiteral("Save"),
                               QStringLiteral("Save the prepared pages into a file"), QKeySequence::Save);
    connect(save, &QAction::triggered, this, &TfrxPreviewForm::showSave);
    QAction *print = makeAction(m_toolBar, QStringLiteral("PrintCmd"), QStringLiteral("Print"),
                                QStringLiteral("Print the report"), QKeySequence::Print);
    connect(print, &QAction::triggered, this, &TfrxPreviewForm::print);
    QAction *exportAction = makeAction(m_toolBar, QStringLiteral("ExportCmd"), QStringLiteral("Export"),
                                       QStringLiteral("Export the report into a file"));
    auto *exportMenu = new QMenu(this);
    exportMenu->setObjectName(QStringLiteral("ExportPopup"));
    // Each export format paired with the object name of its menu item; the visible texts come from
    // exportFormatName.
    const std::pair<ExportFormat, const char16_t *> formats[] = {
        {ExportFormat::Pdf, u"ExportPdfItem"},   {ExportFormat::Xlsx, u"ExportXlsxItem"},
        {ExportFormat::Ods, u"ExportOdsItem"},   {ExportFormat::XmlSpreadsheet, u"ExportXmlItem"},
        {ExportFormat::Csv, u"ExportCsvItem"},   {ExportFormat::Dbf, u"ExportDbfItem"},
        {ExportFormat::Html, u"ExportHtmlItem"}, {ExportFormat::Text, u"ExportTextItem"},
        {ExportFormat::Png, u"ExportPngItem"},   {ExportFormat::Jpeg, u"ExportJpegItem"},
        {ExportFormat::Bmp, u"ExportBmpItem"},   {ExportFormat::Gif, u"ExportGifItem"},
        {ExportFormat::Tiff, u"ExportTiffItem"},
    };
    for (const auto &[format, name] : formats) {
        QAction *item = exportMenu->addAction(QStringLiteral("%1...").arg(kovra::exports::exportFormatName(format)));
        item->setObjectName(QString::fromUtf16(name));
        // A plain copy to capture in the lambda, since structured bindings cannot be captured by
        // lambdas before C++20.
        const ExportFormat f = format;
        connect(item, &QAction::triggered, this, [this, f] { showExport(f); });
    }
    exportAction->setMenu(exportMenu);
    // The Export action has no triggered handler of its own, so its button opens the format menu
    // on the first click.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(exportAction)))
        button->setPopupMode(QToolButton::InstantPopup);
    QAction *pdf = makeAction(m_toolBar, QStringLiteral("PdfCmd"), QStringLiteral("PDF"),
                              QStringLiteral("Save the report as a PDF file"));
    connect(pdf, &QAction::triggered, this, &TfrxPreviewForm::quickExport);
    QAction *mail = makeAction(m_toolBar, QStringLiteral("MailCmd"), QStringLiteral("E-mail"),
                               QStringLiteral("Send the report by e-mail"));
    connect(mail, &QAction::triggered, this, &TfrxPreviewForm::showSendMail);
    m_toolBar->addSeparator();

    QAction *find = makeAction(m_toolBar, QStringLiteral("FindCmd"), QStringLiteral("Find"),
                               QStringLiteral("Find a text in the report"), QKeySequence::Find);
    connect(find, &QAction::triggered, this, &TfrxPreviewForm::showSearch);
    // Find next and previous get no toolbar button: with a null bar makeAction adds them to the
    // window, so F3 and Shift+F3 still work.
    QAction *next = makeAction(nullptr, QStringLiteral("FindNextCmd"), QStringLiteral("Find next"),
                               QStringLiteral("Find the text again further on"), QKeySequence(Qt::Key_F3));
    connect(next, &QAction::triggered, this, &TfrxPreviewForm::findNext);
    QAction *previous = makeAction(nullptr, QStringLiteral("FindPrevCmd"), QStringLiteral("Find previous"),
                                   QStringLiteral("Find the text again further back"),
                                   QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(previous, &QAction::triggered, this, &TfrxPreviewForm::findPrevious);
    m_toolBar->addSeparator();

    QAction *zoomOut = makeAction(m_toolBar, QStringLiteral("ZoomOutCmd"), QStringLiteral("-"),
                                  QStringLiteral("Zoom out"), QKeySequence::ZoomOut);
    m_zoomCombo = new QComboBox(this);
    m_zoomCombo->setObjectName(QStringLiteral("ZoomCB"));
    // Editable so a percentage can be typed; NoInsert keeps typed values out of the item list,
    // whose rows must keep lining up with kZoomChoices.
    m_zoomCombo->setEditable(true);
    m_zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    m_zoomCombo->setToolTip(QStringLiteral("Zoom"));
    for (double z : kovra::ui::kZoomChoices) {
        if (z > 0)
            m_zoomCombo->addItem(QStringLiteral("%1%").arg(std::lround(z * 100)));
    }
    m_zoomCombo->addItem(QStringLiteral("Page width"));
    m_zoomCombo->addItem(QStringLiteral("Whole page"));
    m_zoomCombo->setMinimumContentsLength(10);
    m_toolBar->addWidget(m_zoomCombo);
    QAction *zoomIn = makeAction(m_toolBar, QStringLiteral("ZoomInCmd"), QStringLiteral("+"),
                                 QStringLiteral("Zoom in"), QKeySequence::ZoomIn);
    m_toolBar->addSeparator();

    QAction *settings = makeAction(m_toolBar, QStringLiteral("PageSettingsCmd"), QStringLiteral("Page settings"),
                                   QStringLiteral("Paper, orientation and margins of this print"));
    settings->setEnabled(m_preparer != nullptr);
    connect(settings, &QAction::triggered, this, &TfrxPreviewForm::showPageSettings);
    QAction *outline = makeAction(m_toolBar, QStringLiteral("OutlineCmd"), QStringLiteral("Outline"),
                                  QStringLiteral("Show or hide the report's outline"));
    outline->setCheckable(true);
    QAction *thumbs = makeAction(m_toolBar, QStringLiteral("ThumbnailsCmd"), QStringLiteral("Thumbnails"),
                                 QStringLiteral("Show or hide the page thumbnails"));
    thumbs->setCheckable(true);
    QAction *messages = makeAction(m_toolBar, QStringLiteral("MessagesCmd"), QStringLiteral("Messages"),
                                   QStringLiteral("Show or hide the template's warnings and errors"));
    messages->setCheckable(true);
    m_toolBar->addSeparator();

    // The navigation buttons show only standard icons. setShortcuts replaces the one key
    // makeAction set, adding Home and End as second keys, while the tooltip still names only the
    // first.
    QAction *first = makeAction(m_toolBar, QStringLiteral("FirstCmd"), QString(), QStringLiteral("First page"),
                                QKeySequence(Qt::CTRL | Qt::Key_Home));
    first->setIcon(st->standardIcon(QStyle::SP_MediaSkipBackward));
    first->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Home), QKeySequence(Qt::Key_Home)});
    QAction *prior = makeAction(m_toolBar, QStringLiteral("PriorCmd"), QString(), QStringLiteral("Previous page"),
                                QKeySequence(Qt::Key_PageUp));
    prior->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
    m_pageEdit = new QLineEdit(this);
    m_pageEdit->setObjectName(QStringLiteral("PageE"));
    m_pageEdit->setToolTip(QStringLiteral("Page number"));
    m_pageEdit->setMaximumWidth(60);
    m_pageEdit->setAlignment(Qt::AlignRight);
    m_toolBar->addWidget(m_pageEdit);
    m_pageCountLabel = new QLabel(this);
    m_pageCountLabel->setObjectName(QStringLiteral("PageCountL"));
    m_toolBar->addWidget(m_pageCountLabel);
    QAction *nextPage = makeAction(m_toolBar, QStringLiteral("NextCmd"), QString(), QStringLiteral("Next page"),
                                   QKeySequence(Qt::Key_PageDown));
    nextPage->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
    QAction *last = makeAction(m_toolBar, QStringLiteral("LastCmd"), QString(), QStringLiteral("Last page"),
                               QKeySequence(Qt::CTRL | Qt::Key_End));
    last->setIcon(st->standardIcon(QStyle::SP_MediaSkipForward));
    last->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_End), QKeySequence(Qt::Key_End)});
    m_toolBar->addSeparator();
    QAction *closeAction = makeAction(m_toolBar, QStringLiteral("CloseCmd"), QStringLiteral("Close"),
                                      QStringLiteral("Close the preview"));
    connect(closeAction, &QAction::triggered, this, &QDialog::accept);

    // Outline, thumbnails and pages side by side in that order; stretch factor 1 for index 2 gives
    // the pages all extra width, and both side panels stay hidden until filled or toggled.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_outline = new QTreeWidget(m_splitter);
    m_outline->setObjectName(QStringLiteral("OutlineTV"));
    m_outline->setColumnCount(1);
    m_outline->setHeaderLabels({QStringLiteral("Outline")});
    m_outline->setMinimumWidth(150);
    m_outline->hide();
    m_thumbnails = new QListWidget(m_splitter);
    m_thumbnails->setObjectName(QStringLiteral("ThumbnailsLV"));
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setIconSize(QSize(110, 156));
    m_thumbnails->setSpacing(6);
    m_thumbnails->setMinimumWidth(150);
    m_thumbnails->hide();
    m_pages = new PreviewPages(m_splitter);
    m_splitter->setStretchFactor(2, 1);
    // The template's warnings and errors under the pages, where the author sees them.
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->setObjectName(QStringLiteral("Splitter2"));
    vertical->addWidget(m_splitter);
    m_messages = new QListWidget(vertical);
    m_messages->setObjectName(QStringLiteral("MessagesLB"));
    m_messages->setWordWrap(true);
    m_messages->hide();
    vertical->setStretchFactor(0, 1);
    // Initial heights of the page area and the message list; the message list is hidden until
    // fillMessages finds something.
    vertical->setSizes({600, 110});
    layout->addWidget(vertical, 1);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setSizeGripEnabled(true);
    m_pageStatus = new QLabel(this);
    m_pageStatus->setObjectName(QStringLiteral("PageStatusL"));
    m_status->addPermanentWidget(m_pageStatus);
    layout->addWidget(m_status);

    // Each step multiplies or divides the current factor by 1.25 and leaves any fit mode.
    connect(zoomOut, &QAction::triggered, this, [this] { m_pages->setZoom(m_pages->zoom() / 1.25); });
    connect(zoomIn, &QAction::triggered, this, [this] { m_pages->setZoom(m_pages->zoom() * 1.25); });
    // Rows map through kZoomChoices by position, so translated item texts do not matter; the two
    // negative entries select the fit modes.
    connect(m_zoomCombo, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(std::size(kovra::ui::kZoomChoices)))
            return;
        const double value = kovra::ui::kZoomChoices[index];
        if (value == -1.0)
            m_pages->setZoomMode(PreviewPages::ZoomMode::PageWidth);
        else if (value == -2.0)
            m_pages->setZoomMode(PreviewPages::ZoomMode::WholePage);
        else
            m_pages->setZoom(value);
    });
    // Typed percentages are applied when editing ends.
    connect(m_zoomCombo->lineEdit(), &QLineEdit::editingFinished, this, &TfrxPreviewForm::zoomComboEdited);
    // Thumbnails are rendered only while the list is visible, resuming from where rendering
    // stopped.
    connect(thumbs, &QAction::toggled, this, [this](bool on) {
        m_thumbnails->setVisible(on);
        if (on)
            renderSomeThumbnails();
    });
    connect(outline, &QAction::toggled, m_outline, &QWidget::setVisible);
    connect(messages, &QAction::toggled, m_messages, &QWidget::setVisible);
    connect(m_outline, &QTreeWidget::itemClicked, this, &TfrxPreviewForm::outlineEntryChosen);
    connect(m_outline, &QTreeWidget::itemActivated, this, &TfrxPreviewForm::outlineEntryChosen);
    // Skipping the row the view already shows keeps a thumbnail click from scrolling a page that
    // is already current back to its top.
    connect(m_thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_pages->currentPage())
            m_pages->goToPage(row);
    });
    connect(first, &QAction::triggered, this, [this] { goToPage(0); });
    connect(prior, &QAction::triggered, this, [this] { goToPage(currentPage() - 1); });
    connect(nextPage, &QAction::triggered, this, [this] { goToPage(currentPage() + 1); });
    connect(last, &QAction::triggered, this, [this] { goToPage(int(m_report.pages.size()) - 1); });
    connect(m_pageEdit, &QLineEdit::returnPressed, this, &TfrxPreviewForm::pageNumberEntered);
    // The view's current page and zoom drive the page box, navigation actions and zoom box; a
    // double-click on a page offers to edit the text there.
    connect(m_pages, &PreviewPages::currentPageChanged, this, &TfrxPreviewForm::pageChanged);
    connect(m_pages, &PreviewPages::zoomChanged, this, &TfrxPreviewForm::zoomChanged);
    connect(m_pages, &PreviewPages::pageDoubleClicked, this, &TfrxPreviewForm::editTextAt);

    // Window placement is looked up under "Preview", with 1000x820 as the size passed and the
    // parent given.
    kovra::ui::placeWindow(this, QStringLiteral("Preview"), QSize(1000, 820), parent);
    // The report must be in the view before a zoom is set. zoomChanged is called directly because
    // setZoom emits nothing when the zoom already equals 1.
    reportChanged();
    m_pages->setZoom(1.0);
    zoomChanged(1.0);
    kovra::attachTranslator(this, false);
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

// Every action is owned by the form and carries an object name that action() and the window's
// translations look it up by. The tooltip adds the key in the platform's own notation; the window
// shortcut context makes the key work wherever the focus is in this window. An action's key only
// fires once the action is added to a widget, which is why actions without a bar are added to the
// window itself.
QAction *TfrxPreviewForm::makeAction(QToolBar *bar, const QString &name, const QString &text, const QString &hint,
                                     const QKeySequence &key)
{
    auto *a = new QAction(text, this);
    a->setObjectName(name);
    a->setToolTip(key.isEmpty() ? hint : QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::NativeText)));
    a->setStatusTip(hint);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    if (bar)
        bar->addAction(a);
    else
        QWidget::addAction(a); // keys only
    return a;
}

// Null when no child action has that name; fillMessages, fillOutline and pageChanged use the
// result directly, so their names must match the ones given in the constructor.
QAction *TfrxPreviewForm::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

void TfrxPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only on the first show, so the page keys and wheel reach the pages instead of a toolbar
    // field; later shows keep whatever focus the user left.
    if (!m_shown) {
        m_shown = true;
        m_pages->setFocus();
    }
}

int TfrxPreviewForm::currentPage() const
{
    return m_pages->currentPage();
}

// Unlike the view's goToPage, which ignores bad indices, this clamps, so Previous on the first
// page and Next on the last simply stay put.
void TfrxPreviewForm::goToPage(int index)
{
    if (m_report.pages.empty())
        return;
    m_pages->goToPage(std::clamp(index, 0, int(m_report.pages.size()) - 1));
}

QString TfrxPreviewForm::pageNumberText() const
{
    return m_pageEdit->text();
}

void TfrxPreviewForm::reportChanged()
{
    // Everything that depends on the pages is rebuilt here, in an order that matters. The
    // validator allows 1..count, at least 1 so an empty report still has a valid range. Stored
    // search matches are dropped because they index items of the old pages. The view gets the
    // report before thumbnails are filled, so its page signal arrives before the thumbnail rows
    // exist; the closing pageChanged selects the right thumbnail row.
    const int count = int(m_report.pages.size());
    m_pageEdit->setValidator(new QIntValidator(1, std::max(1, count), m_pageEdit));
    m_pageCountLabel->setText(QStringLiteral(" / %1 ").arg(count));
    m_matches.clear();
    m_matchIndex = -1;
    m_pages->setReport(&m_report);
    fillThumbnails();
    fillOutline();
    fillMessages();
    pageChanged(m_pages->currentPage());
}

void TfrxPreviewForm::fillMessages()
{
    // What fillDiagnostics puts into the list decides whether the list and its button are shown.
    kovra::ui::fillDiagnostics(m_messages, m_report.diagnostics);
    // Opens by itself when there is something to read; the button hides and shows it.
    const bool any = m_messages->count() > 0;
    QAction *toggle = action(QStringLiteral("MessagesCmd"));
    toggle->setEnabled(any);
    toggle->setChecked(any);
    m_messages->setVisible(any);
}

// The page box shows the 1-based number and the status reads for example "Page 3 of 5" for page
// index 2; first/previous are disabled on page 0 and next/last on the last page. The thumbnail row
// is set with its signals blocked, so currentRowChanged does not call goToPage and scroll the view
// back to the page top.
void TfrxPreviewForm::pageChanged(int page)
{
    const int count = int(m_report.pages.size());
    m_pageEdit->setText(count ? QString::number(page + 1) : QString());
    m_pageStatus->setText(count ? kovra::ui::uiText("frxPageOf", QStringLiteral("Page %1 of %2")).arg(page + 1).arg(count) : kovra::ui::uiText("frxNoPages", QStringLiteral("No pages")));
    action(QStringLiteral("FirstCmd"))->setEnabled(page > 0);
    action(QStringLiteral("PriorCmd"))->setEnabled(page > 0);
    action(QStringLiteral("NextCmd"))->setEnabled(page + 1 < count);
    action(QStringLiteral("LastCmd"))->setEnabled(page + 1 < count);
    if (m_thumbnails->currentRow() != page && page < m_thumbnails->count()) {
        const QSignalBlocker block(m_thumbnails);
        m_thumbnails->setCurrentRow(page);
    }
}

// Shows the mode's row for the fit modes and otherwise the percentage, for example 1.25 as "125%".
// Signals are blocked so setting the box does not fire activated and change the zoom again.
void TfrxPreviewForm::zoomChanged(double zoom)
{
    const QSignalBlocker block(m_zoomCombo);
    const auto mode = m_pages->zoomMode();
    if (mode == PreviewPages::ZoomMode::PageWidth)
        m_zoomCombo->setCurrentIndex(kovra::ui::kPageWidthChoice);
    else if (mode == PreviewPages::ZoomMode::WholePage)
        m_zoomCombo->setCurrentIndex(kovra::ui::kWholePageChoice);
    else
        m_zoomCombo->setEditText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}

// Accepts a number with or without a trailing percent sign: " 150 %" becomes 150 and zoom 1.5.
// Text that does not parse, or a value of 0 or less, changes nothing, and zoomChanged then puts
// the current zoom back into the box.
void TfrxPreviewForm::zoomComboEdited()
{
    QString text = m_zoomCombo->currentText().trimmed();
    if (text.endsWith(u'%'))
        text.chop(1);
    bool ok = false;
    const double percent = text.trimmed().toDouble(&ok);
    if (ok && percent > 0)
        m_pages->setZoom(percent / 100.0);
    zoomChanged(m_pages->zoom());
}

void TfrxPreviewForm::pageNumberEntered()
{
    // The typed number is 1-based and clamped by goToPage; pageChanged then writes the page
    // actually shown back into the box, and focus returns to the pages so the page keys keep
    // working.
    bool ok = false;
    const int n = m_pageEdit->text().toInt(&ok);
    if (ok)
        goToPage(n - 1);
    pageChanged(currentPage());
    m_pages->setFocus();
}

// --- thumbnails -----------------------------------------------------------------------

void TfrxPreviewForm::fillThumbnails()
{
    // One numbered item with a blank white icon per page; m_thumbnailsDone goes back to 0 so
    // rendering starts again from the first page, and only a visible list starts it now.
    m_thumbnails->clear();
    m_thumbnailsDone = 0;
    QPixmap blank(m_thumbnails->iconSize());
    blank.fill(Qt::white);
    for (int i = 0; i < int(m_report.pages.size()); ++i)
        new QListWidgetItem(QIcon(blank), QString::number(i + 1), m_thumbnails);
    if (m_thumbnails->isVisible())
        renderSomeThumbnails();
}

void TfrxPreviewForm::renderSomeThumbnails()
{
    // A few at a time, so a long report keeps the window responsive.
    const int count = int(m_report.pages.size());
    // The dpi makes the page fit the 110x156 icon both ways: a 794x1123 page gives min(0.1385,
    // 0.1389) times 96, about 13.3.
    for (int n = 0; n < 4 && m_thumbnailsDone < count; ++n, ++m_thumbnailsDone) {
        const auto &page = m_report.pages[size_t(m_thumbnailsDone)];
        const double dpi = 96.0 * std::min(m_thumbnails->iconSize().width() / page.sizePx.width(),
                                           m_thumbnails->iconSize().height() / page.sizePx.height());
        const QImage image = kovra::engine::renderPageImage(m_report, m_thumbnailsDone, dpi);
        if (QListWidgetItem *item = m_thumbnails->item(m_thumbnailsDone))
            item->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    // A zero timer runs the next batch after pending events are handled; hiding the list stops the
    // chain, and showing it again resumes at m_thumbnailsDone.
    if (m_thumbnailsDone < count && m_thumbnails->isVisible())
        QTimer::singleShot(0, this, &TfrxPreviewForm::renderSomeThumbnails);
}

// --- outline ----------------------------------------------------------------------------

namespace {
// Item data roles holding an outline entry's page index and its y position on that page, read back
// by outlineEntryChosen.
constexpr int kOutlinePageRole = Qt::UserRole;
constexpr int kOutlineYRole = Qt::UserRole + 1;
}

void TfrxPreviewForm::fillOutline()
{
    m_outline->clear();
    std::vector<QTreeWidgetItem *> items;
    items.reserve(m_report.outline.size());
    for (const kovra::engine::OutlineEntry &e : m_report.outline) {
        // Entries come in printing order, each after the entry it nests under.
        const bool nested = e.parent >= 0 && size_t(e.parent) < items.size();
        auto *item = nested ? new QTreeWidgetItem(items[size_t(e.parent)]) : new QTreeWidgetItem(m_outline);
        item->setText(0, e.text);
        item->setData(0, kOutlinePageRole, e.page);
        item->setData(0, kOutlineYRole, e.y);
        items.push_back(item);
    }
    // Only the top level is expanded, so the first level of nesting is visible at once.
    for (int i = 0; i < m_outline->topLevelItemCount(); ++i)
        m_outline->topLevelItem(i)->setExpanded(true);
    // Shown when the report has an outline; the button hides and shows it again.
    const bool any = !items.empty();
    QAction *toggle = action(QStringLiteral("OutlineCmd"));
    toggle->setEnabled(any);
    toggle->setChecked(any);
    m_outline->setVisible(any);
}

void TfrxPreviewForm::outlineEntryChosen(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The stored page is checked against the current report before the view scrolls to it.
    const int page = item->data(0, kOutlinePageRole).toInt();
    if (page < 0 || page >= int(m_report.pages.size()))
        return;
    m_pages->goToPosition(page, item->data(0, kOutlineYRole).toDouble());
}

// --- search ---------------------------------------------------------------------------

bool TfrxPreviewForm::find(const QString &text, bool matchCase, bool fromFirstPage)
{
    // Text and case are kept so findNext can search again after the matches are cleared. Every
    // call searches the whole report again and discards the previous matches; empty text clears
    // the highlight and finds nothing.
    m_searchText = text;
    m_searchCase = matchCase;
    m_matches.clear();
    m_matchIndex = -1;
    if (text.isEmpty()) {
        m_pages->setHighlight(-1, {});
        return false;
    }
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto &styles = m_report.styles.textStyles();
    for (int p = 0; p < int(m_report.pages.size()); ++p) {
        const auto &items = m_report.pages[size_t(p)].items;
        std::vector<kovra::ui::SearchMatch> onPage;
        for (int i = 0; i < int(items.size()); ++i) {
            const auto &item = items[size_t(i)];
            if (item.kind != kovra::engine::ItemKind::Text)
                continue;
            // Each search resumes one character after the previous hit, so overlapping hits count:
            // "aa" in "aaa" is found at 0 and at 1.
            for (qsizetype at = item.text.indexOf(text, 0, cs); at >= 0; at = item.text.indexOf(text, at + 1, cs)) {
                QRectF r = item.rect;
                // Only an unrotated run with a valid style is narrowed to the matched part; other
                // unrotated runs mark their whole rect.
                if (item.angle == 0 && item.style >= 0 && size_t(item.style) < styles.size()) {
                    // The matched part of the run, measured with the font it is drawn in.
                    const QFontMetricsF fm(kovra::engine::fontForStyle(styles[size_t(item.style)], 96.0,
                                                                       kovra::engine::needsShaping(item.text)));
                    const double x0 = fm.horizontalAdvance(item.text.left(at));
                    const double width = fm.horizontalAdvance(item.text.mid(at, text.size()));
                    const double full = fm.horizontalAdvance(item.text);
                    // Scale to the run's laid-out width, which the layout measured itself.
                    const double k = full > 0 && item.rect.width() > 0 ? item.rect.width() / full : 1.0;
                    r = QRectF(item.rect.left() + x0 * k, item.rect.top(), width * k, item.rect.height());
                } else if (item.angle != 0) {
                    QTransform t;
                    t.translate(item.pivot.x(), item.pivot.y());
                    t.rotate(-item.angle);
                    r = t.mapRect(item.rect);
                }
                onPage.push_back({p, i, r});
            }
        }
        // Reading order on the page: by line, then from left to right.
        std::stable_sort(onPage.begin(), onPage.end(), [](const auto &a, const auto &b) {
            if (std::abs(a.rect.top() - b.rect.top()) > 2)
                return a.rect.top() < b.rect.top();
            return a.rect.left() < b.rect.left();
        });
        // Appended page after page, so the whole list is in page order, which the start-page
        // search below relies on.
        m_matches.insert(m_matches.end(), onPage.begin(), onPage.end());
    }
    if (m_matches.empty()) {
        m_pages->setHighlight(-1, {});
        m_lastMessage = kovra::ui::uiText("frxTextNotFound", QStringLiteral("\"%1\" was not found.")).arg(text);
        m_status->showMessage(m_lastMessage, 5000);
        return false;
    }
    m_matchIndex = 0;
    // When not searching from the first page, the first match on or after the current page is
    // shown; if every match lies before it, index 0 stays and the search starts from the top.
    if (!fromFirstPage) {
        const int page = currentPage();
        for (size_t i = 0; i < m_matches.size(); ++i) {
            if (m_matches[i].page >= page) {
                m_matchIndex = int(i);
                break;
            }
        }
    }
    showMatch();
    return true;
}

bool TfrxPreviewForm::findNext()
{
    // Matches are cleared by new reports and text edits, so a remembered text is searched again
    // from the current page; with no text the search dialog opens.
    if (m_matches.empty()) {
        if (!m_searchText.isEmpty())
            return find(m_searchText, m_searchCase, false);
        showSearch();
        return !m_matches.empty();
    }
    // Wraps from the last match to the first and says so in the status bar.
    m_matchIndex = (m_matchIndex + 1) % int(m_matches.size());
    if (m_matchIndex == 0)
        m_status->showMessage(kovra::ui::uiText("frxSearchWrapped", QStringLiteral("Searched to the end; continuing from the first page.")), 5000);
    showMatch();
    return true;
}

bool TfrxPreviewForm::findPrevious()
{
    if (m_matches.empty())
        return findNext();
    // Wraps backwards: from the first of five matches it goes to the fifth.
    m_matchIndex = (m_matchIndex - 1 + int(m_matches.size())) % int(m_matches.size());
    showMatch();
    return true;
}

void TfrxPreviewForm::showMatch()
{
    // Callers set m_matchIndex to a valid index first.
    const auto &m = m_matches[size_t(m_matchIndex)];
    m_pages->setHighlight(m.page, m.rect);
    m_status->showMessage(kovra::ui::uiText("frxMatchOf", QStringLiteral("Match %1 of %2 (page %3)")).arg(m_matchIndex + 1).arg(m_matches.size()).arg(m.page + 1));
}

std::optional<kovra::ui::SearchMatch> TfrxPreviewForm::currentMatch() const
{
    // Empty when nothing is found or the matches were cleared.
    if (m_matchIndex < 0 || m_matchIndex >= int(m_matches.size()))
        return std::nullopt;
    return m_matches[size_t(m_matchIndex)];
}

void TfrxPreviewForm::showSearch()
{
    // The dialog starts with the last searched text; cancelling keeps the previous matches.
    TfrxSearchDialog dialog(this);
    dialog.setText(m_searchText);
    if (dialog.exec() != QDialog::Accepted)
        return;
    find(dialog.text(), dialog.matchCase(), dialog.fromFirstPage());
}

// --- page settings, printing, exports -------------------------------------------------

void TfrxPreviewForm::failure(const QString &message)
{
    // A status message without timeout stays until another replaces it; the critical box shows the
    // same text.
    m_lastMessage = message;
    m_status->showMessage(message);
    QMessageBox::critical(this, windowTitle(), message);
}

bool TfrxPreviewForm::applyPageSettings(const kovra::ui::PageSettings &settings)
{
    // Without a preparer there is nothing to prepare again.
    if (!m_preparer)
        return false;
    // The old settings are kept so they can be restored when preparing is cancelled or gives no
    // pages; the pages shown are unchanged then.
    const kovra::ui::PageSettings before = m_preparer->pageSettings();
    m_preparer->setPageSettings(settings);
    PreparedReport prepared;
    // Preparing runs under a cancellable progress window, which reports the page being prepared
    // and passes back whatever progress.report returns.
    kovra::ui::runWithProgress(this, kovra::ui::uiText("frxPreparing", QStringLiteral("Preparing the report")), true, [&](kovra::ui::Progress &progress) {
        kovra::engine::PrepareOptions options;
        options.cancel = progress.cancelFlag();
        options.progress = [&progress](const kovra::engine::PrepareProgress &p) {
            return progress.report(kovra::ui::uiText("frxPreparingPage", QStringLiteral("Preparing page %1")).arg(p.pages + 1));
        };
        prepared = m_preparer->prepare(options);
    });
    if (prepared.cancelled || prepared.pages.empty()) {
        m_preparer->setPageSettings(before);
        if (!prepared.cancelled)
            failure(kovra::ui::uiText("frxNoPagesWithSettings", QStringLiteral("The report gives no pages with these settings.")));
        return false;
    }
    // The page shown before stays shown, clamped to the new page count: page index 9 becomes 5
    // when the report now has six pages.
    const int page = currentPage();
    // Moving into m_report keeps the address the view holds, and reportChanged gives the view a
    // renderer for the new styles.
    m_report = std::move(prepared);
    reportChanged();
    goToPage(std::min(page, int(m_report.pages.size()) - 1));
    return true;
}

void TfrxPreviewForm::showPageSettings()
{
    if (!m_preparer)
        return;
    TfrxPageSettingsForm dialog(m_preparer->pageSettings(), this);
    if (dialog.exec() == QDialog::Accepted)
        applyPageSettings(dialog.settings());
}

void TfrxPreviewForm::print()
{
    // Nothing to print in an empty report; the dialog gets the page count and current page for its
    // range choices.
    if (m_report.pages.empty())
        return;
    TfrxPrintDialog dialog(int(m_report.pages.size()), currentPage(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    kovra::ui::PrintSettings settings = dialog.settings();
    settings.documentName = reportTitle();
    kovra::ui::PrintOutcome outcome;
    kovra::ui::runWithProgress(this, kovra::ui::uiText("frxPrinting", QStringLiteral("Printing")), true, [&](kovra::ui::Progress &progress) {
        outcome = kovra::ui::printPages(m_report, settings, [&progress](int done, int total) {
            return progress.report(kovra::ui::uiText("frxPrintingPage", QStringLiteral("Printing page %1 of %2")).arg(done).arg(total), done, total);
        });
    });
    // A cancel is only noted in the status bar; a failure also shows a message box.
    if (outcome.cancelled)
        m_status->showMessage(kovra::ui::uiText("frxPrintCancelled", QStringLiteral("Printing was cancelled.")), 5000);
    else if (!outcome.ok)
        failure(kovra::ui::uiText("frxNotPrinted", QStringLiteral("The report was not printed: %1")).arg(outcome.error));
    else
        m_status->showMessage(kovra::ui::uiText("frxPagesSent", QStringLiteral("%1 page(s) sent to %2.")).arg(outcome.pages).arg(outcome.printer), 5000);
}

QString TfrxPreviewForm::suggestedPath(ExportFormat format) const
{
    // Slashes, backslashes and control characters are removed from the title, "report" is used
    // when nothing remains, and the result goes into the folder remembered for that suffix: "Sales
    // 3/4" exported as PDF becomes "Sales 34.pdf".
    QString name = reportTitle();
    name.removeIf([](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20; });
    if (name.trimmed().isEmpty())
        name = QStringLiteral("report");
    const QString suffix = kovra::exports::exportSuffix(format);
    return kovra::ui::startFolderFor(suffix) + u'/' + name.trimmed() + u'.' + suffix;
}

// Returns an empty string on success or cancel and the shown message on failure. An empty title in
// the options is filled with the report's title.
QString TfrxPreviewForm::exportReport(ExportFormat format, const QString &path,
                                      const kovra::exports::ExportOptions &options)
{
    kovra::exports::ExportResult result;
    kovra::exports::ExportOptions o = options;
    if (o.title.isEmpty())
        o.title = reportTitle();
    kovra::ui::runWithProgress(this, kovra::ui::uiText("frxExporting", QStringLiteral("Exporting")), true, [&](kovra::ui::Progress &progress) {
        // The progress callback passes back what progress.report returns.
        o.progress = [&progress](int done, int total) {
            return progress.report(kovra::ui::uiText("frxExportingPage", QStringLiteral("Exporting page %1 of %2")).arg(done).arg(total), done, total);
        };
        result = kovra::exports::exportReport(m_report, format, path, o);
    });
    if (result.cancelled) {
        m_status->showMessage(kovra::ui::uiText("frxExportCancelled", QStringLiteral("The export was cancelled; no file was written.")), 5000);
        return {};
    }
    if (!result.ok) {
        const QString message = kovra::ui::uiText("frxNotExported", QStringLiteral("The report was not exported: %1")).arg(result.error);
        failure(message);
        return message;
    }
    // The folder is remembered only after a successful export, so the next suggestion for this
    // suffix starts there.
    kovra::ui::rememberFolderFor(kovra::exports::exportSuffix(format), path);
    // Formats that write several files name the first file and give the count.
    m_lastMessage = result.files.size() == 1
        ? kovra::ui::uiText("frxExportedTo", QStringLiteral("Exported to %1")).arg(QDir::toNativeSeparators(result.files.first()))
        : kovra::ui::uiText("frxExportedFiles", QStringLiteral("Exported %1 files: %2 ...")).arg(result.files.size()).arg(QDir::toNativeSeparators(result.files.first()));
    m_status->showMessage(m_lastMessage, 8000);
    return {};
}

void TfrxPreviewForm::showExport(ExportFormat format)
{
    // The format's dialog gets the page count and current page and proposes suggestedPath; its
    // file name and options go to exportReport.
    auto dialog = kovra::ui::makeExportDialog(format, int(m_report.pages.size()), currentPage(),
                                              suggestedPath(format), this);
    if (dialog->exec() != QDialog::Accepted)
        return;
    exportReport(format, dialog->fileName(), dialog->options());
}

void TfrxPreviewForm::quickExport()
{
    // A one-step PDF export with default options.
    QString path = QFileDialog::getSaveFileName(this, kovra::ui::uiText("frxSaveAsPdf", QStringLiteral("Save as PDF")), suggestedPath(ExportFormat::Pdf),
                                                QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // A name typed without suffix gets ".pdf", so "out" becomes "out.pdf", while "out.v2" is kept
    // as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    exportReport(ExportFormat::Pdf, path, {});
}

// --- prepared reports in files -------------------------------------------------------------

QString TfrxPreviewForm::reportTitle() const
{
    // The preparer's title wins; after a prepared file is opened the preparer is gone, so the
    // title stored in the report is used.
    if (m_preparer && !m_preparer->title().isEmpty())
        return m_preparer->title();
    return m_report.info.title;
}

QString TfrxPreviewForm::suggestedPreparedPath() const
{
    // Cleaned like suggestedPath, with the prepared report suffix and its own remembered folder.
    QString name = reportTitle();
    name.removeIf([](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20; });
    if (name.trimmed().isEmpty())
        name = QStringLiteral("report");
    const QString suffix = QLatin1String(kovra::engine::kPreparedReportSuffix);
    return kovra::ui::startFolderFor(suffix) + u'/' + name.trimmed() + u'.' + suffix;
}

QString TfrxPreviewForm::savePrepared(const QString &path)
{
    QString error;
    // On failure the message is shown and returned; on success the folder is remembered and an
    // empty string returned.
    if (!kovra::engine::savePreparedReport(m_report, path, &error)) {
        const QString message = kovra::ui::uiText("frxNotSaved", QStringLiteral("The report was not saved: %1")).arg(error);
        failure(message);
        return message;
    }
    kovra::ui::rememberFolderFor(QLatin1String(kovra::engine::kPreparedReportSuffix), path);
    m_lastMessage = kovra::ui::uiText("frxSavedTo", QStringLiteral("Saved to %1")).arg(QDir::toNativeSeparators(path));
    m_status->showMessage(m_lastMessage, 8000);
    return {};
}

QString TfrxPreviewForm::openPrepared(const QString &path)
{
    QString error;
    std::optional<PreparedReport> report = kovra::engine::loadPreparedReport(path, &error);
    if (!report) {
        // The pages shown stay as they were.
        const QString message = kovra::ui::uiText("frxNotOpened", QStringLiteral("The report was not opened: %1")).arg(error);
        failure(message);
        return message;
    }
    m_report = std::move(*report);
    // The pages no longer come from the template: page settings cannot prepare them again.
    m_preparer = nullptr;
    // The page settings action is disabled to match, since showPageSettings needs a preparer.
    if (QAction *settings = action(QStringLiteral("PageSettingsCmd")))
        settings->setEnabled(false);
    // Without a stored title the file name stands in without its last suffix: "a.b.frp" gives
    // "a.b".
    const QString title = reportTitle().isEmpty() ? QFileInfo(path).completeBaseName() : reportTitle();
    setWindowTitle(kovra::ui::uiText("frxPreviewTitle", QStringLiteral("Preview - %1")).arg(title));
    kovra::ui::rememberFolderFor(QLatin1String(kovra::engine::kPreparedReportSuffix), path);
    // The new pages replace everything that depends on them, and the view starts at the first
    // page.
    reportChanged();
    goToPage(0);
    m_lastMessage.clear();
    return {};
}

QString TfrxPreviewForm::preparedFilter()
{
    // The filter lists only the prepared report suffix; the text itself can be translated.
    return kovra::ui::uiText("frxPreparedFilter", QStringLiteral("Prepared reports (*.%1)"))
        .arg(QLatin1String(kovra::engine::kPreparedReportSuffix));
}

void TfrxPreviewForm::showSave()
{
    QString path = QFileDialog::getSaveFileName(this, kovra::ui::uiText("frxSavePrepared", QStringLiteral("Save the prepared report")),
                                                suggestedPreparedPath(), preparedFilter());
    if (path.isEmpty())
        return;
    // A name without suffix gets the prepared report suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + QLatin1String(kovra::engine::kPreparedReportSuffix);
    savePrepared(path);
}

void TfrxPreviewForm::showOpen()
{
    const QString path = QFileDialog::getOpenFileName(
        this, kovra::ui::uiText("frxOpenPrepared", QStringLiteral("Open a prepared report")),
        kovra::ui::startFolderFor(QLatin1String(kovra::engine::kPreparedReportSuffix)), preparedFilter());
    // A cancelled file dialog returns an empty path and nothing is opened.
    if (!path.isEmpty())
        openPrepared(path);
}

// --- editing a prepared page's text ----------------------------------------------------------

int TfrxPreviewForm::textItemAt(int page, QPointF point) const
{
    // point is in unzoomed page pixels, as pageDoubleClicked delivers it. Only unrotated text
    // items count, since a rotated item's rect does not match where it shows; -1 when none is
    // under the point.
    if (page < 0 || size_t(page) >= m_report.pages.size())
        return -1;
    const auto &items = m_report.pages[size_t(page)].items;
    // The last drawn is on top.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const kovra::engine::DisplayItem &item = items[size_t(i)];
        if (item.kind == kovra::engine::ItemKind::Text && item.angle == 0 && item.rect.contains(point))
            return i;
    }
    return -1;
}

bool TfrxPreviewForm::editText(int page, int item, const QString &text)
{
    // Changes the prepared page in place; invalid pages or items, or an item that is not text,
    // change nothing and give false.
    if (page < 0 || size_t(page) >= m_report.pages.size())
        return false;
    auto &items = m_report.pages[size_t(page)].items;
    if (item < 0 || size_t(item) >= items.size() || items[size_t(item)].kind != kovra::engine::ItemKind::Text)
        return false;
    kovra::engine::DisplayItem &edited = items[size_t(item)];
    edited.text = text;
    // The spreadsheet exports take the object's text from what it prints now.
    kovra::engine::textItemEdited(m_report.pages[size_t(page)], item);
    if (edited.style >= 0 && size_t(edited.style) < m_report.styles.textStyles().size()) {
        // The line box grows with the text so that finding it marks all of it.
        const QFont font = kovra::engine::fontForStyle(m_report.styles.textStyles()[size_t(edited.style)], 96,
                                                       kovra::engine::needsShaping(text));
        // Width measured at 96 dpi with the item's font and at least one pixel; the height stays
        // as laid out.
        edited.rect.setWidth(std::max(1.0, QFontMetricsF(font).horizontalAdvance(text)));
    }
    // Stored matches hold rects from before the edit, so they are dropped; the view repaints from
    // the changed item and every thumbnail is rendered again.
    m_matches.clear();
    m_matchIndex = -1;
    m_pages->viewport()->update();
    fillThumbnails();
    return true;
}

void TfrxPreviewForm::editTextAt(int page, QPointF point)
{
    // Only a text item under the point can be edited; the dialog starts with its present text,
    // cancelling changes nothing, and an empty text is accepted.
    const int item = textItemAt(page, point);
    if (item < 0)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, kovra::ui::uiText("frxEditText", QStringLiteral("Edit text")),
                                               kovra::ui::uiText("frxEditTextLabel", QStringLiteral("Text:")), QLineEdit::Normal,
                                               m_report.pages[size_t(page)].items[size_t(item)].text, &ok);
    if (ok)
        editText(page, item, text);
}

namespace {

// The formats a report is mailed in: those that make one file.
QList<ExportFormat> mailFormats()
{
    // Candidate formats that make a single attachment, filtered again by writesFilePerPage so any
    // of them that writes one file per page is left out.
    QList<ExportFormat> formats;
    // DBF is left out: a report with long texts makes a memo file beside the table.
    for (ExportFormat f : {ExportFormat::Pdf, ExportFormat::Xlsx, ExportFormat::Ods, ExportFormat::XmlSpreadsheet, ExportFormat::Csv,
                           ExportFormat::Html, ExportFormat::Text, ExportFormat::Tiff})
        if (!kovra::exports::writesFilePerPage(f))
            formats << f;
    return formats;
}

QByteArray mimeTypeOf(ExportFormat format)
{
    // MIME type for the attachment; any value outside the listed cases falls back to a generic
    // binary type.
    switch (format) {
    case ExportFormat::Pdf: return "application/pdf";
    case ExportFormat::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    case ExportFormat::Ods: return "application/vnd.oasis.opendocument.spreadsheet";
    case ExportFormat::Dbf: return "application/x-dbf";
    case ExportFormat::XmlSpreadsheet: return "application/xml";
    case ExportFormat::Csv: return "text/csv";
    case ExportFormat::Html: return "text/html";
    case ExportFormat::Text: return "text/plain";
    case ExportFormat::Tiff: return "image/tiff";
    case ExportFormat::Png: return "image/png";
    case ExportFormat::Jpeg: return "image/jpeg";
    case ExportFormat::Bmp: return "image/bmp";
    case ExportFormat::Gif: return "image/gif";
    }
    return "application/octet-stream";
}

} // namespace

void TfrxPreviewForm::showSendMail()
{
    // An empty SMTP host means the desktop's mail program sends the message; otherwise the dialog
    // is told the sender, the host and whether a password is already stored for this user, so it
    // can offer to remember one.
    const kovra::mail::SmtpSettings smtp = kovra::mail::smtpSettings(kovra::Settings::current());
    const QString title = m_preparer ? m_preparer->title() : QString();
    QString via;
    QString loginUser;
    bool stored = false;
    if (smtp.host.isEmpty()) {
        via = kovra::ui::uiText("frxMailViaProgram", QStringLiteral("The message opens in your mail program, ready to send."));
    } else {
        via = kovra::ui::uiText("frxMailViaServer", QStringLiteral("Sent from %1 through %2.")).arg(smtp.from, smtp.host);
        loginUser = smtp.user;
        if (!loginUser.isEmpty())
            stored = !kovra::secrets::smtpPassword(smtp.host, smtp.user).isEmpty();
    }
    TfrxMailExportDialog dialog(mailFormats(), title, via, loginUser, stored, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    sendByMail(dialog.request(), smtp);
}

QString TfrxPreviewForm::sendByMail(const kovra::ui::MailRequest &request, const kovra::mail::SmtpSettings &smtp)
{
    // A password typed in the dialog wins; otherwise a server that needs a user gets the stored
    // one, and without any the send stops before exporting.
    const bool viaServer = !smtp.host.isEmpty();
    QString password = request.password;
    if (viaServer && !smtp.user.isEmpty() && password.isEmpty()) {
        QString storeError;
        password = kovra::secrets::smtpPassword(smtp.host, smtp.user, &storeError);
        if (password.isEmpty()) {
            const QString message = kovra::ui::uiText("frxMailNeedsPassword", QStringLiteral("The mail server needs the password of %1.")).arg(smtp.user);
            failure(message);
            return message;
        }
    }

    // The file goes into a folder of its own under its report's name. The desktop's mail
    // program reads it after this returns, so that folder stays.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kovra-mail-XXXXXX"));
    // Removed with the object only when sending through the server, which has read the file by the
    // time this returns.
    folder.setAutoRemove(viaServer);
    if (!folder.isValid()) {
        const QString message = kovra::ui::uiText("frxMailNotSent", QStringLiteral("The report was not sent: %1")).arg(folder.errorString());
        failure(message);
        return message;
    }
    // The attachment keeps the suggested file name, cleaned of path characters, inside the new
    // folder.
    const QString path = folder.path() + u'/' + QFileInfo(suggestedPath(request.format)).fileName();
    kovra::exports::ExportResult exported;
    kovra::exports::ExportOptions options;
    options.title = m_preparer ? m_preparer->title() : QString();
    kovra::ui::runWithProgress(this, kovra::ui::uiText("frxExporting", QStringLiteral("Exporting")), true, [&](kovra::ui::Progress &progress) {
        options.progress = [&progress](int done, int total) {
            return progress.report(kovra::ui::uiText("frxExportingPage", QStringLiteral("Exporting page %1 of %2")).arg(done).arg(total), done, total);
        };
        exported = kovra::exports::exportReport(m_report, request.format, path, options);
    });
    if (exported.cancelled) {
        m_status->showMessage(kovra::ui::uiText("frxExportCancelled", QStringLiteral("The export was cancelled; no file was written.")), 5000);
        return {};
    }
    if (!exported.ok) {
        const QString message = kovra::ui::uiText("frxNotExported", QStringLiteral("The report was not exported: %1")).arg(exported.error);
        failure(message);
        return message;
    }

    kovra::mail::Message message;
    message.from = smtp.from;
    message.to = request.to;
    message.cc = request.cc;
    message.subject = request.subject;
    message.body = request.body;
    // The first file the export reports, or the planned path when it lists none.
    message.attachmentPath = exported.files.value(0, path);
    message.mimeType = mimeTypeOf(request.format);
    kovra::mail::SendResult sent;
    // Through the server the window is disabled and the send runs under a progress window without
    // cancel; the mail program is handed the message directly.
    if (viaServer) {
        m_status->showMessage(kovra::ui::uiText("frxMailSending", QStringLiteral("Sending the report to %1 ...")).arg(request.to.join(QStringLiteral(", "))));
        setEnabled(false);
        kovra::ui::runWithProgress(this, QString(), false, [&](kovra::ui::Progress &) {
            sent = kovra::mail::sendSmtp(smtp, password, message);
        });
        setEnabled(true);
    } else {
        sent = kovra::mail::openInMailProgram(message);
    }
    if (!sent.ok) {
        const QString text = kovra::ui::uiText("frxMailNotSent", QStringLiteral("The report was not sent: %1")).arg(sent.error);
        failure(text);
        return text;
    }
    // Only a password typed for this send is remembered, and only after the server accepted the
    // message; failing to store it still counts as sent.
    if (viaServer && request.remember && !request.password.isEmpty()) {
        QString storeError;
        if (!kovra::secrets::storeSmtpPassword(smtp.host, smtp.user, request.password, &storeError)) {
            m_lastMessage = kovra::ui::uiText("frxMailPasswordNotStored", QStringLiteral("The report was sent, but the password could not be remembered: %1")).arg(storeError);
            m_status->showMessage(m_lastMessage, 8000);
            return {};
        }
    }
    m_lastMessage = viaServer
        ? kovra::ui::uiText("frxMailSent", QStringLiteral("The report was sent to %1.")).arg(request.to.join(QStringLiteral(", ")))
        : kovra::ui::uiText("frxMailHandedOver", QStringLiteral("The report was handed to your mail program."));
    m_status->showMessage(m_lastMessage, 8000);
    return {};
}
