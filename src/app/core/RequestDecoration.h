// What the client adds to the browser's requests: its user agent, the capture of the
// page's "token" header, and the signature of the login request.
#pragma once

#include "ErpHosts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace kovra {

// "compatible; KovraERP app; OSLanguage=<language>; Version=<version>".
QString UserAgentText(const QString &language, const QString &version);

using HeaderList = QList<std::pair<QString, QString>>;

// The value of the first header named exactly "token" (letter case included), or none.
std::optional<QString> CaptureToken(const HeaderList &headers);

// True when the path, as the request sends it, ends with "/erp-acc/auth/login" (letter
// case counts).
bool IsLoginPath(const QString &path);

// Whether a request to `url` gets the login signature: an http or https address on one of
// the ERP's own hosts whose path ends with the login path. The query and the fragment do
// not count, so a page cannot have a signature made for an address of its choosing.
bool IsLoginRequest(const QUrl &url, const ErpHostList &signingHosts);

// The text that is decoded for the login values: what follows the first "?", or the
// whole address when it has none, cut to its first 255 characters.
QString LoginQueryText(const QString &address);

// The value of the first "name=value" entry whose name matches without regard to letter
// case; "" when there is none.
QString ParamValue(const QStringList &params, const QString &name);

// Milliseconds since 1970 (UTC) to whole seconds, to the nearest second.
qint64 TimestampSeconds(qint64 msSinceEpoch);

struct LoginHeaders {
    QString timestamp; // seconds since 1970, decimal
    QString secretKey; // lower-case MD5 of secret + username + password + timestamp
};

// The two headers of a login request to `address`, signed with `clientSecret` at the
// time `nowMs` (milliseconds since 1970, UTC).
LoginHeaders SignLogin(const QString &address, const QString &clientSecret, qint64 nowMs);

// The clock the signature uses; tests replace it.
using Clock = std::function<qint64()>;
qint64 SystemClockMs();

// The line written to the debug output when decorating a request fails.
QString DecorationErrorLine(const QString &message);

} // namespace kovra
