#include "BrowserPage.h"

#include "BrowserRules.h"

namespace kovra {

BrowserPage::BrowserPage(QWebEngineProfile *profile, ScriptDialogHost *host, QObject *parent)
    : QWebEnginePage(profile, parent), m_host(host)
{
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType type)
{
    // Every window a page can ask for (a link with a new-window target, window.open, a
    // middle click) is a new tab, pop-up or window, and those are refused: no page for it,
    // so the browser opens nothing and this page stays as it is.
    RequestedWindow requested = RequestedWindow::BrowserWindow;
    switch (type) {
    case WebBrowserWindow:
        requested = RequestedWindow::BrowserWindow;
        break;
    case WebBrowserTab:
        requested = RequestedWindow::BrowserTab;
        break;
    case WebDialog:
        requested = RequestedWindow::Dialog;
        break;
    case WebBrowserBackgroundTab:
        requested = RequestedWindow::BrowserBackgroundTab;
        break;
    }
    const WindowOpenDisposition disposition = DispositionFor(requested);
    Q_ASSERT(RefusesDisposition(disposition));
    Q_EMIT windowRefused(int(disposition));
    return nullptr;
}

void BrowserPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    m_host->scriptAlert(msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return m_host->scriptConfirm(msg);
}

bool BrowserPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &defaultValue, QString *result)
{
    QString text;
    const bool ok = m_host->scriptPrompt(msg, defaultValue, &text);
    if (result)
        *result = ok ? text : QString();
    return ok;
}

} // namespace kovra
