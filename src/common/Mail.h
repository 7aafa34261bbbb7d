// Sending a file by e-mail: the message (sender, recipients, subject, a text body and one
// attachment) written as MIME and delivered to an SMTP server through libcurl, or handed
// to the desktop's mail program when no server is set up.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kovra {
struct Settings;
}

namespace kovra::mail {

enum class Security {
    None,     // plain SMTP (a relay on the local network)
    StartTls, // plain connection upgraded with STARTTLS; refused when the server cannot
    Tls,      // TLS from the first byte (SMTPS, usually port 465)
};

struct SmtpSettings {
    QString host; // empty: no server set up
    int port = 25;
    Security security = Security::StartTls;
    QString user; // empty: no login
    QString from; // the sender's address
    int timeoutSec = 60;
};

// The [mail] settings; an unknown security word counts as STARTTLS (never weaker).
SmtpSettings smtpSettings(const Settings &settings);

struct Message {
    QString from;
    QStringList to;
    QStringList cc;
    QString subject;
    QString body;
    QString attachmentPath; // the file sent; empty: none
    QString attachmentName; // the name the recipient sees; empty: the file's own name
    QByteArray mimeType;    // the attachment's type; empty: application/octet-stream
};

struct SendResult {
    bool ok = false;
    QString error; // what went wrong, for the user; never holds the password
};

// The addresses in a recipient field: separated by commas or semicolons, each a bare
// address or "Name <address>"; blanks around them dropped. False with a message for an
// address that is not one (a line break, no "@", characters an address cannot hold).
bool parseAddresses(const QString &text, QStringList *addresses, QString *error);
// The address part of "Name <address>" (or the text itself).
QString bareAddress(const QString &recipient);

// A header value as RFC 2047 encoded words (UTF-8, base64) when it holds anything but
// printable ASCII, folded so no line passes 76 characters; printable ASCII as it is.
QByteArray encodeHeaderText(const QString &text);

// The whole message in MIME: headers, the body as UTF-8 text, the attachment in base64.
// False with a message when a header would hold a line break or the attachment cannot
// be read.
bool buildMessage(const Message &message, const QDateTime &date, QByteArray *out, QString *error);

// Sends `message` through the server of `smtp`, logging in as its user with `password`
// when a user is set. The server's certificate is always verified. The message is checked
// before any connection is made.
SendResult sendSmtp(const SmtpSettings &smtp, const QString &password, const Message &message);

// Hands the attachment to the desktop's mail program (`xdg-email`, found on PATH) as a
// new message to the recipients with the subject and body filled in; the user sends it
// from there. The file must stay until the mail program has read it.
SendResult openInMailProgram(const Message &message);

} // namespace kovra::mail
