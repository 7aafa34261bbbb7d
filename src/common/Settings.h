// Every setting the client has beyond the page's own parameters: read from the
// application INI file "KovraERP.ini" in the data folder, each overridable by an
// environment variable. docs/settings.md lists them with their defaults.
#pragma once

#include <QString>
#include <QStringList>

namespace kovra {

struct Settings {
    // [erp]
    QStringList candidateHosts;   // hosts   KOVRA_ERP_HOSTS (comma separated), four in order
    QString clientSecret;         // secret  KOVRA_CLIENT_SECRET
    // [service]
    int servicePort = 7006;       // port    KOVRA_SERVICE_PORT
    QStringList bindAddresses;    // bind    KOVRA_SERVICE_BIND (comma separated)
    QStringList trustedOrigins;   // origins KOVRA_TRUSTED_ORIGINS (comma separated)
    qint64 bodyLimit = 64LL << 20;// bodyLimit KOVRA_BODY_LIMIT (bytes)
    int serviceThreads = 32;      // threads KOVRA_SERVICE_THREADS
    int requestTimeoutMs = 30000; // requestTimeoutMs KOVRA_REQUEST_TIMEOUT_MS (reading a request)
    // [report]
    QString uploadFolder;         // uploadFolder     KOVRA_UPLOAD_FOLDER
    int connectTimeoutSec = 15;   // connectTimeout   KOVRA_CONNECT_TIMEOUT (ERP requests)
    int transferTimeoutSec = 120; // transferTimeout  KOVRA_TRANSFER_TIMEOUT (ERP requests)

    // Defaults, then the application INI file in the data folder, then the environment.
    static Settings load();
    // The same from a given INI file path (tests).
    static Settings loadFrom(const QString &iniPath);
    // The settings of this process, loaded once on first use.
    static const Settings &current();
    // Path of the application INI file ("KovraERP.ini" in the data folder).
    static QString applicationIniFile();
};

} // namespace kovra
