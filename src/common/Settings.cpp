/*
 * Builds the Settings value from up to two INI files and environment variables. Source layers the
 * values: the system-wide file first, then the user's file over it, then the environment over
 * both. loadFrom reads each field with its default and, for numbers, an allowed range. load
 * supplies the user file in the data folder and the fixed system path, and current keeps the first
 * load for the rest of the process.
 */
#include "Settings.h"

#include "IniFile.h"
#include "Paths.h"

#include <QtDebug>

#include <vector>

namespace kovra {

namespace {

// Splits on commas, trims each item and drops empty ones: " a, ,b," gives ["a","b"].
QStringList commaList(const QString &text)
{
    QStringList items;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

// One setting's text: the system-wide file's value when the key is there, then the user's
// INI value when the key is there, then the environment variable when it is set (even to
// the empty text), else the default.
class Source {
public:
    Source(const QString &iniPath, const QString &systemIniPath)
    {
        if (!systemIniPath.isEmpty())
            m_files.emplace_back(systemIniPath);
        m_files.emplace_back(iniPath);
    }

    QString text(const char *section, const char *key, const char *env, const QString &fallback) const
    {
        QString value = fallback;
        const QString s = QString::fromLatin1(section);
        const QString k = QString::fromLatin1(key);
        // Files are read in order and a later one overwrites an earlier one, so the user's file
        // wins over the system-wide file whenever both have the key.
        for (const IniFile &ini : m_files) {
            if (ini.keyExists(s, k))
                value = ini.readString(s, k);
        }
        if (qEnvironmentVariableIsSet(env))
            value = qEnvironmentVariable(env);
        return value;
    }

    // A whole number within [min, max]. A value that is not one keeps what the earlier
    // step gave, with a warning that names the setting (never its text).
    qint64 number(const char *section, const char *key, const char *env, qint64 fallback,
                  qint64 min, qint64 max) const
    {
        qint64 value = fallback;
        const QString s = QString::fromLatin1(section);
        const QString k = QString::fromLatin1(key);
        for (const IniFile &ini : m_files) {
            if (ini.keyExists(s, k))
                value = checked(ini.readString(s, k), value, min, max, section, key);
        }
        if (qEnvironmentVariableIsSet(env))
            value = checked(qEnvironmentVariable(env), value, min, max, section, env);
        return value;
    }

private:
    static qint64 checked(const QString &text, qint64 previous, qint64 min, qint64 max, const char *where,
                          const char *name)
    {
        bool ok = false;
        // Surrounding blanks are trimmed, so " 8080 " is accepted; anything else toLongLong cannot
        // read fully is rejected.
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (ok && v >= min && v <= max)
            return v;
        qWarning("Setting %s %s is not a whole number from %lld to %lld; using %lld", where, name,
                 static_cast<long long>(min), static_cast<long long>(max), static_cast<long long>(previous));
        return previous;
    }

    std::vector<IniFile> m_files; // the system-wide file first, then the user's
};

} // namespace

Settings Settings::loadFrom(const QString &iniPath, const QString &systemIniPath)
{
    const Source src(iniPath, systemIniPath);
    Settings s;
    // An empty host or address list would leave nothing to use: it counts as unset.
    const QString defaultHosts = QStringLiteral("erp.kovra.cn,erp.kovra.net,sg.kovra.net,th.kovra.net");
    // The filtered list is checked for emptiness, so "," or " " falls back to the default hosts
    // just as an empty text does.
    s.candidateHosts = commaList(src.text("erp", "hosts", "KOVRA_ERP_HOSTS", defaultHosts));
    if (s.candidateHosts.isEmpty())
        s.candidateHosts = commaList(defaultHosts);
    // The client secret has no value of its own. It is never written to any output.
    s.clientSecret = src.text("erp", "secret", "KOVRA_CLIENT_SECRET", QString());

    // The range keeps the value within int, so the narrowing cast is exact; the same holds for the
    // other int fields.
    s.servicePort = int(src.number("service", "port", "KOVRA_SERVICE_PORT", 7006, 0, 65535));
    const QString defaultBind = QStringLiteral("127.0.0.1,::1");
    s.bindAddresses = commaList(src.text("service", "bind", "KOVRA_SERVICE_BIND", defaultBind));
    if (s.bindAddresses.isEmpty())
        s.bindAddresses = commaList(defaultBind);
    s.trustedOrigins = commaList(src.text("service", "origins", "KOVRA_TRUSTED_ORIGINS", QString()));
    // The default is 64 << 20 = 67108864 and the maximum is 1 << 40.
    s.bodyLimit = src.number("service", "bodyLimit", "KOVRA_BODY_LIMIT", 64LL << 20, 1, 1LL << 40);
    s.serviceThreads = int(src.number("service", "threads", "KOVRA_SERVICE_THREADS", 32, 1, 1024));
    s.requestTimeoutMs = int(src.number("service", "requestTimeoutMs", "KOVRA_REQUEST_TIMEOUT_MS", 30000, 100, 3600000));
    s.headerDeadlineSec = int(src.number("service", "headerDeadline", "KOVRA_HEADER_DEADLINE", 10, 1, 3600));
    s.bodyGraceSec = int(src.number("service", "bodyGrace", "KOVRA_BODY_GRACE", 10, 1, 3600));
    // The default is 64 << 10 = 65536.
    s.bodyMinRate = src.number("service", "bodyMinRate", "KOVRA_BODY_MIN_RATE", 64 << 10, 1, 1LL << 40);
    s.pendingConnections = int(src.number("service", "pendingConnections", "KOVRA_PENDING_CONNECTIONS", 1024, 16, 65536));

    // Text settings have no check: any value, even an empty one, is used as it stands.
    s.uploadFolder = src.text("report", "uploadFolder", "KOVRA_UPLOAD_FOLDER", QStringLiteral("/home/uploadfile"));
    s.connectTimeoutSec = int(src.number("report", "connectTimeout", "KOVRA_CONNECT_TIMEOUT", 15, 0, 3600));
    s.transferTimeoutSec = int(src.number("report", "transferTimeout", "KOVRA_TRANSFER_TIMEOUT", 120, 0, 86400));
    s.replyLimit = src.number("report", "replyLimit", "KOVRA_REPLY_LIMIT", 64LL << 20, 1024, 1LL << 40);
    s.imageLimit = src.number("report", "imageLimit", "KOVRA_IMAGE_LIMIT", 16LL << 20, 1024, 1LL << 40);
    s.reportQueueWaitSec = int(src.number("report", "queueWait", "KOVRA_REPORT_QUEUE_WAIT", 300, 1, 86400));
    // Trimmed, so a value of blanks alone gives the empty text.
    s.reportLocale = src.text("report", "locale", "KOVRA_REPORT_LOCALE", QString()).trimmed();
    s.reportMaxPages = int(src.number("report", "maxPages", "KOVRA_REPORT_MAX_PAGES", 10000, 1, 1000000));
    s.printWaitSec = int(src.number("report", "printWait", "KOVRA_PRINT_WAIT", 600, 1, 86400));
    return s;
}

Settings Settings::load()
{
    return loadFrom(applicationIniFile(), systemIniFile());
}

const Settings &Settings::current()
{
    // Loaded once in a thread-safe static. Later changes to the files or the environment are not
    // seen by current().
    static const Settings settings = load();
    return settings;
}

QString Settings::applicationIniFile()
{
    // Uses the data folder, which is itself fixed on first use.
    return PublicU::AppDataFolder() + QStringLiteral("KovraERP.ini");
}

QString Settings::systemIniFile()
{
    return QStringLiteral("/etc/kovra-erp/KovraERP.ini");
}

} // namespace kovra
