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

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace kovra {

// The running client's doorbell: a local socket beside the single-instance lock, named
// after it (lock path + ".raise"), through which a second start asks the running client
// to bring its window to the front. Only a folder that belongs to this user alone (the
// runtime folder, mode 0700) holds it, and each side checks that the peer runs as the same
// user before it acts.
QString ActivationSocketPath(const QString &lockPath = SingleInstanceLockPath());

// Whether `folder` exists, belongs to this user and no one else may enter or write it.
bool IsPrivateFolder(const QString &folder);

class ActivationServer : public QObject {
    Q_OBJECT
public:
    explicit ActivationServer(const QString &lockPath = SingleInstanceLockPath(), QObject *parent = nullptr);
    ~ActivationServer() override;
    // Listens; call only while holding the lock (a socket file left by a killed client is
    // replaced). False, with the reason in `error`, when the folder is not private or the
    // socket cannot be made.
    bool listen(QString *error = nullptr);
    bool isListening() const;

Q_SIGNALS:
    // A second start of the same user asked for the window.
    void activationRequested();

private:
    void onConnection();

    QString m_path;
    QLocalServer *m_server;
};

// The second start's side: asks the client that holds the lock to come to the front and
// waits (running the event loop) for its answer, at most `timeoutMs`. True when the running
// client confirmed.
bool AskRunningClientToShow(const QString &lockPath = SingleInstanceLockPath(), int timeoutMs = 3000);

} // namespace kovra
