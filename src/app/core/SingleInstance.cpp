/*
 * Keeps one client per user. tryLock takes an exclusive flock on a file in the runtime folder, and
 * the holder runs an ActivationServer on a local socket beside it. A later start calls
 * AskRunningClientToShow, which sends "raise\n" and waits for "shown\n". Both sides require the
 * folder to belong to this user alone and the peer to run as the same uid. listen removes any
 * socket file already there, so it belongs after tryLock returned Acquired.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kovra {

QString SingleInstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/OneCopyMutex_KovraERP");
}

SingleInstanceLock::SingleInstanceLock(const QString &path) : m_path(path) {}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

SingleInstanceLock::Result SingleInstanceLock::tryLock()
{
    // A second call after success changes nothing. The lock lasts until release or the destructor
    // closes the descriptor.
    if (m_fd >= 0)
        return Result::Acquired;
    // Close-on-exec: the browser's helper processes must not inherit the descriptor, or
    // they would keep the lock alive after the client is gone.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Unavailable;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // EWOULDBLOCK means another open file holds the lock; any other flock failure reports
        // Unavailable.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void SingleInstanceLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaiseAnswer = QByteArrayLiteral("shown\n");

// The user the process at the other end of a connected local socket runs as.
bool peerIsThisUser(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString ActivationSocketPath(const QString &lockPath)
{
    return lockPath + QStringLiteral(".raise");
}

bool IsPrivateFolder(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

ActivationServer::ActivationServer(const QString &lockPath, QObject *parent)
    : QObject(parent), m_path(ActivationSocketPath(lockPath)), m_server(new QLocalServer(this))
{
    // UserAccessOption limits the socket file to its owner; peerIsThisUser checks again on each
    // connection.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ActivationServer::onConnection);
}

ActivationServer::~ActivationServer() = default;

bool ActivationServer::listen(QString *error)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!IsPrivateFolder(folder)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of this user alone").arg(folder);
        return false;
    }
    // The lock is ours, so a socket file still there was left by a client that died.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

bool ActivationServer::isListening() const
{
    return m_server->isListening();
}

void ActivationServer::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Every ending (the reply, an abort or the 5 s timer) leads to disconnected and so to
        // deletion.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Without a full line, more than six waiting bytes cannot be the request, so the
                // connection is dropped instead of being buffered further.
                if (socket->bytesAvailable() > kRaiseRequest.size())
                    socket->abort(); // not one of ours
                return;
            }
            // Reads at most 63 bytes. Anything other than exactly "raise\n" is closed without a
            // reply.
            const QByteArray line = socket->readLine(64);
            if (line == kRaiseRequest) {
                Q_EMIT activationRequested();
                socket->write(kRaiseAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
        // A connection that says nothing does not stay.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    }
}

bool AskRunningClientToShow(const QString &lockPath, int timeoutMs)
{
    const QString path = ActivationSocketPath(lockPath);
    if (!IsPrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    QLocalSocket socket;
    QEventLoop loop;
    bool shown = false;
    QByteArray answer;
    // The request is sent only once the server's uid checks out; otherwise the loop ends and the
    // result stays false.
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        if (!peerIsThisUser(socket)) {
            loop.quit();
            return;
        }
        socket.write(kRaiseRequest);
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        answer += socket.readAll();
        if (answer.contains('\n')) {
            shown = answer == kRaiseAnswer;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    socket.connectToServer(path);
    // connectToServer can fail at once and leave the socket unconnected; running the loop then
    // would only wait out the time-out.
    if (socket.state() != QLocalSocket::UnconnectedState)
        loop.exec();
    // The result is true only when the exact answer line arrived. A time-out, an error or any
    // other reply gives false.
    socket.abort();
    return shown;
}

} // namespace kovra
