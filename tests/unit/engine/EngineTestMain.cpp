// Test main of the engine tests: as the shared test main, but with a QGuiApplication
// (offscreen), which fonts and painting need. Being linked first, this main is the one
// the test binary uses; the shared one is not pulled from its library.
#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    qputenv("KOVRA_DATA_DIR", (kovra::test::sandbox() + QStringLiteral("data/")).toLocal8Bit());
    qputenv("KOVRA_PROGRAM_DIR", (kovra::test::sandbox() + QStringLiteral("program/")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = kovra::test::freshFolder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
