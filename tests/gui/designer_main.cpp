// Main of the report designer tests: a QApplication (offscreen), the sandbox folders and
// the shipped language files.
#include "TestSupport.h"

#include <QApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KOVRA_DATA_DIR", (kovra::test::sandbox() + QStringLiteral("data/")).toLocal8Bit());
    qputenv("KOVRA_PROGRAM_DIR", (kovra::test::sandbox() + QStringLiteral("program/")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KOVRA_LANG_DIR"))
        qputenv("KOVRA_LANG_DIR", (kovra::test::sourceDir() + QStringLiteral("lang/")).toLocal8Bit());
    // The demo ERP server these tests start shares the process's client secret.
    qputenv("KOVRA_CLIENT_SECRET", QUuid::createUuid().toString(QUuid::Id128).left(18).toLatin1());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
