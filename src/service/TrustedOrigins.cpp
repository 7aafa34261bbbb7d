#include "TrustedOrigins.h"

#include "RequestView.h"

#include <QReadLocker>
#include <QUrl>
#include <QWriteLocker>

namespace kovra {

QString OriginOf(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString origin = scheme + QStringLiteral("://") + host;
    const int port = url.port();
    const bool defaultPort = port < 0 || (scheme == QStringLiteral("http") && port == 80)
        || (scheme == QStringLiteral("https") && port == 443);
    if (!defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

TrustedOrigins::TrustedOrigins(const QStringList &hosts, const QStringList &origins)
{
    for (const QString &host : hosts)
        add(QStringLiteral("https://") + host.trimmed());
    for (const QString &origin : origins)
        add(origin);
}

void TrustedOrigins::add(const QString &address)
{
    const QString origin = OriginOf(address);
    if (origin.isEmpty())
        return;
    QWriteLocker lock(&m_lock);
    m_origins.insert(origin);
}

bool TrustedOrigins::contains(const QString &origin) const
{
    if (origin.isEmpty())
        return false;
    QReadLocker lock(&m_lock);
    return m_origins.contains(origin);
}

bool TrustedOrigins::allows(const RequestView &request, QString *message) const
{
    QByteArray sender;
    if (request.hasHeader("Origin"))
        sender = request.header("Origin");
    else if (request.hasHeader("Referer"))
        sender = request.header("Referer");
    else
        return true;
    const QString origin = OriginOf(QString::fromUtf8(sender));
    if (contains(origin))
        return true;
    if (message) {
        *message = QStringLiteral("拒绝来自此来源的请求: ")
            + (origin.isEmpty() ? QString::fromUtf8(sender.left(200)) : origin);
    }
    return false;
}

} // namespace kovra
