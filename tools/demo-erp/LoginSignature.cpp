/*
 * Signs and checks client logins. CheckLogin takes the user name and password from the decoded
 * query, then refuses at the first failing check: no server secret, a missing header, a malformed
 * or out-of-window timestamp, or a digest unequal to LoginSignature's. The verdict's reason is set
 * from the first failure.
 */
#include "LoginSignature.h"

#include "Query.h"

#include <QCryptographicHash>

namespace kovra::demo {

QByteArray LoginSignature(const QString &secret, const QString &username,
                          const QString &password, const QByteArray &timestamp)
{
    // The timestamp bytes are read as Latin-1, so each byte stays one character in the hashed
    // text.
    const QString text = secret + username + password + QString::fromLatin1(timestamp);
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

LoginVerdict CheckLogin(const QString &secret, const QByteArray &query,
                        const QByteArray &timestamp, const QByteArray &secretKey,
                        qint64 nowSecs)
{
    LoginVerdict verdict;
    const QStringList items = DecodeQuery(query);
    // A missing name or password becomes an empty string, so the login is still checked, with
    // empty values.
    verdict.username = QueryValue(items, u"username", Qt::CaseInsensitive).value_or(QString());
    const QString password = QueryValue(items, u"password", Qt::CaseInsensitive).value_or(QString());

    // Without a secret of its own the server would take a digest anyone can make.
    if (secret.isEmpty()) {
        verdict.reason = QStringLiteral("服务器未设置客户端密钥");
        return verdict;
    }
    if (timestamp.isEmpty() || secretKey.isEmpty()) {
        verdict.reason = QStringLiteral("缺少登录签名");
        return verdict;
    }
    // Whole seconds in decimal digits, nothing else; the length bound keeps the number
    // inside 64 bits.
    bool digitsOnly = timestamp.size() <= 18;
    for (const char c : timestamp)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (!digitsOnly) {
        verdict.reason = QStringLiteral("时间戳无效");
        return verdict;
    }
    const qint64 stamp = timestamp.toLongLong();
    // Both ends are inclusive: with nowSecs 1000 and a window of 300, stamps 700 through 1300
    // pass.
    if (stamp < nowSecs - kLoginClockWindowSecs || stamp > nowSecs + kLoginClockWindowSecs) {
        verdict.reason = QStringLiteral("时间戳已过期");
        return verdict;
    }
    // The comparison is byte-exact, and toHex yields lower-case digits, so a signature in
    // upper-case hex is refused.
    if (secretKey != LoginSignature(secret, verdict.username, password, timestamp)) {
        verdict.reason = QStringLiteral("签名错误");
        return verdict;
    }
    verdict.accepted = true;
    return verdict;
}

} // namespace kovra::demo
