/*
 * Pure functions that turn the command line and environment into start-up choices:
 * ParseClientArguments sorts each argument into client flags, options passed on to the local
 * service, or the start address, and the other helpers build the browser switch string, the
 * profile folders and the title.
 */
#include "StartupRules.h"

namespace kovra {

ClientOptions ParseClientArguments(const QStringList &arguments)
{
    ClientOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--service-only")) {
            options.serviceOnly = true;
        } else if (argument == QLatin1String("--port") || argument == QLatin1String("--bind")) {
            // The local service's options take the next argument as their value.
            options.serviceArguments << argument;
            // A trailing "--port" with no value after it is passed on alone.
            if (i + 1 < arguments.size())
                options.serviceArguments << arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--port=")) || argument.startsWith(QLatin1String("--bind="))) {
            options.serviceArguments << argument;
        } else if (argument == QLatin1String("--autostart") || argument.startsWith(QLatin1String("--autostart="))) {
            QString value;
            if (argument.contains(QLatin1Char('=')))
                value = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            // A missing value, such as a bare "--autostart" at the end, or anything other than on
            // or off, leaves autostart unset and sets argumentError.
            if (value == QLatin1String("on") || value == QLatin1String("off"))
                options.autostart = value == QLatin1String("on");
            else
                options.argumentError = QStringLiteral("--autostart takes on or off");
        } else if (!options.hasStartAddress) {
            options.hasStartAddress = true;
            options.startAddress = argument;
        }
    }
    return options;
}

QString BrowserRuntimeFlags(const QString &existing, const QString &locale)
{
    // Example: existing "--foo  --disable-gpu" and locale "de" give "--foo --disable-gpu
    // --disable-gpu-compositing --lang=de"; runs of spaces collapse, and a --lang= already present
    // wins over locale.
    QStringList flags = existing.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList wanted = {QStringLiteral("--disable-gpu"), QStringLiteral("--disable-gpu-compositing")};
    for (const QString &flag : wanted) {
        if (!flags.contains(flag))
            flags.append(flag);
    }
    const bool hasLang = std::any_of(flags.cbegin(), flags.cend(),
                                     [](const QString &f) { return f.startsWith(QLatin1String("--lang=")); });
    if (!hasLang && !locale.isEmpty())
        flags.append(QStringLiteral("--lang=") + locale);
    return flags.join(QLatin1Char(' '));
}

// Nothing is inserted between the parts, so the folder must come with its trailing separator:
// "/data/" gives "/data/browser".
QString BrowserStorageFolder(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("browser");
}

QString BrowserCacheFolder(const QString &cacheFolder)
{
    return cacheFolder + QStringLiteral("browser/cache");
}

QString ApplicationTitle()
{
    return QStringLiteral("Kovra(TM) ERP");
}

} // namespace kovra
