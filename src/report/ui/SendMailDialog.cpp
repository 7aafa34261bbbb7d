/*
 * Builds the e-mail dialog's widgets and turns the user's input into a MailRequest when Send is
 * pressed. The overridden accept checks the addresses, that there is a recipient and the subject;
 * on a problem it shows the message in a red label and keeps the dialog open. Only when every
 * check passes does it store m_request and close the dialog as accepted, after which request() and
 * problem() report that state. The password row and its check box exist only when a login user is
 * given, so m_password and m_remember stay null otherwise.
 */
#include "SendMailDialog.h"

#include "Mail.h"
#include "TMultilanguage.h"
#include "UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using kovra::exports::ExportFormat;

TfrxMailExportDialog::TfrxMailExportDialog(const QList<ExportFormat> &formats, const QString &subject,
                                           const QString &via, const QString &loginUser, bool passwordStored,
                                           QWidget *parent)
    : QDialog(parent), m_formats(formats)
{
    setWindowTitle(QStringLiteral("Send by e-mail"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    // The dialog grows when a problem is shown under the fields.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // Labels get object names too, which the translator attached at the end uses as keys.
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("ToE"));
    m_to->setMinimumWidth(360);
    m_to->setToolTip(QStringLiteral("E-mail addresses separated by commas"));
    form->addRow(label("ToL", QStringLiteral("To:")), m_to);
    m_cc = new QLineEdit(this);
    m_cc->setObjectName(QStringLiteral("CcE"));
    m_cc->setToolTip(QStringLiteral("E-mail addresses separated by commas"));
    form->addRow(label("CcL", QStringLiteral("Cc:")), m_cc);
    m_subject = new QLineEdit(subject, this);
    m_subject->setObjectName(QStringLiteral("SubjectE"));
    form->addRow(label("SubjectL", QStringLiteral("Subject:")), m_subject);
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("MessageM"));
    m_message->setTabChangesFocus(true);
    m_message->setMinimumHeight(110);
    form->addRow(label("MessageL", QStringLiteral("Message:")), m_message);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("FormatCB"));
    // One item per format in the given order, so combo index i is m_formats[i].
    for (ExportFormat f : formats)
        m_format->addItem(kovra::exports::exportFormatName(f));
    form->addRow(label("FormatL", QStringLiteral("Send as:")), m_format);

    // Without a login user both pointers stay null, which accept checks before reading them.
    if (!loginUser.isEmpty()) {
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("PasswordE"));
        m_password->setEchoMode(QLineEdit::Password);
        // The placeholder tells the user whether leaving the field empty uses a stored password.
        m_password->setPlaceholderText(
            passwordStored ? kovra::ui::uiText("frxMailPasswordStored", QStringLiteral("(the stored password of %1)")).arg(loginUser)
                           : kovra::ui::uiText("frxMailPasswordOf", QStringLiteral("the password of %1")).arg(loginUser));
        form->addRow(label("PasswordL", QStringLiteral("Password:")), m_password);
        m_remember = new QCheckBox(QStringLiteral("Remember the password"), this);
        m_remember->setObjectName(QStringLiteral("RememberCB"));
        m_remember->setToolTip(QStringLiteral("Keep the password in the desktop's keyring"));
        form->addRow(QString(), m_remember);
    }

    auto *viaLabel = new QLabel(via, this);
    viaLabel->setObjectName(QStringLiteral("ViaL"));
    viaLabel->setWordWrap(true);
    viaLabel->setStyleSheet(QStringLiteral("color: palette(mid)"));
    layout->addWidget(viaLabel);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("ProblemL"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->setWordWrap(true);
    // Hidden until accept finds a problem; problem() returns text only while it is shown.
    m_problem->hide();
    layout->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Send"), this);
    ok->setObjectName(QStringLiteral("OkB"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelB"));
    // Send goes to the overridden accept, which may keep the dialog open.
    connect(ok, &QPushButton::clicked, this, &TfrxMailExportDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &TfrxMailExportDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Attached last so the translator's first pass sees every named widget; false shows no
    // language menu.
    kovra::attachTranslator(this, false);
}

kovra::ui::MailRequest TfrxMailExportDialog::request() const
{
    return m_request;
}

QString TfrxMailExportDialog::problem() const
{
    // A hidden label gives "", so text left from an earlier failed attempt does not count after a
    // later accept hides it.
    return m_problem->isHidden() ? QString() : m_problem->text();
}

void TfrxMailExportDialog::showProblem(const QString &message)
{
    m_problem->setText(message);
    m_problem->show();
}

void TfrxMailExportDialog::accept()
{
    kovra::ui::MailRequest r;
    QString error;
    // The first list that fails stops the check with its error; a failing To leaves Cc unparsed.
    if (!kovra::mail::parseAddresses(m_to->text(), &r.to, &error)
        || !kovra::mail::parseAddresses(m_cc->text(), &r.cc, &error)) {
        showProblem(kovra::ui::uiText("frxMailBadAddress", QStringLiteral("Please check the addresses: %1")).arg(error));
        return;
    }
    // Cc may be empty, but To must yield at least one address.
    if (r.to.isEmpty()) {
        showProblem(kovra::ui::uiText("frxMailNoRecipient", QStringLiteral("Please enter at least one recipient.")));
        m_to->setFocus();
        return;
    }
    // Trimmed first, so line breaks at the ends are removed and only inner ones are refused:
    // "Hi\n" passes as "Hi", "Hi\nthere" does not.
    r.subject = m_subject->text().trimmed();
    if (r.subject.contains(u'\r') || r.subject.contains(u'\n')) {
        showProblem(kovra::ui::uiText("frxMailSubjectLineBreak", QStringLiteral("The subject may not hold a line break.")));
        return;
    }
    r.body = m_message->toPlainText();
    // An index out of range, such as -1 for an empty combo, keeps MailRequest's default, Pdf.
    const int index = m_format->currentIndex();
    if (index >= 0 && index < m_formats.size())
        r.format = m_formats.at(index);
    if (m_password) {
        r.password = m_password->text();
        // Remember only counts with a typed password; an empty field means the stored one, and
        // there is nothing new to keep.
        r.remember = m_remember->isChecked() && !r.password.isEmpty();
    }
    // Stored only after every check passed, so request() holds the last accepted choices.
    m_request = r;
    // Hidden before closing, so problem() is empty after a successful send.
    m_problem->hide();
    QDialog::accept();
}
