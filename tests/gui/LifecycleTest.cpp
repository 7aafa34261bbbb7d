// Start and end of the client: the refusal of a second copy, the close sequence, a
// service port that is taken, and the service on its own.
#include "GuiSupport.h"
#include "WindowPlacement.h"

#include "LocalService.h"
#include "SingleInstance.h"
#include "Startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QTcpServer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

// RunClient runs while this process already holds the lock, so it acts as a second copy. It must
// show one refusal box, create no main window and return 0.
TEST(Start, SecondCopyIsRefusedWithTheMessage)
{
    // The lock is held until the end of the test.
    SingleInstanceLock first; // the running client
    ASSERT_EQ(SingleInstanceLock::Result::Acquired, first.tryLock());
    DialogAnswerer answerer;
    // The Ok answer is queued before RunClient so that the poller closes the refusal box it shows.
    answerer.push(DialogAnswerer::clickButton(QMessageBox::Ok));
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    ClientRun run;
    const int result = RunClient(run); // the second start, in this process

    EXPECT_EQ(0, result);
    ASSERT_EQ(1, answerer.seen().size());
    const SeenDialog &seen = answerer.seen().first();
    EXPECT_EQ(QStringLiteral("Run on copy only!/只能运行一份实例!"), seen.text);
    EXPECT_EQ(QStringLiteral("Kovra ERP"), seen.title);
    EXPECT_EQ(int(QMessageBox::NoIcon), seen.icon);
    EXPECT_EQ(1, seen.buttons.size());
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(nullptr, qobject_cast<TFrmKovraERP *>(w));
    // The number of top-level widgets may grow by at most one.
    EXPECT_GE(windowsBefore + 1, int(QApplication::topLevelWidgets().size()));
}

TEST(Close, BeforeTheBrowserExistsTheWindowStillCloses)
{
    // The window is built and shown directly rather than through openWindow, and closed before any
    // event loop turn, so no browser view exists yet.
    auto window = std::make_unique<TFrmKovraERP>(windowOptions(demo().url(QStringLiteral("/ac/gui-title.html"))));
    window->show();
    EXPECT_EQ(nullptr, window->browser());
    int closedSignals = 0;
    QObject::connect(window.get(), &TFrmKovraERP::closed, [&] { ++closedSignals; });
    window->close(); // before the event loop ran: no browser yet
    ASSERT_TRUE(waitFor([&] { return closedSignals == 1; }));
    // The extra 300 ms lets a late browser creation happen, if it would, before the check below.
    QTest::qWait(300);
    EXPECT_EQ(nullptr, window->browser()); // and none is created afterwards
    EXPECT_FALSE(window->isVisible());
}

TEST(Close, TheWindowOpensAgainWhereTheUserLeftIt)
{
    // Removing the placement file makes the first window a first open.
    QFile::remove(ui::windowPlacementFile());
    const QString address = demo().url(QStringLiteral("/ac/gui-title.html"));
    const QRect left(QPoint(40, 50), QSize(640, 480));
    {
        TFrmKovraERP window(windowOptions(address));
        EXPECT_FALSE(window.placementRestored()); // the first time: shown maximized
        window.show();
        window.setGeometry(left);
        // Closing stores the geometry that the second window restores. The inner scope destroys
        // this window before the second one is built.
        ASSERT_TRUE(closeWindow(window));
    }
    TFrmKovraERP again(windowOptions(address));
    EXPECT_TRUE(again.placementRestored());
    EXPECT_EQ(left, again.geometry());
    again.show();
    EXPECT_TRUE(closeWindow(again));
}

TEST(Close, ASecondRequestWhileClosingStartsNothingNew)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-title.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    int closedSignals = 0;
    QObject::connect(window.get(), &TFrmKovraERP::closed, [&] { ++closedSignals; });
    // With a loaded browser, close() returns false at first and the window hides while the browser
    // shuts down. The second call must not restart the sequence, and the 300 ms wait gives a
    // second closed signal time to show.
    EXPECT_FALSE(window->close()); // refused at first: the browser goes first
    EXPECT_TRUE(window->closing());
    EXPECT_FALSE(window->isVisible()); // hidden at once
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(waitFor([&] { return closedSignals >= 1; }));
    QTest::qWait(300);
    EXPECT_EQ(1, closedSignals);
    EXPECT_EQ(nullptr, window->browser());
}

TEST(Close, WhileAScriptDialogIsOpen)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-dialogs.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    bool closed = false;
    QObject::connect(window.get(), &TFrmKovraERP::closed, [&] { closed = true; });
    // The dialog runs its own event loop; the user closes the main window from outside
    // (the task bar, the end of the session) while it is open.
    bool dialogSeen = false;
    QTimer closer;
    // The timer fires inside the alert's own event loop. It closes the window once, from outside
    // the dialog, the first time a modal widget is active.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!dialogSeen && QApplication::activeModalWidget()) {
            dialogSeen = true;
            window->close();
        }
    });
    closer.start(50);
    // runJavaScript is used directly, not runJs, so the test does not wait on a result.
    window->browser()->page()->runJavaScript(QStringLiteral("alert('still here')"));
    ASSERT_TRUE(waitFor([&] { return closed; }));
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(nullptr, window->browser());
}

TEST(Service, TakenPortIsReportedAndTheWindowGoesOn)
{
    QTcpServer taken;
    // Port 0 lets the system pick a free port. Holding it makes the service's listen on that same
    // port fail.
    ASSERT_TRUE(taken.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString address = demo().url(QStringLiteral("/ac/gui-title.html"));
    auto options = windowOptions(address);
    options.service->settings.servicePort = taken.serverPort();
    options.service->settings.bindAddresses = {QStringLiteral("127.0.0.1")};
    DialogAnswerer answerer;
    answerer.push(DialogAnswerer::clickButton(QMessageBox::Ok));
    auto window = openWindow(options);
    ASSERT_TRUE(answerer.waitForSeen(1));
    EXPECT_EQ(QStringLiteral("Kovra(TM) ERP"), answerer.seen().first().title);
    EXPECT_EQ(int(QMessageBox::Critical), answerer.seen().first().icon);
    EXPECT_FALSE(answerer.seen().first().text.isEmpty());
    // The service is down, yet the browser still loads the page.
    EXPECT_FALSE(window->service()->running());
    ASSERT_TRUE(waitLoaded(*window, address));
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("First Page 第一页"); }));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Service, ServiceOnlyRunsWithoutABrowserWindowAndStopsOnQuit)
{
    ClientRun run;
    run.options.serviceOnly = true;
    TFrmKovraERP *found = nullptr;
    int port = 0;
    bool browserSeen = false;
    QTimer probe;
    // RunClient runs its own event loop, so the checks run from a timer. Once the service reports
    // a port, quit is scheduled 500 ms later to end RunClient.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *main = qobject_cast<TFrmKovraERP *>(w)) {
                found = main;
                // A browser, or a visible main window, at any tick counts as a browser window
                // shown.
                browserSeen = browserSeen || main->browser() || main->isVisible();
                if (main->service() && main->service()->running())
                    port = main->service()->port();
            }
        }
        if (port > 0)
            QTimer::singleShot(500, [] { QCoreApplication::quit(); });
    });
    probe.start(50);
    const int result = RunClient(run);
    probe.stop();
    EXPECT_EQ(0, result);
    EXPECT_NE(nullptr, found);
    EXPECT_GT(port, 0);
    EXPECT_FALSE(browserSeen);
}
