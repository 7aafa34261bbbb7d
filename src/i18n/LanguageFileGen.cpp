/*
 * Tests whether a debugger is attached and appends missing keys to a language file. The test reads
 * /proc/self/status through TracerAttached unless a check set with SetDebuggerCheck replaces it.
 * AddMissingLanguageKeys creates the file if needed, tests write permission, then edits the file
 * through IniFile.
 */
#include "LanguageFileGen.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kovra {

namespace {

// Guards debuggerCheck against SetDebuggerCheck running on another thread.
std::mutex checkMutex;
DebuggerCheck debuggerCheck;

bool tracedNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return TracerAttached(status.readAll());
}

// A file the user marked read-only has no write permission for its owner; a file this
// process may not write to at all counts the same.
bool isReadOnly(const QFileInfo &info)
{
    return !(info.permissions() & QFileDevice::WriteOwner) || !info.isWritable();
}

} // namespace

bool TracerAttached(const QByteArray &procStatus)
{
    for (const QByteArray &line : procStatus.split('\n')) {
        if (!line.startsWith("TracerPid:"))
            continue;
        bool ok = false;
        // Only the first TracerPid line counts. "TracerPid:\t1234" gives true, and an unparsable
        // value gives false.
        const long long pid = line.mid(qsizetype(sizeof("TracerPid:") - 1)).trimmed().toLongLong(&ok);
        return ok && pid != 0;
    }
    return false;
}

bool IsDebuggerPresent()
{
    DebuggerCheck check;
    {
        std::lock_guard lock(checkMutex);
        check = debuggerCheck;
    }
    // The check runs after the lock is released, so it may itself call SetDebuggerCheck without
    // deadlock.
    return check ? check() : tracedNow();
}

DebuggerCheck SetDebuggerCheck(DebuggerCheck check)
{
    std::lock_guard lock(checkMutex);
    std::swap(debuggerCheck, check);
    return check;
}

LanguageKeysResult AddMissingLanguageKeys(const QString &fileName, const QString &section,
                                          const QList<IniFile::Entry> &texts, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return LanguageKeysResult::Failed;
    };

    if (!QFileInfo::exists(fileName)) {
        QFile file(fileName);
        // NewOnly makes the open fail if the file appeared after the exists test, so an existing
        // file is never truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("Cannot create %1: %2").arg(fileName, file.errorString()));
        const QByteArray content = QByteArrayLiteral("\xEF\xBB\xBF[strings]\r\n");
        if (file.write(content) != content.size() || !file.flush())
            return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    }
    if (isReadOnly(QFileInfo(fileName)))
        return LanguageKeysResult::ReadOnly;

    IniFile ini(fileName);
    bool dirty = false;
    for (const IniFile::Entry &text : texts) {
        if (ini.keyExists(section, text.key))
            continue;
        ini.writeString(section, text.key, text.value);
        dirty = true;
    }
    // The file is saved only when at least one key was added.
    if (!dirty)
        return LanguageKeysResult::Unchanged;
    QString saveError;
    if (!ini.save(&saveError))
        return fail(saveError);
    return LanguageKeysResult::Added;
}

} // namespace kovra
