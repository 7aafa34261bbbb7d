// A template's dialog pages as windows, offscreen: filled in and confirmed by the test,
// cancelled every way a user can, and laid out as the template stores them.
#include "DialogPageForm.h"
#include "PreviewForm.h"
#include "PrintDialog.h"
#include "ProgressForm.h"
#include "ReportFixtures.h"
#include "ReportWindow.h"
#include "ReportWindows.h"
#include "TMultilanguage.h"
#include "TemplateFetch.h"
#include "TestSupport.h"
#include "report_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kovra;
using namespace kovra::test;
using kovra::ui::TfrxDialogForm;

namespace {

// A job for a template of the engine's fixtures (or the corpus), with the stock list's data.
std::shared_ptr<ReportJob> templateJob(ReportMode mode, bool silent, const QString &path)
{
    auto job = stockListJob(mode, silent, 3, QStringLiteral("Main"));
    job->reportTemplate.utf8 = readFile(path);
    job->reportTemplate.document = LoadTemplateText(job->reportTemplate.utf8);
    return job;
}

QString fixture(const char *name)
{
    return sourceDir() + QStringLiteral("tests/fixtures/engine/") + QString::fromLatin1(name);
}

QString printedText(const engine::PreparedReport &report)
{
    QStringList texts;
    for (const engine::PreparedPage &page : report.pages) {
        for (const engine::DisplayItem &item : page.items) {
            if (item.kind == engine::ItemKind::Text)
                texts << item.text;
        }
    }
    return texts.join(u' ');
}

template <class T>
T *child(QWidget *form, const char *name)
{
    T *w = form->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

} // namespace

// The user types, picks a date and a region and ticks the box; OK closes the page and the
// preview shows the answers.
TEST(DialogPages, TheUserFillsThePageAndThePreviewShowsTheAnswers)
{
    auto job = templateJob(ReportMode::Preview, false, fixture("dialog-page.fr3"));
    QString shownEdit, regionLabel, title;
    bool modal = false, reportWindow = false;
    auto watchDialog = whenShown<TfrxDialogForm>([&](TfrxDialogForm *f) {
        modal = f->isModal();
        reportWindow = ui::IsReportWindow(f);
        title = f->windowTitle();
        auto *edit = child<QLineEdit>(f, "Edit1");
        shownEdit = edit->text();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Beta GmbH"));
        child<QDateEdit>(f, "DateEdit1")->setDate(QDate(2026, 4, 1));
        child<QCheckBox>(f, "CheckBox1")->click();
        auto *combo = child<QComboBox>(f, "ComboBox1");
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        regionLabel = child<QLabel>(f, "Label2")->text();
        child<QPushButton>(f, "OkButton")->click();
    });
    QString previewText;
    auto watchPreview = whenShown<TfrxPreviewForm>([&](TfrxPreviewForm *f) {
        previewText = printedText(f->report());
        f->reject();
    });
    EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr));
    EXPECT_FALSE(job->cancelled);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(reportWindow);
    EXPECT_EQ(QStringLiteral("Sales report"), title);
    EXPECT_EQ(QStringLiteral("Acme Ltd"), shownEdit) << "OnShow filled the edit";
    EXPECT_EQ(QStringLiteral("Region: South"), regionLabel) << "the combo box's OnChange ran";
    EXPECT_TRUE(previewText.contains(QStringLiteral("Customer: Beta GmbH"))) << qPrintable(previewText);
    EXPECT_TRUE(previewText.contains(QStringLiteral("Since: 2026-04-01"))) << qPrintable(previewText);
    EXPECT_TRUE(previewText.contains(QStringLiteral("Region: South (1)"))) << qPrintable(previewText);
    EXPECT_FALSE(previewText.contains(QStringLiteral("Note shown"))) << qPrintable(previewText);
}

// Cancel, Escape and the window's close button stop the job: no preview, no print, no
// error, and the job says it was cancelled.
TEST(DialogPages, CancellingThePageShowsAndPrintsNothing)
{
    const std::pair<const char *, std::function<void(TfrxDialogForm *)>> ways[] = {
        {"Cancel button", [](TfrxDialogForm *f) { child<QPushButton>(f, "CancelButton")->click(); }},
        {"Escape", [](TfrxDialogForm *f) { QTest::keyClick(f, Qt::Key_Escape); }},
        {"close button", [](TfrxDialogForm *f) { f->close(); }},
    };
    for (const auto &[way, act] : ways) {
        for (const ReportMode mode : {ReportMode::Preview, ReportMode::Print}) {
            auto job = templateJob(mode, false, fixture("dialog-page.fr3"));
            int result = -1;
            auto watchDialog = whenShown<TfrxDialogForm>([&, act = act](TfrxDialogForm *f) {
                act(f);
                result = f->modalResult();
            });
            bool shown = false;
            auto watchPreview = whenShown<TfrxPreviewForm>([&](TfrxPreviewForm *f) {
                shown = true;
                f->reject();
            });
            auto watchPrint = whenShown<TfrxPrintDialog>([&](TfrxPrintDialog *d) {
                shown = true;
                d->reject();
            });
            auto watchProgress = whenShown<TfrxProgress>([&](TfrxProgress *) { shown = true; });
            EXPECT_EQ(QString(), ui::runReportJob(*job, nullptr)) << way;
            EXPECT_TRUE(job->cancelled) << way;
            EXPECT_EQ(engine::kModalCancel, result) << way;
            QTest::qWait(100);
            EXPECT_FALSE(shown) << way << ": nothing follows a cancelled page";
        }
    }

    // A silent print cannot ask on the worker: it leaves the job to the GUI step, which
    // asks, and a cancelled page prints nothing.
    auto silent = templateJob(ReportMode::Print, true, fixture("dialog-page.fr3"));
    EXPECT_EQ(QString(), ui::workReportJob(*silent));
    EXPECT_TRUE(silent->needsWindows);
    bool asked = false;
    auto watch = whenShown<TfrxDialogForm>([&](TfrxDialogForm *f) {
        asked = true;
        child<QPushButton>(f, "CancelButton")->click();
    });
    EXPECT_EQ(QString(), ui::showReportJob(*silent, nullptr));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(silent->cancelled);
}

// The corpus's sales report: the page and its controls where the template puts them, in
// its window's size, centred, carrying the report windows' translator.
TEST(DialogPages, TheCorpusPageIsLaidOutAsStored)
{
    auto tpl = engine::Template::fromFile(sharedDir() +
                                          QStringLiteral("corpus/templates/04-cyrillic-groups-subtotals-dialog-page.fr3"));
    ASSERT_TRUE(tpl);
    const QDate before = QDate::currentDate();
    engine::DialogRun run(*tpl, {});
    TfrxDialogForm form(run, 0, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(QSize(210, 149), form.size()) << "ClientWidth x ClientHeight";
    struct Place {
        const char *name;
        QRect rect;
    };
    const Place places[] = {
        {"DtStart", QRect(8, 24, 89, 21)},   {"DtEnd", QRect(124, 24, 81, 21)},
        {"Button1", QRect(8, 116, 91, 25)},  {"Button2", QRect(116, 116, 91, 25)},
        {"LkpPost", QRect(8, 64, 197, 21)},  {"CheckHide", QRect(12, 96, 189, 17)},
    };
    for (const Place &p : places) {
        QWidget *w = form.findChild<QWidget *>(QString::fromLatin1(p.name));
        ASSERT_TRUE(w) << p.name;
        EXPECT_EQ(p.rect, w->geometry()) << p.name;
        EXPECT_TRUE(w->isVisible()) << p.name;
    }
    // Labels take their text's size from their stored corner.
    auto *label = child<QLabel>(&form, "Label2");
    EXPECT_EQ(QPoint(124, 4), label->pos());
    EXPECT_EQ(QStringLiteral("Окончание"), label->text());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_EQ(QStringLiteral("Сформировать"), child<QPushButton>(&form, "Button1")->text());
    // OnShow set both dates to today.
    const QDate today = child<QDateEdit>(&form, "DtStart")->date();
    EXPECT_TRUE(today == before || today == QDate::currentDate()) << qPrintable(today.toString(Qt::ISODate));
    const auto translators = form.findChildren<TMultilanguage *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(1, translators.size());
    EXPECT_EQ(QStringLiteral("frxDialogForm"), translators.first()->section());
    form.reject();
}
