// The preview's "Send by e-mail" dialog: recipients, subject, message, the file format
// the report is sent in, and the mail server's password when it asks for a login.
#pragma once

#include "Exports.h"
#include "ReportWindow.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kovra::ui {

// What the user asked for.
struct MailRequest {
    QStringList to;
    QStringList cc;
    QString subject;
    QString body;
    exports::ExportFormat format = exports::ExportFormat::Pdf;
    QString password;      // typed in the dialog; empty: the stored one
    bool remember = false; // keep the typed password in the desktop's secret store
};

} // namespace kovra::ui

class TfrxMailExportDialog : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxMailExportDialog")
public:
    // `formats` are offered in order (the first chosen); `via` says where the message
    // goes (the server, or the desktop's mail program); `loginUser` non-empty: the server
    // asks for a login, so the password row shows, noting whether one is stored.
    TfrxMailExportDialog(const QList<kovra::exports::ExportFormat> &formats, const QString &subject, const QString &via,
                         const QString &loginUser = {}, bool passwordStored = false, QWidget *parent = nullptr);

    // The choices; valid after the dialog was accepted.
    kovra::ui::MailRequest request() const;
    // The message shown for choices that cannot be used, empty when none.
    QString problem() const;

    QLineEdit *toEdit() const { return m_to; }
    QLineEdit *ccEdit() const { return m_cc; }
    QLineEdit *subjectEdit() const { return m_subject; }
    QPlainTextEdit *messageEdit() const { return m_message; }
    QComboBox *formatCombo() const { return m_format; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *rememberCheck() const { return m_remember; }

public slots:
    void accept() override;

private:
    void showProblem(const QString &message);

    QList<kovra::exports::ExportFormat> m_formats;
    QLineEdit *m_to;
    QLineEdit *m_cc;
    QLineEdit *m_subject;
    QPlainTextEdit *m_message;
    QComboBox *m_format;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_problem;
    kovra::ui::MailRequest m_request;
};
