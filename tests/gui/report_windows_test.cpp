// The preview window and the report dialogs offscreen: navigation, zoom, find, page
// settings, exports from the preview, the dialogs' checks, and the translator each report
// window carries.
#include "DesignerForm.h"
#include "DialogForms.h"
#include "ExportDialogs.h"
#include "PreviewForm.h"
#include "PrintDialog.h"
#include "ProgressForm.h"
#include "Render.h"
#include "ReportData.h"
#include "ReportFixtures.h"
#include "ReportPrinter.h"
#include "ReportSession.h"
#include "ReportWindow.h"
#include "ReportWindows.h"
#include "Multilanguage.h"
#include "TMultilanguage.h"
#include "TestSupport.h"
#include "WindowPlacement.h"
#include "report_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::test;
using kovra::ui::PreviewPages;

// Named as the engine's windows are, without their mark.
class TfrxLookalikeDialog : public QDialog
{
    Q_OBJECT
};

namespace {

// The invoice with 60 rows (two pages), its datasets kept for preparing it again.
struct InvoicePreview {
    // Builds the invoice job with `rows` rows and makes a preparer from its template text and
    // datasets. The form receives both the prepared pages and a raw pointer to the preparer, which
    // it uses to prepare the report again, for example after page settings change. Sixty rows give
    // two pages and four rows give one.
    explicit InvoicePreview(int rows = 60)
    {
        job = invoiceJob(ReportMode::Preview, false, rows);
        QString error;
        // On failure fromText returns an empty pointer and writes the reason into `error`, which
        // the next line prints.
        preparer = ui::ReportPreparer::fromText(job->reportTemplate.utf8, job->data->dataSets(), &error);
        EXPECT_TRUE(preparer) << qPrintable(error);
        // prepare({}) is called with empty options; the resulting pages are what the form shows.
        form = std::make_unique<TfrxPreviewForm>(preparer->prepare({}), nullptr, preparer.get());
        form->resize(900, 700);
        form->show();
        // Waiting for exposure means later geometry, grabs and clicks act on a laid-out, painted
        // window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Members are destroyed in reverse order, so the form goes before the preparer whose pointer
    // it holds, and the preparer goes before the job whose datasets it was built from. Keep this
    // declaration order.
    std::shared_ptr<ReportJob> job;
    std::unique_ptr<ui::ReportPreparer> preparer;
    std::unique_ptr<TfrxPreviewForm> form;
};

// The first time, the preview opens inside the screen's free area, at most 90 % of it;
// after that where and as large as the user left it.
TEST(Preview, OpensOnTheScreenThenWhereTheUserLeftIt)
{
    // Removing the stored placement makes the first form take its first-time path and size itself
    // from the screen.
    QFile::remove(ui::windowPlacementFile());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    auto job = invoiceJob(ReportMode::Preview, false, 4);
    QString error;
    auto preparer = ui::ReportPreparer::fromText(job->reportTemplate.utf8, job->data->dataSets(), &error);
    ASSERT_TRUE(preparer) << qPrintable(error);

    // This rectangle lies inside the free area, so restoring it later needs no adjustment and can
    // be compared exactly.
    const QRect left(available.topLeft() + QPoint(20, 30), QSize(500, 400));
    {
        TfrxPreviewForm form(preparer->prepare({}), nullptr, preparer.get());
        // The constructor has already chosen the geometry, before show(), so it can be checked
        // here.
        EXPECT_TRUE(available.contains(form.geometry())) << form.geometry().width() << "x" << form.geometry().height();
        // The +1 allows for rounding. For example, a free area 1080 px high allows at most 972 px,
        // and 973 passes.
        EXPECT_LE(form.width(), available.width() * 0.9 + 1);
        EXPECT_LE(form.height(), available.height() * 0.9 + 1);
        // The window is centred vertically in the free area, within one pixel.
        EXPECT_NEAR(available.center().y(), form.geometry().center().y(), 1);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // processEvents delivers the move and resize before the hide, so the new geometry is the
        // one stored.
        form.setGeometry(left);
        QCoreApplication::processEvents();
        form.hide(); // as the modal preview ends
    }
    // The first form was destroyed at the end of its block, so this one can only get `left` from
    // the placement saved by that form.
    TfrxPreviewForm again(preparer->prepare({}), nullptr, preparer.get());
    EXPECT_EQ(left, again.geometry());
}

TEST(Preview, NavigatesByButtonsKeysAndPageNumber)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    // Sixty rows fill two pages, and the checks below rely on there being exactly two.
    ASSERT_EQ(2u, f.report().pages.size());
    EXPECT_EQ(0, f.currentPage());
    EXPECT_EQ(QStringLiteral("1"), f.pageNumberText());
    // On the first page there is nothing before, so Prior is disabled.
    EXPECT_FALSE(f.action(QStringLiteral("PriorCmd"))->isEnabled());

    f.action(QStringLiteral("NextCmd"))->trigger();
    EXPECT_EQ(1, f.currentPage());
    EXPECT_EQ(QStringLiteral("2"), f.pageNumberText());
    // On the last page both Next and Last are disabled.
    EXPECT_FALSE(f.action(QStringLiteral("NextCmd"))->isEnabled());
    EXPECT_FALSE(f.action(QStringLiteral("LastCmd"))->isEnabled());
    // The second page is the one in view.
    EXPECT_NEAR(f.pages()->pageRectInViewport(1).top(), 12, 1);

    // First returns to page index 0, so each key below starts from a known page.
    f.action(QStringLiteral("FirstCmd"))->trigger();
    EXPECT_EQ(0, f.currentPage());

    // PageDown and PageUp move one page; Ctrl+End and End go to the last page; Home goes to the
    // first.
    QTest::keyClick(f.pages(), Qt::Key_PageDown);
    EXPECT_EQ(1, f.currentPage());
    QTest::keyClick(f.pages(), Qt::Key_PageUp);
    EXPECT_EQ(0, f.currentPage());
    QTest::keyClick(f.pages(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(1, f.currentPage());
    QTest::keyClick(f.pages(), Qt::Key_Home);
    EXPECT_EQ(0, f.currentPage());
    QTest::keyClick(f.pages(), Qt::Key_End);
    EXPECT_EQ(1, f.currentPage());

    // The page box is 1-based while currentPage() is 0-based, so typing "1" gives page index 0.
    auto *pageEdit = f.findChild<QLineEdit *>(QStringLiteral("PageE"));
    ASSERT_NE(nullptr, pageEdit);
    pageEdit->setText(QStringLiteral("1"));
    QTest::keyClick(pageEdit, Qt::Key_Return);
    EXPECT_EQ(0, f.currentPage());
    // Scrolling to the end makes the last page current.
    f.pages()->verticalScrollBar()->setValue(f.pages()->verticalScrollBar()->maximum());
    // The scroll position alone decides the current page, and the counter text follows it.
    EXPECT_EQ(1, f.currentPage());
    EXPECT_EQ(QStringLiteral("2"), f.pageNumberText());
}

TEST(Preview, ZoomsByStepsModesAndTheWheel)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    PreviewPages *pages = f.pages();
    // At zoom 1.0 a page is drawn at its own pixel size, so its width on screen equals sizePx
    // width within half a pixel.
    EXPECT_DOUBLE_EQ(1.0, pages->zoom());
    const double width100 = pages->pageRectInViewport(0).width();
    EXPECT_NEAR(f.report().pages[0].sizePx.width(), width100, 0.5);

    // One zoom-in step multiplies by 1.25: 1.0 becomes 1.25, shown as "125%".
    f.action(QStringLiteral("ZoomInCmd"))->trigger();
    EXPECT_DOUBLE_EQ(1.25, pages->zoom());
    EXPECT_NEAR(width100 * 1.25, pages->pageRectInViewport(0).width(), 0.5);
    EXPECT_EQ(QStringLiteral("125%"), f.zoomCombo()->currentText());

    // setZoom clamps to the range 0.25 to 4, so 0.1 becomes 0.25 and 9 becomes 4.0.
    pages->setZoom(0.1);
    EXPECT_DOUBLE_EQ(0.25, pages->zoom());
    pages->setZoom(9);
    EXPECT_DOUBLE_EQ(4.0, pages->zoom());

    // QComboBox emits activated only on user interaction and not on setCurrentIndex, so the test
    // emits it by hand to run the form's handler.
    const int widthItem = f.zoomCombo()->findText(QStringLiteral("Page width"));
    f.zoomCombo()->setCurrentIndex(widthItem);
    emit f.zoomCombo()->activated(widthItem);
    EXPECT_EQ(PreviewPages::ZoomMode::PageWidth, pages->zoomMode());
    // In page width mode the page leaves 12 px on each side, so its width is the viewport width
    // minus 24, within 1 px.
    EXPECT_NEAR(pages->viewport()->width() - 24, pages->pageRectInViewport(0).width(), 1.0);

    const int wholeItem = f.zoomCombo()->findText(QStringLiteral("Whole page"));
    // Only the signal is emitted here; the mode change comes from the handler, not from the
    // combo's current index.
    emit f.zoomCombo()->activated(wholeItem);
    // In whole page mode the current page fits the viewport height and starts at or below its top.
    const QRectF whole = pages->pageRectInViewport(pages->currentPage());
    EXPECT_LE(whole.height(), pages->viewport()->height());
    EXPECT_GE(whole.top(), 0);

    pages->setZoom(1.0);
    // Ctrl with one wheel notch up (delta 120) multiplies the zoom by 1.1, so 1.0 becomes 1.1
    // exactly up to rounding.
    QWheelEvent wheel(QPointF(100, 100), pages->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pages->viewport(), &wheel);
    EXPECT_NEAR(1.1, pages->zoom(), 1e-9);
    // Without Ctrl the wheel scrolls.
    const int before = pages->verticalScrollBar()->value();
    // A delta of -120 without a modifier scrolls down, so the scroll bar value grows and the zoom
    // stays at 1.1.
    QWheelEvent scroll(QPointF(100, 100), pages->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pages->viewport(), &scroll);
    EXPECT_NEAR(1.1, pages->zoom(), 1e-9);
    EXPECT_GT(pages->verticalScrollBar()->value(), before);

    // A percentage typed into the box.
    f.zoomCombo()->lineEdit()->setText(QStringLiteral("200%"));
    // editingFinished is emitted by hand because setText does not emit it; "200%" is read as a
    // zoom of 2.0.
    emit f.zoomCombo()->lineEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(2.0, pages->zoom());
}

TEST(Preview, ShowsThePageAsThePrinterAndImagesDrawIt)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    // Zoom 1 on the first page, so one page pixel matches one logical screen pixel.
    f.pages()->setZoom(1.0);
    f.goToPage(0);
    // The grab is in device pixels; its devicePixelRatio scales everything below, for example 2 on
    // a high-density screen.
    const QImage shot = f.pages()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double dpr = shot.devicePixelRatio();
    // The page is rendered at 96 dpi times the ratio (192 dpi at ratio 2), so its pixels line up
    // one to one with the grab.
    const QImage page = engine::renderPageImage(f.report(), 0, 96.0 * dpr).convertToFormat(QImage::Format_RGB32);
    // Only the part of the page inside the viewport can be compared with the screenshot.
    const QRectF onScreen = f.pages()->pageRectInViewport(0).intersected(QRectF(f.pages()->viewport()->rect()));
    ASSERT_GT(onScreen.width(), 300);
    ASSERT_GT(onScreen.height(), 300);
    // The page's top left in device pixels turns screenshot coordinates into coordinates in the
    // rendered image.
    const QPoint origin = (f.pages()->pageRectInViewport(0).topLeft() * dpr).toPoint();
    double sum = 0;
    int n = 0, dark = 0;
    // The loops leave out one pixel on every edge, where anti-aliasing at the border of the page
    // can differ.
    for (int y = int(onScreen.top() * dpr) + 1; y < int(onScreen.bottom() * dpr) - 1; ++y) {
        for (int x = int(onScreen.left() * dpr) + 1; x < int(onScreen.right() * dpr) - 1; ++x) {
            const QRgb a = shot.pixel(x, y);
            const QRgb b = page.pixel(x - origin.x(), y - origin.y());
            sum += std::abs(qGray(a) - qGray(b));
            dark += qGray(b) < 128;
            ++n;
        }
    }
    // More than 1000 dark pixels show the compared area holds printed content and not only blank
    // paper.
    EXPECT_GT(dark, 1000) << "the compared part holds the invoice";
    // The mean gray difference must be under one level out of 255, so the preview paints the page
    // just as renderPageImage draws it.
    EXPECT_LT(sum / n, 1.0) << "the preview differs from the page drawn as an image";
}

TEST(Preview, ThumbnailsShowEveryPageAndLeadToIt)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    // The thumbnail list starts hidden and appears only through the Thumbnails command.
    auto *list = f.findChild<QListWidget *>(QStringLiteral("ThumbnailsLV"));
    ASSERT_NE(nullptr, list);
    EXPECT_FALSE(list->isVisible());
    f.action(QStringLiteral("ThumbnailsCmd"))->trigger();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(2, list->count());
    QTest::qWait(100); // drawn a few at a time
    for (int i = 0; i < 2; ++i) {
        // Each icon counts as showing its page when more than 50 of its pixels have a gray level
        // below 128.
        const QImage icon = list->item(i)->icon().pixmap(list->iconSize()).toImage();
        int dark = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x)
                dark += qGray(icon.pixel(x, y)) < 128;
        }
        EXPECT_GT(dark, 50) << "thumbnail " << i + 1 << " shows its page";
    }
    // Selection works both ways: choosing row 1 shows page index 1, and going to the first page
    // selects row 0.
    list->setCurrentRow(1);
    EXPECT_EQ(1, f.currentPage());
    f.action(QStringLiteral("FirstCmd"))->trigger();
    EXPECT_EQ(0, list->currentRow());
}

// The engine's outline fixture prepared with the items given as category/item pairs;
// each item row has two detail rows (stores North and South).
engine::PreparedReport prepareOutline(const std::vector<std::pair<QString, QString>> &items)
{
    // The fixture groups master rows by category, gives each row a detail band from SlaveData, and
    // produces the outline entries.
    auto tpl = engine::Template::fromFile(sourceDir() + QStringLiteral("tests/fixtures/engine/outline-groups-rows-details.fr3"));
    EXPECT_TRUE(tpl);
    QString rows;
    // Joins the pairs into JSON rows separated by commas. For example, Fruit/Apple and Fruit/Pear
    // become ["Fruit","Apple"],["Fruit","Pear"].
    for (const auto &[category, item] : items)
        rows += (rows.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("[\"%1\",\"%2\"]").arg(category, item);
    ReportData data;
    // %1 takes the joined rows as MasterData's dataSet; SlaveData always holds the two stores
    // North and South.
    data.parseReportData(QStringLiteral(
        "{\"MasterData\":{\"columns\":[{\"caption\":\"category\",\"field\":\"category\",\"type\":\"text\"},"
        "{\"caption\":\"item\",\"field\":\"item\",\"type\":\"text\"}],\"dataSet\":[%1]},"
        "\"SlaveData\":{\"columns\":[{\"caption\":\"store\",\"field\":\"store\",\"type\":\"text\"}],"
        "\"dataSet\":[[\"North\"],[\"South\"]]}}").arg(rows));
    // Preparing with the engine directly leaves the preview without a preparer.
    engine::ReportEngine engine(*tpl, data.dataSets());
    return engine.prepare();
}

TEST(Preview, TheOutlinePaneShowsTheEntriesAndGoesToTheirPlace)
{
    std::vector<std::pair<QString, QString>> items = {{QStringLiteral("Fruit"), QStringLiteral("Apple")},
                                                      {QStringLiteral("Fruit"), QStringLiteral("Pear")}};
    // Two Fruit items and twenty Tools items, each with two store rows, fill at least three pages,
    // as asserted below.
    for (int i = 1; i <= 20; ++i)
        items.push_back({QStringLiteral("Tools"), QStringLiteral("Tool %1").arg(i)});
    // Built from prepared pages only, with no preparer.
    TfrxPreviewForm f(prepareOutline(items));
    f.resize(900, 700);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_GE(f.report().pages.size(), 3u);
    auto *tree = f.findChild<QTreeWidget *>(QStringLiteral("OutlineTV"));
    ASSERT_NE(nullptr, tree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(f.action(QStringLiteral("OutlineCmd"))->isEnabled());
    EXPECT_TRUE(f.action(QStringLiteral("OutlineCmd"))->isChecked());

    // The groups at the top, their rows under them, the stores under each row.
    ASSERT_EQ(2, tree->topLevelItemCount());
    // Group entries read "Category " followed by the category name, in data order.
    EXPECT_EQ(QStringLiteral("Category Fruit"), tree->topLevelItem(0)->text(0));
    QTreeWidgetItem *tools = tree->topLevelItem(1);
    EXPECT_EQ(QStringLiteral("Category Tools"), tools->text(0));
    ASSERT_EQ(20, tools->childCount());
    EXPECT_EQ(QStringLiteral("Tool 1"), tools->child(0)->text(0));
    ASSERT_EQ(2, tools->child(0)->childCount());
    // Store rows keep data order, so South is the second child.
    EXPECT_EQ(QStringLiteral("South"), tools->child(0)->child(1)->text(0));

    // Clicking a row's entry on a middle page brings that row to the top of the view.
    const engine::PreparedReport &r = f.report();
    QTreeWidgetItem *target = nullptr;
    const engine::OutlineEntry *entry = nullptr;
    // Picks a Tools entry on page index 1 lower than y 300, so the jump has to scroll within the
    // page as well as change page.
    for (const engine::OutlineEntry &e : r.outline) {
        if (e.page == 1 && e.y > 300 && e.text.startsWith(QStringLiteral("Tool"))) {
            entry = &e;
            break;
        }
    }
    ASSERT_NE(nullptr, entry);
    // Item texts are unique ("Tool 1" to "Tool 20"), so at most one child matches.
    for (int i = 0; i < tools->childCount(); ++i) {
        if (tools->child(i)->text(0) == entry->text)
            target = tools->child(i);
    }
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(0, f.currentPage());
    // Scrolling the tree first puts the item's rectangle inside the viewport, where the click
    // lands.
    tree->scrollToItem(target);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(target).center());
    EXPECT_EQ(1, f.currentPage());
    EXPECT_EQ(QStringLiteral("2"), f.pageNumberText());
    const QRectF page = f.pages()->pageRectInViewport(1);
    // entry->y is in page units; page top plus y times zoom gives its place in the viewport, which
    // should be the 12 px top gap.
    EXPECT_NEAR(12, page.top() + entry->y * f.pages()->zoom(), 1.5) << "the row's top at the top of the view";

    // A group entry on the first page leads back there.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_EQ(0, f.currentPage());

    // The button hides the pane and shows it again.
    f.action(QStringLiteral("OutlineCmd"))->trigger();
    EXPECT_FALSE(tree->isVisible());
    f.action(QStringLiteral("OutlineCmd"))->trigger();
    EXPECT_TRUE(tree->isVisible());
}

TEST(Preview, AReportWithoutAnOutlineShowsNoPane)
{
    // Four rows give one page and no outline entries, so the pane stays hidden and its command is
    // disabled.
    InvoicePreview p(4);
    auto *tree = p.form->findChild<QTreeWidget *>(QStringLiteral("OutlineTV"));
    ASSERT_NE(nullptr, tree);
    EXPECT_TRUE(p.form->report().outline.empty());
    EXPECT_FALSE(tree->isVisible());
    EXPECT_FALSE(p.form->action(QStringLiteral("OutlineCmd"))->isEnabled());
}

// The template's warnings and errors open a pane under the pages; a clean report keeps it
// closed, with its button off.
TEST(Preview, TheTemplatesProblemsShowInTheMessagesPane)
{
    // An empty ReportData is enough; the fixture's expression problem is what produces the
    // diagnostics.
    ReportData data;
    QString error;
    auto preparer = ui::ReportPreparer::fromText(
        readFile(sourceDir() + QStringLiteral("tests/fixtures/engine/bad-expression.fr3")), data.dataSets(), &error);
    ASSERT_TRUE(preparer) << qPrintable(error);
    TfrxPreviewForm f(preparer->prepare({}), nullptr, preparer.get());
    f.resize(900, 700);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const auto &diagnostics = f.report().diagnostics;
    ASSERT_FALSE(diagnostics.empty());
    auto *pane = f.findChild<QListWidget *>(QStringLiteral("MessagesLB"));
    ASSERT_NE(nullptr, pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_GT(pane->height(), 40);
    // The pane has one row per diagnostic, in the same order, so row i matches diagnostics[i].
    ASSERT_EQ(int(diagnostics.size()), pane->count());
    for (int i = 0; i < pane->count(); ++i) {
        const engine::Diagnostic &d = diagnostics[size_t(i)];
        const QString text = pane->item(i)->text();
        // The prefix follows the severity: "Error: " for errors and "Warning: " for anything else.
        EXPECT_TRUE(text.startsWith(d.severity == engine::Severity::Error ? QStringLiteral("Error: ")
                                                                          : QStringLiteral("Warning: ")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(d.message)) << qPrintable(text);
        // The object name is required only when the diagnostic names one.
        EXPECT_TRUE(d.object.isEmpty() || text.contains(d.object)) << qPrintable(text);
    }
    // With problems present the Messages command starts checked; triggering it hides the pane.
    EXPECT_TRUE(f.action(QStringLiteral("MessagesCmd"))->isChecked());
    f.action(QStringLiteral("MessagesCmd"))->trigger();
    EXPECT_FALSE(pane->isVisible());

    InvoicePreview clean(4);
    EXPECT_TRUE(clean.form->report().diagnostics.empty());
    EXPECT_FALSE(clean.form->messages()->isVisible());
    EXPECT_FALSE(clean.form->action(QStringLiteral("MessagesCmd"))->isEnabled());
}

// The language of the report windows for one test: the selection file names it, and the
// strings are loaded again; both put back afterwards.
class LanguageForTest
{
public:
    // m_selection is declared before m_before, so it is set first and the read of the old contents
    // uses it.
    explicit LanguageForTest(const char *language)
        : m_selection(LanguageSelectionFile()),
          m_before(QFile::exists(m_selection) ? readFile(m_selection) : QByteArray())
    {
        QDir().mkpath(QFileInfo(m_selection).absolutePath());
        // Writes a one-entry selection, for example "[Default]\nLanguage=ENGLISH\n"; InitLanguage
        // then loads the strings for it.
        writeFile(m_selection, QByteArray("[Default]\nLanguage=") + language + "\n");
        InitLanguage();
    }
    ~LanguageForTest()
    {
        // With no saved contents the file is removed, otherwise the old contents are written back;
        // the strings are then loaded again, so later tests see the earlier language.
        if (m_before.isEmpty())
            QFile::remove(m_selection);
        else
            writeFile(m_selection, m_before);
        InitLanguage();
    }

private:
    QString m_selection;
    QByteArray m_before;
};

TEST(Preview, ThePageCounterSpeaksTheWindowsLanguage)
{
    // Each case gives the counter text expected on the first and on the second of the invoice's
    // two pages.
    struct Case {
        const char *language;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {"CHINESE_SIMPLIFIED", QStringLiteral("第 1 页，共 2 页"), QStringLiteral("第 2 页，共 2 页")},
        {"CHINESE_TRADITIONAL", QStringLiteral("第 1 頁，共 2 頁"), QStringLiteral("第 2 頁，共 2 頁")},
        {"ENGLISH", QStringLiteral("Page 1 of 2"), QStringLiteral("Page 2 of 2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The language is set before the preview is built, so the form picks up its strings. At
        // the end of each iteration the preview is destroyed first and the language is restored
        // after it.
        LanguageForTest language(c.language);
        InvoicePreview p;
        auto *counter = p.form->findChild<QLabel *>(QStringLiteral("PageStatusL"));
        ASSERT_NE(nullptr, counter);
        EXPECT_EQ(c.first, counter->text());
        // Moving to page 2 must redraw the counter in the same language.
        p.form->action(QStringLiteral("NextCmd"))->trigger();
        EXPECT_EQ(c.second, counter->text());
    }
}

// Both ways of printing tell a failure in the windows' language, with the same words.
TEST(ReportPrintFailures, TheReasonSpeaksTheWindowsLanguageOnBothPaths)
{
    struct Case {
        const char *language;
        QString expected;
    };
    const Case cases[] = {
        {"CHINESE_SIMPLIFIED", QStringLiteral("没有名为\"NoSuchPrinter-Kovra\"的打印机。")},
        {"THAI", QStringLiteral("ไม่มีเครื่องพิมพ์ชื่อ \"NoSuchPrinter-Kovra\"")},
        {"ENGLISH", QStringLiteral("There is no printer named \"NoSuchPrinter-Kovra\".")},
    };
    // One prepared two-row report serves every case; only the language changes between them.
    const engine::PreparedReport report = prepareInvoice(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        LanguageForTest language(c.language);
        // An unknown printer name makes both paths fail before anything is sent to a queue.
        ui::PrintSettings settings; // the print dialog's path
        settings.printer = QStringLiteral("NoSuchPrinter-Kovra");
        const ui::PrintOutcome dialogPath = ui::printPages(report, settings);
        EXPECT_FALSE(dialogPath.ok);
        EXPECT_EQ(c.expected, dialogPath.error);
        engine::PrintOptions options; // the silent path
        options.printerName = settings.printer;
        // The engine's path must fail with the same translated text as the dialog's path.
        const engine::PrintResult silentPath = engine::printReport(report, options);
        EXPECT_FALSE(silentPath.ok);
        EXPECT_EQ(c.expected, silentPath.error);
    }
}

// The item of `page` whose text is `text`.
const engine::DisplayItem *itemWithText(const engine::PreparedReport &r, int page, const QString &text)
{
    // Returns a pointer into the report's page items. It stays valid only while that report is not
    // prepared again, and it is null when no text item matches exactly.
    for (const auto &item : r.pages[size_t(page)].items) {
        if (item.kind == engine::ItemKind::Text && item.text == text)
            return &item;
    }
    return nullptr;
}

TEST(Preview, FindMarksTheMatchOnItsPageAndShowsIt)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    // The arguments, as these tests use them, are the text, match case and start at the first
    // page. Here the search ignores case and starts from the top.
    ASSERT_TRUE(f.find(QStringLiteral("数据线 52"), false, true));
    const auto match = f.currentMatch();
    ASSERT_TRUE(match);
    // The match is on page index 1, and the view and the highlight both follow it.
    EXPECT_EQ(1, match->page) << "row 52 is on the second page";
    EXPECT_EQ(1, f.currentPage());
    EXPECT_EQ(1, f.pages()->highlightPage());
    const engine::DisplayItem *item = itemWithText(f.report(), 1, QStringLiteral("USB-C 数据线 52"));
    ASSERT_NE(nullptr, item);
    // The mark covers the matched part of the run only: right of its start, within it.
    EXPECT_GT(match->rect.left(), item->rect.left() + 5);
    EXPECT_LE(match->rect.right(), item->rect.right() + 0.5);
    EXPECT_NEAR(item->rect.top(), match->rect.top(), 0.01);

    // The mark is in view and drawn.
    const QRectF onPage = f.pages()->pageRectInViewport(1);
    // Page-unit rectangle to viewport: the page origin plus the offset and size times zoom.
    const QRectF mark(onPage.left() + match->rect.left() * f.pages()->zoom(),
                      onPage.top() + match->rect.top() * f.pages()->zoom(), match->rect.width() * f.pages()->zoom(),
                      match->rect.height() * f.pages()->zoom());
    ASSERT_TRUE(QRectF(f.pages()->viewport()->rect()).contains(mark)) << "the match is scrolled into view";
    const QImage shot = f.pages()->viewport()->grab().toImage();
    // Scaled by the grab's devicePixelRatio to address pixels in the screenshot.
    const QRect area = QRectF(mark.topLeft() * shot.devicePixelRatio(), mark.size() * shot.devicePixelRatio()).toRect();
    int yellow = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // A pixel counts as yellow when red is above 200, green above 150 and blue below 180.
            yellow += qRed(c) > 200 && qGreen(c) > 150 && qBlue(c) < 180;
        }
    }
    // Over a third of the mark's area must be yellow, which leaves room for the glyphs drawn over
    // it.
    EXPECT_GT(yellow, area.width() * area.height() / 3) << "the match is marked in yellow";
    // Outside the mark the page is white.
    const QRgb outside = shot.pixel(area.right() + 1, area.bottom() + 40);
    EXPECT_FALSE(qRed(outside) > 200 && qGreen(outside) > 150 && qBlue(outside) < 180);

    // Every row of one name, in page order; next and previous go round.
    ASSERT_TRUE(f.find(QStringLiteral("机械键盘"), false, true));
    // This name appears on 15 rows; the first match is on page index 0.
    EXPECT_EQ(15, f.matchCount());
    EXPECT_EQ(0, f.currentMatch()->page);
    int lastPage = 0;
    // Fourteen more calls visit the rest; pages never go back and end on page index 1.
    for (int i = 1; i < 15; ++i) {
        ASSERT_TRUE(f.findNext());
        EXPECT_GE(f.currentMatch()->page, lastPage);
        lastPage = f.currentMatch()->page;
    }
    EXPECT_EQ(1, lastPage);
    // One more findNext wraps to the first match; findPrevious from there wraps to the last.
    f.findNext();
    EXPECT_EQ(0, f.currentMatch()->page) << "after the last match the first comes again";
    f.findPrevious();
    EXPECT_EQ(1, f.currentMatch()->page);

    // Starting from the current page skips matches before it.
    f.goToPage(1);
    ASSERT_TRUE(f.find(QStringLiteral("机械键盘"), false, false));
    EXPECT_EQ(1, f.currentMatch()->page);

    // Letter case.
    EXPECT_TRUE(f.find(QStringLiteral("usb-c"), false, true));
    // With match case on, the lower-case text is not found; the form reports "not found" and
    // clears the highlight to -1.
    EXPECT_FALSE(f.find(QStringLiteral("usb-c"), true, true));
    EXPECT_TRUE(f.lastMessage().contains(QStringLiteral("not found")));
    EXPECT_EQ(-1, f.pages()->highlightPage());
}

TEST(Preview, TheSearchDialogFindsWhatIsTyped)
{
    InvoicePreview p;
    // The watch has to exist before the trigger: the dialog runs modally, and only the watch's
    // timer, firing inside its event loop, can fill it in and press OK.
    auto watch1 = whenShown<TfrxSearchDialog>([](TfrxSearchDialog *d) {
        d->textEdit()->setText(QStringLiteral("王小明"));
        // The top check makes the search start from the first page.
        d->topCheck()->setChecked(true);
        d->findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    });
    p.form->action(QStringLiteral("FindCmd"))->trigger();
    ASSERT_TRUE(p.form->currentMatch());
    EXPECT_EQ(1, p.form->currentMatch()->page) << "the maker's name is under the last rows";
}

TEST(Preview, PageSettingsPrepareTheReportAgain)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    // The invoice's template starts with paper size 9, 210 mm wide, with a 10 mm left margin.
    ui::PageSettings s = p.preparer->pageSettings();
    EXPECT_EQ(9, s.paperSize);
    EXPECT_DOUBLE_EQ(210, s.widthMm);
    EXPECT_DOUBLE_EQ(10, s.leftMm);

    // Through the dialog: landscape turns the sheet.
    auto watch2 = whenShown<TfrxPageSettingsForm>([](TfrxPageSettingsForm *d) {
        d->landscapeRadio()->setChecked(true);
        d->leftMargin()->setValue(20);
        d->findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    });
    f.action(QStringLiteral("PageSettingsCmd"))->trigger();
    ASSERT_FALSE(f.report().pages.empty());
    // Landscape swaps the sheet's sides: 297 mm wide and 210 mm high.
    EXPECT_NEAR(297, f.report().pages[0].paperMm.width(), 0.01);
    EXPECT_NEAR(210, f.report().pages[0].paperMm.height(), 0.01);
    EXPECT_GT(f.report().pages.size(), 2u) << "fewer rows fit a landscape page";
    // The page count label has the form " / N ", and N follows the newly prepared page count.
    EXPECT_EQ(QStringLiteral(" / %1 ").arg(f.report().pages.size()),
              f.findChild<QLabel *>(QStringLiteral("PageCountL"))->text());
    const engine::DisplayItem *no = itemWithText(f.report(), 0, QStringLiteral("序号"));
    ASSERT_NE(nullptr, no);
    // kPixelsPerMm turns 20 mm into page units; the table's first header now starts beyond it.
    EXPECT_GT(no->rect.left(), 20 * engine::kPixelsPerMm) << "the wider left margin moves the table";

    // A5 portrait.
    ui::PageSettings a5;
    // Only the paper size and its dimensions are set; the other fields keep their defaults.
    a5.paperSize = 11;
    a5.widthMm = 148;
    a5.heightMm = 210;
    // applyPageSettings prepares again without the dialog, and the preparer keeps exactly these
    // settings.
    ASSERT_TRUE(f.applyPageSettings(a5));
    EXPECT_NEAR(148, f.report().pages[0].paperMm.width(), 0.01);
    EXPECT_EQ(a5, p.preparer->pageSettings());
}

TEST(Preview, ExportsFromThePreviewAndReportsFailures)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    const QString folder = freshFolder(QStringLiteral("preview-export"));

    // Through the CSV dialog, the current page only.
    f.goToPage(1);
    auto watch3 = whenShown<TfrxCSVExportDialog>([folder](TfrxCSVExportDialog *d) {
        d->fileEdit()->setText(folder + QStringLiteral("page2.csv"));
        d->currentRadio()->setChecked(true);
        d->findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    });
    f.findChild<QAction *>(QStringLiteral("ExportCsvItem"))->trigger();
    // The file is read back with ';' as separator and joined again, so the checks can search a
    // single string.
    const auto rows = readCsv(readFile(folder + QStringLiteral("page2.csv")), u';');
    QString all;
    for (const QStringList &r : rows)
        all += r.join(u';') + u'\n';
    // Row 60 is on the second page and row 42 on the first, so finding only the first shows the
    // export kept to the current page.
    EXPECT_TRUE(all.contains(QStringLiteral("USB-C 数据线 60"))) << qPrintable(all);
    EXPECT_FALSE(all.contains(QStringLiteral("机械键盘 42"))) << "only the current page";
    EXPECT_TRUE(f.lastMessage().contains(QStringLiteral("page2.csv")));

    // A folder that does not exist: a message box says so, nothing is written.
    QString boxText;
    // The box is modal, so the watch reads its text and closes it from inside its event loop;
    // otherwise exportReport would not return.
    auto watch4 = whenShown<QMessageBox>([&boxText](QMessageBox *box) {
        boxText = box->text();
        box->accept();
    });
    const QString missing = folder + QStringLiteral("nowhere/report.pdf");
    // exportReport returns the message it showed, which is empty on success, as used below.
    const QString message = f.exportReport(exports::ExportFormat::Pdf, missing, {});
    EXPECT_TRUE(message.contains(QStringLiteral("does not exist"))) << qPrintable(message);
    EXPECT_EQ(message, boxText);
    // The failure leaves no file behind and keeps the preview open.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_TRUE(f.isVisible()) << "the preview stays";
}

// Save writes the prepared pages; Open in another preview shows the same pages, outline
// and title, and they export as before. A file that is not a prepared report (or a
// damaged one) is refused with its reason in a message box and the pages shown stay.
TEST(Preview, SavedPagesOpenAgainTheSame)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    const QString folder = freshFolder(QStringLiteral("preview-prepared"));
    QString boxText;
    // Each message box is closed and its text kept.
    auto closeNextBox = [&boxText] {
        return whenShown<QMessageBox>([&boxText](QMessageBox *box) {
            boxText = box->text();
            box->accept();
        });
    };
    EXPECT_TRUE(f.suggestedPreparedPath().endsWith(QStringLiteral(".kovrarep")));
    const QString saved = folder + QStringLiteral("invoice.kovrarep");
    // savePrepared returns an empty string on success, and the status message names the file.
    ASSERT_EQ(QString(), f.savePrepared(saved));
    EXPECT_TRUE(f.lastMessage().contains(QStringLiteral("invoice.kovrarep")));

    // Another preview, showing one page of something else, opens the file.
    InvoicePreview other(3);
    TfrxPreviewForm &g = *other.form;
    ASSERT_EQ(1u, g.report().pages.size());
    ASSERT_EQ(QString(), g.openPrepared(saved));
    ASSERT_EQ(f.report().pages.size(), g.report().pages.size());
    for (int page = 0; page < int(f.report().pages.size()); ++page) {
        // Rendering both at 72 dpi and comparing the images exactly checks that every page came
        // back unchanged.
        const QImage before = engine::renderPageImage(f.report(), page, 72);
        const QImage after = engine::renderPageImage(g.report(), page, 72);
        EXPECT_TRUE(before == after) << "page " << page + 1 << " differs";
    }
    EXPECT_EQ(f.report().outline, g.report().outline);
    EXPECT_EQ(f.reportTitle(), g.reportTitle());
    EXPECT_TRUE(g.windowTitle().contains(f.reportTitle())) << qPrintable(g.windowTitle());
    // A report opened from a file has no preparer, so page settings cannot apply.
    EXPECT_FALSE(g.action(QStringLiteral("PageSettingsCmd"))->isEnabled())
        << "the template is not at hand to prepare the pages again";
    // Opening shows its first page.
    EXPECT_EQ(QStringLiteral("1"), g.pageNumberText());
    const QString pdf = folder + QStringLiteral("reopened.pdf");
    ASSERT_EQ(QString(), g.exportReport(exports::ExportFormat::Pdf, pdf, {}));
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("USB-C 数据线 60")));

    // Refused files, each with its reason; the pages shown stay.
    QFile text(folder + QStringLiteral("notes.kovrarep"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some notes\n");
    text.close();
    QFile full(saved);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    QFile cut(folder + QStringLiteral("cut.kovrarep"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    const struct {
        QString file;
        QString reason;
    } refused[] = {
        {folder + QStringLiteral("notes.kovrarep"), QStringLiteral("cannot be unpacked")},
        {folder + QStringLiteral("cut.kovrarep"), QStringLiteral("cannot be unpacked")},
        {folder + QStringLiteral("missing.kovrarep"), QStringLiteral("missing.kovrarep")},
    };
    for (const auto &r : refused) {
        boxText.clear();
        // A new watch for each file; the previous one is destroyed at the end of its iteration.
        auto watch = closeNextBox();
        const QString message = g.openPrepared(r.file);
        EXPECT_TRUE(message.contains(r.reason)) << qPrintable(message);
        EXPECT_EQ(message, boxText);
        // After each refusal the preview still shows the pages it opened earlier, so its count
        // still equals f's.
        EXPECT_EQ(f.report().pages.size(), g.report().pages.size()) << qPrintable(r.file);
    }
    // A folder that does not exist: nothing is written, the reason is shown.
    const QString nowhere = folder + QStringLiteral("nowhere/invoice.kovrarep");
    boxText.clear();
    auto watch = closeNextBox();
    // Saving into a folder that does not exist returns a message naming the folder and writes
    // nothing.
    const QString notSaved = f.savePrepared(nowhere);
    EXPECT_TRUE(notSaved.contains(QStringLiteral("nowhere"))) << qPrintable(notSaved);
    EXPECT_EQ(notSaved, boxText);
    EXPECT_FALSE(QFile::exists(nowhere));
}

// A double click on a printed text asks for its new text; the page, the search and the
// exports show the new text from then on. A click beside any text asks nothing.
TEST(Preview, EditChangesATextOnThePreparedPage)
{
    InvoicePreview p;
    TfrxPreviewForm &f = *p.form;
    f.pages()->setZoom(1.0);
    f.goToPage(0);
    // Processing events lets the zoom and page change settle before the click point is computed
    // from them.
    QApplication::processEvents();
    int item = -1;
    const auto &items = f.report().pages[0].items;
    // Finds the index of the text item that prints the first item's name; the edit below changes
    // that index in place.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == engine::ItemKind::Text && items[i].text == QStringLiteral("机械键盘"))
            item = int(i);
    }
    ASSERT_GE(item, 0) << "the invoice prints its first item's name";
    const QRectF box = items[size_t(item)].rect;
    // textItemAt takes a page index and a point in page units and returns the index of the text
    // item under it.
    ASSERT_EQ(item, f.textItemAt(0, box.center()));
    const QRectF page = f.pages()->pageRectInViewport(0);
    // The box centre converted to viewport coordinates for the double click.
    const QPoint at = (page.topLeft() + box.center() * f.pages()->zoom()).toPoint();
    QString asked;
    // The dialog opens prefilled with the current text, which the watch keeps before it replaces
    // it and accepts.
    auto watch = whenShown<QInputDialog>([&asked](QInputDialog *d) {
        asked = d->textValue();
        d->setTextValue(QStringLiteral("机械键盘 (返修)"));
        d->accept();
    });
    QTest::mouseDClick(f.pages()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(QStringLiteral("机械键盘"), asked);
    EXPECT_EQ(QStringLiteral("机械键盘 (返修)"), f.report().pages[0].items[size_t(item)].text);
    // Search and export read the changed item, so the new text is found in the preview and in the
    // PDF.
    EXPECT_TRUE(f.find(QStringLiteral("(返修)"), false, true));

    const QString folder = freshFolder(QStringLiteral("preview-edit"));
    const QString pdf = folder + QStringLiteral("edited.pdf");
    ASSERT_EQ(QString(), f.exportReport(exports::ExportFormat::Pdf, pdf, {}));
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("机械键盘 (返修)"))) << qPrintable(pdfText(pdf));

    // Beside the texts (the page's top left corner, in the margin): nothing is asked.
    asked.clear();
    // The short 2000 ms timeout lets this watch stop soon, since no dialog is expected.
    auto none = whenShown<QInputDialog>([&asked](QInputDialog *d) {
        asked = u"asked"_qs;
        d->reject();
    }, 2000);
    // The point (2, 2) is in the margin, where no text item lies, so -1 comes back and the double
    // click asks nothing.
    EXPECT_EQ(-1, f.textItemAt(0, QPointF(2, 2)));
    QTest::mouseDClick(f.pages()->viewport(), Qt::LeftButton, {}, (page.topLeft() + QPointF(2, 2)).toPoint());
    EXPECT_EQ(QString(), asked);
    // editText refuses an item index of -1 and a page index of 5, which is past the two pages.
    EXPECT_FALSE(f.editText(0, -1, u"x"_qs));
    EXPECT_FALSE(f.editText(5, 0, u"x"_qs));
}

TEST(ExportDialog, RefusesARangeThatDoesNotParse)
{
    // A three-page report with page index 0 current; the range box takes 1-based numbers.
    TfrxIMGExportDialog d(exports::ExportFormat::Tiff, 3, 0, QStringLiteral("/tmp/x.tif"));
    d.show();
    d.rangeEdit()->setText(QStringLiteral("2-5"));
    d.rangeRadio()->setChecked(true);
    // With page 5 past the end, accept() leaves the result Rejected, the dialog open and the
    // reason in problem().
    d.accept();
    EXPECT_EQ(QDialog::Rejected, d.result());
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.problem().contains(QStringLiteral("no page 5"))) << qPrintable(d.problem());
    d.rangeEdit()->setText(QStringLiteral("3,1"));
    d.resolution()->setValue(72);
    d.accept();
    EXPECT_EQ(QDialog::Accepted, d.result());
    // "3,1" becomes 0-based pages in the typed order: {2, 0}.
    EXPECT_EQ((std::vector<int>{2, 0}), d.options().pages);
    EXPECT_EQ(72, d.options().dpi);
}

TEST(PrintDialog, RefusesARangeThatDoesNotParseAndKeepsTheChoices)
{
    // Skipped unless the KovraPDF queue is ready, because the printer list and duplex support come
    // from CUPS.
    if (!printQueueReady())
        GTEST_SKIP() << "CUPS with the KovraPDF queue is not running (scripts/cups.sh starts it)";
    // Four pages, with page index 2 current.
    TfrxPrintDialog d(4, 2, nullptr);
    d.show();
    auto *printers = d.findChild<QComboBox *>(QStringLiteral("PrintersCB"));
    ASSERT_NE(nullptr, printers);
    EXPECT_EQ(QPrinterInfo::defaultPrinterName(), printers->currentData().toString()) << "the default is chosen";
    EXPECT_GE(printers->findData(QStringLiteral("KovraPDF")), 0);
    // Two-sided printing only where the printer offers it.
    printers->setCurrentIndex(printers->findData(QStringLiteral("KovraPDF")));
    const auto modes = QPrinterInfo::printerInfo(QStringLiteral("KovraPDF")).supportedDuplexModes();
    // The duplex choice is enabled exactly when the chosen queue offers long or short edge
    // two-sided printing.
    EXPECT_EQ(modes.contains(QPrinter::DuplexLongSide) || modes.contains(QPrinter::DuplexShortSide),
              d.findChild<QComboBox *>(QStringLiteral("DuplexCB"))->isEnabled());

    d.findChild<QRadioButton *>(QStringLiteral("PageNumbersRB"))->setChecked(true);
    auto *range = d.findChild<QLineEdit *>(QStringLiteral("PageNumbersE"));
    range->setText(QStringLiteral("1-3,x"));
    d.accept();
    EXPECT_EQ(QDialog::Rejected, d.result());
    // The range "1-3,x" is refused as a whole, and the message quotes the part that is not a
    // number.
    EXPECT_TRUE(d.rangeError().contains(QStringLiteral("\"x\" is not a page number"))) << qPrintable(d.rangeError());

    range->setText(QStringLiteral("4, 1-2"));
    d.findChild<QSpinBox *>(QStringLiteral("CopiesE"))->setValue(3);
    d.findChild<QCheckBox *>(QStringLiteral("CollateCB"))->setChecked(false);
    d.accept();
    EXPECT_EQ(QDialog::Accepted, d.result());
    const ui::PrintSettings s = d.settings();
    // "4, 1-2" becomes {3, 0, 1}: spaces are accepted and the typed order is kept.
    EXPECT_EQ((std::vector<int>{3, 0, 1}), s.pages);
    EXPECT_EQ(3, s.copies);
    EXPECT_FALSE(s.collate);
    EXPECT_EQ(printers->currentData().toString(), s.printer);

    // Current page takes the index given to the constructor, 2, and needs no range text.
    TfrxPrintDialog current(4, 2, nullptr);
    current.findChild<QRadioButton *>(QStringLiteral("CurPageRB"))->setChecked(true);
    current.accept();
    EXPECT_EQ(std::vector<int>{2}, current.settings().pages);
}

// The dialog starts from what a print request chose; what it cannot offer stays as it was.
TEST(PrintDialog, StartsFromTheRequestsChoices)
{
    // Skipped unless the KovraPDFMargins queue is ready, since the first case chooses it.
    if (!printQueueReady(QStringLiteral("KovraPDFMargins")))
        GTEST_SKIP() << "CUPS with the KovraPDFMargins queue is not running (scripts/cups.sh starts it)";
    const struct {
        const char *printer;
        int copies;
        const char *sides;
        QString expectedPrinter;
        int expectedCopies;
    } cases[] = {
        {"KovraPDFMargins", 3, "one-sided", QStringLiteral("KovraPDFMargins"), 3},
        {"NoSuchQueue", 0, "", QPrinterInfo::defaultPrinterName(), 1},
        {"", 999, "two-sided-long-edge", QPrinterInfo::defaultPrinterName(), 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        TfrxPrintDialog d(2, 0, nullptr);
        // choose() takes the request's printer name, copy count and sides text before the dialog
        // is accepted.
        d.choose(QString::fromLatin1(c.printer), c.copies, QString::fromLatin1(c.sides));
        d.accept();
        ASSERT_EQ(QDialog::Accepted, d.result());
        const ui::PrintSettings s = d.settings();
        EXPECT_EQ(c.expectedPrinter, s.printer);
        EXPECT_EQ(c.expectedCopies, s.copies);
        // The PDF queues print one side only: the dialog cannot offer two sides there.
        EXPECT_EQ(QPrinter::DuplexNone, s.duplex);
        EXPECT_EQ(engine::PrintOptions::Scaling::Actual, s.scaling) << "unscaled unless chosen";
        // The page set is left empty unless one is chosen.
        EXPECT_TRUE(s.pageSet.isEmpty());
    }
}

// Every report window carries its translator, named as the language files expect, reading
// the section its class declares, and the mark the busy check asks for.
TEST(ReportWindows, EachCarriesItsTranslator)
{
    // Five fixed windows, then one export dialog for each of nine formats: fourteen in all, as
    // asserted below.
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<TfrxProgress>());
    windows.push_back(std::make_unique<TfrxSearchDialog>());
    windows.push_back(std::make_unique<TfrxPageSettingsForm>(ui::PageSettings{}));
    windows.push_back(std::make_unique<TfrxPrintDialog>(1, 0));
    windows.push_back(std::make_unique<TfrxPreviewForm>(prepareInvoice(4)));
    // Several formats share a dialog class: Png uses IMG, Text uses SimpleText, XmlSpreadsheet
    // uses XML and Xlsx uses XLS.
    for (auto f : {exports::ExportFormat::Pdf, exports::ExportFormat::Png, exports::ExportFormat::Csv,
                   exports::ExportFormat::Text, exports::ExportFormat::Html, exports::ExportFormat::XmlSpreadsheet,
                   exports::ExportFormat::Xlsx, exports::ExportFormat::Ods, exports::ExportFormat::Dbf})
        windows.push_back(ui::makeExportDialog(f, 1, 0, QString(), nullptr));
    const QStringList expected = {
        QStringLiteral("TfrxProgress"),        QStringLiteral("TfrxSearchDialog"),
        QStringLiteral("TfrxPageSettingsForm"), QStringLiteral("TfrxPrintDialog"),
        QStringLiteral("TfrxPreviewForm"),     QStringLiteral("TfrxPDFExportDialog"),
        QStringLiteral("TfrxIMGExportDialog"), QStringLiteral("TfrxCSVExportDialog"),
        QStringLiteral("TfrxSimpleTextExportDialog"), QStringLiteral("TfrxHTMLExportDialog"),
        QStringLiteral("TfrxXMLExportDialog"), QStringLiteral("TfrxXLSExportDialog"),
        QStringLiteral("TfrxODSExportDialog"), QStringLiteral("TfrxDBFExportDialog"),
    };
    ASSERT_EQ(size_t(expected.size()), windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        QWidget *w = windows[i].get();
        EXPECT_EQ(expected[qsizetype(i)], QString::fromLatin1(w->metaObject()->className()));
        // Only direct children count, and each window must have exactly one translator.
        const auto translators = w->findChildren<TMultilanguage *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(1, translators.size()) << qPrintable(expected[qsizetype(i)]);
        TMultilanguage *t = translators.first();
        EXPECT_EQ(QStringLiteral("Multilanguage1"), t->objectName());
        EXPECT_FALSE(t->ShowLanguageMenu());
        EXPECT_TRUE(t->AutoGenIniFile());
        EXPECT_TRUE(t->Active());
        // The section is the class name without its first letter, for example "TfrxProgress" gives
        // "frxProgress".
        EXPECT_EQ(expected[qsizetype(i)].mid(1), t->section());
        EXPECT_TRUE(ui::IsReportWindow(w));
    }
}

// The designer and its memo editor are report windows too; the main window's kinds of
// window, the message boxes and a window merely named like a report window are not.
TEST(ReportWindows, OnlyWindowsWithTheMarkCount)
{
    // The designer needs a template, taken from the master-detail fixture and moved into it.
    auto designed = engine::Template::fromFile(sourceDir() + QStringLiteral("tests/fixtures/engine/master-detail.fr3"));
    ASSERT_TRUE(designed);
    TfrxDesignerForm designer(std::move(designed), {});
    TfrxMemoEditorForm memoEditor(QStringLiteral("[Total]"), QFont());
    QDialog dialog;
    QMainWindow mainWindow;
    QMessageBox box;
    TfrxLookalikeDialog lookalike;
    // Plain Qt windows, a message box, a class named like the report windows and a null pointer
    // must all answer false; the name alone does not count.
    const std::pair<const QObject *, bool> cases[] = {
        {&designer, true}, {&memoEditor, true}, {&dialog, false}, {&mainWindow, false},
        {&box, false},     {&lookalike, false}, {nullptr, false},
    };
    for (const auto &[window, report] : cases)
        EXPECT_EQ(report, ui::IsReportWindow(window)) << (window ? window->metaObject()->className() : "null");
}

TEST(ReportJobs, ADesignJobOpensTheDesignerOrTheHook)
{
    // A design-mode job with no hooks opens the designer.
    auto job = invoiceJob(ReportMode::Design, false);
    bool designerShown = false;
    // Closing the designer from the watch lets runReportJob return; an empty result means the job
    // ran without error.
    auto watch = whenShown<TfrxDesignerForm>([&designerShown](TfrxDesignerForm *d) {
        designerShown = true;
        d->close();
    });
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_TRUE(designerShown);

    ReportJob *seen = nullptr;
    ui::ReportHooks hooks;
    // A design hook takes the designer's place; it receives the same job object, and its string
    // becomes runReportJob's result.
    hooks.design = [&seen](ReportJob &j, QWidget *) {
        seen = &j;
        return QStringLiteral("from the hook");
    };
    EXPECT_EQ(QStringLiteral("from the hook"), ui::runReportJob(*job, nullptr, hooks));
    EXPECT_EQ(job.get(), seen);
}

TEST(ReportJobs, APreviewJobShowsThePreviewModally)
{
    // Sixty rows, so the preview shown should hold two pages.
    auto job = invoiceJob(ReportMode::Preview, false, 60);
    int pages = 0;
    bool modal = false;
    QString title;
    auto watch5 = whenShown<TfrxPreviewForm>([&](TfrxPreviewForm *f) {
        pages = int(f->report().pages.size());
        // Checked inside the preview's own event loop, where it must be the active modal widget.
        modal = f->isModal() && QApplication::activeModalWidget() == f;
        title = f->windowTitle();
        // CloseCmd ends the modal preview, which lets runReportJob return.
        f->action(QStringLiteral("CloseCmd"))->trigger();
    });
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_EQ(2, pages);
    EXPECT_TRUE(modal);
    // The title is "Preview - " followed by the report's title.
    EXPECT_EQ(QStringLiteral("Preview - 销售发票"), title);
}

TEST(ReportJobs, CancellingThePreparationShowsNothing)
{
    // Long enough that the progress window is up while the pages are prepared.
    auto job = invoiceJob(ReportMode::Preview, false, 40000);
    QString progressText;
    bool previewShown = false;
    // qWait keeps events flowing for 150 ms, so the progress text has been updated before Cancel
    // is pressed.
    auto watch6 = whenShown<TfrxProgress>([&](TfrxProgress *w) {
        QTest::qWait(150);
        progressText = w->message();
        w->findChild<QPushButton *>(QStringLiteral("CancelB"))->click();
    });
    // This watch stays armed for 60 s to catch a preview that should never appear; reject closes
    // it if one does.
    auto watch7 = whenShown<TfrxPreviewForm>([&](TfrxPreviewForm *f) {
        previewShown = true;
        f->reject();
    }, 60000);
    // Cancelling is not an error, so the result is still empty.
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_TRUE(progressText.startsWith(QStringLiteral("Preparing page"))) << qPrintable(progressText);
    EXPECT_FALSE(previewShown);
}

TEST(Screenshot, PreviewOfTheChineseInvoiceInChineseAndEnglish)
{
    struct Case {
        const char *language;
        const char *file;
        QString printCaption;
    };
    const Case cases[] = {
        {"CHINESE_SIMPLIFIED", "preview-zh.png", QStringLiteral("打印")},
        {"ENGLISH", "preview-en.png", QStringLiteral("Print")},
    };
    const QString selection = LanguageSelectionFile();
    const QByteArray before = QFile::exists(selection) ? readFile(selection) : QByteArray();
    // The scope guard restores the selection file and the strings once, after both cases, and also
    // when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] {
        if (before.isEmpty())
            QFile::remove(selection);
        else
            writeFile(selection, before);
        InitLanguage();
    });
    for (const Case &c : cases) {
        // The window's language: the selection file names it for this test only.
        QDir().mkpath(QFileInfo(selection).absolutePath());
        writeFile(selection, QByteArray("[Default]\nLanguage=") + c.language + "\n");
        InitLanguage(); // the strings amounts in words are written with
        InvoicePreview p(4);
        EXPECT_EQ(c.printCaption, p.form->action(QStringLiteral("PrintCmd"))->text()) << c.language;
        p.form->resize(1000, 760);
        // Page width mode together with a search gives a screenshot that shows the yellow
        // highlight.
        p.form->pages()->setZoomMode(PreviewPages::ZoomMode::PageWidth);
        p.form->find(QStringLiteral("机械键盘"), false, true);
        // The short wait lets the resize and the highlight repaint before the grab.
        QTest::qWait(50);
        const QImage shot = p.form->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString target = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR");
        // A directory from KOVRA_SCREENSHOT_DIR gets a '/' appended; sandbox() is used as it is.
        const QString path = (target.isEmpty() ? sandbox() : target + u'/') + QString::fromLatin1(c.file);
        EXPECT_TRUE(shot.save(path)) << qPrintable(path);
    }
}

} // namespace

#include "report_windows_test.moc"
