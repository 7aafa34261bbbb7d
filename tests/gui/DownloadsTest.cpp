// Downloads into Documents with numbered names, their panels and the panel buttons.
#include "GuiSupport.h"

#include "DownloadNames.h"
#include "DownloadStrip.h"
#include "Multilanguage.h"
#include "Paths.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;

namespace {

// Needs both conditions: a new download can be listed before it ends, and earlier items must also
// be finished.
bool allFinished(const TFrmKovraERP &window, size_t count)
{
    if (window.downloads().size() < count)
        return false;
    for (const auto &[id, item] : window.downloads()) {
        if (!item.finished)
            return false;
    }
    return true;
}

void clearDocuments()
{
    // Emptying Documents first lets the numbering start again at "sample.pdf" in every test that
    // downloads.
    QDir(documentsFolder()).removeRecursively();
}

} // namespace

TEST(Downloads, SameNameTwiceBecomesNameAndName1WithTheirPanels)
{
    clearDocuments();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    QList<QUrl> opened;
    auto options = windowOptions(address);
    // Records every address the desktop would be asked to open; returning true reports that
    // opening worked.
    options.openUrl = [&](const QUrl &url) { opened.append(url); return true; };
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    // The strip has no height before any download.
    EXPECT_EQ(0, window->downloadStrip()->height());

    runJs(page, QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 1); }));
    // The second click waits for two finished items, because the first is still counted in
    // downloads().
    runJs(page, QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 2); }));

    // The navigation that became a download ends as an aborted load: no error page.
    EXPECT_EQ(address, window->browser()->url().toString());
    const QString docs = documentsFolder() + QLatin1Char('/');
    QStringList names;
    // The names come in the order downloads() yields them, which the expectation needs to be
    // creation order.
    for (const auto &[id, item] : window->downloads())
        names.append(item.FileName);
    // The second download of the same suggested name gets "(1)" before the extension instead of
    // overwriting the first.
    EXPECT_EQ((QStringList{docs + QStringLiteral("sample.pdf"), docs + QStringLiteral("sample(1).pdf")}), names);
    const QByteArray first = test::readFile(docs + QStringLiteral("sample.pdf"));
    EXPECT_TRUE(first.startsWith("%PDF"));
    // Both files hold the same bytes, so the numbered copy is a full download and not an empty
    // placeholder.
    EXPECT_EQ(first, test::readFile(docs + QStringLiteral("sample(1).pdf")));

    const QList<DownloadPanel *> panels = window->downloadStrip()->panels();
    ASSERT_EQ(2, panels.size());
    for (DownloadPanel *panel : panels) {
        // Each panel has a fixed 300 by 70 size, and its progress bar is hidden once the download
        // has finished.
        EXPECT_EQ(QSize(300, 70), panel->size());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->btnOpenFile()->isVisible());
        EXPECT_TRUE(panel->btnOpenFolder()->isVisible());
        EXPECT_TRUE(panel->btnDeleteFile()->isVisible());
        EXPECT_TRUE(panel->btnCloseDown()->isVisible());
        EXPECT_FALSE(panel->progressBar()->isVisible());
        EXPECT_EQ(QStringLiteral("X"), panel->btnCloseDown()->text());
        // The tooltip carries the full path, even when the label text is shortened.
        EXPECT_TRUE(names.contains(panel->label()->toolTip()));
    }
    EXPECT_GE(window->downloadStrip()->height(), 55);
    // Side by side on one row.
    EXPECT_EQ(panels[0]->y(), panels[1]->y());
    EXPECT_LT(panels[0]->x(), panels[1]->x());

    // Open: the desktop opens the file; the panel goes.
    QTest::mouseClick(panels[0]->btnOpenFile(), Qt::LeftButton);
    // The click calls openUrl at once, with the file's own address.
    ASSERT_EQ(1, opened.size());
    EXPECT_EQ(QUrl::fromLocalFile(docs + QStringLiteral("sample.pdf")), opened[0]);
    EXPECT_FALSE(panels[0]->isVisible());

    // Show in folder: no file manager on the session bus here, so the folder opens.
    QTest::mouseClick(panels[1]->btnOpenFolder(), Qt::LeftButton);
    EXPECT_FALSE(panels[1]->isVisible());
    // Opening the folder is waited for, unlike opening the file, so it need not happen within the
    // click.
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    // The fallback opens the Documents folder itself, not the file inside it.
    EXPECT_EQ(QUrl::fromLocalFile(documentsFolder()), opened[1]);
    // The strip shrinks back to no height once every panel is hidden.
    EXPECT_TRUE(waitFor([&] { return window->downloadStrip()->height() == 0; }));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Downloads, DeleteRemovesTheFileAndCloseOnlyHidesThePanel)
{
    clearDocuments();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 1); }));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 2); }));
    const QList<DownloadPanel *> panels = window->downloadStrip()->panels();
    ASSERT_EQ(2, panels.size());
    const QString docs = documentsFolder() + QLatin1Char('/');

    // Delete asks first, in the user's language: No keeps the file and the panel, Yes
    // deletes the file and closes the panel.
    DialogAnswerer answers;
    // Answers are used in queue order, one per dialog: the first click gets No, the second Yes.
    answers.push(DialogAnswerer::clickButton(QMessageBox::No));
    answers.push(DialogAnswerer::clickButton(QMessageBox::Yes));
    QTest::mouseClick(panels[0]->btnDeleteFile(), Qt::LeftButton);
    ASSERT_EQ(1, answers.seen().size());
    // The question is the translated text, a newline, then the full path of the file.
    EXPECT_EQ(GetString(QStringLiteral("deletefileconfirm")) + QLatin1Char('\n') + docs + QStringLiteral("sample.pdf"),
              answers.seen()[0].text);
    // Makes sure the translation exists; otherwise the check above would compare little more than
    // the path.
    EXPECT_FALSE(GetString(QStringLiteral("deletefileconfirm")).isEmpty());
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("sample.pdf")));
    EXPECT_TRUE(panels[0]->isVisible());
    QTest::mouseClick(panels[0]->btnDeleteFile(), Qt::LeftButton);
    ASSERT_EQ(2, answers.seen().size());
    EXPECT_FALSE(QFile::exists(docs + QStringLiteral("sample.pdf")));
    EXPECT_FALSE(panels[0]->isVisible());

    // Closing hides the panel but leaves "sample(1).pdf" on disk.
    QTest::mouseClick(panels[1]->btnCloseDown(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("sample(1).pdf")));
    EXPECT_FALSE(panels[1]->isVisible());

    // The focus went back to the browser, not down the tab chain onto the page's first
    // button: Enter presses nothing.
    QWebEnginePage *page = window->browser()->page();
    EXPECT_NE(QStringLiteral("BUTTON"), runJs(page, QStringLiteral("document.activeElement.tagName")).toString());
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(300);
    // A title of "logged out" is taken as the sign that Enter reached a button on the page; the
    // 300 ms wait gives the page time to react.
    EXPECT_NE(QStringLiteral("logged out"), runJs(page, QStringLiteral("document.title")).toString());

    // The deleted name is free again.
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
    // Three downloads are awaited because deleted and closed items stay in downloads(); the freed
    // name "sample.pdf" is used again instead of "sample(2).pdf".
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 3); }));
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("sample.pdf")));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Downloads, LabelKeepsTheFileNameWholeAndCutsTheFolderInItsMiddle)
{
    const QFontMetrics metrics(QApplication::font());
    const QString name = QStringLiteral("sample(12).xlsx");
    const QString longFolder = QStringLiteral("/home/someone/a-rather-long-folder-name/and-another-one/Documents/");
    const QString hugeName = QString(80, QLatin1Char('n')) + QStringLiteral(".pdf");
    struct Case {
        QString path;
        // Cases: a short path stays whole; a long folder is cut in its middle with U+2026; a name
        // too wide for 260 pixels is shown alone, without its folder, even when the folder is just
        // "/".
        QString expected; // empty: folder cut in its middle, then the name
    } cases[] = {
        {QStringLiteral("/home/u/Documents/a.pdf"), QStringLiteral("/home/u/Documents/a.pdf")},
        {longFolder + name, QString()},
        {QStringLiteral("/") + hugeName, hugeName},
        {QStringLiteral("/a/b/") + hugeName, hugeName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString text = DownloadLabelText(metrics, c.path, 260);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(c.expected, text);
            continue;
        }
        EXPECT_TRUE(text.endsWith(QStringLiteral("/") + name)) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("/home"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        // Whatever is cut, the text must fit the 260 pixel width under the same font metrics.
        EXPECT_LE(metrics.horizontalAdvance(text), 260);
    }
}

TEST(Downloads, SizeTextShowsDoneAndTotalWithUnitSymbols)
{
    // The two locales differ in their decimal sign, point against comma, as "1,5 KB" shows.
    const QLocale english(QStringLiteral("en-US"));
    const QLocale indonesian(QStringLiteral("id"));
    struct Case {
        qint64 received, total;
        bool finished;
        QLocale locale;
        // Units step by 1024 and show one decimal from KB up: 4096 bytes read "4.0 KB". A total of
        // -1 (unknown) or a finished download shows a single value instead of "done / total".
        const char *expected;
    } cases[] = {
        {675, 675, true, english, "675 B"},
        {0, -1, false, english, "0 B"},
        {4096, 12288, false, english, "4.0 KB / 12.0 KB"},
        {5 * 1024 * 1024 + 512 * 1024, -1, false, english, "5.5 MB"},
        {3LL * 1024 * 1024 * 1024, 3LL * 1024 * 1024 * 1024, true, english, "3.0 GB"},
        {1536, 1536, true, indonesian, "1,5 KB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), DownloadSizeText(c.received, c.total, c.finished, c.locale)) << c.expected;
}

TEST(Downloads, OpenFileWithoutAnApplicationSaysWhyAndKeepsThePanel)
{
    clearDocuments();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    QList<QUrl> opened;
    auto options = windowOptions(address);
    // Returning false makes every open attempt fail, as on a desktop with no application for the
    // file.
    options.openUrl = [&](const QUrl &url) { opened.append(url); return false; };
    auto window = openWindow(options);
    ASSERT_TRUE(waitLoaded(*window, address));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 1); }));
    DownloadPanel *panel = window->downloadStrip()->panels().value(0);
    ASSERT_NE(nullptr, panel);
    const QString file = documentsFolder() + QStringLiteral("/sample.pdf");
    // State and size of the completed download.
    EXPECT_EQ(GetString(QStringLiteral("downloaded")) + QStringLiteral(" \u00b7 ")
                  + DownloadSizeText(QFileInfo(file).size(), QFileInfo(file).size(), true,
                                     QLocale(BrowserLanguageFor(GetDefaultLang()).locale)),
              panel->stateLabel()->text());
    EXPECT_EQ(DownloadState::Completed, panel->state());

    DialogAnswerer answers;
    answers.push(DialogAnswerer::clickButton(QMessageBox::Ok));
    QTest::mouseClick(panel->btnOpenFile(), Qt::LeftButton);
    ASSERT_EQ(1, answers.seen().size());
    // A failed open shows a critical message naming the file.
    EXPECT_EQ(int(QMessageBox::Critical), answers.seen()[0].icon);
    EXPECT_EQ(GetString(QStringLiteral("openfilefailed")) + QLatin1Char('\n') + file, answers.seen()[0].text);
    EXPECT_EQ(QList<QUrl>{QUrl::fromLocalFile(file)}, opened);
    // On failure the panel and its Open button stay, unlike after a successful open.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->btnOpenFile()->isVisible());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Downloads, StripKeepsTheLastTenWithTheirStates)
{
    clearDocuments();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    QWebEnginePage *page = window->browser()->page();
    // Each click waits for its own download to finish, so the files are named in turn:
    // "sample.pdf", then "sample(1).pdf" up to "sample(10).pdf".
    for (size_t i = 1; i <= 11; ++i) {
        runJs(page, QStringLiteral("document.getElementById('pdf').click()"));
        ASSERT_TRUE(waitFor([&] { return allFinished(*window, i); }));
    }
    const QList<DownloadPanel *> panels = window->downloadStrip()->panels();
    ASSERT_EQ(kMaxDownloadPanels, panels.size());
    // The first download's panel went; the others are the ten latest, in order.
    std::vector<quint32> ids;
    for (const auto &[id, item] : window->downloads())
        ids.push_back(id);
    ASSERT_EQ(11u, ids.size());
    // The oldest download keeps its entry in downloads(), but its panel pointer has become null.
    EXPECT_TRUE(window->downloads().at(ids[0]).panel.isNull());
    // The strip keeps the newest panels in download order: panel i belongs to the download after
    // the i-th one.
    for (int i = 0; i < kMaxDownloadPanels; ++i)
        EXPECT_EQ(ids[size_t(i) + 1], panels[i]->downloadId());
    // The eleventh download is "sample(10).pdf", since the first one had no number.
    EXPECT_EQ(documentsFolder() + QStringLiteral("/sample(10).pdf"), panels.last()->label()->toolTip());
    EXPECT_TRUE(panels.last()->label()->text().endsWith(QStringLiteral("sample(10).pdf")));

    // A download the server refuses ends as failed, and its panel says so.
    runJs(page, QStringLiteral("document.getElementById('missing').click()"));
    // The refused download is the twelfth item; it counts as finished even though it failed.
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 12); }));
    DownloadPanel *failed = window->downloadStrip()->panels().last();
    EXPECT_EQ(DownloadState::Failed, failed->state());
    EXPECT_TRUE(failed->stateLabel()->text().startsWith(GetString(QStringLiteral("downloadfailed"))));
    // A failed download has no file to open, so its Open button is hidden.
    EXPECT_FALSE(failed->btnOpenFile()->isVisible());
    EXPECT_TRUE(closeWindow(*window));
}

TEST(Downloads, HostileSuggestedNamesStayInDocuments)
{
    clearDocuments();
    const QString address = demo().url(QStringLiteral("/ac/gui-downloads.html"));
    auto window = openWindow(windowOptions(address));
    ASSERT_TRUE(waitLoaded(*window, address));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('hostile').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 1); }));
    runJs(window->browser()->page(), QStringLiteral("document.getElementById('dots').click()"));
    ASSERT_TRUE(waitFor([&] { return allFinished(*window, 2); }));
    for (const auto &[id, item] : window->downloads()) {
        // Every saved file must sit directly inside Documents and exist, whatever name the server
        // suggested.
        EXPECT_TRUE(IsDirectlyInside(documentsFolder(), item.FileName)) << item.FileName.toStdString();
        EXPECT_TRUE(QFile::exists(item.FileName)) << item.FileName.toStdString();
    }
    // The relative name climbing out of Documents must not have produced a file there.
    EXPECT_FALSE(QFile::exists(QDir(documentsFolder()).absoluteFilePath(QStringLiteral("../../evil.txt"))));
    EXPECT_TRUE(closeWindow(*window));
}

namespace {

// The desktop's file manager on a private bus: records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects the addresses from every call; startupId keeps only the last one.
    QStringList shown;
    QString startupId;
public Q_SLOTS:
    // The slot's name and arguments form the ShowItems method of the FileManager1 interface once
    // ExportAllSlots exports it on the bus.
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown += uris;
        startupId = startup;
    }
};

} // namespace

TEST(Downloads, ShowInFolderAsksTheFileManagerOverDBus)
{
    QProcess bus;
    // A private session daemon keeps the test off the real desktop bus; "--print-address=1" writes
    // its address to standard output.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon here";
    // Polls up to 10 seconds for the address line the daemon prints once it is ready.
    ASSERT_TRUE(waitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(50); }, 10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        // This named connection plays the desktop, owning the file manager's service name on the
        // private bus.
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("fake-desktop"));
        ASSERT_TRUE(desktop.isConnected());
        FakeFileManager manager;
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        clearDocuments();
        const QString page = demo().url(QStringLiteral("/ac/gui-downloads.html"));
        QList<QUrl> opened;
        auto options = windowOptions(page);
        // Points the window's file manager requests at the private bus instead of the session bus.
        options.fileManagerBus = address;
        options.openUrl = [&](const QUrl &url) { opened.append(url); return true; };
        auto window = openWindow(options);
        ASSERT_TRUE(waitLoaded(*window, page));
        runJs(window->browser()->page(), QStringLiteral("document.getElementById('pdf').click()"));
        ASSERT_TRUE(waitFor([&] { return allFinished(*window, 1); }));
        DownloadPanel *panel = window->downloadStrip()->panels().value(0);
        ASSERT_NE(nullptr, panel);
        QTest::mouseClick(panel->btnOpenFolder(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }));
        // The file manager is asked to show the file itself, as a file URL, not its folder.
        EXPECT_EQ(QStringList{QUrl::fromLocalFile(documentsFolder() + QStringLiteral("/sample.pdf")).toString()},
                  manager.shown);
        // The 300 ms pause gives a fallback open time to happen, so an empty list shows that none
        // was made.
        QTest::qWait(300);
        EXPECT_TRUE(opened.isEmpty()); // the file manager answered: no fallback
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(closeWindow(*window));
        // The service name is released before the manager object goes out of scope at the end of
        // the block.
        desktop.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Named connections stay open in the process until dropped by name; dropping them before the
    // daemon stops keeps later tests from reaching a bus that has gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kovra-file-manager"));
    bus.terminate();
    bus.waitForFinished(5000);
}

#include "DownloadsTest.moc"
