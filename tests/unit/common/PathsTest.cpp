#include "Paths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>

using namespace kovra;

TEST(ExeFileVersion, ReadsTheVersionCompiledIntoTheExecutable)
{
    EXPECT_EQ(QStringLiteral("1.0.2.3"), GetExeFileVersion(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(QStringLiteral("1.0.2.3"), PublicU::Version());
}

TEST(ExeFileVersion, FilesWithoutAValidMarkerGiveTheEmptyText)
{
    const QString dir = test::freshFolder(QStringLiteral("version"));
    using namespace std::string_literals;
    // Assembled at run time so that this test binary does not itself carry markers.
    const std::string m = "KOVRA_FILE_"s + "VERSION=";
    const std::pair<std::string, const char *> cases[] = {
        {"no marker at all"s, ""},
        {m, ""},
        {m + "1.2.3\0"s, ""},
        {m + "70000.0.0.1\0"s, ""},
        // The first marker followed by a whole version counts; numbers print plainly.
        {"xx "s + m + "\0 "s + m + "01.2.3.4\0tail"s, "1.2.3.4"},
    };
    int i = 0;
    for (const auto &[content, expected] : cases) {
        const QString path = dir + QString::number(i++);
        test::writeFile(path, QByteArray(content.data(), qsizetype(content.size())));
        EXPECT_EQ(QString::fromLatin1(expected), GetExeFileVersion(path)) << content;
    }
    EXPECT_EQ(QString(), GetExeFileVersion(dir + QStringLiteral("missing")));
}

TEST(BrowserLanguage, MapsLanguageNamesExactlyWithEnglishForTheRest)
{
    struct Case {
        const char *name, *locale, *accept;
    };
    const Case cases[] = {
        {"CHINESE_SIMPLIFIED", "zh-CN", "zh-CN,zh;q=0.9,en;q=0.8"},
        {"CHINESE_TRADITIONAL", "zh-TW", "zh-TW,zh;q=0.9,en;q=0.8"},
        {"INDONESIAN", "id", "id,en;q=0.9"},
        {"THAI", "th", "th,en;q=0.9"},
        {"VIETNAMESE", "vi", "vi,en;q=0.9"},
        {"ENGLISH", "en-US", "en-US,en;q=0.9"},
        {"JAPANESE", "en-US", "en-US,en;q=0.9"},
        {"", "en-US", "en-US,en;q=0.9"},
        {"thai", "en-US", "en-US,en;q=0.9"}, // letter case counts
    };
    for (const Case &c : cases) {
        const BrowserLanguage bl = BrowserLanguageFor(QString::fromLatin1(c.name));
        EXPECT_EQ(QString::fromLatin1(c.locale), bl.locale) << c.name;
        EXPECT_EQ(QString::fromLatin1(c.accept), bl.acceptLanguageList) << c.name;
    }
}

TEST(DataFolder, EndsWithASlashAndFollowsTheOverride)
{
    const QString folder = ComputeAppDataFolder();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(test::sandbox() + QStringLiteral("data/"), folder);
    EXPECT_EQ(folder, PublicU::AppDataFolder());
}
