// Starting the local service at login: the desktop's autostart entry for the service-only
// client. The package installs the entry for every user switched off
// (/etc/xdg/autostart); `kovra-erp --autostart on|off` writes the user's own entry of the
// same name into their autostart folder, which takes its place.
#pragma once

#include <QString>

namespace kovra {

// The entry's file name, shared by the system-wide and the user's entry.
QString AutostartFileName();

// The user's autostart folder: $XDG_CONFIG_HOME/autostart/ (an absolute XDG_CONFIG_HOME
// only), else ~/.config/autostart/. Trailing "/".
QString UserAutostartFolder();

// One argument of a desktop entry's Exec key: quoted when it holds a character the key
// reserves, with the escapes of the key and of the entry's string values.
QString DesktopExecArgument(const QString &argument);

// The entry that starts `program` with --service-only at login (`enabled`), or that keeps
// it from starting (not `enabled`).
QString AutostartEntry(const QString &program, bool enabled);

// Writes the entry into `folder` (created when missing) in one piece. On failure returns
// false and sets *error to a message.
bool WriteAutostartEntry(const QString &folder, const QString &program, bool enabled, QString *error);

} // namespace kovra
