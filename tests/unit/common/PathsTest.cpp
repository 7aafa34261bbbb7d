/*
 * Tests the path and file helpers with GoogleTest: reading a version marker embedded in a file,
 * mapping a language name to browser locale settings, choosing a folder layout, removing leftover
 * temporary files of interrupted writes, and stripping folders from paths in messages. Most tests
 * run a table of cases through one loop and report the failing row's input. Files are written into
 * a fresh folder from the test support helpers for each test. The folder layout test gives
 * FolderLayoutFor a lambda over a per-case map, so no real environment variable is read or
 * changed.
 */
#include "Paths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <map>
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
    // Each row pairs file content with the expected version, where the empty text means none is
    // found. A bare prefix, a three-part version and one with a part of 70000 are all expected to
    // give nothing. The s suffix keeps embedded zero bytes in the std::string, where a plain
    // literal would end at the first one.
    const std::pair<std::string, const char *> cases[] = {
        {"no marker at all"s, ""},
        {m, ""},
        {m + "1.2.3\0"s, ""},
        {m + "70000.0.0.1\0"s, ""},
        // The first marker followed by a whole version counts; numbers print plainly.
        {"xx "s + m + "\0 "s + m + "01.2.3.4\0tail"s, "1.2.3.4"},
    };
    // Numbers the files so that each case writes its own file.
    int i = 0;
    for (const auto &[content, expected] : cases) {
        const QString path = dir + QString::number(i++);
        // The length is passed explicitly so the embedded zero bytes are written too.
        test::writeFile(path, QByteArray(content.data(), qsizetype(content.size())));
        EXPECT_EQ(QString::fromLatin1(expected), GetExeFileVersion(path)) << content;
    }
    // A path that does not exist gives the empty text as well.
    EXPECT_EQ(QString(), GetExeFileVersion(dir + QStringLiteral("missing")));
}

TEST(ExeFileVersion, MarkersAnywhereInALargeFileAreFound)
{
    // Large files are searched in parts; a marker is found wherever the parts meet it.
    const QString dir = test::freshFolder(QStringLiteral("version-large"));
    using namespace std::string_literals;
    const std::string m = "KOVRA_FILE_"s + "VERSION=";
    // 1 << 20 is 1048576, and the offsets below are placed relative to multiples of it. With m at
    // 19 characters, mebibyte - 19 - 3 ends the prefix 3 bytes before the boundary, so the
    // 7-character version straddles it.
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
        // The file is c.at bytes of 'a' followed by the case content, so the content starts
        // exactly at offset c.at.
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
    // Only the exact upper-case names listed here map to their own locale. Any other name,
    // including JAPANESE, the empty text and lower-case thai, falls back to en-US. Lists with a
    // regional locale add the bare language at q=0.9 and English at q=0.8. Those without one add
    // English at q=0.9.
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
    // The folder must be the test sandbox plus data/ with the trailing slash, and
    // PublicU::AppDataFolder must give the same text.
    const QString folder = ComputeAppDataFolder();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(test::sandbox() + QStringLiteral("data/"), folder);
    EXPECT_EQ(folder, PublicU::AppDataFolder());
}

// Which layout a build gets and where each of its folders is: portable builds keep
// everything beside the program, installed ones keep each user's files in the user's XDG
// folders and read the language files from the install's share folder.
TEST(FolderLayout, PortableBesideTheProgramInstalledInTheUsersFolders)
{
    // Each row gives the program folder, whether it is writable and an environment, then the
    // expected layout flag and the four folders.
    struct Case {
        const char *what;
        const char *exe;
        bool writable;
        std::map<std::string, std::string> env;
        bool installed;
        const char *program, *languages, *data, *cache;
    };
    const std::map<std::string, std::string> home{{"HOME", "/home/ann"}};
    const std::map<std::string, std::string> xdg{
        {"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache/"}};
    // A writable /usr/bin still counts as installed, and /opt or /srv prefixes read languages from
    // their own share folder. A trailing slash in XDG_CACHE_HOME is not doubled, and relative XDG
    // values fall back to HOME. KOVRA_DATA_DIR alone also moves the cache, and a program override
    // in a portable build moves Lang but leaves the cache beside the executable.
    const Case cases[] = {
        {"build tree", "/work/k/build/bin", true, home, false, "/work/k/build/bin/", "/work/k/build/bin/Lang/",
         "/work/k/build/bin/cache/", "/work/k/build/bin/cache/"},
        {"package in /usr/bin", "/usr/bin/", false, home, true, "/home/ann/.local/share/KovraERP/",
         "/usr/share/kovra-erp/Lang/", "/home/ann/.local/share/KovraERP/", "/home/ann/.cache/KovraERP/"},
        {"/usr/bin as root (writable) is still installed", "/usr/bin/", true, xdg, true, "/x/data/KovraERP/",
         "/usr/share/kovra-erp/Lang/", "/x/data/KovraERP/", "/x/cache/KovraERP/"},
        {"/opt prefix", "/opt/kovra/bin/", true, xdg, true, "/x/data/KovraERP/", "/opt/kovra/share/kovra-erp/Lang/",
         "/x/data/KovraERP/", "/x/cache/KovraERP/"},
        {"a folder the user cannot write", "/srv/kovra/bin/", false, home, true, "/home/ann/.local/share/KovraERP/",
         "/srv/kovra/share/kovra-erp/Lang/", "/home/ann/.local/share/KovraERP/", "/home/ann/.cache/KovraERP/"},
        {"relative XDG folders do not count", "/usr/bin/", false,
         {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}, true,
         "/home/ann/.local/share/KovraERP/", "/usr/share/kovra-erp/Lang/", "/home/ann/.local/share/KovraERP/",
         "/home/ann/.cache/KovraERP/"},
        {"data override: the cache follows it", "/usr/bin/", false, {{"HOME", "/home/ann"}, {"KOVRA_DATA_DIR", "/d"}},
         true, "/d/", "/usr/share/kovra-erp/Lang/", "/d/", "/d/"},
        {"every override", "/usr/bin/", false,
         {{"HOME", "/home/ann"}, {"KOVRA_DATA_DIR", "/d/"}, {"KOVRA_CACHE_DIR", "/c"}, {"KOVRA_PROGRAM_DIR", "/p"},
          {"KOVRA_LANG_DIR", "/l"}},
         true, "/p/", "/l/", "/d/", "/c/"},
        {"portable with a program folder override", "/work/k/build/bin/", true,
         {{"HOME", "/home/ann"}, {"KOVRA_PROGRAM_DIR", "/p/"}}, false, "/p/", "/p/Lang/", "/work/k/build/bin/cache/",
         "/work/k/build/bin/cache/"},
    };
    for (const Case &c : cases) {
        // Attaches the case description to every failure reported in this iteration.
        SCOPED_TRACE(c.what);
        // The lambda stands in for the environment: names missing from the case's map give a null
        // QString.
        const FolderLayout layout = FolderLayoutFor(QString::fromLatin1(c.exe), c.writable, [&](const char *name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? QString() : QString::fromStdString(it->second);
        });
        EXPECT_EQ(c.installed, layout.installed);
        EXPECT_EQ(QString::fromLatin1(c.program), layout.programFolder);
        EXPECT_EQ(QString::fromLatin1(c.languages), layout.languageFilesFolder);
        EXPECT_EQ(QString::fromLatin1(c.data), layout.dataFolder);
        EXPECT_EQ(QString::fromLatin1(c.cache), layout.cacheFolder);
    }
}

namespace {

// Writes content and then backdates its modification time by ageSeconds, so that tests can make
// files look old or recent.
void writeFile(const QString &path, const QByteArray &content, int ageSeconds)
{
    QFile f(path);
    // A fatal assertion here returns only from this helper; the calling test goes on.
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

    // Three are removed, each old and named after a json, ini or fr3 file with a six-character
    // suffix. recent.json.Zz9Yy8 is only 5 seconds old and .bak is not such a suffix. png is not
    // among the endings handled by default, and old.json has no suffix.
    EXPECT_EQ(3, RemoveInterruptedWrites(dir));
    QStringList left = QDir(dir).entryList(QDir::Files);
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(expected, left);
    // The complete order.json must keep its full content beside its removed leftover.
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
    // With an explicit list of endings, only the png and jpg leftovers go. The json one stays
    // because json is not in the list, and the complete png has no suffix.
    EXPECT_EQ(2, RemoveInterruptedWrites(dir, 600, {QStringLiteral("png"), QStringLiteral("jpg")}));
    QStringList left = QDir(dir).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ((QStringList{QStringLiteral("3fa1.json.k8Jh2P"), QStringLiteral("3fa1.png")}), left);
}

TEST(WithoutFolders, PathsBecomeTheirLastPart)
{
    // Absolute paths keep only their last part, and a path ending in a slash leaves nothing, as in
    // "(/a/b/)". URLs and relative paths stay unchanged.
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
