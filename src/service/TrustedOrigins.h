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

    // Whether a request may be served: one with an Origin header only when that origin is
    // trusted; without Origin, one with a Referer only when the Referer's origin is
    // trusted; one with neither always. On refusal returns false and the message.
    bool allows(const RequestView &request, QString *message) const;

private:
    mutable QReadWriteLock m_lock;
    QSet<QString> m_origins;
};

} // namespace kovra
