// Where a download is saved: inside the Documents folder, under the suggested name made
// safe, numbered "name(1).ext", "name(2).ext", ... when the name is taken.
#pragma once

#include <QString>

#include <functional>

namespace kovra {

// The suggested name reduced to a plain file name: only what follows the last "/" or
// "\", without control characters, never "", "." or ".." (those become "download"),
// and short enough (200 UTF-8 bytes) to take a number and still fit the file system.
// The extension is kept when the name must be cut.
QString SafeDownloadName(const QString &suggested);

// The name with " (i)" put before its extension, without the blank: "report(1).xlsx",
// "data(1)", "archive.tar(1).gz". i == 0 gives the name unchanged.
QString NumberedName(const QString &fileName, int i);

// The first free path folder + "/" + NumberedName(SafeDownloadName(suggested), i) for
// i = 0, 1, 2, ...; `taken` says whether a path is in use (an existing file, or a
// download of this session that is still writing it).
QString ChooseDownloadTarget(const QString &folder, const QString &suggested,
                             const std::function<bool(const QString &)> &taken);

// True when `path` names a file directly inside `folder` (no separator or ".." left).
bool IsDirectlyInside(const QString &folder, const QString &path);

} // namespace kovra
