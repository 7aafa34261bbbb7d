// Test main of the export tests: a QGuiApplication (offscreen) for fonts and painting, and
// the sandbox folders of the shared test main. Linked first, so this main is the one used.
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
