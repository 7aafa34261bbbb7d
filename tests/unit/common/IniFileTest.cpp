/*
 * Unit tests for IniFile, which reads an INI file into sections and entries with case-insensitive
 * names and writes changes back through save. Each test writes its bytes into the process's INI
 * folder with fileWith, opens an IniFile on that path and checks either what the read methods
 * return or the exact bytes save leaves on disk. The read tests cover the line format, byte-order
 * marks and damaged input; the write tests cover the order kept on rewrite, the encoding kept, new
 * files, line breaks in values and failing saves.
 */
#include "IniFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using kovra::IniFile;
using kovra::TextEncoding;
using namespace kovra::test;

namespace {

// A path in this process's INI folder, which exists (each test may run in a process of
// its own).
QString iniPath(const QString &name)
{
    const QString folder = sandbox() + QStringLiteral("ini/");
    QDir().mkpath(folder);
    return folder + name;
}

// Overwrites the named file on each call, so cases that reuse a name each start from their own
// bytes.
QString fileWith(const QString &name, const QByteArray &bytes)
{
    const QString path = iniPath(name);
    writeFile(path, bytes);
    return path;
}

// Puts the byte-order mark for the chosen byte order first, then writes each UTF-16 code unit as
// two bytes: high byte first for big-endian, low byte first otherwise.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// A default that no file in these tests contains, so getting kDefault back means the key was not
// found, which is distinct from an empty value.
const QString kDefault = QStringLiteral("<default>");

struct ReadCase {
    const char *what;
    const char *content;  // UTF-8, no byte-order mark
    const char *section;
    const char *key;
    const char *expected;  // nullptr: the default comes back
};

} // namespace

TEST(IniFileRead, FormatRules)
{
    // Blanks and control characters such as 0x01, 0x02 and 0x7F are trimmed from both ends of
    // names and values; a ; after only blanks starts a comment line, one inside a value is text;
    // the first of duplicate keys or sections wins and a later repeat is never searched.
    const ReadCase cases[] = {
        {"blanks and control characters trimmed", "  \t[ Main ]\x01 \r\n\t key \t=\t value \x02\x7F\r\n",
         "Main", "key", "value"},
        {"comment lines skipped", "[s]\r\n;k=1\r\n   ; k=2\r\nk=3\r\n", "s", "k", "3"},
        {"semicolon inside a value is text", "[s]\r\nk=a;b\r\n", "s", "k", "a;b"},
        {"lines before the first section ignored", "k=1\r\n[s]\r\n", "s", "k", nullptr},
        {"first of duplicate keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "1"},
        {"first of duplicate sections", "[s]\r\nk=1\r\n[t]\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "k", "1"},
        {"later duplicate section not searched", "[s]\r\nk=1\r\n[S]\r\nj=3\r\n", "s", "j", nullptr},
        {"names ignore letter case", "[SeCtIoN]\r\nKeY=v\r\n", "sEcTiOn", "kEy", "v"},
        {"non-ASCII names ignore letter case", "[ÄRGER]\r\nÉTÉ=v\r\n", "ärger", "été", "v"},
        {"line without = is a key with no value", "[s]\r\nflag\r\n", "s", "flag", ""},
        {"split at the first =", "[s]\r\nk = a = b\r\n", "s", "k", "a = b"},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", ""},
        {"empty key", "[s]\r\n=v\r\n", "s", "", "v"},
        {"LF line ends", "[s]\nk=lf\n", "s", "k", "lf"},
        {"CR line ends", "[s]\rk=cr\r", "s", "k", "cr"},
        {"last line without line end", "[s]\r\nk=end", "s", "k", "end"},
        {"empty section name", "[]\r\nk=e\r\n", "", "k", "e"},
        {"unclosed bracket is an entry", "[s]\r\n[x\r\nk=1\r\n", "s", "[x", ""},
        {"quotes are literal", "[s]\r\nk=\"q\"\r\n", "s", "k", "\"q\""},
        {"missing section", "[s]\r\nk=1\r\n", "t", "k", nullptr},
        {"empty file", "", "s", "k", nullptr},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new IniFile per case reads the freshly written file.
        const IniFile ini(fileWith(QStringLiteral("read.ini"), QByteArray(c.content)));
        const QString expected = c.expected ? QString::fromUtf8(c.expected) : kDefault;
        EXPECT_EQ(expected, ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), kDefault));
    }
}

TEST(IniFileRead, SectionsAndEntriesInOrder)
{
    // sections lists every header in file order, duplicates included, while lookups by name match
    // case-insensitively and take the first match: sectionKeys of B returns the keys of [b], and
    // the empty [a] still exists.
    const IniFile ini(fileWith(QStringLiteral("order.ini"),
                               "[b]\r\nz=1\r\nflag\r\ny=2\r\nZ=3\r\n[a]\r\n[B]\r\nx=4\r\n"));
    EXPECT_EQ((QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("B")}), ini.sections());
    EXPECT_EQ((QStringList{QStringLiteral("z"), QStringLiteral("flag"), QStringLiteral("y"), QStringLiteral("Z")}),
              ini.sectionKeys(QStringLiteral("B")));
    // A line without = is an entry with an empty value.
    EXPECT_EQ((QList<IniFile::Entry>{{QStringLiteral("z"), QStringLiteral("1")},
                                     {QStringLiteral("flag"), QString()},
                                     {QStringLiteral("y"), QStringLiteral("2")},
                                     {QStringLiteral("Z"), QStringLiteral("3")}}),
              ini.readSection(QStringLiteral("b")));
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("A")));
    EXPECT_TRUE(ini.keyExists(QStringLiteral("b"), QStringLiteral("FLAG")));
    EXPECT_FALSE(ini.keyExists(QStringLiteral("b"), QStringLiteral("x")));
    EXPECT_TRUE(ini.readSection(QStringLiteral("none")).isEmpty());
}

TEST(IniFileRead, ByteOrderMarksSelectTheEncoding)
{
    // The same text in three encodings; encoding reports which byte-order mark was found.
    const QString text = QStringLiteral("[语言]\r\n键=值 ✓\r\n");
    const struct {
        const char *what;
        QByteArray bytes;
        TextEncoding encoding;
    } cases[] = {
        {"UTF-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TextEncoding::Utf8Bom},
        {"UTF-16LE", utf16(text, false), TextEncoding::Utf16LE},
        {"UTF-16BE", utf16(text, true), TextEncoding::Utf16BE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini(fileWith(QStringLiteral("bom.ini"), c.bytes));
        EXPECT_EQ(c.encoding, ini.encoding());
        EXPECT_EQ(QStringLiteral("值 ✓"), ini.readString(QStringLiteral("语言"), QStringLiteral("键")));
    }
}

TEST(IniFileRead, DamagedFilesReadWithoutFailing)
{
    const QChar replacement(QChar::ReplacementCharacter);
    // Damaged bytes never stop the read: invalid UTF-8 turns into replacement characters, a lone
    // trailing UTF-16 byte is dropped, a NUL inside a value is kept, and input with no readable
    // section leaves the default.
    const struct {
        const char *what;
        QByteArray bytes;
        QString expected;  // value of s/k
    } cases[] = {
        {"invalid UTF-8 after a byte-order mark", QByteArray("\xEF\xBB\xBF[s]\r\nk=a\xFF\xC3z\r\n"),
         QStringLiteral("a") + replacement + replacement + QStringLiteral("z")},
        {"invalid UTF-8 without a mark", QByteArray("[s]\r\nk=\xE4\xB8\r\n"), QString(replacement) + replacement},
        {"UTF-16 with an odd byte at the end", utf16(QStringLiteral("[s]\r\nk=v\r\n"), false) + 'x', QStringLiteral("v")},
        {"NUL bytes inside", QByteArray("[s]\r\nk=v\0w\r\n\0\0\0", 14), QStringLiteral("v") + QChar(0) + QStringLiteral("w")},
        {"only a byte-order mark", QByteArray("\xFF\xFE"), kDefault},
        {"binary garbage", QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16), kDefault},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const IniFile ini(fileWith(QStringLiteral("damaged.ini"), c.bytes));
        EXPECT_EQ(c.expected, ini.readString(QStringLiteral("s"), QStringLiteral("k"), kDefault));
    }
}

TEST(IniFileRead, MissingFileReadsEmpty)
{
    // A missing file gives no sections, and every read returns its default.
    const IniFile ini(iniPath(QStringLiteral("does-not-exist.ini")));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(QStringLiteral("d"), ini.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")));
}

TEST(IniFileWrite, RewriteKeepsOrderAndPlacesNewEntries)
{
    const QString path = fileWith(QStringLiteral("rewrite.ini"),
                                  "; header comment\n"
                                  "orphan=1\n"
                                  "[one]\n"
                                  "a=1\n"
                                  "\n"
                                  "; comment\n"
                                  "flag\n"
                                  "b = 2\n"
                                  "a=dup\n"
                                  "[two]\n"
                                  "c=3\n"
                                  "[ONE]\n"
                                  "d=4\n");
    IniFile ini(path);
    // Matched case-insensitively, this changes the first a of the first [one] section and keeps
    // the names as the file spells them; a=dup and the later [ONE] are left as they were.
    ini.writeString(QStringLiteral("One"), QStringLiteral("A"), QStringLiteral("changed"));
    // A new key goes to the end of the first matching section, after its existing entries.
    ini.writeString(QStringLiteral("one"), QStringLiteral("new"), QStringLiteral("x"));
    // A new section is appended after all the others.
    ini.writeString(QStringLiteral("three"), QStringLiteral("e"), QStringLiteral("5"));
    QString error;
    ASSERT_TRUE(ini.save(&error)) << error.toStdString();
    // Save drops the lines before the first section and the blank and comment lines, writes every
    // entry as key=value without blanks around =, ends lines with CR LF and follows each section
    // with an empty line.
    EXPECT_EQ(QByteArray("[one]\r\n"
                         "a=changed\r\n"
                         "flag=\r\n"
                         "b=2\r\n"
                         "a=dup\r\n"
                         "new=x\r\n"
                         "\r\n"
                         "[two]\r\n"
                         "c=3\r\n"
                         "\r\n"
                         "[ONE]\r\n"
                         "d=4\r\n"
                         "\r\n"
                         "[three]\r\n"
                         "e=5\r\n"
                         "\r\n"),
              readFile(path));
}

TEST(IniFileWrite, EncodingAndByteOrderMarkKeptOnRewrite)
{
    const QString text = QStringLiteral("[s]\r\nk=旧\r\n");
    const QString expectedText = QStringLiteral("[s]\r\nk=新\r\nn=ü\r\n\r\n");
    const struct {
        const char *what;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), QByteArray("\xEF\xBB\xBF") + expectedText.toUtf8()},
        {"UTF-16LE", utf16(text, false), utf16(expectedText, false)},
        {"UTF-16BE", utf16(text, true), utf16(expectedText, true)},
        {"locale character set (UTF-8 here), no mark", text.toUtf8(), expectedText.toUtf8()},
    };
    // The file without a byte-order mark is written in the locale character set, so the expected
    // bytes assume a UTF-8 locale.
    ASSERT_EQ(QByteArray("UTF-8"), kovra::ansiCodeset().toUpper());
    // Each case must keep its encoding and byte-order mark, the UTF-16 ones included, while a
    // changed and a new value go in.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = fileWith(QStringLiteral("encoding.ini"), c.before);
        IniFile ini(path);
        ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("新"));
        ini.writeString(QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("ü"));
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(c.after, readFile(path));
    }
}

TEST(IniFileWrite, NewFileHasNoByteOrderMark)
{
    const QString path = iniPath(QStringLiteral("new.ini"));
    QFile::remove(path);
    IniFile ini(path);
    ini.writeString(QStringLiteral("Default"), QStringLiteral("Language"), QString());
    ASSERT_TRUE(ini.save());
    // A file created by save gets no byte-order mark, and an empty value is written as Language=.
    EXPECT_EQ(QByteArray("[Default]\r\nLanguage=\r\n\r\n"), readFile(path));
}

TEST(IniFileWrite, LineBreaksInArgumentsCannotAddLines)
{
    const QString path = iniPath(QStringLiteral("breaks.ini"));
    QFile::remove(path);
    IniFile ini(path);
    // Each CR and LF becomes a space and the ends are trimmed, so the value stays on one line: the
    // CR LF gives two spaces, the lone LF one.
    ini.writeString(QStringLiteral("s"), QStringLiteral("url"), QStringLiteral(" a\r\n[evil]\nk=1 "));
    EXPECT_EQ(QStringLiteral("a  [evil] k=1"), ini.readString(QStringLiteral("s"), QStringLiteral("url")));
    ASSERT_TRUE(ini.save());
    const IniFile reread(path);
    // The reread file has only section s, so no extra section header got into it.
    EXPECT_EQ(QStringList{QStringLiteral("s")}, reread.sections());
    EXPECT_EQ(QStringLiteral("a  [evil] k=1"), reread.readString(QStringLiteral("s"), QStringLiteral("url")));
}

TEST(IniFileWrite, FailuresAreReportedAndLeaveTheOldFile)
{
    // A folder where the file should be: nothing to read, nothing can be written.
    const QString folderPath = iniPath(QStringLiteral("a-folder.ini"));
    QDir().mkpath(folderPath);
    IniFile onFolder(folderPath);
    onFolder.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    QString error;
    // save reports the failure through its return value and a message.
    EXPECT_FALSE(onFolder.save(&error));
    EXPECT_FALSE(error.isEmpty());

    // The folder of the file does not exist.
    IniFile noFolder(iniPath(QStringLiteral("missing-folder/x.ini")));
    noFolder.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    // The error text is optional; save still returns false.
    EXPECT_FALSE(noFolder.save());
}

TEST(IniFileWrite, UnreadableFileIsNotOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root from reading";
    const QByteArray old("[s]\r\nkeep=this\r\n");
    const QString path = fileWith(QStringLiteral("unreadable.ini"), old);
    // Write-only: the old contents cannot be read, and save fails instead of replacing them with
    // only the entries it knows.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    IniFile ini(path);
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    QString error;
    EXPECT_FALSE(ini.save(&error));
    // Read permission comes back before the check so readFile can see the untouched bytes.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(old, readFile(path));
}
