/*
 * Test helpers that run the Qt event loop until a condition holds, run page scripts as if they
 * were synchronous, run the demo ERP server as a child process and answer modal dialogs on a
 * timer. waitFor is the common loop: runJs, waitLoaded, closeWindow and
 * DialogAnswerer::waitForSeen all poll through it, so each one blocks while signals and timers
 * keep running. demo() starts one shared server the first time it is needed, on the folder that
 * webFolder() fills once per process. DemoErp learns its real port from the server's first line on
 * stdout. DialogAnswerer checks every 20 ms for a new modal widget, records what it shows and
 * hands it to the next queued answer.
 */
#include "GuiSupport.h"

#include "LocalService.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace kovra::gui {

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a done() that already holds returns true even
    // with a timeout of zero. A timeout is only noticed between polls, so the real wait can run
    // about one round of some 30 ms past timeoutMs.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // processEvents delivers signals, timers and web engine callbacks for up to 20 ms. qWait
        // then pauses 10 ms while still processing events, so the loop never spins idly.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

QVariant runJs(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    bool finished = false;
    QVariant result;
    // The callback arrives later through the event loop, which is why the wait below is needed. It
    // stores the value and flags completion.
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        finished = true;
    });
    // The result of waitFor is not checked: on a timeout the caller simply gets the default,
    // invalid QVariant.
    waitFor([&] { return finished; }, timeoutMs);
    return result;
}

DemoErp::~DemoErp()
{
    stop();
}

bool DemoErp::start(const QString &web, int port)
{
    // Any earlier child is stopped first, so start can be called again on the same object.
    stop();
    m_process = std::make_unique<QProcess>();
    // stderr is kept apart so that only stdout is scanned for the listening line.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral(KOVRA_DEMO_ERP_BINARY),
                     {QStringLiteral("--port"), QString::number(port), QStringLiteral("--web"), web});
    if (!m_process->waitForStarted(10000))
        return false;
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    // Reads stdout in 200 ms slices until a full line is in, for at most 15 s. A child that stops
    // running ends the loop early instead of waiting out the whole time.
    while (!line.contains('\n') && clock.elapsed() < 15000) {
        m_process->waitForReadyRead(200);
        line += m_process->readAllStandardOutput();
        if (m_process->state() != QProcess::Running)
            break;
    }
    const QByteArray prefix = "listening on 127.0.0.1:";
    const qsizetype at = line.indexOf(prefix);
    if (at < 0)
        return false;
    m_port = line.mid(at + prefix.size()).trimmed().split('\n').value(0).trimmed().toInt();
    return m_port > 0;
}

void DemoErp::stop()
{
    // terminate comes first; kill follows only if the child has not exited within 5 s.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QString DemoErp::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString webFolder()
{
    // The lambda runs once per process, so files are copied only on the first call and later calls
    // return the same folder.
    static const QString folder = [] {
        const QString target = test::freshFolder(QStringLiteral("web"));
        // The demo's pages are copied before the test pages. QFile::copy does not overwrite an
        // existing file, so a test page named like a demo page does not replace it.
        for (const QString &source : {test::sourceDir() + QStringLiteral("tools/demo-erp/web"),
                                      test::sourceDir() + QStringLiteral("tests/gui/pages")}) {
            QDirIterator it(source, QDir::Files);
            while (it.hasNext()) {
                it.next();
                QFile::copy(it.filePath(), target + it.fileName());
            }
        }
        return target;
    }();
    return folder;
}

DemoErp &demo()
{
    // One server serves the whole test process and starts on first use. port() stays 0 until a
    // start succeeds, so a failed start is tried again on the next call, and each failure records
    // a non-fatal test failure.
    static DemoErp server;
    if (server.port() == 0 && !server.start(webFolder()))
        ADD_FAILURE() << "the demo ERP server did not start";
    return server;
}


QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

MainWindowOptions windowOptions(const QString &startAddress)
{
    MainWindowOptions options;
    // Only a null string means no start address; an empty but non-null string still counts as
    // given.
    options.client.hasStartAddress = !startAddress.isNull();
    options.client.startAddress = startAddress;
    auto config = std::make_shared<ServiceConfig>(ServiceConfig::fromSettings(Settings::current()));
    // Port 0 leaves the choice of a free port to the service, so windows in successive tests do
    // not fight over the configured port.
    config->settings.servicePort = 0;
    options.service = config;
    return options;
}

std::unique_ptr<TFrmKovraERP> openWindow(MainWindowOptions options)
{
    auto window = std::make_unique<TFrmKovraERP>(std::move(options));
    window->showMaximized();
    return window;
}

bool waitLoaded(TFrmKovraERP &window, const QString &urlPrefix)
{
    bool loaded = false;
    QMetaObject::Connection connection;
    // The browser view appears only after the window, once the event loop has run, so it must
    // exist before its signal can be connected.
    const bool created = waitFor([&] { return window.browser() != nullptr; });
    if (!created)
        return false;
    connection = QObject::connect(window.browser(), &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    // Loaded means loadFinished fired or the page is no longer loading, and the URL starts with
    // the prefix. With an empty prefix, any non-empty URL qualifies.
    const bool ok = waitFor([&] {
        return (loaded || !window.browser()->page()->isLoading())
            && window.browser()->url().toString().startsWith(urlPrefix)
            && !window.browser()->url().isEmpty();
    });
    // The connection is dropped before returning because the lambda refers to the local flag by
    // reference.
    QObject::disconnect(connection);
    return ok;
}

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return test::sandbox();
    // The folder is created if it is missing. The trailing slash lets callers append a file name
    // directly.
    QDir().mkpath(folder);
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

bool closeWindow(TFrmKovraERP &window)
{
    bool closed = false;
    // Completion is marked by the closed signal, not by close() returning, because close() may
    // refuse at first while the browser shuts down.
    QObject::connect(&window, &TFrmKovraERP::closed, [&] { closed = true; });
    window.close();
    return waitFor([&] { return closed; });
}

DialogAnswerer::DialogAnswerer() : m_timer(new QTimer(this))
{
    // The timer is a child of this object, so polling stops when the answerer is destroyed.
    connect(m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    m_timer->start(20);
}

DialogAnswerer::~DialogAnswerer() = default;

void DialogAnswerer::push(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

bool DialogAnswerer::waitForSeen(int count, int timeoutMs) const
{
    // The count of recorded dialogs grows as soon as a dialog is seen, before its answer has run.
    return waitFor([&] { return m_seen.size() >= count; }, timeoutMs);
}

void DialogAnswerer::poll()
{
    // Nothing happens while no answers are queued, so a dialog shown without a pushed answer is
    // neither recorded nor marked and can be answered after a later push.
    QWidget *dialog = QApplication::activeModalWidget();
    // A dialog on the stack may reuse the address of the one before: mark the answered.
    if (!dialog || dialog->property("kovraAnswered").toBool() || !dialog->isVisible() || m_answers.empty())
        return;
    // The mark is set before answering, so polls during the 30 ms before the answer runs skip this
    // dialog.
    dialog->setProperty("kovraAnswered", true);
    SeenDialog seen;
    // The most-derived Qt class name, namespace included, such as kovra::ui::LanguageChoiceDialog.
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.title = dialog->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen.buttons.append(b->text());
    } else if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
        seen.text = input->labelText();
    }
    m_seen.append(seen);
    // Answers are used in the order they were pushed, one per dialog.
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    // Answer from a fresh turn of the event loop, as a user's click would come.
    QTimer::singleShot(30, dialog, [dialog, answer] { answer(dialog); });
}

DialogAnswerer::Answer DialogAnswerer::clickButton(int standardButton)
{
    return [standardButton](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            // If the message box has the requested standard button, it is clicked as a user would.
            if (QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton))) {
                b->click();
                return;
            }
        }
        // Otherwise any QDialog is rejected, so the dialog still closes and the code under test
        // can go on.
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
    };
}

DialogAnswerer::Answer DialogAnswerer::enterText(const QString &text, bool accept)
{
    return [text, accept](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        // Dialogs that are not input dialogs are left untouched.
        if (!input)
            return;
        // The text is set before either outcome. A rejected prompt still gives the page null, as
        // the page-events test checks.
        input->setTextValue(text);
        if (accept)
            input->accept();
        else
            input->reject();
    };
}

} // namespace kovra::gui
