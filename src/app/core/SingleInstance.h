// One client per user: an exclusive lock on the file "OneCopyMutex_KovraERP" in the
// user's runtime folder. The system drops the lock when the process ends in any way, so
// a killed client never blocks the next start.
#pragma once

#include <QString>

namespace kovra {

// The lock file's path: the runtime folder (XDG_RUNTIME_DIR) + "/OneCopyMutex_KovraERP".
QString SingleInstanceLockPath();

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString &path = SingleInstanceLockPath());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    enum class Result {
        Acquired,       // this process is the only client
        HeldElsewhere,  // another client holds the lock
        Unavailable,    // the lock file cannot be opened: the start goes on unguarded
    };
    Result tryLock();
    // Releases the lock now (it is released at process end anyway).
    void release();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace kovra
