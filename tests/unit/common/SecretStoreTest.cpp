// The SMTP password in a real Secret Service: a private D-Bus session with GNOME's
// keyring daemon (its login keyring made with a test password), both started here.
#include "SecretStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

using namespace kovra;

TEST(SecretStore, StoresAndFindsTheSmtpPasswordPerServerAndUser)
{
    const QString home = test::freshFolder(QStringLiteral("keyring-home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    QDir().mkpath(home + QStringLiteral("data/keyrings"));

    QProcess bus;
    bus.setProcessEnvironment(env);
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted());
    while (!bus.canReadLine() && bus.waitForReadyRead(10000)) {
    }
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // The daemon creates and unlocks the login keyring with the password on its input,
    // then serves the Secret Service; it leaves when the bus goes.
    QProcess login;
    login.setProcessEnvironment(env);
    login.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--login")});
    ASSERT_TRUE(login.waitForStarted());
    login.write("keyring-test");
    login.closeWriteChannel();
    ASSERT_TRUE(login.waitForFinished(30000));
    QProcess start;
    start.setProcessEnvironment(env);
    start.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(start.waitForFinished(30000));

    // The daemon takes the Secret Service's name on the bus a moment after it starts.
    QString error;
    bool stored = false;
    for (int i = 0; i < 100 && !stored; ++i) {
        stored = secrets::storeSmtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("clerk"),
                                            QStringLiteral("pa55-one"), &error);
        if (!stored)
            QThread::msleep(100);
    }
    ASSERT_TRUE(stored) << error.toStdString();
    EXPECT_TRUE(secrets::storeSmtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("other"),
                                           QStringLiteral("pa55-two"), &error))
        << error.toStdString();
    EXPECT_EQ(QStringLiteral("pa55-one"), secrets::smtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("clerk")));
    EXPECT_EQ(QStringLiteral("pa55-two"), secrets::smtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("other")));
    EXPECT_EQ(QString(), secrets::smtpPassword(QStringLiteral("smtp.other.com"), QStringLiteral("clerk")));
    // Storing again replaces the password.
    EXPECT_TRUE(secrets::storeSmtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("clerk"),
                                           QStringLiteral("pa55-new"), &error));
    EXPECT_EQ(QStringLiteral("pa55-new"), secrets::smtpPassword(QStringLiteral("smtp.example.com"), QStringLiteral("clerk")));

    bus.terminate();
    bus.waitForFinished();
}
