#include "Startup.h"

#include "ErrorBox.h"
#include "Format.h"
#include "MainWindow.h"
#include "Multilanguage.h"
#include "LanguageChoice.h"
#include "Paths.h"
#include "UiText.h"
#include "QtTexts.h"
#include "ServiceActions.h"
#include "Settings.h"
#include "SingleInstance.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {

namespace {

int g_stopSignalFd[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 1;
    (void)!::write(g_stopSignalFd[0], &c, 1);
}

// SIGINT and SIGTERM end the client the way its window or tray would: through the event
// loop, so the close sequence runs and the service stops cleanly.
void installStopSignals(const std::function<void()> &stop)
{
    if (g_stopSignalFd[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopSignalFd) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_stopSignalFd[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [stop] {
        char c;
        (void)!::read(g_stopSignalFd[1], &c, 1);
        stop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QElapsedTimer &startClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

qint64 MillisecondsSinceStart()
{
    return startClock().elapsed();
}

void TraceStartup(const QString &what)
{
    static const bool enabled = [] {
        const QByteArray value = qgetenv("KOVRA_STARTUP_TRACE");
        return !value.isEmpty() && value != "0";
    }();
    if (enabled)
        std::fprintf(stderr, "startup: %s after %lld ms\n", what.toLocal8Bit().constData(),
                     static_cast<long long>(MillisecondsSinceStart()));
}

void PrepareProcess()
{
    (void)startClock();
    TraceStartup(QStringLiteral("process prepared: start"));
    InitLanguage();
    TraceStartup(QStringLiteral("language tables loaded"));
    (void)PublicU::AppDataFolder();
    (void)PublicU::OSLanguage();
    (void)PublicU::Version();

    const BrowserLanguage language = BrowserLanguageFor(PublicU::OSLanguage());
    const QString flags = BrowserRuntimeFlags(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"), language.locale);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TraceStartup(QStringLiteral("process prepared"));
}

void ShowSecondCopyMessage()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kovra ERP"), QStringLiteral("Run on copy only!/只能运行一份实例!"),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("secondCopyBox"));
    box.exec();
}

int RunClient(const ClientRun &run)
{
    // Before any window (the second copy's message too): the application name, which is
    // the window class the desktop entry names (StartupWMClass), the desktop entry the
    // windows belong to (the app id on Wayland), and its icon: the theme's, else the one
    // built in.
    QApplication::setApplicationName(QStringLiteral("KovraERP"));
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.kovra.erp"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("cn.kovra.erp"), QIcon(QStringLiteral(":/icons/cn.kovra.erp.svg"))));
    std::unique_ptr<SingleInstanceLock> ownLock;
    SingleInstanceLock *lock = run.lock;
    if (!lock) {
        ownLock = std::make_unique<SingleInstanceLock>(run.lockPath);
        lock = ownLock.get();
    }
    const SingleInstanceLock::Result locked = lock->tryLock();
    if (locked == SingleInstanceLock::Result::HeldElsewhere) {
        // The running client's window comes to the front, then the message tells why no
        // second one opens.
        AskRunningClientToShow(run.lockPath);
        ShowSecondCopyMessage();
        return 0;
    }
    // Later starts ring here to bring this client's window forward; only the holder of the
    // lock may answer (an unguarded start leaves the socket to whoever holds it).
    ActivationServer activation(run.lockPath);
    QString activationError;
    if (locked == SingleInstanceLock::Result::Acquired && !activation.listen(&activationError))
        std::fprintf(stderr, "A second start cannot bring this window forward: %s\n", qPrintable(activationError));

    TraceStartup(QStringLiteral("single-instance lock taken"));
    InstallQtTranslations(GetDefaultLang());
    QDir::setCurrent(ExecutableFolder());
    EnsureFolder(PublicU::AppDataFolder());
    // Display formats of reports (dates, month names, currency, separators) follow the
    // locale the settings name, else the process's.
    if (const QString locale = Settings::current().reportLocale; !locale.isEmpty()) {
        if (const auto formats = engine::FormatSettings::fromLocaleName(locale))
            engine::FormatSettings::setCurrent(*formats);
        else
            std::fprintf(stderr, "Setting report locale %s is not a locale; using the process's\n", qPrintable(locale));
    }

    TraceStartup(QStringLiteral("settings read"));
    MainWindowOptions options;
    options.client = run.options;
    options.reports = run.reports;
    if (!run.options.serviceArguments.isEmpty()) {
        // --port and --bind on the command line win over the settings.
        auto config = std::make_shared<ServiceConfig>(ServiceConfig::fromSettings(Settings::current()));
        QString error;
        if (!config->applyArguments(run.options.serviceArguments, &error)) {
            ShowErrorBox(nullptr, error);
            return 2;
        }
        options.service = config;
    }

    std::unique_ptr<QSystemTrayIcon> tray;
    if (run.options.serviceOnly && QSystemTrayIcon::isSystemTrayAvailable()) {
        const QIcon icon = QApplication::windowIcon().isNull() ? qApp->style()->standardIcon(QStyle::SP_ComputerIcon)
                                                               : QApplication::windowIcon();
        tray = std::make_unique<QSystemTrayIcon>(icon);
        tray->setToolTip(ApplicationTitle());
        auto *menu = new QMenu;
        // The Language choice, for a client that shows no window of its own.
        QAction *language = menu->addAction(ui::uiText("language", QStringLiteral("Language")));
        language->setObjectName(QStringLiteral("trayLanguage"));
        QObject::connect(language, &QAction::triggered, qApp, [] { ui::chooseLanguage(nullptr); });
        QObject::connect(ui::LanguageNotifier::instance(), &ui::LanguageNotifier::languageSwitched, language,
                         [language] { language->setText(ui::uiText("language", QStringLiteral("Language"))); });
        QObject::connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp, &QCoreApplication::quit);
        tray->setContextMenu(menu);
        QObject::connect(tray.get(), &QObject::destroyed, menu, &QObject::deleteLater);
        tray->show();
    }
    if (run.options.serviceOnly) {
        QSystemTrayIcon *trayIcon = tray.get();
        options.reportFailure = [trayIcon](const QString &message) {
            if (trayIcon)
                trayIcon->showMessage(ApplicationTitle(), message, QSystemTrayIcon::Critical);
            else
                ShowErrorBox(nullptr, message); // no tray on this desktop
        };
    }

    QApplication::setQuitOnLastWindowClosed(false);
    TraceStartup(QStringLiteral("main window: creating"));
    TFrmKovraERP window(options);
    TraceStartup(QStringLiteral("main window created"));
    QObject::connect(&window, &TFrmKovraERP::closed, qApp, &QCoreApplication::quit);
    if (!run.options.serviceOnly)
        QObject::connect(&activation, &ActivationServer::activationRequested, &window, &TFrmKovraERP::bringToFront);
    if (run.options.serviceOnly) {
        installStopSignals([] { QCoreApplication::quit(); });
    } else {
        installStopSignals([&window] { window.close(); });
        if (window.placementRestored())
            window.show();
        else
            window.showMaximized();
        TraceStartup(QStringLiteral("main window shown"));
    }
    return QApplication::exec();
}

} // namespace kovra
