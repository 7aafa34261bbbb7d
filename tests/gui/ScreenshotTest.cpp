// The client as a user sees it: signed in to the demo, one download in the strip. The
// picture is checked for the page's own colours and saved (KOVRA_SCREENSHOT names the
// file; by default it goes to the test's sandbox).
#include "GuiSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

TEST(Screenshot, ClientWindowShowsThePageAndTheDownloadStrip)
{
    QDir(documentsFolder()).removeRecursively();
    const QString address = demo().url(QStringLiteral("/ac"));
    auto window = openWindow(windowOptions(address));
    window->setWindowState(Qt::WindowNoState);
    window->resize(1100, 720);
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    runJs(page, QStringLiteral("document.querySelector('#login-form button').click()"));
    ASSERT_TRUE(waitFor([&] { return window->browser()->url().path() == QStringLiteral("/ac/main.html"); }));
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    runJs(page, QStringLiteral("document.querySelector('a[href=\"/file/download/sample.pdf\"]').click()"));
    ASSERT_TRUE(waitFor([&] {
        return !window->downloads().empty() && window->downloads().begin()->second.finished;
    }));
    QTest::qWait(1500); // the page's report list and the strip settle

    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(window->size(), image.size());
    // The page is drawn: more than a handful of colours, not one flat fill.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    QString target = qEnvironmentVariable("KOVRA_SCREENSHOT");
    if (target.isEmpty())
        target = test::sandbox() + QStringLiteral("client.png");
    QDir().mkpath(QFileInfo(target).absolutePath());
    EXPECT_TRUE(image.save(target));
    EXPECT_TRUE(closeWindow(*window));
}
