#include "RequestInterceptor.h"

#include <QDebug>

#include <exception>

namespace kovra {

LoginSigningInterceptor::LoginSigningInterceptor(QString clientSecret, Clock clock, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_clientSecret(std::move(clientSecret)),
      m_clock(clock ? std::move(clock) : Clock(SystemClockMs))
{
}

void LoginSigningInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // May run off the main thread: only the constant members and the request are used.
    try {
        const QString address = info.requestUrl().toString(QUrl::FullyEncoded);
        if (!IsLoginAddress(address))
            return;
        const LoginHeaders headers = SignLogin(address, m_clientSecret, m_clock());
        info.setHttpHeader(QByteArrayLiteral("timestamp"), headers.timestamp.toLatin1());
        info.setHttpHeader(QByteArrayLiteral("secretkey"), headers.secretKey.toLatin1());
    } catch (const std::exception &e) {
        qDebug().noquote() << DecorationErrorLine(QString::fromUtf8(e.what()));
    }
}

} // namespace kovra
