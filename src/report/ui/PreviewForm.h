// The preview window: the prepared pages drawn by the same renderer as the printer, with
// zoom, page navigation, the report's outline, text search, thumbnails, page settings for this print, printing
// and exports.
#pragma once

#include "DisplayList.h"
#include "Exports.h"
#include "ReportSession.h"
#include "ReportWindow.h"

#include <QAbstractScrollArea>
#include <QDialog>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kovra::engine {
class PageRenderer;
}

namespace kovra::ui {

// Found text: the page, the text item and where the match lies on the page (pixels at
// 96 per inch from the paper's corner).
struct SearchMatch {
    int page = 0;
    int item = 0;
    QRectF rect;
};

// The pages one below the other, drawn at the zoom.
class PreviewPages : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class ZoomMode { Custom, PageWidth, WholePage };
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 4.0;

    explicit PreviewPages(QWidget *parent = nullptr);
    ~PreviewPages() override;

    void setReport(const engine::PreparedReport *report);
    int pageCount() const;

    double zoom() const { return m_zoom; }
    ZoomMode zoomMode() const { return m_mode; }
    // Clamped to 25 % .. 400 %; the mode becomes Custom.
    void setZoom(double zoom);
    void setZoomMode(ZoomMode mode);

    int currentPage() const { return m_current; }
    void goToPage(int index);
    // Scrolls the point `y` (pixels at 96 per inch from the paper's top) of a page to the
    // top of the view; that page becomes the current one.
    void goToPosition(int index, double y);

    // Marks a found text and scrolls it into view; page -1 clears the mark.
    void setHighlight(int page, const QRectF &rect);
    int highlightPage() const { return m_highlightPage; }
    QRectF highlightRect() const { return m_highlight; }
    // Where a page is drawn in the viewport now.
    QRectF pageRectInViewport(int page) const;

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    // A double click on a page: the page and the point (pixels at 96 per inch from the
    // paper's corner).
    void pageDoubleClicked(int page, QPointF point);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void applyMode();
    void updateCurrent();
    double fitZoom(ZoomMode mode) const;
    QRectF pageRect(int page) const; // in document coordinates

    const engine::PreparedReport *m_report = nullptr;
    std::unique_ptr<engine::PageRenderer> m_renderer;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::Custom;
    std::vector<double> m_tops; // page tops at the zoom
    double m_contentWidth = 0;
    double m_contentHeight = 0;
    int m_current = 0;
    int m_highlightPage = -1;
    QRectF m_highlight;
};

} // namespace kovra::ui

class TfrxPreviewForm : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxPreviewForm")
public:
    // `preparer` (optional) prepares the report again when the page settings change; it
    // must outlive the window.
    TfrxPreviewForm(kovra::engine::PreparedReport report, QWidget *parent = nullptr,
                    kovra::ui::ReportPreparer *preparer = nullptr);
    ~TfrxPreviewForm() override;

    const kovra::engine::PreparedReport &report() const { return m_report; }
    kovra::ui::PreviewPages *pages() const { return m_pages; }
    int currentPage() const;
    void goToPage(int index);
    // The text of the page number box.
    QString pageNumberText() const;

    // Finds `text` (from the first page, or from the current page on) and marks it.
    bool find(const QString &text, bool matchCase, bool fromFirstPage);
    bool findNext();
    bool findPrevious();
    std::optional<kovra::ui::SearchMatch> currentMatch() const;
    int matchCount() const { return int(m_matches.size()); }

    // Prepares the report again with other page settings (progress window shown).
    bool applyPageSettings(const kovra::ui::PageSettings &settings);
    // Exports without a dialog; the message that was shown for a failure, or "".
    // The file an export dialog proposes: the report's title with the format's suffix, in
    // the folder last used for that format, else in Documents; the folder exists.
    QString suggestedPath(kovra::exports::ExportFormat format) const;
    QString exportReport(kovra::exports::ExportFormat format, const QString &path,
                         const kovra::exports::ExportOptions &options);

    // The report's title: the template's report name, or the one saved with the pages.
    QString reportTitle() const;
    // Writes the prepared pages into a file (.kovrarep) and reads them back in place of the
    // pages shown; the message that was shown for a failure, or "".
    QString savePrepared(const QString &path);
    QString openPrepared(const QString &path);
    QString suggestedPreparedPath() const;

    // Edit: the text item of a page under `point` (the topmost, not turned), or -1; and a
    // text item's new text, drawn, printed and exported from then on.
    int textItemAt(int page, QPointF point) const;
    bool editText(int page, int item, const QString &text);

    // The last message the window showed (a failure, "Text not found", ...).
    QString lastMessage() const { return m_lastMessage; }
    QStatusBar *statusBar() const { return m_status; }
    QAction *action(const QString &objectName) const;
    QComboBox *zoomCombo() const { return m_zoomCombo; }
    // The pane under the pages that lists the template's warnings and errors; shown when
    // the report has any.
    QListWidget *messages() const { return m_messages; }

public slots:
    void print();
    void showSearch();
    void showPageSettings();
    void showExport(kovra::exports::ExportFormat format);
    void quickExport();
    void showSave();
    void showOpen();
    // Asks for the new text of the text item under the point.
    void editTextAt(int page, QPointF point);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(QToolBar *bar, const QString &name, const QString &text, const QString &hint,
                       const QKeySequence &key = {});
    void reportChanged();
    void pageChanged(int page);
    void zoomChanged(double zoom);
    void zoomComboEdited();
    void pageNumberEntered();
    void showMatch();
    void fillThumbnails();
    void fillOutline();
    void fillMessages();
    void outlineEntryChosen(QTreeWidgetItem *item);
    void renderSomeThumbnails();
    void failure(const QString &message);
    static QString preparedFilter();

    kovra::engine::PreparedReport m_report;
    kovra::ui::ReportPreparer *m_preparer;
    kovra::ui::PreviewPages *m_pages;
    QToolBar *m_toolBar;
    QComboBox *m_zoomCombo;
    QLineEdit *m_pageEdit;
    QLabel *m_pageCountLabel;
    QLabel *m_pageStatus;
    QListWidget *m_thumbnails;
    QTreeWidget *m_outline;
    QListWidget *m_messages;
    QSplitter *m_splitter;
    QStatusBar *m_status;
    std::vector<kovra::ui::SearchMatch> m_matches;
    int m_matchIndex = -1;
    QString m_searchText;
    bool m_searchCase = false;
    int m_thumbnailsDone = 0;
    QString m_lastMessage;
    bool m_shown = false;
};
