/*
 * Remembers, per kind of file, the folder a save or export dialog last used, in the "folders"
 * section of an ini file in the app data folder, keyed by the lowercased kind. startFolderFor
 * reads the entry back and otherwise falls back to the Documents folder, creating it if needed, or
 * to the home folder.
 */
#include "RecentFolders.h"

#include "IniFile.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kovra::ui {

namespace {

const QString kSection = QStringLiteral("folders");

QString documentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Used when Qt reports no documents location.
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Documents");
    if (QDir().mkpath(folder))
        return QDir::cleanPath(folder);
    return QDir::homePath();
}

} // namespace

QString recentFoldersFile()
{
    return PublicU::AppDataFolder() + QStringLiteral("folders.ini");
}

QString startFolderFor(const QString &kind)
{
    const QString remembered = IniFile(recentFoldersFile()).readString(kSection, kind.toLower());
    // Relative entries and folders removed since they were saved are skipped.
    if (!remembered.isEmpty() && QDir::isAbsolutePath(remembered) && QFileInfo(remembered).isDir())
        return QDir::cleanPath(remembered);
    return documentsFolder();
}

void rememberFolderFor(const QString &kind, const QString &filePath)
{
    // A relative filePath is resolved against the current directory.
    const QString folder = QFileInfo(filePath).absolutePath();
    if (kind.isEmpty() || folder.isEmpty())
        return;
    IniFile ini(recentFoldersFile());
    // Lowercased as in startFolderFor, so "PDF" and "pdf" share one entry.
    ini.writeString(kSection, kind.toLower(), QDir::cleanPath(folder));
    ini.save();
}

} // namespace kovra::ui
