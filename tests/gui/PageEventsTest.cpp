// The window and its page events against the demo ERP server: caption, saved address,
// refused pop-ups, no context menu, F5 and F12, the error page, script dialogs.
#include "GuiSupport.h"
#include "WindowPlacement.h"

#include "BrowserRules.h"
#include "IniFile.h"
#include "LocalService.h"
#include "Paths.h"
#include "RequestDecoration.h"
#include "Multilanguage.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHostAddress>
#include <QMenu>
#include <QMessageBox>
#include <QTcpSocket>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

namespace {

// Reads lastURL from the common section of the application ini file.
QString savedAddress()
{
    return IniFile(Settings::applicationIniFile()).readString(QStringLiteral("common"), QStringLiteral("lastURL"));
}

QWidget *pageWidget(TFrmKovraERP &window)
{
    // The view's focus proxy is the widget that takes the page's keyboard and mouse input, so
    // synthetic keys and clicks go there.
    return window.browser()->focusProxy();
}

// Counts visible top-level widgets, so that a pop-up window would raise the number.
int visibleTopLevelWindows()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += w->isVisible() ? 1 : 0;
    return count;
}

} // namespace

TEST(MainWindow, CaptionFollowsTheTitleAndLastUrlHoldsTheNewestAddress)
{
    // Without a placement file the window opens as on first use: maximized.
    QFile::remove(ui::windowPlacementFile());
    const QString first = demo().url(QStringLiteral("/ac/gui-title.html"));
    auto window = openWindow(windowOptions(first));
    EXPECT_EQ(first, window->homeAddress()); // accepted: it contains "/ac/"
    EXPECT_TRUE(window->isMaximized());
    // Restored, 988 × 624, or 90 % of a smaller screen.
    const QRect available = window->screen()->availableGeometry();
    // The normal size is 988×624, bounded by the share of the available screen. With a 1000×700
    // screen and a share of 0.9, the bound is 900×630 and the size is 900×624.
    EXPECT_EQ(QSize(988, 624).boundedTo(QSize(int(available.width() * ui::kFirstOpenShare),
                                              int(available.height() * ui::kFirstOpenShare))),
              window->normalGeometry().size());
    ASSERT_TRUE(waitLoaded(*window, first));
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("First Page 第一页"); }))
        << window->windowTitle().toStdString();
    // The start address is already saved once the page has loaded.
    EXPECT_EQ(first, savedAddress());

    runJs(window->browser()->page(), QStringLiteral("document.getElementById('next').click()"));
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("Second Page"); }));
    // After navigation the saved address follows the new page, query string included.
    EXPECT_EQ(demo().url(QStringLiteral("/ac/gui-second.html?from=first")), savedAddress());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, SavedAddressIsReopenedWithoutArgument)
{
    const QString saved = demo().url(QStringLiteral("/ac/gui-second.html"));
    // Written before the window is made, so a window with no start address (a null string) takes
    // it as its home address.
    IniFile ini(Settings::applicationIniFile());
    ini.writeString(QStringLiteral("common"), QStringLiteral("lastURL"), saved);
    ASSERT_TRUE(ini.save());
    auto window = openWindow(windowOptions(QString()));
    EXPECT_EQ(saved, window->homeAddress());
    EXPECT_TRUE(closeWindow(*window));
}

namespace {

// Asks the window's local service for a cache entry as a page of `origin` would; the reply.
QByteArray cacheGetFrom(TFrmKovraERP &window, const QString &origin)
{
    QTcpSocket socket;
    // Raw HTTP over a socket lets the Origin header be set freely. Connection: close lets the loop
    // read until the server hangs up.
    socket.connectToHost(QHostAddress::LocalHost, quint16(window.service()->port()));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET /cache/get?key=start-trust HTTP/1.1\r\nHost: 127.0.0.1:"
                 + QByteArray::number(window.service()->port()) + "\r\nOrigin: " + origin.toLatin1()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // Reads until the server closes or 10 s pass without data. The last readAll picks up bytes
    // that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    return reply + socket.readAll();
}

} // namespace

// An address saved by an earlier run is trusted at the next start only on one of the ERP's
// own hosts: the demo server on 127.0.0.1 is none of the loopback candidates until the
// settings name it.
TEST(MainWindow, SavedAddressIsTrustedOnlyOnAnErpHost)
{
    const QString saved = demo().url(QStringLiteral("/ac/gui-second.html"));
    const QString origin = demo().url(QString());
    IniFile ini(Settings::applicationIniFile());
    ini.writeString(QStringLiteral("common"), QStringLiteral("lastURL"), saved);
    ASSERT_TRUE(ini.save());
    // The refusal text in the body marks an untrusted origin; the status line is 200 either way.
    const QByteArray refusal = QStringLiteral("拒绝来自此来源的请求").toUtf8();

    struct Case {
        const char *what;
        QStringList candidateHosts;
        bool trusted;
    };
    const Case cases[] = {
        {"loopback candidates only", Settings::current().candidateHosts, false},
        {"the demo's host and port among the candidates",
         {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1:%1").arg(demo().port())}, true},
        {"the demo's host on another port", {QStringLiteral("127.0.0.1:%1").arg(freePort())}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto options = windowOptions(QString());
        options.service->settings.candidateHosts = c.candidateHosts;
        auto window = std::make_unique<TFrmKovraERP>(options); // not shown: only the service matters
        ASSERT_EQ(saved, window->homeAddress());
        const QByteArray reply = cacheGetFrom(*window, origin);
        ASSERT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.toStdString();
        EXPECT_EQ(!c.trusted, reply.contains(refusal)) << reply.toStdString();
    }
    // Given on the command line, the same address is trusted whatever the hosts.
    auto window = std::make_unique<TFrmKovraERP>(windowOptions(saved));
    // An address given on the command line is trusted even with the default candidate hosts.
    EXPECT_FALSE(cacheGetFrom(*window, origin).contains(refusal));
}

TEST(MainWindow, RejectedAddressRacesTheLoopbackHosts)
{
    // A loopback address with no /ac/ in its path is not accepted as home, so the window races the
    // candidate hosts instead.
    auto options = windowOptions(QStringLiteral("http://127.0.0.1:9/other"));
    QStringList raced;
    // The hook records the hosts it was given and still runs the real FindFastestHost.
    options.race = [&](const QStringList &hosts) {
        raced = hosts;
        return FindFastestHost(hosts);
    };
    auto window = std::make_unique<TFrmKovraERP>(options); // not shown: only the address matters
    // The race runs beside the browser's start; the home address is the race's result.
    EXPECT_TRUE(window->homeAddress().startsWith(QStringLiteral("https://127.0.0.")))
        << window->homeAddress().toStdString();
    EXPECT_TRUE(window->homeAddress().endsWith(QStringLiteral("/ac")));
    // The race receives exactly the configured candidate hosts, in order.
    EXPECT_EQ(Settings::current().candidateHosts, raced);
}

TEST(MainWindow, PopUpsAndNewTabsOpenNothing)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-popup.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    const int windowsBefore = visibleTopLevelWindows();
    QWebEnginePage *page = window->browser()->page();
    QList<int> refused;
    // The page emits windowRefused with the disposition of each new-window request it turns down;
    // the list keeps them in order.
    QObject::connect(static_cast<BrowserPage *>(page), &BrowserPage::windowRefused, [&](int d) { refused.append(d); });

    runJs(page, QStringLiteral("tryOpen()"));
    ASSERT_TRUE(waitFor([&] { return refused.size() == 1; }));
    // window.open from the page's tryOpen arrives as a NewPopup disposition.
    EXPECT_EQ(int(WindowOpenDisposition::NewPopup), refused[0]);
    runJs(page, QStringLiteral("document.getElementById('blank').click()"));
    ASSERT_TRUE(waitFor([&] { return refused.size() == 2; }));
    // A middle click on the link, as a user opens a background tab.
    const QVariant rect = runJs(page, QStringLiteral(
        "(function(){var r=document.getElementById('blank').getBoundingClientRect();return [r.left+5,r.top+5];})()"));
    // The link's position, taken 5 px inside its top-left corner, comes back as a two-element
    // list. A middle click and then Ctrl with a left click there each ask for a new tab.
    const QVariantList xy = rect.toList();
    ASSERT_EQ(2, xy.size());
    const QPoint at(int(xy[0].toDouble()), int(xy[1].toDouble()));
    QTest::mouseClick(pageWidget(*window), Qt::MiddleButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitFor([&] { return refused.size() == 3; }));
    QTest::mouseClick(pageWidget(*window), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_TRUE(waitFor([&] { return refused.size() == 4; }));
    // A half-second pause lets any late window or navigation appear before the checks that nothing
    // changed.
    QTest::qWait(500);
    EXPECT_EQ(address, window->browser()->url().toString());
    EXPECT_EQ(windowsBefore, visibleTopLevelWindows());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, RightClickShowsNoMenu)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-popup.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QTest::qWait(300);
    // Two points on the page are tried. After each click, 600 ms gives a context menu time to
    // appear as a visible top-level QMenu.
    for (const QPoint at : {QPoint(300, 300), QPoint(40, 40)}) {
        QTest::mouseClick(pageWidget(*window), Qt::RightButton, Qt::NoModifier, at);
        QTest::qWait(600);
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMenu *>(w) && w->isVisible()) << "a context menu is shown";
    }
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, F5ReloadsAndF12OpensTheDeveloperTools)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-reload.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    // The reload page puts its load count in its title, so "Loads 1" followed by "Loads 2" shows
    // that F5 reloaded it.
    ASSERT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("Loads 1"); }));
    window->browser()->setFocus();
    QTest::qWait(200);

    QTest::keyClick(pageWidget(*window), Qt::Key_F5);
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("Loads 2"); }))
        << window->windowTitle().toStdString();

    // A key the page keeps for itself is not the client's.
    ASSERT_TRUE(waitLoaded(*window, address));
    // With keepKeys set, F5 stays with the page, so after 1.5 s the count must still be 2.
    runJs(window->browser()->page(), QStringLiteral("window.keepKeys = true"));
    QTest::keyClick(pageWidget(*window), Qt::Key_F5);
    QTest::qWait(1500);
    EXPECT_EQ(QStringLiteral("Loads 2"), window->windowTitle());

    runJs(window->browser()->page(), QStringLiteral("window.keepKeys = false"));
    EXPECT_EQ(nullptr, window->devTools());
    // Developer tools do not exist until F12 and then open as a separate top-level window.
    QTest::keyClick(pageWidget(*window), Qt::Key_F12);
    ASSERT_TRUE(waitFor([&] { return window->devTools() && window->devTools()->isVisible(); }));
    EXPECT_TRUE(window->devTools()->isWindow());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, UnreachableAddressShowsTheErrorPageWhoseButtonReloadsIt)
{
    // Nothing listens on a free port, so the load fails. The query has an ampersand and quotes so
    // that the reload must carry them intact.
    const int port = freePort();
    const QString failed = QStringLiteral("http://127.0.0.1:%1/ac/gui-title.html?a=1&b='x'").arg(port);
    auto window = openWindow(windowOptions(failed));
    // The error page is a data: URL, so waiting for that scheme and the end of loading finds it.
    ASSERT_TRUE(waitFor([&] {
        return window->browser() && window->browser()->url().scheme() == QStringLiteral("data")
            && !window->browser()->page()->isLoading();
    }));
    QWebEnginePage *page = window->browser()->page();
    EXPECT_EQ(QStringLiteral("Kovra ERP - ") + GetString(QStringLiteral("unable")),
              runJs(page, QStringLiteral("document.title")).toString());
    EXPECT_EQ(GetString(QStringLiteral("reload")), runJs(page, QStringLiteral("document.querySelector('button').textContent")).toString());
    // The saved address becomes the error page's base64 data URL, not the failed address.
    EXPECT_TRUE(savedAddress().startsWith(QStringLiteral("data:text/html;charset=utf-8;base64,")));

    // The server comes up on the failed port; the button loads the failed address again.
    DemoErp late;
    // The late server starts on the very port that failed.
    ASSERT_TRUE(late.start(webFolder(), port));
    runJs(page, QStringLiteral("document.querySelector('button').click()"));
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("First Page 第一页"); }))
        << window->windowTitle().toStdString();
    // The quotes come back percent-encoded, showing that the query survived the trip through the
    // error page.
    EXPECT_EQ(QStringLiteral("?a=1&b=%27x%27"), runJs(window->browser()->page(), QStringLiteral("location.search")).toString());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, FailedFrameInsideThePageLeavesThePageAlone)
{
    // The frame on the page points at a free port, so only the inner frame fails.
    const QString address = demo().url(QStringLiteral("/ac/gui-frame.html?port=%1").arg(freePort()));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    // The pause gives a frame failure time to replace the page if it would.
    QTest::qWait(1500);
    EXPECT_EQ(address, window->browser()->url().toString());
    EXPECT_EQ(QStringLiteral("Frame"), window->windowTitle());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, ScriptDialogsAreNativeAndTheirAnswersReachThePage)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-dialogs.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    DialogAnswerer answerer;

    struct Case {
        const char *script;
        DialogAnswerer::Answer answer;
        QVariant expected;
        const char *caption;
        int icon;
    };
    // Each case queues one answer, runs one script and checks the dialog's caption, its icon and
    // the script's result. Caption keys go through GetString, and -1 is the icon recorded for
    // input dialogs.
    const QList<Case> cases = {
        {"alert('Saved <b>1</b>'); 'done'", DialogAnswerer::clickButton(QMessageBox::Ok), QStringLiteral("done"),
         "MTInformation", QMessageBox::Information},
        {"confirm('Delete?')", DialogAnswerer::clickButton(QMessageBox::Yes), true, "MTConfirm", QMessageBox::Question},
        {"confirm('Delete?')", DialogAnswerer::clickButton(QMessageBox::No), false, "MTConfirm", QMessageBox::Question},
        {"JSON.stringify(prompt('Name?', 'Ann'))", DialogAnswerer::enterText(QStringLiteral("Bob 张"), true),
         QStringLiteral("\"Bob 张\""), "MTInput", -1},
        {"JSON.stringify(prompt('Name?', 'Ann'))", DialogAnswerer::enterText(QString(), true), QStringLiteral("\"\""),
         "MTInput", -1},
        {"JSON.stringify(prompt('Name?', 'Ann'))", DialogAnswerer::enterText(QStringLiteral("ignored"), false),
         QStringLiteral("null"), "MTInput", -1},
    };
    int n = 0;
    for (const Case &c : cases) {
        answerer.push(c.answer);
        // runJs returns only once the script has finished, which is after the answerer has closed
        // the dialog, so result holds the page's answer.
        const QVariant result = runJs(page, QString::fromUtf8(c.script));
        ++n;
        ASSERT_TRUE(answerer.waitForSeen(n)) << c.script;
        const SeenDialog &seen = answerer.seen().last();
        EXPECT_EQ(GetString(QString::fromLatin1(c.caption)), seen.title) << c.script;
        EXPECT_EQ(c.icon, seen.icon) << c.script;
        EXPECT_EQ(c.expected.toString(), result.toString()) << c.script;
        // For confirm, the boolean is also compared as a value, not only as text.
        if (c.expected.typeId() == QMetaType::Bool) {
            EXPECT_EQ(c.expected.toBool(), result.toBool()) << c.script;
        }
    }
    // The alert text reaches the box as given, markup included.
    EXPECT_EQ(QStringLiteral("Saved <b>1</b>"), answerer.seen().first().text);
    EXPECT_EQ(QStringLiteral("Name?"), answerer.seen().last().text);
    EXPECT_TRUE(closeWindow(*window));
}

TEST(MainWindow, BrowserIdentifiesTheClientAndKeepsItsFilesInTheDataFolder)
{
    const QString address = demo().url(QStringLiteral("/ac/gui-second.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    // The user agent follows from the OS language and the version. navigator.languages carries no
    // q-values, so they are cut off: "zh-CN,zh;q=0.9" becomes zh-CN and zh.
    EXPECT_EQ(UserAgentText(PublicU::OSLanguage(), PublicU::Version()), runJs(page, QStringLiteral("navigator.userAgent")).toString());
    EXPECT_FALSE(PublicU::Version().isEmpty());
    QStringList expectedLanguages;
    for (const QString &part : BrowserLanguageFor(PublicU::OSLanguage()).acceptLanguageList.split(QLatin1Char(',')))
        expectedLanguages.append(part.section(QLatin1Char(';'), 0, 0));
    EXPECT_EQ(expectedLanguages, runJs(page, QStringLiteral("Array.from(navigator.languages)")).toStringList());

    QWebEngineProfile *profile = window->profile();
    // Cookies are not kept between runs, while storage and cache live under the application data
    // folder.
    EXPECT_EQ(QWebEngineProfile::NoPersistentCookies, profile->persistentCookiesPolicy());
    EXPECT_TRUE(profile->persistentStoragePath().startsWith(PublicU::AppDataFolder()));
    EXPECT_TRUE(profile->cachePath().startsWith(PublicU::AppDataFolder()));
    EXPECT_TRUE(closeWindow(*window));
}
