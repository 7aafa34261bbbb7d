// The SMTP password in the desktop's secret store (the Secret Service over D-Bus, as the
// desktop's keyring offers it), keyed by server and user. Never written anywhere else.
#pragma once

#include <QString>

namespace kovra::secrets {

// The stored password of `user` on `server`; empty when none is stored or the store
// cannot be reached (`error`, when given, then says why).
QString smtpPassword(const QString &server, const QString &user, QString *error = nullptr);
// Stores it (replacing an earlier one); false with the reason in `error`.
bool storeSmtpPassword(const QString &server, const QString &user, const QString &password, QString *error = nullptr);

} // namespace kovra::secrets
