// Every setting the client has beyond the page's own parameters: read from the
// system-wide settings file, then the user's application INI file "KovraERP.ini" in the
// data folder, each overridable by an environment variable. docs/settings.md lists them
// with their defaults.
#pragma once

#include <QString>
#include <QStringList>

namespace kovra {

struct Settings {
    // [erp]
    QStringList candidateHosts;   // hosts   KOVRA_ERP_HOSTS (comma separated), four in order
    QString clientSecret;         // secret  KOVRA_CLIENT_SECRET; no built-in value (empty: logins go unsigned)
    // [service]
    int servicePort = 7006;       // port    KOVRA_SERVICE_PORT
    QStringList bindAddresses;    // bind    KOVRA_SERVICE_BIND (comma separated)
    QStringList trustedOrigins;   // origins KOVRA_TRUSTED_ORIGINS (comma separated)
    qint64 bodyLimit = 64LL << 20;// bodyLimit KOVRA_BODY_LIMIT (bytes)
    int serviceThreads = 32;      // threads KOVRA_SERVICE_THREADS
    int requestTimeoutMs = 30000; // requestTimeoutMs KOVRA_REQUEST_TIMEOUT_MS (sending a reply)
    int headerDeadlineSec = 10;   // headerDeadline KOVRA_HEADER_DEADLINE (request line and headers)
    int bodyGraceSec = 10;        // bodyGrace      KOVRA_BODY_GRACE (body time before the rate counts)
    qint64 bodyMinRate = 64 << 10;// bodyMinRate    KOVRA_BODY_MIN_RATE (bytes/s after the grace)
    int pendingConnections = 1024;// pendingConnections KOVRA_PENDING_CONNECTIONS (still sending headers)
    // [report]
    QString uploadFolder;         // uploadFolder     KOVRA_UPLOAD_FOLDER
    int connectTimeoutSec = 15;   // connectTimeout   KOVRA_CONNECT_TIMEOUT (ERP requests)
    int transferTimeoutSec = 120; // transferTimeout  KOVRA_TRANSFER_TIMEOUT (ERP requests)
    qint64 replyLimit = 64LL << 20;   // replyLimit  KOVRA_REPLY_LIMIT (hash, template, relay replies)
    qint64 imageLimit = 16LL << 20;   // imageLimit  KOVRA_IMAGE_LIMIT (image downloads)
    QString reportLocale;         // locale      KOVRA_REPORT_LOCALE (display formats; empty: the process's)
    int reportQueueWaitSec = 300;     // queueWait   KOVRA_REPORT_QUEUE_WAIT (a report waiting its turn)
    int reportMaxPages = 10000;       // maxPages    KOVRA_REPORT_MAX_PAGES (pages one report may make)
    int printWaitSec = 600;           // printWait   KOVRA_PRINT_WAIT (a /print with wait=true waiting for the job)

    // Defaults, then the system-wide settings file, then the application INI file in the
    // data folder, then the environment.
    static Settings load();
    // The same from a given INI file path and system-wide file (tests); an empty
    // `systemIniPath` reads no system-wide file.
    static Settings loadFrom(const QString &iniPath, const QString &systemIniPath = QString());
    // The settings of this process, loaded once on first use.
    static const Settings &current();
    // Path of the application INI file ("KovraERP.ini" in the data folder).
    static QString applicationIniFile();
    // Path of the system-wide settings file, "/etc/kovra-erp/KovraERP.ini": what an
    // administrator sets for every user of the machine, read before the user's INI file.
    static QString systemIniFile();
};

} // namespace kovra
