// The mail sender against a real SMTP server on loopback (the aiosmtpd sink), read back
// by Python's mail parser; the address rules; the hand-over to the desktop's mail program.
#include "Mail.h"
#include "Settings.h"
#include "SmtpSink.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::mail;
using kovra::test::SmtpSink;

namespace {

// Settings for the local sink: plain SMTP on loopback without encryption, since the sink offers
// none, as the STARTTLS case below shows.
SmtpSettings sinkSettings(const SmtpSink &sink)
{
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = sink.port();
    s.security = Security::None;
    s.from = QStringLiteral("reports@kovra.test");
    s.timeoutSec = 30;
    return s;
}

// Random bytes from the global generator; 70001 is not a multiple of three, so the attachment's
// base64 ends with padding.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A message that exercises several hard parts at once: a display name in Chinese, a cc, a subject
// long enough to need several encoded words, a two-language body and a non-ASCII attachment name.
Message invoiceMessage(const QString &attachment)
{
    Message m;
    m.from = QStringLiteral("Kovra Reports <reports@kovra.test>");
    m.to = {QStringLiteral("buyer@example.com"), QStringLiteral("王经理 <wang@example.cn>")};
    m.cc = {QStringLiteral("archive@example.com")};
    m.subject = QStringLiteral("销售发票 2026-0042 — 请查收，谢谢！这是一个比较长的主题，用来检查编码词的折行与拼接");
    m.body = QStringLiteral("Dear customer,\n\nplease find the invoice attached.\n您好，发票见附件。\n");
    m.attachmentPath = attachment;
    m.attachmentName = QStringLiteral("销售发票.pdf");
    m.mimeType = "application/pdf";
    return m;
}

} // namespace

TEST(MailAddresses, ParsesListsAndRefusesWhatIsNoAddress)
{
    // Refused below: line breaks, a missing @, blanks in the local part, a leading hyphen, a ?, an
    // unclosed < and an empty domain.
    struct Case {
        const char16_t *text;
        bool ok;
        QStringList addresses;
    } cases[] = {
        {u"a@b.com", true, {QStringLiteral("a@b.com")}},
        {u" a@b.com ; c.d+e@f.org,", true, {QStringLiteral("a@b.com"), QStringLiteral("c.d+e@f.org")}},
        {u"王经理 <wang@example.cn>, x@y.z", true, {QStringLiteral("王经理 <wang@example.cn>"), QStringLiteral("x@y.z")}},
        {u"", true, {}},
        {u"a@b.com\r\nBcc: evil@x.com", false, {}},
        {u"a@b.com\nx", false, {}},
        {u"no-at-sign", false, {}},
        {u"two words@b.com", false, {}},
        {u"-oX@b.com", false, {}},
        {u"a@b.com?cc=evil@x.com", false, {}},
        {u"<a@b.com", false, {}},
        {u"a@", false, {}},
    };
    // Addresses are split at commas and semicolons, blanks and a trailing separator are ignored,
    // and an empty text is an empty list; on refusal the error text must not be empty.
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QStringList addresses;
        QString error;
        EXPECT_EQ(c.ok, parseAddresses(text, &addresses, &error)) << text.toStdString();
        if (c.ok)
            EXPECT_EQ(c.addresses, addresses) << text.toStdString();
        else
            EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
}

TEST(MailHeaders, EncodedWordsKeepLinesShortAndCharactersWhole)
{
    // Plain ASCII text comes back unencoded.
    EXPECT_EQ(QByteArray("Stock list"), encodeHeaderText(QStringLiteral("Stock list")));
    // Chinese (3 bytes), Thai with marks above, and a character outside the BMP (4 bytes).
    const QString text = QString(QStringLiteral("库存清单ร้านกาแฟบ้าน😀")).repeated(6);
    const QByteArray encoded = encodeHeaderText(text);
    QString decoded;
    // Each folded line holds one encoded word; 10 is the length of =?UTF-8?B? and 12 adds the
    // closing ?=, so mid(10, size - 12) is the base64 payload.
    for (const QByteArray &line : encoded.split('\n')) {
        const QByteArray word = line.trimmed();
        // 78 characters is the line limit, checked as if the word followed Subject: on its header
        // line.
        EXPECT_LE(QByteArray("Subject: " + word).size(), 78) << word.constData();
        ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // Each word decodes on its own: no character is cut in two.
        EXPECT_EQ(bytes, QString::fromUtf8(bytes).toUtf8());
        decoded += QString::fromUtf8(bytes);
    }
    EXPECT_EQ(text, decoded);
}

TEST(MailSmtp, DeliversSubjectRecipientsBodyAndAttachment)
{
    SmtpSink sink(QStringLiteral("smtp-deliver"));
    ASSERT_TRUE(sink.ready());
    const QString file = test::freshFolder(QStringLiteral("smtp-deliver-file")) + QStringLiteral("invoice.pdf");
    const QByteArray bytes = randomBytes(70001);
    test::writeFile(file, bytes);

    const Message m = invoiceMessage(file);
    // No password is passed, and the settings name no user.
    const SendResult result = sendSmtp(sinkSettings(sink), {}, m);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(1, sink.count());

    const QJsonObject got = sink.message(1);
    EXPECT_EQ(QStringLiteral("reports@kovra.test"), got[u"mail_from"].toString());
    // The envelope lists the to and cc recipients as bare addresses with the display name
    // stripped, while the To header keeps it.
    EXPECT_EQ(QJsonArray({QStringLiteral("buyer@example.com"), QStringLiteral("wang@example.cn"),
                          QStringLiteral("archive@example.com")}),
              got[u"rcpt_tos"].toArray());
    EXPECT_EQ(m.subject, got[u"subject"].toString());
    EXPECT_EQ(QStringLiteral("buyer@example.com, 王经理 <wang@example.cn>"), got[u"to"].toString());
    EXPECT_EQ(QStringLiteral("archive@example.com"), got[u"cc"].toString());
    EXPECT_EQ(QStringLiteral("Kovra Reports <reports@kovra.test>"), got[u"from"].toString());
    // Line ends are compared with CR LF turned back into LF.
    EXPECT_EQ(m.body, got[u"body"].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const QJsonArray attachments = got[u"attachments"].toArray();
    ASSERT_EQ(1, attachments.size());
    const QJsonObject a = attachments[0].toObject();
    EXPECT_EQ(QStringLiteral("销售发票.pdf"), a[u"name"].toString());
    EXPECT_EQ(QStringLiteral("application/pdf"), a[u"type"].toString());
    // The random bytes must survive the base64 round trip unchanged.
    EXPECT_TRUE(bytes == QByteArray::fromBase64(a[u"data"].toString().toLatin1())) << "attachment bytes differ";
}

TEST(MailSmtp, LogsInAndReportsARefusedLoginWithoutThePassword)
{
    SmtpSink sink(QStringLiteral("smtp-auth"), QStringLiteral("clerk"), QStringLiteral("s3cret-Pa55"));
    ASSERT_TRUE(sink.ready());
    SmtpSettings s = sinkSettings(sink);
    s.user = QStringLiteral("clerk");
    Message m = invoiceMessage({});
    m.subject = QStringLiteral("Stock list");

    // A wrong password must fail with a text that names the user; Pa55 is part of both passwords,
    // so its absence shows neither was echoed, and nothing may be delivered.
    const SendResult refused = sendSmtp(s, QStringLiteral("wrong-Pa55word"), m);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("refused the login of clerk"))) << refused.error.toStdString();
    EXPECT_FALSE(refused.error.contains(QStringLiteral("Pa55"))) << refused.error.toStdString();
    EXPECT_EQ(0, sink.count());

    const SendResult accepted = sendSmtp(s, QStringLiteral("s3cret-Pa55"), m);
    ASSERT_TRUE(accepted.ok) << accepted.error.toStdString();
    ASSERT_EQ(1, sink.count());
    // The sink records which user logged in.
    EXPECT_EQ(QStringLiteral("clerk"), sink.message(1)[u"login"].toString());
    EXPECT_EQ(QStringLiteral("Stock list"), sink.message(1)[u"subject"].toString());
}

TEST(MailSmtp, FailuresComeBackAsMessagesAndNothingIsDelivered)
{
    SmtpSink sink(QStringLiteral("smtp-failures"));
    ASSERT_TRUE(sink.ready());
    const SmtpSettings good = sinkSettings(sink);
    struct Case {
        const char *what;
        std::function<void(SmtpSettings &, Message &)> change;
        QString expected; // part of the error
    } cases[] = {
        {"line break in a recipient", [](SmtpSettings &, Message &m) { m.to = {QStringLiteral("a@b.com\r\nBcc: x@y.com")}; },
         QStringLiteral("line break")},
        {"line break in a cc", [](SmtpSettings &, Message &m) { m.cc = {QStringLiteral("a@b.com\nx")}; },
         QStringLiteral("line break")},
        {"line break in the subject", [](SmtpSettings &, Message &m) { m.subject = QStringLiteral("Hi\r\nBcc: x@y.com"); },
         QStringLiteral("line break")},
        {"no recipient", [](SmtpSettings &, Message &m) { m.to.clear(); m.cc.clear(); },
         QStringLiteral("no recipient")},
        {"refused recipient", [](SmtpSettings &, Message &m) { m.to = {QStringLiteral("nobody@refused.invalid")}; m.cc.clear(); },
         QStringLiteral("refused a recipient")},
        {"STARTTLS required, server has none", [](SmtpSettings &s, Message &) { s.security = Security::StartTls; },
         QStringLiteral("does not offer an encrypted connection")},
        {"server unreachable", [](SmtpSettings &s, Message &) { s.port = test::freePort(); },
         QStringLiteral("cannot be reached")},
        {"no sender", [](SmtpSettings &, Message &m) { m.from.clear(); }, QStringLiteral("No sender address")},
        {"two senders", [](SmtpSettings &, Message &m) { m.from = QStringLiteral("a@b.com, c@d.com"); },
         QStringLiteral("sender address set up for the mail server is not usable")},
        {"line break in the sender", [](SmtpSettings &, Message &m) { m.from = QStringLiteral("a@b.com\r\nBcc: x@y.com"); },
         QStringLiteral("line break")},
        {"attachment missing", [](SmtpSettings &, Message &m) { m.attachmentPath = test::sandbox() + QStringLiteral("missing.pdf"); },
         QStringLiteral("missing.pdf cannot be read")},
    };
    // Each case starts from the good settings and a fresh message and changes one thing; the error
    // must contain the expected phrase.
    for (const Case &c : cases) {
        SmtpSettings s = good;
        Message m = invoiceMessage({});
        c.change(s, m);
        const SendResult result = sendSmtp(s, {}, m);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_TRUE(result.error.contains(c.expected)) << c.what << ": " << result.error.toStdString();
    }
    // Nothing reached the sink in any of the cases.
    EXPECT_EQ(0, sink.count());
}

// A stand-in for the desktop's xdg-email that writes its arguments, one per line.
TEST(MailProgram, HandsTheFileToXdgEmailOrSaysItIsMissing)
{
    const QString bin = test::freshFolder(QStringLiteral("mail-program-bin"));
    const QString out = test::freshFolder(QStringLiteral("mail-program-out")) + QStringLiteral("args.txt");
    const QByteArray oldPath = qgetenv("PATH");

    // bin becomes the only folder on PATH, so at first xdg-email cannot be found at all.
    qputenv("PATH", bin.toLocal8Bit());
    // An attachment path with a blank, a semicolon and a ~ must reach the program as one unchanged
    // argument.
    Message m = invoiceMessage(QStringLiteral("/tmp/a file; rm -rf ~.pdf"));
    SendResult missing = openInMailProgram(m);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("xdg-email is missing"))) << missing.error.toStdString();

    test::writeFile(bin + QStringLiteral("xdg-email"),
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.toUtf8() + ".tmp'\nmv '"
                        + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n");
    QFile(bin + QStringLiteral("xdg-email")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m.body = QStringLiteral("see attached");
    // $(id) must arrive literally, as the argument list below checks, and not be run by a shell.
    m.subject = QStringLiteral("库存清单 $(id)");
    // PATH is put back right after the call so later tests see the usual programs.
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    const SendResult handed = openInMailProgram(m);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(handed.ok) << handed.error.toStdString();
    // The stand-in runs detached: wait for its file.
    for (int i = 0; i < 500 && !QFile::exists(out); ++i)
        QThread::msleep(20);
    // The wait above allows 500 × 20 ms = 10 s; each printed line is then one argument.
    const QStringList args = QString::fromUtf8(test::readFile(out)).split(u'\n', Qt::SkipEmptyParts);
    // Expected order: --utf8, the attachment, the subject, the body, the cc, then the to
    // recipients as bare addresses without display names.
    EXPECT_EQ(QStringList({QStringLiteral("--utf8"), QStringLiteral("--attach"), QStringLiteral("/tmp/a file; rm -rf ~.pdf"),
                           QStringLiteral("--subject"), QStringLiteral("库存清单 $(id)"), QStringLiteral("--body"),
                           QStringLiteral("see attached"), QStringLiteral("--cc"), QStringLiteral("archive@example.com"),
                           QStringLiteral("buyer@example.com"), QStringLiteral("wang@example.cn")}),
              args);

    // A recipient with a line break makes the hand-over fail.
    m.to = {QStringLiteral("a@b.com\nx")};
    EXPECT_FALSE(openInMailProgram(m).ok);
}

TEST(MailSettings, TheMailSectionAndItsSecurityWords)
{
    // The security word can come from KOVRA_SMTP_SECURITY, so it is cleared to see the built-in
    // defaults.
    qunsetenv("KOVRA_SMTP_SECURITY");
    const SmtpSettings defaults = smtpSettings(Settings::loadFrom(QStringLiteral("/nonexistent/KovraERP.ini")));
    EXPECT_TRUE(defaults.host.isEmpty()); // no server: the desktop's mail program
    EXPECT_EQ(25, defaults.port);
    EXPECT_EQ(Security::StartTls, defaults.security);
    EXPECT_EQ(60, defaults.timeoutSec);

    const QString ini = test::freshFolder(QStringLiteral("mail-settings")) + QStringLiteral("KovraERP.ini");
    // The host's surrounding blanks are trimmed; port, user, sender and timeout are read as
    // written.
    test::writeFile(ini, "[mail]\r\nhost= smtp.example.com \r\nport=465\r\nuser=clerk\r\n"
                         "from=Reports <reports@example.com>\r\ntimeout=20\r\n");
    const SmtpSettings fromIni = smtpSettings(Settings::loadFrom(ini));
    EXPECT_EQ(QStringLiteral("smtp.example.com"), fromIni.host);
    EXPECT_EQ(465, fromIni.port);
    EXPECT_EQ(QStringLiteral("clerk"), fromIni.user);
    EXPECT_EQ(QStringLiteral("Reports <reports@example.com>"), fromIni.from);
    EXPECT_EQ(20, fromIni.timeoutSec);

    // Anything but "none" and "tls" keeps the STARTTLS requirement: a typo never weakens it.
    const std::pair<const char *, Security> words[] = {
        {"none", Security::None}, {" NONE ", Security::None}, {"tls", Security::Tls}, {"TLS", Security::Tls},
        {"starttls", Security::StartTls}, {"ssl", Security::StartTls}, {"", Security::StartTls},
        {"no", Security::StartTls},
    };
    // Only the words none and tls, in any letter case and with blanks trimmed, change the setting;
    // the INI file names no security of its own, so the environment decides.
    for (const auto &[word, expected] : words) {
        qputenv("KOVRA_SMTP_SECURITY", word);
        EXPECT_EQ(int(expected), int(smtpSettings(Settings::loadFrom(ini)).security)) << word;
    }
    // Cleared again so the variable does not leak into later tests in this process.
    qunsetenv("KOVRA_SMTP_SECURITY");
}
