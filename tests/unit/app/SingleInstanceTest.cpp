/*
 * Checks the single-instance guard on POSIX. SingleInstanceLock reports Acquired, HeldElsewhere or
 * Unavailable for a lock file. An ActivationServer listens on a socket next to it, so a second
 * start can ask the running client to show itself through AskRunningClientToShow. The lock must
 * end with its holder even when that holder is killed, and it must not pass to child processes.
 * The socket opens only in a folder that IsPrivateFolder accepts.
 */
#include "SingleInstance.h"

#include "TestSupport.h"


#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kovra;

TEST(SingleInstanceLock, PathIsInTheRuntimeFolder)
{
    EXPECT_TRUE(SingleInstanceLockPath().endsWith(QStringLiteral("/OneCopyMutex_KovraERP")));
}

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    // Each test uses its own fresh folder, so locks from other tests cannot interfere.
    const QString path = test::freshFolder(QStringLiteral("lock-a")) + QStringLiteral("OneCopyMutex_KovraERP");
    SingleInstanceLock first(path);
    SingleInstanceLock second(path);
    EXPECT_EQ(SingleInstanceLock::Result::Acquired, first.tryLock());
    EXPECT_EQ(SingleInstanceLock::Result::HeldElsewhere, second.tryLock());
    first.release();
    EXPECT_EQ(SingleInstanceLock::Result::Acquired, second.tryLock());
}

TEST(SingleInstanceLock, KilledHolderDoesNotBlockTheNextStart)
{
    const QString path = test::freshFolder(QStringLiteral("lock-b")) + QStringLiteral("OneCopyMutex_KovraERP");
    // The pipe lets the forked child report whether it got the lock before the parent tries. The
    // child then holds the lock, paused, until it is killed.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceLock held(path);
        const char ok = held.tryLock() == SingleInstanceLock::Result::Acquired ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    char ok = 0;
    ASSERT_EQ(1, ::read(ready[0], &ok, 1));
    ASSERT_EQ('1', ok);
    SingleInstanceLock next(path);
    // While the child lives, the parent is refused; after SIGKILL and waitpid, the same object
    // succeeds, so the lock does not outlive a killed holder.
    EXPECT_EQ(SingleInstanceLock::Result::HeldElsewhere, next.tryLock());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(SingleInstanceLock::Result::Acquired, next.tryLock());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstanceLock, ProgramsStartedByTheClientDoNotInheritTheLock)
{
    const QString path = test::freshFolder(QStringLiteral("lock-c")) + QStringLiteral("OneCopyMutex_KovraERP");
    SingleInstanceLock client(path);
    ASSERT_EQ(SingleInstanceLock::Result::Acquired, client.tryLock());
    QProcess helper;
    // A process started while the lock is held must not keep it once the client releases.
    helper.start(QStringLiteral("sleep"), {QStringLiteral("10")});
    ASSERT_TRUE(helper.waitForStarted());
    client.release(); // the client ends; its helper lives on
    SingleInstanceLock next(path);
    EXPECT_EQ(SingleInstanceLock::Result::Acquired, next.tryLock());
    helper.kill();
    helper.waitForFinished();
}

TEST(SingleInstanceLock, UnusableFolderLetsTheStartGoOn)
{
    // A folder that does not exist gives Unavailable rather than HeldElsewhere, so startup is not
    // blocked.
    SingleInstanceLock lock(QStringLiteral("/nonexistent-folder-for-kovra/OneCopyMutex_KovraERP"));
    EXPECT_EQ(SingleInstanceLock::Result::Unavailable, lock.tryLock());
}

namespace {

// A folder of this user alone, as the runtime folder is; the lock's path in it.
QString privateLockPath(const QString &name, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
{
    // Default permissions allow the owner to read, write and enter, and nobody else.
    const QString folder = test::freshFolder(name);
    QFile::setPermissions(folder, permissions);
    return folder + QStringLiteral("OneCopyMutex_KovraERP");
}

} // namespace

TEST(ActivationServer, ASecondStartRingsTheRunningClient)
{
    // An empty file already at the socket path must not make listen fail.
    const QString lock = privateLockPath(QStringLiteral("raise-a"));
    // A socket file left behind by a client that was killed does not stand in the way.
    test::writeFile(ActivationSocketPath(lock), QByteArray());
    ActivationServer server(lock);
    int rung = 0;
    QObject::connect(&server, &ActivationServer::activationRequested, [&] { ++rung; });
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    EXPECT_EQ(lock + QStringLiteral(".raise"), ActivationSocketPath(lock));

    // By the time AskRunningClientToShow returns true, activationRequested has fired once for that
    // call.
    EXPECT_TRUE(AskRunningClientToShow(lock));
    EXPECT_EQ(1, rung);
    EXPECT_TRUE(AskRunningClientToShow(lock));
    EXPECT_EQ(2, rung);
    // Only its owner may reach the socket.
    const QFileInfo socket(ActivationSocketPath(lock));
    // The socket file grants neither group nor others read or write access.
    EXPECT_EQ(QFile::Permissions(), socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
}

TEST(ActivationServer, NothingListensOrRingsInAFolderOthersCanEnter)
{
    // Only the 0700 folder opens. Any group or other access, even just the right to enter, makes
    // IsPrivateFolder false, makes listen fail with an error text, and stops
    // AskRunningClientToShow from ringing.
    struct Case {
        const char *name;
        QFile::Permissions permissions;
        bool opens;
    } cases[] = {
        {"raise-0700", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, true},
        {"raise-0755", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                           | QFile::ReadOther | QFile::ExeOther, false},
        {"raise-0770", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                           | QFile::ExeGroup, false},
        {"raise-0701", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString lock = privateLockPath(QString::fromLatin1(c.name), c.permissions);
        EXPECT_EQ(c.opens, IsPrivateFolder(QFileInfo(lock).absolutePath()));
        ActivationServer server(lock);
        QString error;
        EXPECT_EQ(c.opens, server.listen(&error));
        if (!c.opens) {
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(c.opens, AskRunningClientToShow(lock));
        QFile::setPermissions(QFileInfo(lock).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // No client running: the second start hears nothing and goes on to its message.
    EXPECT_FALSE(AskRunningClientToShow(privateLockPath(QStringLiteral("raise-none"))));
    // A folder that does not exist is not counted as private.
    EXPECT_FALSE(IsPrivateFolder(test::sandbox() + QStringLiteral("no-such-folder")));
}
