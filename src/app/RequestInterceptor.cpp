/*
 * Adds signed "timestamp" and "secretkey" headers to a request the web engine passes through the
 * interceptor, but only when a client secret is set and IsLoginRequest accepts the URL for the
 * configured hosts. SignLogin computes both values from the fully encoded URL, the secret and the
 * clock's reading, and an exception on that path is logged while the request goes on unsigned.
 */
#include "RequestInterceptor.h"

#include "Settings.h"

#include <QDebug>

#include <atomic>
#include <exception>

namespace kovra {

// An empty `clock` is replaced by SystemClockMs, so m_clock can always be called.
LoginSigningInterceptor::LoginSigningInterceptor(QString clientSecret, ErpHostList signingHosts, Clock clock,
                                                 QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_clientSecret(std::move(clientSecret)),
      m_signingHosts(std::move(signingHosts)), m_clock(clock ? std::move(clock) : Clock(SystemClockMs))
{
    // Static and atomic, so the warning is shared by every interceptor in the process; exchange
    // tests and sets the flag in one step, so only one caller prints it.
    static std::atomic_bool warned{false};
    if (m_clientSecret.isEmpty() && !warned.exchange(true)) {
        qWarning().noquote() << QStringLiteral("No client secret is set (section erp, key secret, of %1 or %2, or "
                                               "KOVRA_CLIENT_SECRET): login requests go unsigned")
                                    .arg(Settings::systemIniFile(), Settings::applicationIniFile());
    }
}

void LoginSigningInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // May run off the main thread: only the constant members and the request are used.
    if (m_clientSecret.isEmpty())
        return;
    try {
        const QUrl url = info.requestUrl();
        if (!IsLoginRequest(url, m_signingHosts))
            return;
        const LoginHeaders headers = SignLogin(url.toString(QUrl::FullyEncoded), m_clientSecret, m_clock());
        info.setHttpHeader(QByteArrayLiteral("timestamp"), headers.timestamp.toLatin1());
        info.setHttpHeader(QByteArrayLiteral("secretkey"), headers.secretKey.toLatin1());
    } catch (const std::exception &e) {
        // Nothing is set before SignLogin returns, so a throw leaves the request unsigned.
        qDebug().noquote() << DecorationErrorLine(QString::fromUtf8(e.what()));
    }
}

} // namespace kovra
