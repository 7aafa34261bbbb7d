// Window behaviour that a desktop's window manager decides in the end: a second start
// bringing the running window forward, and the report windows opening fully on a small
// screen, title bars included. They run offscreen with the other window tests and again
// under Xvfb with openbox (1024 × 768) through scripts/with-window-manager.sh.
#include "GuiSupport.h"

#include "DesignerForm.h"
#include "PreviewForm.h"
#include "SingleInstance.h"
#include "Startup.h"
#include "Template.h"
#include "TestSupport.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

namespace {

// Notes when a window becomes the active one.
class ActivationWatch : public QObject {
public:
    explicit ActivationWatch(QWidget *window) { window->installEventFilter(this); }
    bool activated = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            activated = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(WindowManager, SecondStartBringsTheRunningWindowForward)
{
    // The running client: the lock, its doorbell and its window.
    SingleInstanceLock first;
    ASSERT_EQ(SingleInstanceLock::Result::Acquired, first.tryLock());
    ActivationServer doorbell;
    QString error;
    ASSERT_TRUE(doorbell.listen(&error)) << error.toStdString();
    const QString address = demo().url(QStringLiteral("/ac/gui-title.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QObject::connect(&doorbell, &ActivationServer::activationRequested, window.get(), &TFrmKovraERP::bringToFront);

    // Another window of the desktop has the focus.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &other; }));

    // The second start: the running window comes forward, then the message.
    ActivationWatch watch(window.get());
    bool activatedBeforeTheMessage = false;
    DialogAnswerer answers;
    answers.push([&](QWidget *box) {
        activatedBeforeTheMessage = watch.activated && window->isVisible() && !window->isMinimized();
        DialogAnswerer::clickButton(QMessageBox::Ok)(box);
    });
    ClientRun second;
    EXPECT_EQ(0, RunClient(second));
    ASSERT_EQ(1, answers.seen().size());
    EXPECT_EQ(QStringLiteral("Run on copy only!/只能运行一份实例!"), answers.seen()[0].text);
    EXPECT_TRUE(activatedBeforeTheMessage);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // With a window manager the focus comes back to it once the message has gone.
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(window->windowHandle(), QGuiApplication::focusWindow());
    }
    EXPECT_TRUE(closeWindow(*window));
}

TEST(WindowManager, PreviewAndDesignerOpenFullyOnTheScreen)
{
    QFile::remove(ui::windowPlacementFile());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    auto fullyOnScreen = [&](QWidget &w) {
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The window manager adds its frame once the window is mapped.
        waitFor([&] { return w.frameGeometry() != w.geometry(); }, 1000);
        const QRect frame = w.frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
            << available.width() << "x" << available.height();
        EXPECT_LE(w.width(), available.width() * 0.9 + 1);
        EXPECT_LE(w.height(), available.height() * 0.9 + 1);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            EXPECT_NE(frame, w.geometry()); // the window manager's title bar is counted
            // For the eye: the whole screen (KOVRA_SCREENSHOT_DIR, else the test's sandbox).
            QTest::qWait(300);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                screenshotFolder() + QLatin1String(w.metaObject()->className()) + QStringLiteral("-on-small-screen.png"));
        }
    };
    {
        TfrxPreviewForm preview(engine::PreparedReport{});
        SCOPED_TRACE("preview");
        fullyOnScreen(preview);
        preview.hide();
    }
    {
        auto report = engine::Template::fromText("<TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
        ASSERT_TRUE(report);
        TfrxDesignerForm designer(std::move(report), TfrxDesignerForm::Options{});
        SCOPED_TRACE("designer");
        fullyOnScreen(designer);
        designer.hide();
    }
}
