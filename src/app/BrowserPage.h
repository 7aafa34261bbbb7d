// The page shown in the main window: refuses every new window or tab and hands the
// page's alert, confirm and prompt dialogs to its host.
#pragma once

#include <QWebEnginePage>

namespace kovra {

class ScriptDialogHost {
public:
    virtual ~ScriptDialogHost() = default;
    virtual void scriptAlert(const QString &message) = 0;
    virtual bool scriptConfirm(const QString &message) = 0;
    // True with the entered text on OK; false on Cancel.
    virtual bool scriptPrompt(const QString &message, const QString &defaultText, QString *result) = 0;
};

class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, ScriptDialogHost *host, QObject *parent);

Q_SIGNALS:
    // A request for a new window, tab or pop-up was refused.
    void windowRefused(int disposition);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    ScriptDialogHost *m_host;
};

} // namespace kovra
