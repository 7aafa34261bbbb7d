// The login check: the client signs every login request with a timestamp and an MD5 of
// the shared client secret, the user name, the password and that timestamp.
#pragma once

#include <QByteArray>
#include <QString>

namespace kovra::demo {

// How far a login's timestamp may lie from the server's clock, either way.
inline constexpr qint64 kLoginClockWindowSecs = 300;

struct LoginVerdict
{
    bool accepted = false;
    QString reason; // why a login was refused, for the reply's "message"
    QString username;
};

// Judges a login request. `query` is the raw query string of the login address,
// `timestamp` and `secretKey` the values of the headers of those names (empty when the
// request had none), `nowSecs` the server's clock in seconds since 1970 (UTC).
// The signature is the lower-case hexadecimal MD5 of the UTF-8 text
// secret + username + password + timestamp, with user name and password taken from the
// query by name without regard to case (first one counts) and the timestamp as sent.
LoginVerdict CheckLogin(const QString &secret, const QByteArray &query,
                        const QByteArray &timestamp, const QByteArray &secretKey,
                        qint64 nowSecs);

// The "secretkey" the client sends for these values (lower-case MD5 hexadecimal).
QByteArray LoginSignature(const QString &secret, const QString &username,
                          const QString &password, const QByteArray &timestamp);

} // namespace kovra::demo
