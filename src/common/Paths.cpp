#include "Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <unistd.h>

namespace kovra {

// The version of this build, compiled in as a marker text that GetExeFileVersion finds
// in the executable file. `used` keeps it even though nothing reads it in memory.
extern "C" {
[[gnu::used]] const char kovraFileVersionMarker[] = "KOVRA_FILE_VERSION=" KOVRA_VERSION_TEXT;
}

namespace {

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString executablePath()
{
    // applicationFilePath needs the application object; /proc/self/exe works before it.
    const QString viaProc = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!viaProc.isEmpty())
        return viaProc;
    return QCoreApplication::applicationFilePath();
}

} // namespace

QString ExecutableFolder()
{
    return withSlash(QFileInfo(executablePath()).absolutePath());
}

FolderLayout FolderLayoutFor(const QString &executableFolder, bool folderWritable,
                             const std::function<QString(const char *)> &environment)
{
    auto folderOf = [&](const char *name) {
        const QString value = environment(name);
        return value.isEmpty() ? QString() : withSlash(value);
    };
    // XDG base folders count only as absolute paths; otherwise their defaults apply.
    auto xdgFolder = [&](const char *name, const char *underHome) {
        const QString value = environment(name);
        if (value.startsWith(QLatin1Char('/')))
            return withSlash(value);
        return withSlash(environment("HOME")) + QLatin1String(underHome);
    };

    FolderLayout layout;
    const QString exe = withSlash(executableFolder);
    layout.installed = !folderWritable;
    for (const char *prefix : {"/usr/", "/opt/", "/bin/", "/sbin/"}) {
        if (exe.startsWith(QLatin1String(prefix)))
            layout.installed = true;
    }

    const QString dataOverride = folderOf("KOVRA_DATA_DIR");
    if (!dataOverride.isEmpty())
        layout.dataFolder = dataOverride;
    else if (layout.installed)
        layout.dataFolder = xdgFolder("XDG_DATA_HOME", ".local/share/") + QStringLiteral("KovraERP/");
    else
        layout.dataFolder = exe + QStringLiteral("cache/");

    layout.cacheFolder = folderOf("KOVRA_CACHE_DIR");
    if (layout.cacheFolder.isEmpty()) {
        layout.cacheFolder = layout.installed && dataOverride.isEmpty()
                                 ? xdgFolder("XDG_CACHE_HOME", ".cache/") + QStringLiteral("KovraERP/")
                                 : layout.dataFolder;
    }

    layout.programFolder = folderOf("KOVRA_PROGRAM_DIR");
    if (layout.programFolder.isEmpty())
        layout.programFolder = layout.installed ? layout.dataFolder : exe;

    layout.languageFilesFolder = folderOf("KOVRA_LANG_DIR");
    if (layout.languageFilesFolder.isEmpty()) {
        if (layout.installed) {
            // <prefix>/bin/kovra-erp -> <prefix>/share/kovra-erp/Lang/
            layout.languageFilesFolder =
                withSlash(QDir::cleanPath(exe + QStringLiteral(".."))) + QStringLiteral("share/kovra-erp/Lang/");
        } else {
            layout.languageFilesFolder = layout.programFolder + QStringLiteral("Lang/");
        }
    }
    return layout;
}

namespace {

FolderLayout currentLayout()
{
    const QString exe = ExecutableFolder();
    const bool writable = ::access(QFile::encodeName(exe).constData(), W_OK) == 0;
    return FolderLayoutFor(exe, writable, [](const char *name) {
        if (qstrcmp(name, "HOME") == 0)
            return QDir::homePath();
        return qEnvironmentVariable(name);
    });
}

} // namespace

bool IsInstalledBuild()
{
    return currentLayout().installed;
}

QString ProgramFolder()
{
    const FolderLayout layout = currentLayout();
    // An installed build's program folder is the data folder this process settled on.
    if (layout.installed && qEnvironmentVariableIsEmpty("KOVRA_PROGRAM_DIR"))
        return PublicU::AppDataFolder();
    return layout.programFolder;
}

QString LanguageFilesFolder()
{
    return currentLayout().languageFilesFolder;
}

QString ComputeAppDataFolder()
{
    return currentLayout().dataFolder;
}

QString ComputeCacheFolder()
{
    return currentLayout().cacheFolder;
}

bool EnsureFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    return dir.exists() || dir.mkpath(QStringLiteral("."));
}

int RemoveInterruptedWrites(const QString &folder, int minimumAgeSeconds, const QStringList &endings)
{
    // The name a complete file gets, then the six characters of the temporary name.
    QStringList escaped;
    for (const QString &ending : endings)
        escaped.append(QRegularExpression::escape(ending));
    const QRegularExpression temporary(
        QStringLiteral("^.+\\.(%1)\\.[A-Za-z0-9]{6}$").arg(escaped.join(QLatin1Char('|'))));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (temporary.match(entry.fileName()).hasMatch() && entry.lastModified().toUTC() < before
            && QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

QString WithoutFolders(const QString &message)
{
    // A path starts at a "/" that begins the text or follows a blank, quote or bracket, and
    // runs to the next blank, quote, bracket or colon.
    static const QRegularExpression path(QStringLiteral("(^|[\\s\"'(\\[])(/[^\\s\"'()\\[\\]:]*)"));
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = path.globalMatch(message);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString full = m.captured(2);
        out += message.mid(from, m.capturedStart(2) - from);
        out += full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
        from = m.capturedEnd(2);
    }
    out += message.mid(from);
    return out;
}

namespace {

constexpr qsizetype kLongestVersion = 32; // characters after a marker's prefix that are looked at

// Assembled here so that this search text is not itself a marker in the binary.
QByteArray markerPrefix()
{
    return QByteArray("KOVRA_FILE_") + QByteArray("VERSION=");
}

// The version that follows a marker's prefix: up to 32 characters, to a zero byte or the
// end, four numbers of at most 16 bits; "" when they are not that.
QString versionAfterMarker(QByteArrayView after)
{
    static const QRegularExpression versionPattern(
        QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    qsizetype end = 0;
    while (end < after.size() && end < kLongestVersion && after.at(end) != '\0')
        ++end;
    const QRegularExpressionMatch m = versionPattern.match(QString::fromLatin1(after.first(end)));
    if (!m.hasMatch())
        return {};
    // Each part is a 16-bit word, printed as a plain decimal number.
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        bool ok = false;
        const unsigned v = m.captured(i).toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return {};
        parts << QString::number(v);
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace

QString GetExeFileVersion(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first prefix followed by a version counts.
    const QByteArray prefix = markerPrefix();
    constexpr qint64 kBlock = 1 << 20;
    // The file is searched block by block up to the first marker that holds a version: the
    // compiled-in marker sits in the program's constant data near the start, and an
    // executable with its debugging information runs to tens of megabytes.
    QByteArray bytes; // the part of the file not searched yet
    qsizetype pos = 0;
    bool atEnd = false;
    for (;;) {
        if (!atEnd) {
            bytes.remove(0, pos);
            pos = 0;
            const QByteArray block = file.read(kBlock);
            atEnd = block.size() < kBlock;
            bytes += block;
        }
        qsizetype found;
        bool needMore = false;
        while ((found = bytes.indexOf(prefix, pos)) >= 0) {
            const qsizetype start = found + prefix.size();
            if (!atEnd && start + kLongestVersion > bytes.size()) {
                pos = found; // the candidate runs past what has been read
                needMore = true;
                break;
            }
            const QString version = versionAfterMarker(QByteArrayView(bytes).sliced(start));
            if (!version.isEmpty())
                return version;
            pos = start;
        }
        if (atEnd)
            return {};
        if (!needMore) // a prefix may begin in the last bytes read
            pos = std::max(pos, bytes.size() - (prefix.size() - 1));
    }
}

BrowserLanguage BrowserLanguageFor(const QString &languageName)
{
    struct Row {
        const char16_t *name;
        const char16_t *locale;
        const char16_t *accept;
    };
    static constexpr Row rows[] = {
        {u"CHINESE_SIMPLIFIED", u"zh-CN", u"zh-CN,zh;q=0.9,en;q=0.8"},
        {u"CHINESE_TRADITIONAL", u"zh-TW", u"zh-TW,zh;q=0.9,en;q=0.8"},
        {u"INDONESIAN", u"id", u"id,en;q=0.9"},
        {u"THAI", u"th", u"th,en;q=0.9"},
        {u"VIETNAMESE", u"vi", u"vi,en;q=0.9"},
    };
    for (const Row &row : rows) {
        if (languageName == QStringView(row.name))
            return {QString::fromUtf16(row.locale), QString::fromUtf16(row.accept)};
    }
    return {QStringLiteral("en-US"), QStringLiteral("en-US,en;q=0.9")};
}

namespace PublicU {

const QString &AppDataFolder()
{
    static const QString folder = ComputeAppDataFolder();
    return folder;
}

const QString &Version()
{
    // The marker GetExeFileVersion finds first in this program's file is the one compiled
    // in above, so it is read where it already is, in memory, without reading the file.
    static const QString version = [] {
        const QByteArrayView marker(kovraFileVersionMarker);
        const QByteArray prefix = markerPrefix();
        return marker.startsWith(prefix) ? versionAfterMarker(marker.sliced(prefix.size())) : QString();
    }();
    return version;
}

} // namespace PublicU

} // namespace kovra
