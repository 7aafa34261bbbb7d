#include "TrustedOrigins.h"

#include "PublicU.h"
#include "RequestView.h"

#include <QReadLocker>
#include <QUrl>
#include <QWriteLocker>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kovra {

QString OriginOf(const QString &address)
{
    // StrictMode makes QUrl reject malformed text, so a header with stray characters yields no
    // origin at all instead of a loosely parsed one.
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
    // An empty origin means OriginOf failed; add never stores one, so this only saves taking the
    // lock.
    if (origin.isEmpty())
        return false;
    QReadLocker lock(&m_lock);
    return m_origins.contains(origin);
}

bool HasBrowserHeaders(const RequestView &request)
{
    for (const auto &header : request.headers) {
        const QByteArray &name = header.first;
        // left(10) takes the "Sec-Fetch-" prefix, so every fetch metadata header matches whatever
        // its suffix; shorter names simply compare unequal.
        if (name.compare("Origin", Qt::CaseInsensitive) == 0 || name.compare("Referer", Qt::CaseInsensitive) == 0
            || name.left(10).compare("Sec-Fetch-", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TrustedOrigins::allows(const RequestView &request, QString *message) const
{
    if (!HasBrowserHeaders(request))
        return true;
    QByteArray sender;
    // Origin wins over Referer. A Referer is a full address, and OriginOf drops its path and
    // query. With neither header but a Sec-Fetch-* one, sender stays empty, the origin is empty
    // and the request is refused.
    if (request.hasHeader("Origin"))
        sender = request.header("Origin");
    else if (request.hasHeader("Referer"))
        sender = request.header("Referer");
    const QString origin = OriginOf(QString::fromUtf8(sender));
    if (contains(origin))
        return true;
    if (message) {
        // The message names the parsed origin, else the raw header cut to 200 bytes and passed
        // through EscapeUnicodeChars, else a fixed text when both headers are absent.
        QString who = origin;
        if (who.isEmpty())
            who = sender.isEmpty() ? QStringLiteral("(无 Origin 与 Referer 的网页请求)")
                                   : EscapeUnicodeChars(QString::fromUtf8(sender.left(200)));
        *message = QStringLiteral("拒绝来自此来源的请求: ") + who;
    }
    return false;
}

namespace {

// "host[:port]" or "[v6]:port" split into the lower-case host (IPv6 without brackets) and
// the port text (empty when none). False for text that is neither.
bool splitHost(const QByteArray &text, QString *host, QByteArray *port)
{
    const QByteArray t = text.trimmed();
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close < 0)
            return false;
        *host = QString::fromLatin1(t.mid(1, close - 1)).toLower();
        const QByteArray after = t.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            return false;
        *port = after.mid(1);
        // "[::1]:" with nothing after the colon is refused, while "[::1]" alone passes with an
        // empty port.
        if (after == ":")
            return false;
        return true;
    }
    const qsizetype colon = t.lastIndexOf(':');
    // More than one colon without brackets is refused. Example: "LocalHost:8080" gives host
    // "localhost" and port "8080".
    if (colon >= 0 && t.indexOf(':') != colon)
        return false; // an IPv6 address must be bracketed
    *host = QString::fromLatin1(colon >= 0 ? t.left(colon) : t).toLower();
    *port = colon >= 0 ? t.mid(colon + 1) : QByteArray();
    // "localhost:" with an empty port is refused; "localhost" alone passes with an empty port.
    return colon < 0 || !port->isEmpty();
}

void addMachineAddresses(QSet<QString> &names)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto *v6 = reinterpret_cast<sockaddr_in6 *>(a->ifa_addr);
            // A link-local address could only be named with a zone suffix, so it is skipped.
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr))
                continue; // would need a zone in the Host header
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        names.insert(QString::fromLatin1(text).toLower());
    }
    // Reached only when getifaddrs succeeded; the early return has no list to free.
    freeifaddrs(list);
}

} // namespace

ServiceHostNames::ServiceHostNames(const QStringList &bound, int port)
    : m_port(port)
{
    // The loopback names are allowed whatever the service is bound to.
    m_names = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("::1")};
    bool everyAddress = false;
    for (QString address : bound) {
        address = address.trimmed().toLower();
        // A configured "[::1]" is stored as "::1" to match what splitHost yields for a Host
        // header.
        if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            address = address.mid(1, address.size() - 2);
        // A wildcard never appears in a Host header; it is replaced by the machine's own
        // addresses.
        if (address == QStringLiteral("0.0.0.0") || address == QStringLiteral("::"))
            everyAddress = true;
        else if (!address.isEmpty())
            m_names.insert(address);
    }
    if (everyAddress)
        addMachineAddresses(m_names);
}

bool ServiceHostNames::allows(const QByteArray &host, bool browserHeaders) const
{
    if (host.trimmed().isEmpty())
        return !browserHeaders;
    QString name;
    QByteArray port;
    if (!splitHost(host, &name, &port) || !m_names.contains(name))
        return false;
    // A Host without a port is accepted whatever m_port is.
    if (port.isEmpty())
        return true;
    bool ok = false;
    const int number = port.toInt(&ok);
    // Only ASCII digits pass, then the value must equal m_port; with m_port 8080,
    // "localhost:08080" is accepted because toInt reads base 10.
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return ok && number == m_port;
}

bool CheckSender(const RequestView &request, const ServiceHostNames &hosts, const TrustedOrigins &origins,
                 QString *message)
{
    const bool browser = HasBrowserHeaders(request);
    const QByteArray host = request.header("Host");
    // The Host check comes first, so a request from a rebound host name is refused before its
    // origin is looked at.
    if (!hosts.allows(host, browser)) {
        if (message) {
            *message = QStringLiteral("拒绝来自此来源的请求: Host ")
                + (host.trimmed().isEmpty() ? QStringLiteral("(无)") : EscapeUnicodeChars(QString::fromUtf8(host.left(200))));
        }
        return false;
    }
    return origins.allows(request, message);
}

} // namespace kovra
