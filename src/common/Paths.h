// Where the client keeps its files, and the process-wide start-up values: the data
// folder, the program version and the browser language table.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kovra {

// Folder of the running executable, with a trailing "/".
QString ExecutableFolder();

// Where a build keeps its files, decided from the executable's folder and the environment
// (`environment` gives a variable's value, "" when unset: KOVRA_DATA_DIR, KOVRA_CACHE_DIR,
// KOVRA_PROGRAM_DIR, KOVRA_LANG_DIR, XDG_DATA_HOME, XDG_CACHE_HOME, HOME). A portable build
// (a folder the user can write, outside the system prefixes) keeps everything beside the
// program; an installed one keeps each user's files in their XDG folders and writes nothing
// beside the program. Every folder ends with "/".
struct FolderLayout {
    bool installed = false;
    QString programFolder;       // the selection file Lang/Lang.ini and the customization files
    QString languageFilesFolder; // the shipped language files NAME.ini
    QString dataFolder;          // settings, cache files, template copies, the browser's storage
    QString cacheFolder;         // what can be made again: the browser's cache
};
FolderLayout FolderLayoutFor(const QString &executableFolder, bool folderWritable,
                             const std::function<QString(const char *)> &environment);

// True when the program runs from a folder the user cannot write into or from under a
// system prefix (/usr, /opt): an installed build rather than a portable one.
bool IsInstalledBuild();

// The folder where the selection file "Lang.ini" and the customization files live:
// the executable's folder for a portable build, the user's data folder for an installed
// one. KOVRA_PROGRAM_DIR overrides it. Trailing "/".
QString ProgramFolder();

// The folder the language files NAME.ini are read from: ProgramFolder() + "Lang/" for a
// portable build, the install's data folder (<prefix>/share/kovra-erp/Lang/) for an
// installed one. KOVRA_LANG_DIR overrides it. Trailing "/".
QString LanguageFilesFolder();

// The data folder rule: executable folder + "cache/" for a portable build,
// $XDG_DATA_HOME/KovraERP/ for an installed one; KOVRA_DATA_DIR overrides it. Always ends
// with "/". Not created here: see EnsureFolder.
QString ComputeAppDataFolder();

// The folder for what can be made again (the browser's cache): the data folder for a
// portable build or when KOVRA_DATA_DIR is set, $XDG_CACHE_HOME/KovraERP/ (by default
// ~/.cache/KovraERP/) for an installed one; KOVRA_CACHE_DIR overrides it. Trailing "/".
QString ComputeCacheFolder();

// Creates the folder (and its parents) when it does not exist; true when it exists after.
bool EnsureFolder(const QString &folder);

// Removes what writes cut short by a crash left in `folder`: the temporary files that
// complete files are written to before they take their name ("NAME.json.Ab3xYz" for the
// ending "json"), once they are older than `minimumAgeSeconds` (a write in progress is
// never that old). `endings`: those of the complete files' names (by default the cache
// files, template copies and INI files). Returns how many were removed.
int RemoveInterruptedWrites(const QString &folder, int minimumAgeSeconds = 600,
                            const QStringList &endings = {QStringLiteral("json"), QStringLiteral("fr3"),
                                                          QStringLiteral("ini")});

// A file error's text for a page: every absolute path in `message` ("/x/y/name.json")
// becomes the name of its last part ("name.json"), so replies never show the machine's
// folders.
QString WithoutFolders(const QString &message);

// The file version compiled into the named executable ("1.0.2.3"), or "" when the file
// does not carry the version marker or cannot be read.
QString GetExeFileVersion(const QString &fileName);

struct BrowserLanguage {
    QString locale;
    QString acceptLanguageList;
};
// The browser runtime's locale and accept-language list for an interface language name.
BrowserLanguage BrowserLanguageFor(const QString &languageName);

namespace PublicU {
// Process-wide values, computed once on first use and never changed afterwards. (The
// third one, the interface language name at start, is OSLanguage() in Multilanguage.h.)
const QString &AppDataFolder();
const QString &Version();
} // namespace PublicU

} // namespace kovra
