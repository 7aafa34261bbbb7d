/*
 * Builds and delivers mail messages. The message is one text body plus an optional attachment, and
 * it goes either over SMTP through libcurl or to the desktop's xdg-email program. sendSmtp first
 * checks the server and the sender, then buildMessage validates every header field and recipient
 * list and assembles a multipart/mixed MIME text. libcurl then uploads those bytes by calling
 * readMessage, and failureMessage turns any libcurl error into user-facing text. openInMailProgram
 * repeats the checks through parseAddresses and passes the fields as separate program arguments.
 */
#include "Mail.h"

#include "Curl.h"
#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace kovra::mail {

namespace {

// A CR or LF in a header value would start a new header line, so such values are rejected.
bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

bool isPrintableAscii(const QString &text)
{
    // Accepts only 0x20 through 0x7E, so a tab or any non-ASCII character makes the text need
    // encoding.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// Base64 in lines of 76 characters, each ended by CRLF.
QByteArray base64Lines(const QByteArray &data)
{
    // The reserve allows 2 bytes of CRLF per full 76-character line plus 2 for the last one. For
    // 100 bytes the base64 is 136 characters, giving lines of 76 and 60 and 140 bytes in total,
    // which matches the reservation of 136+2+2.
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    // Empty data produces no lines at all.
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

// A MIME parameter value in quotes, for names that are printable ASCII.
QByteArray quoted(const QString &text)
{
    // Only quote and backslash need escaping. Callers pass printable ASCII only, so
    // char(c.unicode()) loses nothing.
    QByteArray out = "\"";
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += char(c.unicode());
    }
    return out + '"';
}

// RFC 2231 form of a parameter value: UTF-8''percent-encoded.
QByteArray extendedValue(const QString &text)
{
    // toPercentEncoding keeps unreserved ASCII as it is; "é" becomes "UTF-8''%C3%A9".
    return "UTF-8''" + text.toUtf8().toPercentEncoding();
}

QByteArray addressHeader(const QStringList &recipients)
{
    QByteArray out;
    for (const QString &r : recipients) {
        // Each recipient after the first is folded onto a continuation line.
        if (!out.isEmpty())
            out += ",\r\n ";
        const QString address = bareAddress(r);
        const qsizetype open = r.indexOf(u'<');
        // The display name is the text before the first "<" with its quotes removed; "Ann <a@x>"
        // is written as "\"Ann\" <a@x>".
        const QString name = open > 0 ? r.left(open).trimmed().remove(u'"') : QString();
        if (name.isEmpty())
            out += address.toUtf8();
        else if (isPrintableAscii(name))
            out += quoted(name) + " <" + address.toUtf8() + '>';
        else
            out += encodeHeaderText(name) + " <" + address.toUtf8() + '>';
    }
    return out;
}

size_t readMessage(char *buffer, size_t size, size_t count, void *user)
{
    // user points to the message and the count of bytes already handed over. Each call copies as
    // much as libcurl's buffer holds, and returning 0 ends the upload. A 10000-byte message with a
    // 4096-byte buffer goes out as 4096, 4096, 1808, then 0.
    auto *source = static_cast<std::pair<const QByteArray *, qsizetype> *>(user);
    const qsizetype left = source->first->size() - source->second;
    const size_t n = std::min(size * count, size_t(left));
    std::memcpy(buffer, source->first->constData() + source->second, n);
    source->second += qsizetype(n);
    return n;
}

// What a libcurl failure means for the user. libcurl's own text names no password (the
// login is never part of the address), so it may be shown after ours.
QString failureMessage(CURLcode code, const char *detail, const SmtpSettings &smtp)
{
    const QString server = QStringLiteral("%1:%2").arg(smtp.host).arg(smtp.port);
    const QString text = QString::fromUtf8(detail);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The mail server %1 is unknown.").arg(smtp.host);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("The mail server %1 cannot be reached.").arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The mail server %1 did not answer in time.").arg(server);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("The mail server %1 refused the login of %2: check the user name and password.")
            .arg(server, smtp.user);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The mail server %1 does not offer an encrypted connection (STARTTLS).").arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("The certificate of the mail server %1 cannot be trusted.").arg(server);
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("No encrypted connection to the mail server %1 could be made (%2).").arg(server, text);
    default:
        break;
    }
    // Failures without their own code are told apart by the start of libcurl's detail text.
    if (text.startsWith(QLatin1String("RCPT failed")))
        return QStringLiteral("The mail server %1 refused a recipient (%2).").arg(server, text);
    if (text.startsWith(QLatin1String("MAIL failed")))
        return QStringLiteral("The mail server %1 refused the sender %2 (%3).").arg(server, smtp.from, text);
    return QStringLiteral("The message could not be sent through %1: %2")
        .arg(server, text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text);
}

} // namespace

SmtpSettings smtpSettings(const Settings &settings)
{
    SmtpSettings s;
    s.host = settings.smtpHost;
    s.port = settings.smtpPort;
    // Matches exact lowercase words only, so "TLS" falls through to STARTTLS.
    if (settings.smtpSecurity == QLatin1String("none"))
        s.security = Security::None;
    else if (settings.smtpSecurity == QLatin1String("tls"))
        s.security = Security::Tls;
    else
        s.security = Security::StartTls;
    s.user = settings.smtpUser;
    s.from = settings.smtpFrom;
    s.timeoutSec = settings.smtpTimeoutSec;
    return s;
}

QString bareAddress(const QString &recipient)
{
    // Takes the last "<" and ">"; "Ann <a@x>" gives "a@x", and text without brackets is returned
    // trimmed.
    const qsizetype open = recipient.lastIndexOf(u'<');
    const qsizetype close = recipient.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        return recipient.mid(open + 1, close - open - 1).trimmed();
    return recipient.trimmed();
}

bool parseAddresses(const QString &text, QStringList *addresses, QString *error)
{
    // An address: no blanks, controls or the characters that end or quote one in a
    // header or a mailto link, one "@" with text on both sides, not starting with "-"
    // (it would read as an option of the mail program).
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@<>(),;:"\[\]\\?&-][^\s@<>(),;:"\[\]\\?&]*@[^\s@<>(),;:"\[\]\\?&]+$)"));
    // On failure, addresses holds the recipients accepted before the bad one.
    addresses->clear();
    if (hasLineBreak(text)) {
        *error = QStringLiteral("A recipient may not hold a line break.");
        return false;
    }
    // "a@x; ,b@y" yields two recipients because empty parts are skipped.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString recipient = part.trimmed();
        if (recipient.isEmpty())
            continue;
        const QString address = bareAddress(recipient);
        // The extra scan rejects control characters that the pattern's excluded set does not name.
        if (!pattern.match(address).hasMatch()
            || std::any_of(address.begin(), address.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; })) {
            *error = QStringLiteral("\"%1\" is not an e-mail address.").arg(recipient);
            return false;
        }
        // Stores the recipient as typed, display name included, not the bare address.
        addresses->append(recipient);
    }
    return true;
}

QByteArray encodeHeaderText(const QString &text)
{
    if (isPrintableAscii(text))
        return text.toUtf8();
    // Words of at most 39 bytes (52 characters of base64, 64 with the markers, so even
    // the first line with "Subject: " stays under 78), cut between characters so each
    // word decodes on its own.
    QByteArray out;
    QByteArray chunk;
    // Each full chunk becomes one encoded word, and words after the first go on a CRLF-space
    // continuation line.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character so UTF-8 never splits it; n is 2 only when a
        // second unit follows.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // Twenty "ä" characters take 40 bytes, so the first word holds 19 of them (38 bytes) and
        // the twentieth starts a new word.
        if (chunk.size() + bytes.size() > 39)
            flush();
        chunk += bytes;
        i += n;
    }
    flush();
    return out;
}

bool buildMessage(const Message &message, const QDateTime &date, QByteArray *out, QString *error)
{
    if (hasLineBreak(message.subject) || hasLineBreak(message.from) || hasLineBreak(message.attachmentName)) {
        *error = QStringLiteral("The subject, the sender and the file name may not hold a line break.");
        return false;
    }
    // Each list is validated by rejoining and reparsing it; the parsed result is discarded.
    for (const QStringList *list : {&message.to, &message.cc}) {
        QStringList checked;
        if (!parseAddresses(list->join(u','), &checked, error))
            return false;
    }
    // At least one To recipient is required, while Cc may be empty.
    if (message.to.isEmpty()) {
        *error = QStringLiteral("The message has no recipient.");
        return false;
    }
    QByteArray attachment;
    QString name = message.attachmentName;
    if (!message.attachmentPath.isEmpty()) {
        QFile file(message.attachmentPath);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("The file %1 cannot be read.").arg(QFileInfo(message.attachmentPath).fileName());
            return false;
        }
        // The whole attachment is read into memory.
        attachment = file.readAll();
        if (name.isEmpty())
            name = QFileInfo(message.attachmentPath).fileName();
    }

    // "_" is not a base64 character, so the boundary can never occur inside the base64 body or
    // attachment lines.
    const QByteArray boundary = "=_kovra_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray m;
    m += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: " + addressHeader({message.from}) + "\r\n";
    m += "To: " + addressHeader(message.to) + "\r\n";
    if (!message.cc.isEmpty())
        m += "Cc: " + addressHeader(message.cc) + "\r\n";
    m += "Subject: " + encodeHeaderText(message.subject) + "\r\n";
    // The Message-ID domain is the text after the sender's "@", and "localhost" is used when there
    // is none.
    QString domain = bareAddress(message.from).section(u'@', 1);
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");
    m += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + '@' + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    // The empty line ends the top-level headers.
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(message.body.toUtf8());
    if (!message.attachmentPath.isEmpty()) {
        const QByteArray type = message.mimeType.isEmpty() ? QByteArray("application/octet-stream") : message.mimeType;
        m += "--" + boundary + "\r\n";
        // Both forms of the name: RFC 2231 for mail programs that read it, the encoded
        // word for older ones.
        if (isPrintableAscii(name)) {
            m += "Content-Type: " + type + "; name=" + quoted(name) + "\r\n";
            m += "Content-Disposition: attachment; filename=" + quoted(name) + "\r\n";
        } else {
            // The encoded words are joined without folding so the quoted name stays one value.
            const QByteArray word = encodeHeaderText(name).replace("\r\n ", "");
            m += "Content-Type: " + type + ";\r\n name=\"" + word + "\"\r\n";
            m += "Content-Disposition: attachment;\r\n filename*=" + extendedValue(name) + "\r\n";
        }
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64Lines(attachment);
    }
    // The closing delimiter carries the trailing "--".
    m += "--" + boundary + "--\r\n";
    *out = m;
    return true;
}

SendResult sendSmtp(const SmtpSettings &smtp, const QString &password, const Message &message)
{
    SendResult result;
    if (smtp.host.isEmpty()) {
        result.error = QStringLiteral("No mail server is set up.");
        return result;
    }
    if (bareAddress(message.from).isEmpty()) {
        result.error = QStringLiteral("No sender address is set up for the mail server.");
        return result;
    }
    QStringList sender;
    QString senderError;
    // The sender must parse as exactly one address.
    if (!parseAddresses(message.from, &sender, &senderError) || sender.size() != 1) {
        result.error = QStringLiteral("The sender address set up for the mail server is not usable: %1").arg(senderError);
        return result;
    }
    QByteArray data;
    // buildMessage writes its error straight into result.error.
    if (!buildMessage(message, QDateTime::currentDateTime(), &data, &result.error))
        return result;

    try {
        CurlEasy curl;
        CURL *h = curl.handle();
        // The buffer is zeroed so a failure without detail reads as empty text, and failureMessage
        // then falls back to curl_easy_strerror.
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        QString host = smtp.host;
        // An IPv6 literal needs brackets in the URL; "::1" becomes "[::1]".
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        const QString scheme = smtp.security == Security::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp");
        const QByteArray url = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(smtp.port).toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        // With CURLUSESSL_ALL the transfer fails unless STARTTLS succeeds. Tls already encrypts
        // through the smtps scheme, so no upgrade is requested.
        curl_easy_setopt(h, CURLOPT_USE_SSL,
                         long(smtp.security == Security::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // The connect phase is capped at 30 s, while the whole transfer may take timeoutSec; 60
        // gives 30 and 60, and 10 gives 10 and 10.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(std::min(smtp.timeoutSec, 30)));
        curl_easy_setopt(h, CURLOPT_TIMEOUT, long(smtp.timeoutSec));
        const QByteArray user = smtp.user.toUtf8();
        // Kept non-const so the bytes can be overwritten once the transfer ends.
        QByteArray secret = password.toUtf8();
        if (!user.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, secret.constData());
        }
        const QByteArray from = '<' + bareAddress(message.from).toUtf8() + '>';
        curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
        curl_slist *recipients = nullptr;
        // To and Cc addresses both go into the envelope recipient list as bare addresses in angle
        // brackets.
        for (const QStringList *list : {&message.to, &message.cc})
            for (const QString &r : *list)
                recipients = curl_slist_append(recipients, ('<' + bareAddress(r).toUtf8() + '>').constData());
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients);
        std::pair<const QByteArray *, qsizetype> source{&data, 0};
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
        // Upload mode with a known size makes libcurl send the message through readMessage.
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));

        const CURLcode code = curl_easy_perform(h);
        // The recipient list must stay valid until curl_easy_perform returns, so it is freed only
        // afterwards.
        curl_slist_free_all(recipients);
        // Clears libcurl's copy of the password option, then zeroes the local bytes.
        curl_easy_setopt(h, CURLOPT_PASSWORD, "");
        secret.fill('\0');
        // errorBuffer is a local array, so libcurl must stop pointing at it.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        if (code != CURLE_OK) {
            result.error = failureMessage(code, errorBuffer, smtp);
            return result;
        }
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    result.ok = true;
    return result;
}

SendResult openInMailProgram(const Message &message)
{
    SendResult result;
    if (hasLineBreak(message.subject)) {
        result.error = QStringLiteral("The subject may not hold a line break.");
        return result;
    }
    QStringList recipients;
    // Each recipient is checked on its own, and any error goes straight into result.error.
    for (const QStringList *list : {&message.to, &message.cc})
        for (const QString &r : *list) {
            QStringList checked;
            if (!parseAddresses(r, &checked, &result.error))
                return result;
        }
    // Searches PATH; an empty result means the program is not installed.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        result.error = QStringLiteral("No mail server is set up and the desktop's mail program cannot be started "
                                      "(xdg-email is missing: install xdg-utils, or set up the mail server).");
        return result;
    }
    QStringList args;
    args << QStringLiteral("--utf8");
    if (!message.attachmentPath.isEmpty())
        args << QStringLiteral("--attach") << message.attachmentPath;
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    for (const QString &r : message.cc)
        args << QStringLiteral("--cc") << bareAddress(r);
    // To addresses go last as positional arguments.
    for (const QString &r : message.to)
        args << bareAddress(r);
    // startDetached does not wait, so success means only that the program started.
    if (!QProcess::startDetached(program, args)) {
        result.error = QStringLiteral("The desktop's mail program could not be started.");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace kovra::mail
