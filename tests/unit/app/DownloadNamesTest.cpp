/*
 * Tests how a suggested download name becomes a file path in a folder. SafeDownloadName strips
 * path parts, control characters and surrounding spaces and shortens long names. NumberedName
 * inserts "(n)" before the last extension. ChooseDownloadTarget tries numbered names until a
 * predicate supplied by the caller reports one as free. The folder tests write real files under
 * fresh sandbox folders, and IsDirectlyInside checks the results of the hostile-name test.
 */
#include "DownloadNames.h"

#include "TestSupport.h"


#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <string_view>

using namespace kovra;

TEST(NumberedName, Cases)
{
    // The number goes before the last dot only, so archive.tar.gz becomes archive.tar(1).gz. A
    // name that starts with a dot, such as .profile, gets the number at the front. Number 0 leaves
    // the name unchanged.
    const std::tuple<const char *, int, const char *> cases[] = {
        {"report.xlsx", 0, "report.xlsx"},
        {"report.xlsx", 1, "report(1).xlsx"},
        {"report.xlsx", 12, "report(12).xlsx"},
        {"data", 1, "data(1)"},
        {"archive.tar.gz", 1, "archive.tar(1).gz"},
        {".profile", 2, "(2).profile"},
    };
    for (const auto &[name, i, expected] : cases)
        EXPECT_EQ(QString::fromLatin1(expected), NumberedName(QString::fromLatin1(name), i));
}

TEST(SafeDownloadName, HostileNamesBecomePlainFileNames)
{
    // Only the last path part survives, with both the slash and the backslash as separators. A
    // name with nothing left, or one that is only . or .., becomes download. The explicit length
    // of 10 keeps the embedded NUL in the input, and the NUL, the newline and DEL are all dropped.
    const std::pair<std::u16string_view, const char16_t *> cases[] = {
        {u"report.xlsx", u"report.xlsx"},
        {u"报表 2024.pdf", u"报表 2024.pdf"},
        {u"../../.bashrc", u".bashrc"},
        {u"..\\..\\evil.exe", u"evil.exe"},
        {u"/etc/passwd", u"passwd"},
        {u"dir/", u"download"},
        {u"..", u"download"},
        {u".", u"download"},
        {u"", u"download"},
        {std::u16string_view(u"a\u0000b\nc\u007f.txt", 10), u"abc.txt"},
        {u"  spaced.txt  ", u"spaced.txt"},
    };
    for (const auto &[suggested, expected] : cases)
        EXPECT_EQ(QString::fromUtf16(expected), SafeDownloadName(QString::fromUtf16(suggested.data(), suggested.size())));
}

TEST(SafeDownloadName, VeryLongNamesKeepTheirExtensionAndFit)
{
    // A 1000-character name plus .xlsx is cut to at most 200 UTF-8 bytes with the extension kept.
    // That leaves room for a (99999) suffix within 255 bytes.
    const QString longAscii = QString(1000, QLatin1Char('a')) + QStringLiteral(".xlsx");
    const QString cut = SafeDownloadName(longAscii);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("a.xlsx")));
    EXPECT_LE(NumberedName(cut, 99999).toUtf8().size(), 255);

    // Three-byte characters must be cut on a character boundary, so no replacement character may
    // appear.
    const QString longChinese = QString(300, QChar(0x8868)) + QStringLiteral(".pdf"); // 3 bytes each
    const QString cutChinese = SafeDownloadName(longChinese);
    EXPECT_LE(cutChinese.toUtf8().size(), 200);
    EXPECT_TRUE(cutChinese.endsWith(QStringLiteral(".pdf")));
    EXPECT_FALSE(cutChinese.contains(QChar(QChar::ReplacementCharacter)));

    // 100 emoji take 400 bytes, and 50 of them fill exactly 200. The cut must not split a
    // surrogate pair, so the result is a prefix of whole characters.
    const QString emoji = QString::fromUtf16(u"\U0001F600").repeated(100); // surrogate pairs, 4 bytes each
    const QString cutEmoji = SafeDownloadName(emoji);
    EXPECT_EQ(200, cutEmoji.toUtf8().size());
    EXPECT_EQ(emoji.left(cutEmoji.size()), cutEmoji);
}

TEST(ChooseDownloadTarget, FirstFreeNumberedName)
{
    const QString folder = test::freshFolder(QStringLiteral("docs-numbered"));
    test::writeFile(folder + QStringLiteral("report.xlsx"), "1");
    test::writeFile(folder + QStringLiteral("report(1).xlsx"), "2");
    test::writeFile(folder + QStringLiteral("data"), "3");
    auto exists = [](const QString &p) { return QFile::exists(p); };
    // report.xlsx and report(1).xlsx exist, so the first free name is report(2).xlsx. For data,
    // which has no extension, (1) is added at the end.
    EXPECT_EQ(folder + QStringLiteral("report(2).xlsx"), ChooseDownloadTarget(folder, QStringLiteral("report.xlsx"), exists));
    EXPECT_EQ(folder + QStringLiteral("data(1)"), ChooseDownloadTarget(folder, QStringLiteral("data"), exists));
    EXPECT_EQ(folder + QStringLiteral("new.txt"), ChooseDownloadTarget(folder, QStringLiteral("new.txt"), exists));
    // A folder given without its trailing "/" gives the same paths.
    EXPECT_EQ(folder + QStringLiteral("report(2).xlsx"),
              ChooseDownloadTarget(folder.chopped(1), QStringLiteral("report.xlsx"), exists));
}

TEST(ChooseDownloadTarget, NamesReservedByRunningDownloadsAreTaken)
{
    const QString folder = test::freshFolder(QStringLiteral("docs-reserved"));
    QSet<QString> reserved;
    // With a predicate, a running download can reserve a path before its file exists. The second
    // request for a.csv sees the first one's path as taken.
    auto taken = [&](const QString &p) { return QFile::exists(p) || reserved.contains(p); };
    const QString first = ChooseDownloadTarget(folder, QStringLiteral("a.csv"), taken);
    reserved.insert(first);
    const QString second = ChooseDownloadTarget(folder, QStringLiteral("a.csv"), taken);
    EXPECT_EQ(folder + QStringLiteral("a.csv"), first);
    EXPECT_EQ(folder + QStringLiteral("a(1).csv"), second);
}

TEST(ChooseDownloadTarget, HostileNamesStayDirectlyInsideTheFolder)
{
    const QString folder = test::freshFolder(QStringLiteral("docs-hostile"));
    auto exists = [](const QString &p) { return QFile::exists(p); };
    // The last name is 7 UTF-16 units with a NUL in the middle. Each result must be a file
    // directly in the folder, not in a parent folder or a subfolder.
    const std::u16string_view names[] = {u"../../x", u"..", u"/abs/path.txt", u"a/../../b", u"..\\..\\c",
                                         std::u16string_view(u"x\u0000/../y", 7)};
    for (const std::u16string_view name : names) {
        const QString target = ChooseDownloadTarget(folder, QString::fromUtf16(name.data(), name.size()), exists);
        EXPECT_TRUE(IsDirectlyInside(folder, target)) << target.toStdString();
    }
}

TEST(IsDirectlyInside, Cases)
{
    EXPECT_TRUE(IsDirectlyInside(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents/a.txt")));
    EXPECT_TRUE(IsDirectlyInside(QStringLiteral("/home/u/Documents/"), QStringLiteral("/home/u/Documents/a.txt")));
    // A .. part, a subfolder, the .. entry itself, and a sibling folder whose name only starts
    // with the same text all count as not directly inside.
    EXPECT_FALSE(IsDirectlyInside(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents/../a.txt")));
    EXPECT_FALSE(IsDirectlyInside(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents/sub/a.txt")));
    EXPECT_FALSE(IsDirectlyInside(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents/..")));
    EXPECT_FALSE(IsDirectlyInside(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents2/a")));
}
