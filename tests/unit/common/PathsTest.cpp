#include "Paths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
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

TEST(ExeFileVersion, MarkersAnywhereInALargeFileAreFound)
{
    // Large files are searched in parts; a marker is found wherever the parts meet it.
    const QString dir = test::freshFolder(QStringLiteral("version-large"));
    using namespace std::string_literals;
    const std::string m = "KOVRA_FILE_"s + "VERSION=";
    const qsizetype mebibyte = qsizetype(1) << 20;
    struct Case {
        qsizetype at; // where the content starts
        std::string content;
        const char *expected;
    };
    const Case cases[] = {
        {3 * mebibyte + 100, m + "4.3.2.1\0"s, "4.3.2.1"},
        // The prefix, or the version after it, across the end of the first mebibyte.
        {mebibyte - 5, m + "4.3.2.1\0"s, "4.3.2.1"},
        {mebibyte - qsizetype(m.size()) - 3, m + "4.3.2.1\0"s, "4.3.2.1"},
        // A marker without a version just before the boundary, a valid one after it.
        {mebibyte - qsizetype(m.size()) - 2, m + "1.2\0 "s + m + "5.6.7.8\0"s, "5.6.7.8"},
        // The first valid one counts, however far the later one lies.
        {mebibyte - 2, m + "1.1.1.1\0"s + std::string(size_t(2 * mebibyte), 'x') + m + "2.2.2.2\0"s, "1.1.1.1"},
        // At the very end of the file, without a terminating zero.
        {2 * mebibyte - qsizetype(m.size()) - 7, m + "9.8.7.6"s, "9.8.7.6"},
        {2 * mebibyte, m + "9.8.7"s, ""},
    };
    int i = 0;
    for (const Case &c : cases) {
        QByteArray bytes(c.at, 'a');
        bytes.append(c.content.data(), qsizetype(c.content.size()));
        const QString path = dir + QString::number(i++);
        test::writeFile(path, bytes);
        EXPECT_EQ(QString::fromLatin1(c.expected), GetExeFileVersion(path)) << "at " << c.at;
    }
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

namespace {

void writeFile(const QString &path, const QByteArray &content, int ageSeconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.flush(); // a later flush would set the time again
    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

} // namespace

TEST(InterruptedWrites, OnlyOldTemporaryFilesOfCompleteWritesAreRemoved)
{
    const QString dir = test::freshFolder(QStringLiteral("interrupted"));
    // Complete files take their name from a temporary one "NAME.XXXXXX" (linked, then
    // renamed); a client killed between the two leaves that name behind.
    writeFile(dir + QStringLiteral("order.json"), "{\"a\":1}", 3600);
    writeFile(dir + QStringLiteral("order.json.k8Jh2P"), "{\"a\":", 3600);
    writeFile(dir + QStringLiteral("KovraERP.ini.Ab3xYz"), "[common]\nlastU", 3600);
    writeFile(dir + QStringLiteral("9f2c.fr3.q1W2e3"), "<?xml", 3600);
    const QStringList kept = {QStringLiteral("order.json"), QStringLiteral("recent.json.Zz9Yy8"),
                              QStringLiteral("notes.json.bak"), QStringLiteral("photo.png.Ab3xYz"),
                              QStringLiteral("old.json")};
    writeFile(dir + QStringLiteral("recent.json.Zz9Yy8"), "{", 5); // a write in progress
    writeFile(dir + QStringLiteral("notes.json.bak"), "{}", 3600);
    writeFile(dir + QStringLiteral("photo.png.Ab3xYz"), "png", 3600);
    writeFile(dir + QStringLiteral("old.json"), "{}", 3600);

    EXPECT_EQ(3, RemoveInterruptedWrites(dir));
    QStringList left = QDir(dir).entryList(QDir::Files);
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(expected, left);
    QFile order(dir + QStringLiteral("order.json"));
    ASSERT_TRUE(order.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("{\"a\":1}"), order.readAll());
}

TEST(InterruptedWrites, OtherEndingsForOtherFolders)
{
    const QString dir = test::freshFolder(QStringLiteral("interrupted-images"));
    writeFile(dir + QStringLiteral("3fa1.png.k8Jh2P"), "\x89PNG", 3600);
    writeFile(dir + QStringLiteral("3fa1.jpg.k8Jh2P"), "\xff\xd8", 3600);
    writeFile(dir + QStringLiteral("3fa1.json.k8Jh2P"), "{", 3600);
    writeFile(dir + QStringLiteral("3fa1.png"), "\x89PNG", 3600);
    EXPECT_EQ(2, RemoveInterruptedWrites(dir, 600, {QStringLiteral("png"), QStringLiteral("jpg")}));
    QStringList left = QDir(dir).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ((QStringList{QStringLiteral("3fa1.json.k8Jh2P"), QStringLiteral("3fa1.png")}), left);
}

TEST(WithoutFolders, PathsBecomeTheirLastPart)
{
    const struct {
        const char *message;
        const char *expected;
    } cases[] = {
        {"Existing file /home/u/.local/share/KovraERP/a.json is not writable",
         "Existing file a.json is not writable"},
        {"Cannot open \"/tmp/dir/b.fr3\": denied", "Cannot open \"b.fr3\": denied"},
        {"/var/data/c.ini", "c.ini"},
        {"(/a/b/) and [/c/d]", "() and [d]"},
        {"No space left on device", "No space left on device"},
        {"Failed to connect to http://127.0.0.1:81/file/x.png", "Failed to connect to http://127.0.0.1:81/file/x.png"},
        {"a/b/c relative stays", "a/b/c relative stays"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), WithoutFolders(QString::fromUtf8(c.message))) << c.message;
}
