// The client's main window: the embedded browser with the download strip
// under it, the local service, the report hand-over, and the close sequence that takes
// the browser down before the window goes.
#pragma once

#include "BrowserPage.h"
#include "HomeAddress.h"
#include "ReportJob.h"
#include "ReportRunner.h"
#include "RequestDecoration.h"
#include "StartupRules.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QMainWindow>
#include <QPointer>
#include <QThreadPool>
#include <QWebEngineView>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDialog;
class QTimer;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace kovra {

class DownloadPanel;
class DownloadStrip;
class LocalService;
class SharedToken;
class TokenSink;
struct ServiceConfig;

// One download: its target and its panel.
struct TDownloadItem {
    QString FileName;
    int percentComplete = 0;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    bool finished = false;
    QPointer<DownloadPanel> panel;
};

struct MainWindowOptions {
    ClientOptions client;
    // The local service's settings; by default those of this process.
    std::shared_ptr<ServiceConfig> service;
    // The host race; by default FindFastestHost (pings).
    std::function<TFastestHostResult(const QStringList &)> race;
    // Runs prepared reports; by default the report engine.
    std::shared_ptr<ReportRunner> reports;
    // The clock of the login signature; by default the system clock.
    Clock clock;
    // Opens a file or folder address with the desktop; by default QDesktopServices.
    std::function<bool(const QUrl &)> openUrl;
    // The bus to reach the desktop's file manager on; empty: the session bus.
    QString fileManagerBus;
    // Tells the user that a report failed; by default the error box on this window.
    std::function<void(const QString &)> reportFailure;
};

class TFrmKovraERP : public QMainWindow, public ReportJobSink, private ScriptDialogHost {
    Q_OBJECT
public:
    explicit TFrmKovraERP(MainWindowOptions options, QWidget *parent = nullptr);
    ~TFrmKovraERP() override;

    // ReportJobSink, called on service threads.
    void submit(std::shared_ptr<ReportJob> job) override;
    bool reportWindowActive() const override;

    // The address the browser starts with; while the host race still runs, waits for it.
    QString homeAddress() const;
    QWebEngineView *browser() const { return m_view; }
    QWebEngineProfile *profile() const { return m_profile; }
    DownloadStrip *downloadStrip() const { return m_downloadStrip; }
    LocalService *service() const { return m_service.get(); }
    QWebEngineView *devTools() const { return m_devTools; }
    bool closing() const { return FClosing; }
    // Whether the window opens where the user left it (else it opens maximized).
    bool placementRestored() const { return m_placementRestored; }
    // The download table (tests and the panels' buttons).
    const std::map<quint32, TDownloadItem> &downloads() const { return m_downloads; }
    // The Documents folder downloads go to.
    static QString GetMyDocumentsFolder();

Q_SIGNALS:
    // The close sequence has completed; the window is closed.
    void closed();
    // A report job has been handled completely (after its window closed or its print ended).
    void reportFinished(const QString &error);

public Q_SLOTS:
    void OpenHomePage();
    void WMFrPrint(std::shared_ptr<kovra::ReportJob> job);
    void WMDownloadStart(quint32 id);
    void WMDownloadUpdate(quint32 id);
    void WMDownloadEnd(quint32 id);
    void ShowErrorPage(const QString &failedUrl);
    void ShowDevTools();
    void ApplicationEvents1Idle();
    // Shows the window (restored from minimized) above the others and gives it the focus.
    void bringToFront();
    // The Language choice (Ctrl+Shift+L); every open window follows a switch.
    void ChooseLanguage();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_placementRestored = false;
    void FormCreate();
    // Creates and starts the local service; the reason when it could not start.
    QString startService();
    void closeBrowser();
    void createProfile();
    void homeAddressChosen(const QString &address);
    void loadHomePage();

    void Chromium1AddressChange(const QUrl &url);
    void Chromium1TitleChange(const QString &title);
    void Chromium1LoadingChanged(const QWebEngineLoadingInfo &info);
    void Chromium1BeforeDownload(QWebEngineDownloadRequest *download);
    void Chromium1DownloadUpdated(QWebEngineDownloadRequest *download);

    void btnCloseDownClick(DownloadPanel *panel);
    void closeDownloadPanel(DownloadPanel *panel);
    void btnOpenFileClick(DownloadPanel *panel);
    void btnOpenFolderClick(DownloadPanel *panel);
    void btnDeleteFileClick(DownloadPanel *panel);
    void OpenFolderAndSelectFile(const QString &filePath);

    void scriptAlert(const QString &message) override;
    bool scriptConfirm(const QString &message) override;
    bool scriptPrompt(const QString &message, const QString &defaultText, QString *result) override;
    int execScriptDialog(QDialog &dialog);
    void focusBrowser();

    void FrPrint(std::shared_ptr<ReportJob> job);
    void nextReportJob();
    void finishReportJob(const QString &error);
    void updateReportWindowState();

    MainWindowOptions m_options;
    QString m_homeAddress; // empty while the host race runs
    QFuture<QString> m_homeRace; // the host race, when neither argument nor saved address decides
    bool m_firstPageShown = false;
    bool FClosing = false;
    bool FCanClose = false;

    QWidget *m_browserParent = nullptr; // holds the browser; the browser goes before it
    DownloadStrip *m_downloadStrip = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    BrowserPage *m_page = nullptr;
    TokenSink *m_tokenSink = nullptr;
    QPointer<QWebEngineView> m_devTools;
    QTimer *Timer1 = nullptr;

    std::map<quint32, TDownloadItem> m_downloads;

    // Script dialogs open right now; the browser is not taken down under them.
    int m_scriptDialogDepth = 0;
    QList<QPointer<QDialog>> m_scriptDialogs;

    std::unique_ptr<LocalService> m_service;
    std::shared_ptr<ReportRunner> m_reports;
    std::deque<std::shared_ptr<ReportJob>> m_reportQueue;
    bool m_reportRunning = false;
    QThreadPool m_reportPool; // one report at a time, in the order of arrival
    QThreadPool m_racePool;   // the host race, on a thread of its own

    std::atomic<bool> m_reportWindowActive{false};
    QPointer<QWidget> m_lastActiveWindow;
    QPointer<QWidget> m_raisedReportWindow;
    QElapsedTimer m_lastRaise;
};

} // namespace kovra
