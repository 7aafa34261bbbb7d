// The test main of every test binary but the client's window tests (tests/gui/gui_main.cpp):
// the process locale, each binary's own data and program folders (so tests never touch
// the user's files), the shipped language files, an offscreen display, a private runtime
// folder, for windows a client secret shared with the demo ERP server a test starts, and
// the application object the binary needs. Built three times (tests/CMakeLists.txt):
// KOVRA_TEST_APP is 0 for a QCoreApplication, 1 for a QGuiApplication (fonts and
// painting), 2 for a QApplication (windows).
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>
#if KOVRA_TEST_APP == 1
#include <QGuiApplication>
#elif KOVRA_TEST_APP == 2
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    const QString sandbox = kovra::test::sandbox();
    qputenv("KOVRA_DATA_DIR", (sandbox + QStringLiteral("data/")).toLocal8Bit());
    qputenv("KOVRA_PROGRAM_DIR", (sandbox + QStringLiteral("program/")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KOVRA_LANG_DIR"))
        qputenv("KOVRA_LANG_DIR", (kovra::test::sourceDir() + QStringLiteral("lang/")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = kovra::test::freshFolder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
#if KOVRA_TEST_APP == 2
    // The windows' tests: a client secret, new each run, shared by this process and the
    // demo ERP servers it starts. (The core's tests set one where they need it: the
    // settings tests read its absence.)
    if (qEnvironmentVariableIsEmpty("KOVRA_CLIENT_SECRET"))
        qputenv("KOVRA_CLIENT_SECRET", QUuid::createUuid().toString(QUuid::Id128).left(18).toLatin1());
#endif
#if KOVRA_TEST_APP == 1
    QGuiApplication app(argc, argv);
#elif KOVRA_TEST_APP == 2
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
