#include "MainWindow.h"
#include "WindowPlacement.h"

#include "BrowserRules.h"
#include "DownloadNames.h"
#include "EngineReportRunner.h"
#include "DownloadStrip.h"
#include "ErpHosts.h"
#include "ErrorBox.h"
#include "ErrorPage.h"
#include "IniFile.h"
#include "LanguageChoice.h"
#include "LocalService.h"
#include "Multilanguage.h"
#include "Paths.h"
#include "ReportWindow.h"
#include "RequestInterceptor.h"
#include "Settings.h"
#include "Startup.h"
#include "TokenBridge.h"
#include "UiText.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

namespace kovra {

namespace {

QString iniFilePath()
{
    return Settings::applicationIniFile();
}

StartAddresses startAddressesOf(const MainWindowOptions &options, const Settings &settings, const QString &home)
{
    StartAddresses start;
    start.candidateHosts = settings.candidateHosts;
    start.configuredOrigins = settings.trustedOrigins;
    start.hasStartAddress = options.client.hasStartAddress;
    start.startAddress = options.client.startAddress;
    start.homeAddress = home;
    return start;
}

} // namespace

TFrmKovraERP::TFrmKovraERP(MainWindowOptions options, QWidget *parent)
    : QMainWindow(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("FrmKovraERP"));
    setWindowTitle(ApplicationTitle());
    m_reportPool.setMaxThreadCount(1);
    m_reports = m_options.reports ? m_options.reports : CreateEngineReportRunner();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_browserParent = new QWidget(central);
    m_browserParent->setObjectName(QStringLiteral("CEFWindowParent1"));
    auto *browserLayout = new QVBoxLayout(m_browserParent);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    m_browserParent->installEventFilter(this);
    layout->addWidget(m_browserParent, 1);
    m_downloadStrip = new DownloadStrip(central);
    layout->addWidget(m_downloadStrip, 0);
    setCentralWidget(central);

    // Where the user left it; the first time a client area of 988 × 624 centred on the
    // screen (restored size), shown maximized.
    m_placementRestored = ui::placeWindow(this, QStringLiteral("MainWindow"), QSize(988, 624));
    TraceStartup(QStringLiteral("main window: widgets placed"));

    FormCreate();

    // The Language choice; Ctrl+Shift+L means nothing to the browser or its pages' editing.
    auto *languageShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
    languageShortcut->setObjectName(QStringLiteral("languageShortcut"));
    languageShortcut->setContext(Qt::WindowShortcut);
    connect(languageShortcut, &QShortcut::activated, this, &TFrmKovraERP::ChooseLanguage);
    connect(ui::LanguageNotifier::instance(), &ui::LanguageNotifier::languageSwitched, this, [this] {
        for (DownloadPanel *panel : m_downloadStrip->panels())
            panel->retranslate();
    });

    // The browser is created once the event loop runs, so a close request that comes
    // first finds no browser and the window simply closes.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(0);
    connect(Timer1, &QTimer::timeout, this, &TFrmKovraERP::OpenHomePage);
    if (!m_options.client.serviceOnly)
        Timer1->start();

    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFrmKovraERP::ApplicationEvents1Idle);
    connect(qApp, &QApplication::focusChanged, this, [this] { updateReportWindowState(); });
}

TFrmKovraERP::~TFrmKovraERP()
{
    // No new jobs once the window goes; the service waits for its requests in progress.
    if (m_service)
        m_service->stop();
    m_reportPool.waitForDone();
    // The race's pings end within their time-out; the race may use what the options hold.
    m_homeRace.waitForFinished();
    delete m_devTools;
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

QString TFrmKovraERP::homeAddress() const
{
    if (m_homeAddress.isEmpty() && m_homeRace.isValid())
        return m_homeRace.result();
    return m_homeAddress;
}

void TFrmKovraERP::FormCreate()
{
    if (!m_options.client.serviceOnly) {
        HomeAddressSources sources;
        sources.hasArgument = m_options.client.hasStartAddress;
        sources.argument = m_options.client.startAddress;
        sources.readLastUrl = [] {
            // An unreadable file reads as empty, so the host race decides.
            return IniFile(iniFilePath()).readString(QStringLiteral("common"), QStringLiteral("lastURL"));
        };
        sources.candidateHosts = m_options.service ? m_options.service->settings.candidateHosts
                                                   : Settings::current().candidateHosts;
        sources.race = m_options.race ? m_options.race : [](const QStringList &hosts) { return FindFastestHost(hosts); };
        m_homeAddress = AcceptedStartAddress(sources);
        if (!m_homeAddress.isEmpty()) {
            TraceStartup(QStringLiteral("home address %1 chosen").arg(m_homeAddress));
        } else {
            // The pings wait up to their time-out; meanwhile the browser starts (profile
            // here, its page and renderer once the event loop runs), and the home page
            // loads as soon as the race is decided.
            m_racePool.setMaxThreadCount(1);
            m_homeRace = QtConcurrent::run(&m_racePool, [sources] { return RaceHomeAddress(sources); });
            auto *watcher = new QFutureWatcher<QString>(this);
            connect(watcher, &QFutureWatcher<QString>::finished, this,
                    [this, watcher] { homeAddressChosen(watcher->result()); });
            watcher->setFuture(m_homeRace);
        }
    }
    FClosing = false;
    FCanClose = false;
    // The service starts here, before the browser's runtime and not beside it: started on
    // a thread of its own while the runtime started, the runtime's I/O thread failed now
    // and then with a corrupted heap.
    const QString serviceError = startService();
    TraceStartup(QStringLiteral("local service started"));
    if (!serviceError.isEmpty()) {
        // Pages cannot reach the service; the window goes on all the same.
        QTimer::singleShot(0, this, [this, serviceError] { ShowErrorBox(isVisible() ? this : nullptr, serviceError); });
    }
    if (!m_options.client.serviceOnly)
        createProfile();
    TraceStartup(QStringLiteral("browser profile created"));
}

QString TFrmKovraERP::startService()
{
    const ServiceConfig config = m_options.service ? *m_options.service : ServiceConfig::fromSettings(Settings::current());
    m_service = std::make_unique<LocalService>(config, *this);
    // A saved home address counts only on the ERP's own hosts. While the host race runs
    // the home address is not known yet; the race picks one of the candidate hosts, and
    // those are trusted in any case.
    for (const QString &address : TrustedStartAddresses(startAddressesOf(m_options, config.settings, m_homeAddress)))
        m_service->addTrustedOrigin(address);
    QString error;
    if (m_service->start(&error))
        return {};
    return error.isEmpty() ? QStringLiteral("The local service did not start.") : error;
}

void TFrmKovraERP::createProfile()
{
    const QString dataFolder = PublicU::AppDataFolder();
    m_profile = new QWebEngineProfile(QStringLiteral("KovraERP"), nullptr);
    m_profile->setPersistentStoragePath(BrowserStorageFolder(dataFolder));
    // The cache can be made again: an installed client keeps it in the user's cache folder.
    m_profile->setCachePath(BrowserCacheFolder(ComputeCacheFolder()));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setHttpAcceptLanguage(BrowserLanguageFor(PublicU::OSLanguage()).acceptLanguageList);
    m_profile->setHttpUserAgent(UserAgentText(PublicU::OSLanguage(), PublicU::Version()));
    const Settings &settings = m_options.service ? m_options.service->settings : Settings::current();
    // Signing hosts: as for the service's origins, a raced home address is a candidate host.
    m_profile->setUrlRequestInterceptor(new LoginSigningInterceptor(
        settings.clientSecret, LoginSigningHosts(startAddressesOf(m_options, settings, m_homeAddress)), m_options.clock,
        m_profile));
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &TFrmKovraERP::Chromium1BeforeDownload);
}

void TFrmKovraERP::homeAddressChosen(const QString &address)
{
    m_homeAddress = address;
    TraceStartup(QStringLiteral("home address %1 chosen").arg(m_homeAddress));
    if (m_service) {
        const Settings &settings = m_options.service ? m_options.service->settings : Settings::current();
        for (const QString &trusted : TrustedStartAddresses(startAddressesOf(m_options, settings, m_homeAddress)))
            m_service->addTrustedOrigin(trusted);
    }
    loadHomePage();
}

void TFrmKovraERP::OpenHomePage()
{
    if (FClosing || m_view || m_options.client.serviceOnly)
        return;
    TraceStartup(QStringLiteral("browser: creating the view"));
    m_view = new QWebEngineView(m_browserParent);
    m_view->setObjectName(QStringLiteral("Chromium1"));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_page = new BrowserPage(m_profile, this, m_view);
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_tokenSink = new TokenSink(&m_service->token(), m_page);
    InstallTokenBridge(m_page, m_tokenSink);
    m_view->setPage(m_page);
    m_browserParent->layout()->addWidget(m_view);

    connect(m_page, &QWebEnginePage::urlChanged, this, &TFrmKovraERP::Chromium1AddressChange);
    connect(m_page, &QWebEnginePage::titleChanged, this, &TFrmKovraERP::Chromium1TitleChange);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TFrmKovraERP::Chromium1LoadingChanged);
    TraceStartup(QStringLiteral("browser: page and scripts ready"));

    if (m_homeAddress.isEmpty()) {
        // The host race still runs: the page starts its renderer on its empty document,
        // without navigating (no address change, no load), so that the home page finds it
        // ready.
        m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld);
    }
    loadHomePage();
    m_view->setFocus();
}

void TFrmKovraERP::loadHomePage()
{
    if (FClosing || !m_view || m_homeAddress.isEmpty())
        return;
    if (m_homeAddress != QLatin1String("about:blank"))
        m_view->load(QUrl(m_homeAddress));
    TraceStartup(QStringLiteral("browser: loading"));
}

// ---- Close sequence --------------------------------------------------------------------

void TFrmKovraERP::closeEvent(QCloseEvent *event)
{
    if (FCanClose) {
        event->accept();
        Q_EMIT closed();
        return;
    }
    event->ignore();
    if (FClosing)
        return; // the sequence already runs
    FClosing = true;
    hide();
    QMetaObject::invokeMethod(this, &TFrmKovraERP::closeBrowser, Qt::QueuedConnection);
}

void TFrmKovraERP::closeBrowser()
{
    if (m_scriptDialogDepth > 0) {
        // The page waits for a dialog's answer; end the dialogs first and come back once
        // they have returned, so the page is never deleted under its own call.
        for (const QPointer<QDialog> &dialog : std::as_const(m_scriptDialogs)) {
            if (dialog)
                dialog->reject();
        }
        QTimer::singleShot(10, this, &TFrmKovraERP::closeBrowser);
        return;
    }
    Timer1->stop();
    delete m_devTools;
    // The browser goes before its parent, the parent before the window.
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
    m_tokenSink = nullptr;
    delete m_browserParent;
    m_browserParent = nullptr;
    FCanClose = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---- Page events ---------------------------------------------------------------------

void TFrmKovraERP::Chromium1AddressChange(const QUrl &url)
{
    // Every address counts (error pages and about:blank too); a failed write is ignored
    // and the next change tries again.
    IniFile ini(iniFilePath());
    ini.writeString(QStringLiteral("common"), QStringLiteral("lastURL"), url.toString(QUrl::FullyEncoded));
    ini.save();
}

void TFrmKovraERP::Chromium1TitleChange(const QString &title)
{
    setWindowTitle(title);
}

void TFrmKovraERP::Chromium1LoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (!m_firstPageShown && info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        TraceStartup(QStringLiteral("browser: load started"));
    if (!m_firstPageShown && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_firstPageShown = true;
        const bool errorPage = info.url().scheme() == QLatin1String("data");
        TraceStartup(errorPage ? QStringLiteral("first page shown (the error page)")
                               : QStringLiteral("first page shown (%1)").arg(info.url().toString()));
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // The page's loading signals concern its main frame only.
    const bool httpStatus = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (ShowsErrorPage(true, httpStatus, info.errorCode()))
        ShowErrorPage(info.url().toString(QUrl::FullyEncoded));
}

void TFrmKovraERP::ShowErrorPage(const QString &failedUrl)
{
    if (!m_view)
        return;
    m_view->load(QUrl(ErrorPageAddress(failedUrl, TranslatedErrorPageTexts())));
}

bool TFrmKovraERP::eventFilter(QObject *watched, QEvent *event)
{
    // Keys the page did not consume come back to the browser's parent.
    if (watched == m_browserParent && event->type() == QEvent::KeyPress) {
        switch (KeyActionFor(static_cast<QKeyEvent *>(event)->key())) {
        case BrowserKeyAction::Reload:
            if (m_view)
                m_view->reload();
            break;
        case BrowserKeyAction::DevTools:
            ShowDevTools();
            break;
        case BrowserKeyAction::None:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmKovraERP::ShowDevTools()
{
    if (!m_page)
        return;
    if (!m_devTools) {
        m_devTools = new QWebEngineView(this);
        m_devTools->setObjectName(QStringLiteral("DevTools"));
        m_devTools->setWindowFlag(Qt::Window);
        m_devTools->setAttribute(Qt::WA_DeleteOnClose);
        m_devTools->setWindowTitle(windowTitle());
        m_devTools->resize(900, 600);
        m_devTools->setPage(new QWebEnginePage(m_profile, m_devTools));
        m_page->setDevToolsPage(m_devTools->page());
    }
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
}

void TFrmKovraERP::ChooseLanguage()
{
    ui::chooseLanguage(this);
    focusBrowser();
}

void TFrmKovraERP::bringToFront()
{
    if (FClosing)
        return;
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    if (m_view)
        m_view->setFocus();
}

void TFrmKovraERP::focusBrowser()
{
    if (m_view && isVisible()) {
        activateWindow();
        m_view->setFocus();
    }
}

int TFrmKovraERP::execScriptDialog(QDialog &dialog)
{
    ++m_scriptDialogDepth;
    m_scriptDialogs.append(&dialog);
    const int result = dialog.exec();
    m_scriptDialogs.removeAll(&dialog);
    --m_scriptDialogDepth;
    focusBrowser();
    return result;
}

void TFrmKovraERP::scriptAlert(const QString &message)
{
    QMessageBox box(QMessageBox::Information, GetString(QStringLiteral("MTInformation")), message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    execScriptDialog(box);
}

bool TFrmKovraERP::scriptConfirm(const QString &message)
{
    QMessageBox box(QMessageBox::Question, GetString(QStringLiteral("MTConfirm")), message,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return execScriptDialog(box) == QMessageBox::Yes;
}

bool TFrmKovraERP::scriptPrompt(const QString &message, const QString &defaultText, QString *result)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(GetString(QStringLiteral("MTInput")));
    dialog.setLabelText(message);
    dialog.setTextValue(defaultText);
    dialog.setInputMode(QInputDialog::TextInput);
    const bool ok = execScriptDialog(dialog) == QDialog::Accepted;
    *result = ok ? dialog.textValue() : QString();
    return ok;
}

// ---- Downloads -------------------------------------------------------------------------

QString TFrmKovraERP::GetMyDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TFrmKovraERP::Chromium1BeforeDownload(QWebEngineDownloadRequest *download)
{
    const QString folder = GetMyDocumentsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        // Nowhere safe to put it: the file is not saved anywhere else.
        download->cancel();
        ShowErrorBox(this, QStringLiteral("The Documents folder is not available; the download was not saved."));
        return;
    }
    auto taken = [this](const QString &path) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return true;
        for (const auto &[id, item] : m_downloads) {
            if (!item.finished && item.FileName == path)
                return true;
        }
        return false;
    };
    const QString target = ChooseDownloadTarget(folder, download->suggestedFileName(), taken);
    if (!IsDirectlyInside(folder, target)) {
        download->cancel();
        return;
    }
    const quint32 id = download->id();
    TDownloadItem &item = m_downloads[id];
    item.FileName = target;
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(QFileInfo(target).fileName());

    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            [this, download] { Chromium1DownloadUpdated(download); });
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, download] { Chromium1DownloadUpdated(download); });
    WMDownloadStart(id); // the panel exists before any progress arrives
    download->accept();
}

void TFrmKovraERP::Chromium1DownloadUpdated(QWebEngineDownloadRequest *download)
{
    const quint32 id = download->id();
    auto it = m_downloads.find(id);
    if (it == m_downloads.end())
        return;
    switch (download->state()) {
    case QWebEngineDownloadRequest::DownloadRequested:
    case QWebEngineDownloadRequest::DownloadInProgress: {
        const qint64 total = download->totalBytes();
        it->second.receivedBytes = download->receivedBytes();
        it->second.totalBytes = total;
        it->second.percentComplete = total > 0 ? int(download->receivedBytes() * 100 / total) : -1;
        WMDownloadUpdate(id);
        break;
    }
    case QWebEngineDownloadRequest::DownloadCompleted:
        if (!it->second.finished) {
            it->second.finished = true;
            it->second.receivedBytes = download->receivedBytes();
            it->second.totalBytes = download->totalBytes();
            WMDownloadEnd(id);
        }
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
    case QWebEngineDownloadRequest::DownloadInterrupted:
        // The panel keeps its bar at the last value and says what happened; the name is
        // free again.
        it->second.finished = true;
        if (it->second.panel)
            it->second.panel->setState(download->state() == QWebEngineDownloadRequest::DownloadCancelled
                                           ? DownloadState::Cancelled
                                           : DownloadState::Failed);
        break;
    }
}

void TFrmKovraERP::WMDownloadStart(quint32 id)
{
    auto it = m_downloads.find(id);
    if (it == m_downloads.end() || it->second.panel)
        return;
    // The oldest panel goes when the strip is full; the browser takes the focus first if a
    // button of that panel has it.
    const QList<DownloadPanel *> before = m_downloadStrip->panels();
    if (before.size() >= kMaxDownloadPanels && before.first()->isAncestorOf(QApplication::focusWidget()))
        focusBrowser();
    DownloadPanel *panel = m_downloadStrip->addPanel(id, it->second.FileName);
    it->second.panel = panel;
    connect(panel->btnCloseDown(), &QPushButton::clicked, this, [this, panel] { btnCloseDownClick(panel); });
    connect(panel->btnOpenFile(), &QPushButton::clicked, this, [this, panel] { btnOpenFileClick(panel); });
    connect(panel->btnOpenFolder(), &QPushButton::clicked, this, [this, panel] { btnOpenFolderClick(panel); });
    connect(panel->btnDeleteFile(), &QPushButton::clicked, this, [this, panel] { btnDeleteFileClick(panel); });
}

void TFrmKovraERP::WMDownloadUpdate(quint32 id)
{
    auto it = m_downloads.find(id);
    if (it != m_downloads.end() && it->second.panel) {
        it->second.panel->setPercent(it->second.percentComplete);
        it->second.panel->setBytes(it->second.receivedBytes, it->second.totalBytes);
    }
}

void TFrmKovraERP::WMDownloadEnd(quint32 id)
{
    auto it = m_downloads.find(id);
    if (it != m_downloads.end() && it->second.panel) {
        it->second.panel->setBytes(it->second.receivedBytes, it->second.totalBytes);
        it->second.panel->showCompleted();
    }
}

void TFrmKovraERP::closeDownloadPanel(DownloadPanel *panel)
{
    // The browser takes the focus before the panel's button goes: a hidden focused button
    // would pass it down the tab chain into the page, onto its first button, and the next
    // Enter would press it.
    focusBrowser();
    panel->hide();
}

void TFrmKovraERP::btnCloseDownClick(DownloadPanel *panel)
{
    closeDownloadPanel(panel);
}

void TFrmKovraERP::btnOpenFileClick(DownloadPanel *panel)
{
    const auto it = m_downloads.find(panel->downloadId());
    if (it != m_downloads.end()) {
        const QUrl url = QUrl::fromLocalFile(it->second.FileName);
        const bool opened = m_options.openUrl ? m_options.openUrl(url) : QDesktopServices::openUrl(url);
        if (!opened) {
            // No application for this type of file: say so, and keep the panel so the
            // user can still show the file in its folder or delete it.
            ShowErrorBox(this, ui::uiText("openfilefailed", QStringLiteral("No application is set up to open this type of file:"))
                                   + QLatin1Char('\n') + it->second.FileName);
            return;
        }
    }
    closeDownloadPanel(panel);
}

void TFrmKovraERP::btnOpenFolderClick(DownloadPanel *panel)
{
    closeDownloadPanel(panel);
    const auto it = m_downloads.find(panel->downloadId());
    if (it != m_downloads.end())
        OpenFolderAndSelectFile(it->second.FileName);
}

void TFrmKovraERP::btnDeleteFileClick(DownloadPanel *panel)
{
    const auto it = m_downloads.find(panel->downloadId());
    if (it != m_downloads.end()) {
        QMessageBox box(QMessageBox::Question, ApplicationTitle(),
                        ui::uiText("deletefileconfirm", QStringLiteral("Delete this file?")) + QLatin1Char('\n')
                            + it->second.FileName,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("deleteFileBox"));
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        const QString fileName = it->second.FileName;
        // Downloads that start while the question is open may push this panel out.
        const QPointer<DownloadPanel> still(panel);
        if (box.exec() != QMessageBox::Yes)
            return;
        QFile::remove(fileName);
        if (!still)
            return;
    }
    closeDownloadPanel(panel);
}

void TFrmKovraERP::OpenFolderAndSelectFile(const QString &filePath)
{
    // The desktop's file manager shows the file selected; without one, the folder opens.
    auto openFolder = [this, filePath](const QString &why) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
        const bool opened = m_options.openUrl ? m_options.openUrl(folder) : QDesktopServices::openUrl(folder);
        if (!opened)
            ShowErrorBox(this, QStringLiteral("Failed to open folder and select file: ") + why);
    };
    QDBusConnection bus = m_options.fileManagerBus.isEmpty()
        ? QDBusConnection::sessionBus()
        : QDBusConnection::connectToBus(m_options.fileManagerBus, QStringLiteral("kovra-file-manager"));
    if (!bus.isConnected()) {
        openFolder(bus.lastError().message());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolder(watcher->error().message());
    });
}

// ---- Report hand-over ----------------------------------------------------------------------

void TFrmKovraERP::submit(std::shared_ptr<ReportJob> job)
{
    QMetaObject::invokeMethod(this, [this, job] { WMFrPrint(job); }, Qt::QueuedConnection);
}

bool TFrmKovraERP::reportWindowActive() const
{
    return m_reportWindowActive.load();
}

void TFrmKovraERP::WMFrPrint(std::shared_ptr<ReportJob> job)
{
    if (!job || FClosing)
        return;
    m_reportQueue.push_back(std::move(job));
    if (!m_reportRunning)
        nextReportJob();
}

void TFrmKovraERP::nextReportJob()
{
    if (m_reportQueue.empty() || FClosing) {
        m_reportRunning = false;
        return;
    }
    m_reportRunning = true;
    std::shared_ptr<ReportJob> job = m_reportQueue.front();
    m_reportQueue.pop_front();
    FrPrint(std::move(job));
}

void TFrmKovraERP::FrPrint(std::shared_ptr<ReportJob> job)
{
    std::shared_ptr<ReportRunner> runner = m_reports;
    // Preparing (and a silent print) runs on the report thread; windows on this one.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, job, runner] {
        watcher->deleteLater();
        QString error = watcher->result();
        // A silent print is done on the worker unless its dialog pages need this thread.
        const bool printed = job->mode == ReportMode::Print && job->silent && !job->needsWindows;
        if (error.isEmpty() && !printed && !FClosing)
            error = runner->show(*job, m_options.client.serviceOnly ? nullptr : this);
        job->finish(error);
        finishReportJob(error);
    });
    watcher->setFuture(QtConcurrent::run(&m_reportPool, [runner, job]() -> QString {
        try {
            return runner->work(*job);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }));
}

void TFrmKovraERP::finishReportJob(const QString &error)
{
    if (!error.isEmpty()) {
        if (m_options.reportFailure)
            m_options.reportFailure(error);
        else
            ShowErrorBox(isVisible() ? this : nullptr, error);
    }
    focusBrowser();
    updateReportWindowState();
    Q_EMIT reportFinished(error);
    nextReportJob();
}

void TFrmKovraERP::updateReportWindowState()
{
    QWidget *active = QApplication::activeWindow();
    if (active)
        m_lastActiveWindow = active;
    else if (m_lastActiveWindow && !m_lastActiveWindow->isVisible())
        m_lastActiveWindow = nullptr;
    QWidget *form = active ? active : m_lastActiveWindow.data();
    m_reportWindowActive.store(form && form->isVisible() && ui::IsReportWindow(form));
}

void TFrmKovraERP::ApplicationEvents1Idle()
{
    updateReportWindowState();
    QWidget *active = QApplication::activeWindow();
    if (!ui::IsReportWindow(active))
        return;
    // Keep the report window above the main window and its browser; raising it once in a
    // while is enough and keeps the idle handler from feeding itself window events.
    if (active != m_raisedReportWindow || !m_lastRaise.isValid() || m_lastRaise.elapsed() > 500) {
        active->raise();
        m_raisedReportWindow = active;
        m_lastRaise.start();
    }
}

} // namespace kovra
