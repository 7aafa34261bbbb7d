// The Language choice from the main window (Ctrl+Shift+L): the shipped languages in their
// own names; a switch reaches every open window at once (the downloads panel, a report
// window, Qt's own texts) and is kept for the next start.
#include "GuiSupport.h"

#include "DownloadStrip.h"
#include "LanguageChoice.h"
#include "Multilanguage.h"
#include "PreviewForm.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

TEST(LanguageChoice, ShortcutSwitchesEveryOpenWindowAtOnce)
{
    const QString before = GetDefaultLang();
    QDir(documentsFolder()).removeRecursively();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] {
        const auto panels = window->downloadStrip()->panels();
        return !panels.isEmpty() && panels.first()->btnOpenFile()->isVisible();
    }));
    DownloadPanel *panel = window->downloadStrip()->panels().first();
    // Another open window with a translator of its own (not modal here, so the main
    // window takes keys).
    TfrxPreviewForm preview(engine::PreparedReport{});
    preview.setWindowModality(Qt::NonModal);
    preview.show();

    // The choice, from the keyboard while the page has the focus: Thai.
    QStringList offered;
    DialogAnswerer answers;
    answers.push([&](QWidget *dialog) {
        auto *choice = qobject_cast<ui::LanguageChoiceDialog *>(dialog);
        if (!choice)
            return;
        for (int i = 0; i < choice->list()->count(); ++i)
            offered.append(choice->list()->item(i)->text());
        for (int i = 0; i < choice->list()->count(); ++i) {
            if (choice->list()->item(i)->data(Qt::UserRole).toString() == QLatin1String("THAI"))
                choice->list()->setCurrentRow(i);
        }
        choice->accept();
    });
    window->activateWindow();
    window->browser()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(answers.waitForSeen(1));
    EXPECT_EQ(QStringLiteral("kovra::ui::LanguageChoiceDialog"), answers.seen()[0].className);
    EXPECT_EQ((QStringList{QStringLiteral("简体中文"), QStringLiteral("繁體中文"), QStringLiteral("ภาษาไทย"),
                           QStringLiteral("Bahasa Indonesia"), QStringLiteral("Tiếng Việt"), QStringLiteral("English")}),
              offered);
    ASSERT_TRUE(waitFor([&] { return GetDefaultLang() == QLatin1String("THAI"); }));

    struct Case {
        const char *language;
        const char *openFile;
        const char *print;
        const char *yes;
    } cases[] = {
        {"THAI", "เปิดไฟล์", "พิมพ์", "ใช่(&Y)"},
        {"CHINESE_SIMPLIFIED", "打开文件", nullptr, "是(&Y)"},
        {"ENGLISH", "Open file", "Print", "&Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        if (GetDefaultLang() != QLatin1String(c.language)) {
            QString error;
            ASSERT_TRUE(ui::switchLanguage(QString::fromLatin1(c.language), &error)) << error.toStdString();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        EXPECT_EQ(QString::fromUtf8(c.openFile), panel->btnOpenFile()->text());
        EXPECT_TRUE(panel->stateLabel()->text().startsWith(GetString(QStringLiteral("downloaded"))));
        if (c.print) {
            EXPECT_EQ(QString::fromUtf8(c.print), preview.action(QStringLiteral("PrintCmd"))->text());
        }
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes);
        EXPECT_EQ(QString::fromUtf8(c.yes), box.button(QMessageBox::Yes)->text());
        // For the eye: the strip and the choice in this language (KOVRA_SCREENSHOT_DIR, else the test's sandbox).
        window->downloadStrip()->grab().save(screenshotFolder() + QStringLiteral("strip-%1.png").arg(QLatin1String(c.language)));
        ui::LanguageChoiceDialog choice;
        choice.grab().save(screenshotFolder() + QStringLiteral("language-%1.png").arg(QLatin1String(c.language)));
    }
    preview.hide();
    ASSERT_TRUE(ui::switchLanguage(before));
    EXPECT_TRUE(closeWindow(*window));
}
