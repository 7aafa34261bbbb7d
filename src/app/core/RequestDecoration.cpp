/*
 * Small stateless helpers for decorating requests: the user agent, the token header, recognising
 * login requests by host and path, and the login signature. SignLogin takes the query from
 * LoginQueryText and splits it with DecodeParams. It reads username and password with ParamValue
 * and hashes secret, both values and the rounded timestamp with StringToMD5.
 */
#include "RequestDecoration.h"

#include "PublicU.h"

#include <QDateTime>

namespace kovra {

QString UserAgentText(const QString &language, const QString &version)
{
    return QStringLiteral("compatible; KovraERP app; OSLanguage=") + language + QStringLiteral("; Version=") + version;
}

std::optional<QString> CaptureToken(const HeaderList &headers)
{
    for (const auto &[name, value] : headers) {
        if (name == QLatin1String("token"))
            return value;
    }
    return std::nullopt;
}

bool IsLoginPath(const QString &path)
{
    return path.endsWith(QLatin1String("/erp-acc/auth/login"), Qt::CaseSensitive);
}

bool IsLoginRequest(const QUrl &url, const ErpHostList &signingHosts)
{
    return IsOnErpHost(url, signingHosts) && IsLoginPath(url.path(QUrl::FullyEncoded));
}

QString LoginQueryText(const QString &address)
{
    const qsizetype question = address.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? address : address.mid(question + 1);
    return query.left(255);
}

QString ParamValue(const QStringList &params, const QString &name)
{
    for (const QString &entry : params) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (QStringView(entry).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(equals + 1);
    }
    return QString();
}

qint64 TimestampSeconds(qint64 msSinceEpoch)
{
    // Adding 500 rounds half up for times of 0 or more. Example: 1499 ms gives 1 and 1500 ms gives
    // 2.
    return (msSinceEpoch + 500) / 1000;
}

LoginHeaders SignLogin(const QString &address, const QString &clientSecret, qint64 nowMs)
{
    QStringList params;
    DecodeParams(params, LoginQueryText(address));
    LoginHeaders headers;
    headers.timestamp = QString::number(TimestampSeconds(nowMs));
    const QString signature = clientSecret + ParamValue(params, QStringLiteral("username"))
        + ParamValue(params, QStringLiteral("password")) + headers.timestamp;
    headers.secretKey = StringToMD5(signature).toLower();
    return headers;
}

qint64 SystemClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString DecorationErrorLine(const QString &message)
{
    return QStringLiteral("TForm1.HandleHeaderMap") + QStringLiteral(" error : ") + message;
}

} // namespace kovra
