// Helpers for the window tests: waiting on the event loop, running page scripts, the
// demo ERP server as a child process, and answering modal dialogs as a user would.
#pragma once

#include "MainWindow.h"
#include "TestSupport.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>

class QTimer;
class QWebEnginePage;

namespace kovra::gui {

using test::freePort;

// Runs the event loop until `done` holds or `timeoutMs` passes; the result of `done`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

// Runs a script in the page's main world and waits for its result.
QVariant runJs(QWebEnginePage *page, const QString &script, int timeoutMs = 20000);

// The demo ERP server, started with the given web folder and port (0: a free one).
class DemoErp {
public:
    DemoErp() = default;
    ~DemoErp();
    bool start(const QString &webFolder, int port = 0);
    void stop();
    int port() const { return m_port; }
    QString url(const QString &path) const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// The server shared by the tests of this process: the demo's own pages plus the test
// pages, all under /ac/.
DemoErp &demo();
// The folder with both sets of pages.
QString webFolder();

// Where tests save pictures of windows for the eye: KOVRA_SCREENSHOT_DIR (with a trailing
// "/"), else the test's sandbox.
QString screenshotFolder();

// Documents folder of the test's sandbox home.
QString documentsFolder();

// A window as the client makes it, with the service on a free port and hosts on loopback.
MainWindowOptions windowOptions(const QString &startAddress);
std::unique_ptr<TFrmKovraERP> openWindow(MainWindowOptions options);
// Waits for the window's browser to exist and show `urlPrefix` (empty: any page) loaded.
bool waitLoaded(TFrmKovraERP &window, const QString &urlPrefix = QString());
// Closes the window through its close sequence and waits until it has completed.
bool closeWindow(TFrmKovraERP &window);

struct SeenDialog {
    QString className;
    QString title;
    QString text;
    int icon = -1; // QMessageBox::Icon, or -1 for other dialogs
    QStringList buttons;
};

// Answers the next modal dialogs in turn: each answer gets the dialog widget. Records
// what every dialog showed.
class DialogAnswerer : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget *dialog)>;
    DialogAnswerer();
    ~DialogAnswerer() override;
    void push(Answer answer);
    const QList<SeenDialog> &seen() const { return m_seen; }
    bool waitForSeen(int count, int timeoutMs = 20000) const;

    static Answer clickButton(int standardButton);
    static Answer enterText(const QString &text, bool accept);

private:
    void poll();

    QTimer *m_timer;
    std::deque<Answer> m_answers;
    QList<SeenDialog> m_seen;
};

} // namespace kovra::gui
