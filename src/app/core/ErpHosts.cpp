/*
 * Turns settings entries and page addresses into host-and-port pairs, and decides whether a URL
 * lies on one of them. ConfiguredErpHosts runs candidate entries through ErpHostFromEntry and
 * origins through ErpHostFromAddress. IsTrustedHomeAddress tests the home address against that
 * list with IsOnErpHost. TrustedStartAddresses and LoginSigningHosts add the home address only
 * after that test passes. The functions keep no state between calls.
 */
#include "ErpHosts.h"

namespace kovra {

namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int defaultPort(const QString &scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

} // namespace

std::optional<ErpHost> ErpHostFromEntry(const QString &entry)
{
    const QString text = entry.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        // Anything beyond a host and a port: a scheme or path, user information, a query,
        // a fragment, a backslash that some parsers take for a slash, blanks.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('@') || c == QLatin1Char('?')
            || c == QLatin1Char('#') || c.isSpace())
            return std::nullopt;
    }
    // The prefixed scheme makes QUrl read "name:port" as an authority rather than as scheme "name"
    // with path "port". StrictMode rejects a port that is not a number. Example: "
    // example1.com:8080 " trims to host "example1.com", port 8080.
    const QUrl url(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // port(-1) yields -1 when the entry named no port, and IsOnErpHost reads that as any port.
    return ErpHost{url.host(), url.port(-1)};
}

std::optional<ErpHost> ErpHostFromAddress(const QString &address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty())
        return std::nullopt;
    return ErpHost{url.host(), url.port(-1)};
}

bool IsOnErpHost(const QUrl &url, const ErpHostList &hosts)
{
    if (!url.isValid() || !isWebScheme(url.scheme()))
        return false;
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    const int port = url.port(defaultPort(url.scheme()));
    for (const ErpHost &h : hosts) {
        if (h.host == host && (h.port < 0 || h.port == port))
            return true;
    }
    return false;
}

ErpHostList ConfiguredErpHosts(const QStringList &candidateHosts, const QStringList &configuredOrigins)
{
    ErpHostList hosts;
    for (const QString &entry : candidateHosts) {
        if (const auto host = ErpHostFromEntry(entry))
            hosts.append(*host);
    }
    for (const QString &origin : configuredOrigins) {
        if (const auto host = ErpHostFromAddress(origin))
            hosts.append(*host);
    }
    return hosts;
}

bool IsTrustedHomeAddress(const StartAddresses &start)
{
    if (start.homeAddress.isEmpty())
        return false;
    // Plain text equality with the command-line address, so that address passes even when its host
    // is in no setting.
    if (start.hasStartAddress && start.homeAddress == start.startAddress)
        return true;
    return IsOnErpHost(QUrl(start.homeAddress.trimmed()),
                       ConfiguredErpHosts(start.candidateHosts, start.configuredOrigins));
}

QStringList TrustedStartAddresses(const StartAddresses &start)
{
    QStringList addresses;
    for (const QString &host : start.candidateHosts) {
        if (!host.trimmed().isEmpty())
            addresses.append(QStringLiteral("https://") + host.trimmed());
    }
    addresses.append(start.configuredOrigins);
    if (start.hasStartAddress && !start.startAddress.isEmpty())
        addresses.append(start.startAddress);
    if (IsTrustedHomeAddress(start))
        addresses.append(start.homeAddress);
    addresses.removeDuplicates();
    return addresses;
}

ErpHostList LoginSigningHosts(const StartAddresses &start)
{
    ErpHostList hosts = ConfiguredErpHosts(start.candidateHosts, start.configuredOrigins);
    if (IsTrustedHomeAddress(start)) {
        if (const auto home = ErpHostFromAddress(start.homeAddress); home && !hosts.contains(*home))
            hosts.append(*home);
    }
    return hosts;
}

} // namespace kovra
