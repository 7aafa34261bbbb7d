// Main of the window tests: a sandbox home (Documents, runtime folder, data folder), the
// candidate hosts on loopback, a client secret, the process prepared as the client
// prepares it, and a QApplication for the windows.
#include "Startup.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>

#include <unistd.h>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    const QString sandbox = kovra::test::sandbox();
    auto set = [](const char *name, const QString &value) { qputenv(name, value.toLocal8Bit()); };
    set("HOME", sandbox + QStringLiteral("home"));
    set("XDG_CONFIG_HOME", sandbox + QStringLiteral("home/.config"));
    set("XDG_DATA_HOME", sandbox + QStringLiteral("home/.local/share"));
    set("XDG_RUNTIME_DIR", sandbox + QStringLiteral("runtime"));
    QDir().mkpath(sandbox + QStringLiteral("runtime"));
    QFile::setPermissions(sandbox + QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("KOVRA_DATA_DIR", sandbox + QStringLiteral("data/"));
    set("KOVRA_PROGRAM_DIR", sandbox + QStringLiteral("program/"));
    if (qEnvironmentVariableIsEmpty("KOVRA_LANG_DIR"))
        set("KOVRA_LANG_DIR", kovra::test::sourceDir() + QStringLiteral("lang/"));
    set("KOVRA_ERP_HOSTS", QStringLiteral("127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5"));
    set("KOVRA_SERVICE_PORT", QStringLiteral("0"));
    // The client secret, shared by the windows of this process and the demo ERP server it
    // starts: a new one each run.
    set("KOVRA_CLIENT_SECRET", QUuid::createUuid().toString(QUuid::Id128).left(18));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no desktop here: the file manager is not reachable
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // The browser's sandbox cannot run as root; a normal user's test run keeps it.
    if (::geteuid() == 0)
        set("QTWEBENGINE_DISABLE_SANDBOX", QStringLiteral("1"));
    QDir().mkpath(sandbox + QStringLiteral("data"));

    kovra::PrepareProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
