// The page origins whose requests the local service serves. Any web site the user visits
// can send requests to a service on the user's machine; only the ERP's own pages may use
// it. Thread-safe: the client adds origins while the service runs.
#pragma once

#include <QByteArray>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kovra {

struct RequestView;

// "scheme://host[:port]" of an address in lower case, without a default port ("http" 80,
// "https" 443); empty when the address has no scheme and host (an opaque "null" origin,
// say).
QString OriginOf(const QString &address);

class TrustedOrigins {
public:
    // "https://" + each host, and each origin of the list.
    TrustedOrigins(const QStringList &hosts, const QStringList &origins);

    // Trusts the origin of an address (the home address, the start address). Ignored when
    // the address has no origin.
    void add(const QString &address);
    bool contains(const QString &origin) const;

    // Whether a request may be served. One with no browser headers at all (no Origin,
    // Referer or Sec-Fetch-*) comes from a program on this machine and is served. Any
    // other comes from a web page and is served only when the page's origin is trusted:
    // the Origin header's, or without one the Referer's. A page can suppress both (a
    // no-referrer policy on an img, script or iframe), but a browser still sends its fetch
    // metadata, so such a request is refused. On refusal returns false and the message.
    bool allows(const RequestView &request, QString *message) const;

private:
    mutable QReadWriteLock m_lock;
    QSet<QString> m_origins;
};

// True when a request carries any header a browser adds to a page's requests: Origin,
// Referer, or one of the fetch metadata headers (Sec-Fetch-Site, -Mode, -Dest, -User).
bool HasBrowserHeaders(const RequestView &request);

// The names a request's Host header may give for the local service: the loopback names
// and the addresses it listens on (every address of the machine when it listens on all).
// A page on another host name that resolves here (DNS rebinding) is refused.
class ServiceHostNames {
public:
    // `bound`: the addresses listened on, as configured ("127.0.0.1", "::1", "0.0.0.0").
    ServiceHostNames(const QStringList &bound, int port);

    // Whether `host` (the Host header: a name or address, with its port or without)
    // names this service. An empty host is allowed only when `browserHeaders` is false
    // (programs speaking HTTP/1.0 send none).
    bool allows(const QByteArray &host, bool browserHeaders) const;

    QStringList names() const { return QStringList(m_names.begin(), m_names.end()); }

private:
    QSet<QString> m_names; // lower case, IPv6 without brackets
    int m_port = 0;
};

// The sender check of the local service, made before a request's body is read: the Host
// header, then the page origin. On refusal returns false and the message for the page.
bool CheckSender(const RequestView &request, const ServiceHostNames &hosts, const TrustedOrigins &origins,
                 QString *message);

} // namespace kovra
