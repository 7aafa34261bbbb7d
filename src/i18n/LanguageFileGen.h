// Adding a window's missing keys to the language file, so that translators only edit
// values. Developers' runs do it: only while a debugger is attached.
#pragma once

#include "IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace kovra {

// True when a debugger is attached to this process (a non-zero TracerPid in
// /proc/self/status), or what the check set by SetDebuggerCheck says.
bool IsDebuggerPresent();

// The TracerPid of a /proc/<pid>/status text is present and not zero.
bool TracerAttached(const QByteArray &procStatus);

// Replaces the debugger check (tests); an empty function restores the /proc check.
// Returns the check that was in place.
using DebuggerCheck = std::function<bool()>;
DebuggerCheck SetDebuggerCheck(DebuggerCheck check);

enum class LanguageKeysResult {
    Unchanged,  // every key was there: the file was not rewritten
    Added,      // missing keys were appended and the file written back
    ReadOnly,   // the file is read-only: neither read nor written
    Failed,     // the file could not be created or written back (see the error text)
};

// Appends to the section of the language file every key of `texts` that the section does
// not hold yet (keys match without regard to case; an existing key is never changed, an
// empty value included), in the order given, and writes the file back only when a key
// was added. A missing file is first created holding a UTF-8 byte-order mark and the line
// "[strings]"; its folder is not created.
LanguageKeysResult AddMissingLanguageKeys(const QString &fileName, const QString &section,
                                          const QList<IniFile::Entry> &texts,
                                          QString *error = nullptr);

} // namespace kovra
