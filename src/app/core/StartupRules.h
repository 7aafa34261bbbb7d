// Decisions taken before the application object exists: the command line, the browser
// runtime's switches and the browser profile's folders.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kovra {

struct ClientOptions {
    bool serviceOnly = false;  // --service-only: no browser window, a tray icon instead
    bool hasStartAddress = false;
    QString startAddress;      // the first argument that is not an option of the client
    QStringList serviceArguments; // --port N, --bind ADDRESS (also as --port=N): for the local service
    // --autostart on|off: switch the service-only start at login for this user, then end.
    std::optional<bool> autostart;
    QString argumentError;     // a wrong command line: what is wrong (the client does not start)
};

// The client's own command line (without the program name; Qt's options already removed).
ClientOptions ParseClientArguments(const QStringList &arguments);

// The browser runtime's switches: those already in `existing` (QTWEBENGINE_CHROMIUM_FLAGS)
// followed by GPU off and the interface locale, each added once.
QString BrowserRuntimeFlags(const QString &existing, const QString &locale);

// The browser profile's persistent storage (under the data folder) and cache (under the
// cache folder, which is the data folder for a portable build).
QString BrowserStorageFolder(const QString &dataFolder);
QString BrowserCacheFolder(const QString &cacheFolder);

// The application title, used for the main window and the client's message boxes.
QString ApplicationTitle();

} // namespace kovra
