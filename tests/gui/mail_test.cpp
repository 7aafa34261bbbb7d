// "Send by e-mail" from the preview offscreen: the dialog filled in and checked, and the
// report exported and sent to an SMTP sink on loopback, read back as a mail program would.
#include "Exports.h"
#include "Mail.h"
#include "PreviewForm.h"
#include "ReportFixtures.h"
#include "SendMailDialog.h"
#include "SmtpSink.h"
#include "TestSupport.h"
#include "report_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kovra;
using kovra::exports::ExportFormat;
using kovra::test::SmtpSink;

namespace {

// Points the mail code at the test's SmtpSink: a plain connection to loopback on the port the sink
// reports, a fixed sender and a 30-second timeout. No user is assigned here, and the refused-login
// test sets one itself.
mail::SmtpSettings sinkSettings(const SmtpSink &sink)
{
    mail::SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = sink.port();
    s.security = mail::Security::None;
    s.from = QStringLiteral("reports@kovra.test");
    s.timeoutSec = 30;
    return s;
}

// Reads the sink's JSON record of one mail and decodes the "data" text of its first attachment
// from base64. A mail without attachments gives an empty QByteArray rather than indexing an empty
// array, so a comparison with a real file simply fails.
QByteArray attachmentBytes(const QJsonObject &message)
{
    const QJsonArray attachments = message[u"attachments"].toArray();
    return attachments.isEmpty() ? QByteArray()
                                 : QByteArray::fromBase64(attachments[0].toObject()[u"data"].toString().toLatin1());
}

} // namespace

TEST(SendMail, TheDialogChecksItsFieldsAndGivesTheRequest)
{
    // The formats are offered in this order, so the combo box opens on PDF and index 1 below
    // selects CSV. The subject given here is the one the request must still carry at the end.
    TfrxMailExportDialog dialog({ExportFormat::Pdf, ExportFormat::Csv, ExportFormat::Xlsx}, QStringLiteral("销售发票"),
                                QStringLiteral("Sent from reports@kovra.test through smtp.kovra.test."),
                                QStringLiteral("clerk"), false);
    dialog.show();
    EXPECT_EQ(QStringLiteral("销售发票"), dialog.subjectEdit()->text());
    EXPECT_EQ(QStringLiteral("PDF"), dialog.formatCombo()->currentText());
    auto *send = dialog.findChild<QPushButton *>(QStringLiteral("OkB"));
    ASSERT_NE(nullptr, send);

    // Each case is a To line that Send must refuse. The dialog stays visible, and problem()
    // contains the given part.
    struct Case {
        const char16_t *to;
        const char16_t *problemPart; // empty: accepted
    } cases[] = {
        {u"", u"at least one recipient"},
        {u"buyer@example.com, not an address", u"not an e-mail address"},
        {u"-x@example.com", u"not an e-mail address"},
    };
    // All cases reuse one dialog, and each setText replaces the previous line. One bad entry after
    // a good address is enough to refuse the whole line, and so is an address beginning with a
    // hyphen.
    for (const Case &c : cases) {
        dialog.toEdit()->setText(QString::fromUtf16(c.to));
        QTest::mouseClick(send, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible()) << QString::fromUtf16(c.to).toStdString();
        EXPECT_TRUE(dialog.problem().contains(QString::fromUtf16(c.problemPart))) << dialog.problem().toStdString();
    }

    // ';' separates recipients, and a display name with an angle-bracketed address stays one
    // entry. request() below gives exactly two To entries.
    dialog.toEdit()->setText(QStringLiteral("buyer@example.com; 王经理 <wang@example.cn>"));
    dialog.ccEdit()->setText(QStringLiteral("archive@example.com"));
    dialog.messageEdit()->setPlainText(QStringLiteral("The invoice is attached.\n发票见附件。"));
    dialog.formatCombo()->setCurrentIndex(1);
    dialog.passwordEdit()->setText(QStringLiteral("typed"));
    dialog.rememberCheck()->setChecked(true);
    // Writes the filled dialog as a PNG into the sandbox. Nothing in the test reads it back.
    dialog.grab().save(test::sandbox() + QStringLiteral("send-mail-dialog.png"));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    // The request reflects what was set: the constructor's subject unchanged, CSV from index 1,
    // the typed password and the remember flag.
    const ui::MailRequest r = dialog.request();
    EXPECT_EQ(QStringList({QStringLiteral("buyer@example.com"), QStringLiteral("王经理 <wang@example.cn>")}), r.to);
    EXPECT_EQ(QStringList({QStringLiteral("archive@example.com")}), r.cc);
    EXPECT_EQ(QStringLiteral("销售发票"), r.subject);
    EXPECT_EQ(ExportFormat::Csv, r.format);
    EXPECT_EQ(QStringLiteral("typed"), r.password);
    EXPECT_TRUE(r.remember);
}

TEST(SendMail, ThePreviewSendsTheExportedReportToTheServer)
{
    SmtpSink sink(QStringLiteral("preview-mail"));
    ASSERT_TRUE(sink.ready());
    TfrxPreviewForm form(test::prepareInvoice());
    ASSERT_NE(nullptr, form.action(QStringLiteral("MailCmd")));

    ui::MailRequest request;
    request.to = {QStringLiteral("王经理 <wang@example.cn>")};
    request.subject = QStringLiteral("销售发票 2026-0042");
    request.body = QStringLiteral("发票见附件。");
    request.format = ExportFormat::Csv;
    // An empty return means the mail was sent. On failure the assertion prints lastMessage(),
    // which after success names the recipient's address.
    ASSERT_EQ(QString(), form.sendByMail(request, sinkSettings(sink))) << form.lastMessage().toStdString();
    EXPECT_TRUE(form.lastMessage().contains(QStringLiteral("wang@example.cn"))) << form.lastMessage().toStdString();

    // The attachment is the report exactly as the export writes it.
    const QString expectedFile = test::freshFolder(QStringLiteral("preview-mail-expected")) + QStringLiteral("r.csv");
    ASSERT_TRUE(exports::exportReport(form.report(), ExportFormat::Csv, expectedFile).ok);
    ASSERT_EQ(1, sink.count());
    const QJsonObject got = sink.message(1);
    EXPECT_EQ(request.subject, got[u"subject"].toString());
    // The envelope recipient is the bare address: the display name stays out of rcpt_tos.
    EXPECT_EQ(QJsonArray({QStringLiteral("wang@example.cn")}), got[u"rcpt_tos"].toArray());
    EXPECT_EQ(QStringLiteral("text/csv"), got[u"attachments"].toArray()[0].toObject()[u"type"].toString());
    // Named after the report (its ReportOptions.Name).
    EXPECT_EQ(QStringLiteral("销售发票.csv"), got[u"attachments"].toArray()[0].toObject()[u"name"].toString());
    EXPECT_TRUE(test::readFile(expectedFile) == attachmentBytes(got));

    // A second send on the same form and sink, this time as PDF. The sink numbers messages from 1,
    // so the new one is message 2, and its attachment starts with the PDF signature.
    request.format = ExportFormat::Pdf;
    ASSERT_EQ(QString(), form.sendByMail(request, sinkSettings(sink))) << form.lastMessage().toStdString();
    ASSERT_EQ(2, sink.count());
    EXPECT_TRUE(attachmentBytes(sink.message(2)).startsWith("%PDF-"));
    EXPECT_EQ(QStringLiteral("application/pdf"), sink.message(2)[u"attachments"].toArray()[0].toObject()[u"type"].toString());
}

TEST(SendMail, ARefusedLoginIsShownAndNothingIsSent)
{
    // This sink accepts only user clerk with password "right". The request below offers
    // "wrong-one".
    SmtpSink sink(QStringLiteral("preview-mail-auth"), QStringLiteral("clerk"), QStringLiteral("right"));
    ASSERT_TRUE(sink.ready());
    TfrxPreviewForm form(test::prepareInvoice());
    mail::SmtpSettings smtp = sinkSettings(sink);
    smtp.user = QStringLiteral("clerk");
    ui::MailRequest request;
    request.to = {QStringLiteral("buyer@example.com")};
    request.subject = QStringLiteral("Invoice");
    request.password = QStringLiteral("wrong-one");

    QString shown;
    // Takes the text of the message box and closes it as soon as it appears, so sendByMail can
    // return. The returned message must match the box, name the user, leave out the password, and
    // no mail may reach the sink.
    auto closer = test::whenShown<QMessageBox>([&shown](QMessageBox *box) {
        shown = box->text();
        box->accept();
    });
    const QString message = form.sendByMail(request, smtp);
    EXPECT_TRUE(message.contains(QStringLiteral("refused the login of clerk"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("wrong-one")));
    EXPECT_EQ(message, shown);
    EXPECT_EQ(0, sink.count());
}
