// The ERP's own hosts and what the client trusts when it starts.
//
// The ERP's own hosts are the candidate hosts of the settings, the hosts of the configured
// page origins and the host of the home address when that address is itself trusted. Only
// requests to them get the login signature, and an address saved by an earlier run (which
// could be any page the browser showed last) is trusted at start only when it is on one of
// the candidate or configured hosts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kovra {

// A host name or address in the form QUrl gives it (lower case, IPv6 without brackets),
// with the port an entry named, or -1 when it named none: then any port of the host
// matches.
struct ErpHost {
    QString host;
    int port = -1;
    bool operator==(const ErpHost &) const = default;
};
using ErpHostList = QList<ErpHost>;

// A host entry of the settings: "name", "name:port", "1.2.3.4:port" or "[v6]:port". None
// for anything else (a scheme, a path, user information, blanks inside).
std::optional<ErpHost> ErpHostFromEntry(const QString &entry);

// The host of an http or https address or origin, with its port only when the address
// names one. None for other schemes and for addresses without a host.
std::optional<ErpHost> ErpHostFromAddress(const QString &address);

// True when `url` is an http or https address on one of `hosts`: the host names are equal
// (QUrl gives them in lower case) and, when the entry names a port, the address's port
// (its scheme's default when it names none) is that port.
bool IsOnErpHost(const QUrl &url, const ErpHostList &hosts);

// The candidate hosts and the hosts of the configured page origins; entries that are not
// hosts are left out.
ErpHostList ConfiguredErpHosts(const QStringList &candidateHosts, const QStringList &configuredOrigins);

// What the client knows about its addresses when it starts.
struct StartAddresses {
    QStringList candidateHosts;    // the settings' candidate ERP hosts
    QStringList configuredOrigins; // the settings' further trusted page origins
    bool hasStartAddress = false;  // an address was given on the command line
    QString startAddress;          // ... and this is it
    QString homeAddress;           // the address the browser opens first (empty: no browser)
};

// The home address may be trusted when it is the address given on the command line, or
// when it lies on a candidate or configured host (a saved address elsewhere is not).
bool IsTrustedHomeAddress(const StartAddresses &start);

// The addresses whose origins the local service trusts from the start: "https://" + each
// candidate host, each configured origin, the start address given on the command line
// (accepted as home address or not), and the home address when it may be trusted.
QStringList TrustedStartAddresses(const StartAddresses &start);

// The hosts whose login requests are signed: the candidate and configured hosts, and the
// home address's host when the home address may be trusted.
ErpHostList LoginSigningHosts(const StartAddresses &start);

} // namespace kovra
