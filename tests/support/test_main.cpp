// Test main: a QCoreApplication (so Qt's locale and paths work as in the client) and a
// sandbox for the data and program folders.
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    qputenv("KOVRA_DATA_DIR", (kovra::test::sandbox() + QStringLiteral("data/")).toLocal8Bit());
    qputenv("KOVRA_PROGRAM_DIR", (kovra::test::sandbox() + QStringLiteral("program/")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("KOVRA_LANG_DIR"))
        qputenv("KOVRA_LANG_DIR", (kovra::test::sourceDir() + QStringLiteral("lang/")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
