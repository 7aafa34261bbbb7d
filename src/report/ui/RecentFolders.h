// Where the save and export dialogs start: the folder last used for that kind of file
// (kept per user in "folders.ini" in the data folder), else the user's Documents folder,
// made when it is missing. A folder that has gone since is never proposed.
#pragma once

#include <QString>

namespace kovra::ui {

// The folder a dialog for files of `kind` (the file suffix: "pdf", "xlsx", ...) starts in;
// it exists when this returns. Documents when nothing usable is remembered; the home
// folder only when Documents cannot be made.
QString startFolderFor(const QString &kind);

// Remembers the folder of `filePath` for files of `kind`. A failed write is ignored: the
// next dialog starts in Documents.
void rememberFolderFor(const QString &kind, const QString &filePath);

// The file the folders are kept in.
QString recentFoldersFile();

} // namespace kovra::ui
