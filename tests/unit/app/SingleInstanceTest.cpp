#include "SingleInstance.h"

#include "TestSupport.h"


#include <gtest/gtest.h>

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
    SingleInstanceLock lock(QStringLiteral("/nonexistent-folder-for-kovra/OneCopyMutex_KovraERP"));
    EXPECT_EQ(SingleInstanceLock::Result::Unavailable, lock.tryLock());
}
