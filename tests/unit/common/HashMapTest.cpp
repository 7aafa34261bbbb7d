/*
 * Unit tests for THashMap, a chained hash map from exact UTF-16 keys to QVariant values that can
 * be saved to and loaded from key=value text files. The in-memory tests pin the hash (rotate left
 * by two bits, then XOR the next code unit), the bucket-then-newest-first enumeration order,
 * lookups, removal and the dirty flag. The file tests use a fresh folder each and cover the saved
 * bytes, character sets, byte-order marks, line ends, merging on load and the errors raised.
 */
#include "HashMap.h"

#include "Error.h"
#include "TestSupport.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <stdexcept>

using namespace kovra;

namespace {

// Makes the protected HashOf callable so the test can compare raw hashes.
class ExposedHashMap : public THashMap
{
public:
    using THashMap::THashMap;
    using THashMap::HashOf;
};

// Every key in one bucket, to exercise the chains.
class OneChainMap : public THashMap
{
public:
    OneChainMap() : THashMap(256) {}

protected:
    // A constant hash puts every key into bucket 7 of 256, so each new key joins the one chain
    // that the removal tests walk.
    quint32 HashOf(const QString &) const override { return 7; }
};

// Builds a QString from a NUL-terminated UTF-16 literal, so keys can be written with u-prefixed
// escapes.
QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Worked numbers: "ab" is (97 rotated left by 2 = 388) XOR 98 = 486, and "abc" is (486 rotated by
// 2 = 1944) XOR 99 = 2043; the empty key hashes to 0.
TEST(THashMap, HashOfRotatesAndXorsTheUtf16CodeUnits)
{
    // Ten code units with 0x8000 first: the nine later steps rotate its bit 15 by 18 bits in all.
    QString rotated(10, QChar(0));
    rotated[0] = QChar(0x8000);
    const struct
    {
        QString key;
        quint32 hash;
    } cases[] = {
        {QString(), 0},
        {s(u"a"), 97},
        {s(u"b"), 98},
        {s(u"ab"), 486},
        {s(u"abc"), 2043},
        {s(u"\u4E2D\u6587"), 89395},
        {s(u"\uFFFF"), 65535},
        // Bit 15 rotated by 18 bits wraps round from bit 31 to bit 1.
        {rotated, 2},
    };
    const ExposedHashMap map(256);
    for (const auto &c : cases)
        EXPECT_EQ(c.hash, map.HashOf(c.key)) << qPrintable(c.key);
}

// The bucket is the hash modulo the bucket count: 486 mod 256 = 230 for "ab" and 353 mod 256 = 97
// for U+0161, so enumeration runs 97, 98, 230, and inside bucket 97 the newer key comes first.
TEST(THashMap, EnumeratesByBucketThenNewestFirst)
{
    THashMap map(256);
    map.Put(s(u"ab"), 3);   // bucket 230
    map.Put(s(u"b"), 2);    // bucket 98
    map.Put(s(u"a"), 1);    // bucket 97
    map.Put(s(u"\u0161"), 4); // hash 353: bucket 97 as well, newer than "a"
    map.Put(s(u"a"), 10);   // a new value keeps the item's place

    EXPECT_EQ((StringArray{s(u"\u0161"), s(u"a"), s(u"b"), s(u"ab")}), map.KeySet());
    EXPECT_EQ((VariantArray{4, 10, 2, 3}), map.Values());
    EXPECT_EQ(4, map.Size());
}

TEST(THashMap, KeysAreExactUtf16Texts)
{
    THashMap map(256);
    map.Put(s(u"k"), 1);
    map.Put(s(u"k"), 2);
    EXPECT_EQ(1, map.Size());
    EXPECT_EQ(QVariant(2), map.Get(s(u"k")));

    map.Put(s(u"K"), 3);
    map.Put(s(u" k"), 4);
    // The null QString and the empty literal name the same key, as the lookup of s(u"") shows.
    map.Put(QString(), 5);
    EXPECT_EQ(4, map.Size());
    EXPECT_EQ(QVariant(2), map.Get(s(u"k")));
    EXPECT_EQ(QVariant(3), map.Get(s(u"K")));
    EXPECT_EQ(QVariant(5), map.Get(s(u"")));
    EXPECT_TRUE(map.ContainsKey(s(u" k")));
    EXPECT_FALSE(map.ContainsKey(s(u"k ")));
}

TEST(THashMap, AbsentKeysGiveAnEmptyValue)
{
    THashMap map(256);
    map.Put(s(u"empty"), QString());
    EXPECT_FALSE(map.Get(s(u"missing")).isValid());
    EXPECT_FALSE(map.ContainsKey(s(u"missing")));
    // A stored empty text is a value, not an absent one.
    EXPECT_TRUE(map.Get(s(u"empty")).isValid());
    EXPECT_EQ(QMetaType::QString, map.Get(s(u"empty")).typeId());

    // The fallback only stands in for a missing key; a stored empty text is returned as it is.
    EXPECT_EQ(QVariant(s(u"fallback")), map.GetOrDefault(s(u"missing"), s(u"fallback")));
    EXPECT_EQ(QVariant(QString()), map.GetOrDefault(s(u"empty"), s(u"fallback")));
    map.Put(s(u"one"), 1);
    EXPECT_EQ(QVariant(1), map.GetOrDefault(s(u"one"), 9));
}

TEST(THashMap, RemoveUnlinksAnywhereInAChain)
{
    // Chain order, head first: k4 k3 k2 k1.
    const struct
    {
        QString remove;
        StringArray left;
    } cases[] = {
        {s(u"k4"), {s(u"k3"), s(u"k2"), s(u"k1")}},
        {s(u"k2"), {s(u"k4"), s(u"k3"), s(u"k1")}},
        {s(u"k1"), {s(u"k4"), s(u"k3"), s(u"k2")}},
        {s(u"absent"), {s(u"k4"), s(u"k3"), s(u"k2"), s(u"k1")}},
    };
    // A fresh map per case, since each case unlinks a different place: the head, a middle link,
    // the tail, or nothing.
    for (const auto &c : cases) {
        OneChainMap map;
        for (const char16_t *key : {u"k1", u"k2", u"k3", u"k4"})
            map.Put(s(key), s(key));
        // Clearing the flag first shows that Remove, of a present or an absent key, leaves it
        // unset.
        map.SetDirty(false);
        map.Remove(c.remove);
        EXPECT_EQ(c.left, map.KeySet()) << qPrintable(c.remove);
        EXPECT_FALSE(map.ContainsKey(c.remove));
        EXPECT_FALSE(map.Dirty());
        // The chain stays usable after the unlink.
        map.Put(c.remove, s(u"again"));
        EXPECT_EQ(QVariant(s(u"again")), map.Get(c.remove));
        EXPECT_EQ(QVariant(s(u"k3")), map.Get(s(u"k3")));
    }
}

TEST(THashMap, ClearEmptiesAndKeepsDirty)
{
    // One bucket holds all 1000 entries in a single chain, so the last key put, "999", is
    // enumerated first.
    THashMap map(1);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.Dirty());
    for (int i = 0; i < 1000; ++i)
        map.Put(QString::number(i), i);
    EXPECT_TRUE(map.Dirty());
    EXPECT_EQ(1000, map.Size());
    EXPECT_EQ(s(u"999"), map.KeySet().first());

    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
    // Dirty stays set after Clear, and the emptied buckets still take new entries.
    EXPECT_TRUE(map.Dirty());
    EXPECT_FALSE(map.Get(s(u"5")).isValid());
    map.Put(s(u"5"), 5);
    EXPECT_EQ(1, map.Size());
}

TEST(THashMap, NeedsAtLeastOneBucket)
{
    EXPECT_THROW(THashMap(0), std::invalid_argument);
}

// Gives each file test an empty folder of its own, so listing the folder sees only what that test
// wrote; file names are appended directly to it.
class THashMapFile : public ::testing::Test
{
protected:
    void SetUp() override { folder = kovra::test::freshFolder(QStringLiteral("hashmap")); }
    QString folder;
};

TEST_F(THashMapFile, SavesKeyEqualsValueLinesWithCrLf)
{
    const QString path = folder + QStringLiteral("map.txt");
    // A longer old file first: the saved bytes must replace it completely, with no tail left over.
    kovra::test::writeFile(path, "an older and much longer file that must not show through");

    THashMap map(256);
    map.Put(s(u"b"), QString());
    map.Put(s(u"a"), 1);
    // A null QVariant and a null QString are both saved as an empty value, and 2.5 as its text.
    map.Put(s(u"n"), QVariant());
    map.Put(s(u"f"), 2.5);
    map.Put(s(u"eq"), s(u"x=y")); // written unescaped
    map.SaveToFile(path);

    // Saving clears the dirty flag; lines follow enumeration order, and "eq" hashes to (101
    // rotated left by 2 = 404) XOR 113 = 485, bucket 229, so it is written last.
    EXPECT_FALSE(map.Dirty());
    // Buckets 97, 98, 102, 110, 229.
    EXPECT_EQ(QByteArray("a=1\r\nb=\r\nf=2.5\r\nn=\r\neq=x=y\r\n"), kovra::test::readFile(path));
    // Written through a temporary file that is renamed: nothing else is left behind.
    EXPECT_EQ(QStringList{QStringLiteral("map.txt")}, QDir(folder).entryList(QDir::Files | QDir::Hidden));

    // An empty map still writes a file, with no bytes in it.
    THashMap empty(256);
    empty.SaveToFile(path);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QByteArray(), kovra::test::readFile(path));
}

TEST_F(THashMapFile, SavesInTheLocaleCharacterSetWithoutByteOrderMark)
{
    // Files are written in the process locale's character set, so the expected bytes only hold
    // under UTF-8.
    if (ansiCodeset() != "UTF-8")
        GTEST_SKIP() << "the process locale is not UTF-8";
    const QString path = folder + QStringLiteral("utf8.txt");
    THashMap map(256);
    map.Put(s(u"\u540D"), s(u"\u5024 \u00E9"));
    map.SaveToFile(path);
    EXPECT_EQ(QByteArray("\xE5\x90\x8D=\xE5\x80\xA4 \xC3\xA9\r\n"), kovra::test::readFile(path));
}

TEST_F(THashMapFile, SaveFailureRaisesAfterClearingDirty)
{
    // The save fails because the target's folders do not exist; the error names the file, the
    // dirty flag is already cleared, and no file appears.
    THashMap map(256);
    map.Put(s(u"a"), 1);
    const QString path = folder + QStringLiteral("no/such/folder/map.txt");
    try {
        map.SaveToFile(path);
        FAIL() << "no error raised";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("map.txt"))) << qPrintable(e.message());
    }
    EXPECT_FALSE(map.Dirty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(THashMapFile, LoadsLinesIntoEntries)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::map<QString, QString> expected;
    } cases[] = {
        {"first equals sign splits; no name gives the empty key",
         "x=1=2\r\ny\r\n=z\r\n",
         {{s(u"x"), s(u"1=2")}, {QString(), QString()}}},
        {"CR, LF and CR LF all end lines; no final line end",
         "a=1\rb=2\nc=3\r\nd=4",
         {{s(u"a"), s(u"1")}, {s(u"b"), s(u"2")}, {s(u"c"), s(u"3")}, {s(u"d"), s(u"4")}}},
        {"an empty line stores the empty key",
         "a=1\r\n\r\nb=",
         {{s(u"a"), s(u"1")}, {QString(), QString()}, {s(u"b"), QString()}}},
        {"a later line wins", "k=1\nk=2\n", {{s(u"k"), s(u"2")}}},
        {"spaces are kept", " k = v \n", {{s(u" k "), s(u" v ")}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFk=\xE4\xB8\xAD\r\n", {{s(u"k"), s(u"\u4E2D")}}},
        {"UTF-16LE byte-order mark",
         QByteArray("\xFF\xFEk\0=\0-\x4E\r\0\n\0", 12),
         {{s(u"k"), s(u"\u4E2D")}}},
        {"UTF-16BE byte-order mark",
         QByteArray("\xFE\xFF\0k\0=\x4E-", 8),
         {{s(u"k"), s(u"\u4E2D")}}},
        {"damaged UTF-8 reads with replacement characters",
         "k=a\xC3\r\nm=\xFF\xFF",
         {{s(u"k"), s(u"a\uFFFD")}, {s(u"m"), s(u"\uFFFD\uFFFD")}}},
        {"an empty file adds nothing", "", {}},
    };
    // The cases without a byte-order mark are UTF-8 bytes, so they only decode as expected under a
    // UTF-8 locale.
    if (ansiCodeset() != "UTF-8")
        GTEST_SKIP() << "the process locale is not UTF-8";
    const QString path = folder + QStringLiteral("load.txt");
    // Each case rewrites the same file and loads it into a new map; every loaded value must be a
    // QString, and the map counts as dirty only when the file added entries.
    for (const auto &c : cases) {
        kovra::test::writeFile(path, c.bytes);
        THashMap map(256);
        map.LoadFromFile(path);
        std::map<QString, QString> loaded;
        const StringArray keys = map.KeySet();
        const VariantArray values = map.Values();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(QMetaType::QString, values[i].typeId()) << c.name;
            loaded[keys[i]] = values[i].toString();
        }
        EXPECT_EQ(c.expected, loaded) << c.name;
        EXPECT_EQ(!c.expected.empty(), map.Dirty()) << c.name;
    }
}

TEST_F(THashMapFile, LoadAddsToTheExistingEntries)
{
    const QString path = folder + QStringLiteral("merge.txt");
    kovra::test::writeFile(path, "b=new\r\nc=3\r\n");
    THashMap map(256);
    map.Put(s(u"a"), 1);
    map.Put(s(u"b"), s(u"old"));
    // Dirty is cleared before loading so the check below shows that loading, which overwrites b
    // and adds c as texts, sets it again.
    map.SetDirty(false);
    map.LoadFromFile(path);
    EXPECT_EQ(3, map.Size());
    EXPECT_EQ(QVariant(1), map.Get(s(u"a")));
    EXPECT_EQ(QVariant(s(u"new")), map.Get(s(u"b")));
    EXPECT_EQ(QVariant(s(u"3")), map.Get(s(u"c")));
    EXPECT_TRUE(map.Dirty());
}

TEST_F(THashMapFile, MissingOrUnreadableFiles)
{
    THashMap map(256);
    map.Put(s(u"a"), 1);
    map.SetDirty(false);

    // A missing file is not an error and changes nothing, not even the dirty flag.
    EXPECT_NO_THROW(map.LoadFromFile(folder + QStringLiteral("missing.txt")));
    EXPECT_EQ(StringArray{s(u"a")}, map.KeySet());
    EXPECT_FALSE(map.Dirty());

    // A folder exists but cannot be read as a file.
    QDir().mkpath(folder + QStringLiteral("folder.txt"));
    // An unreadable path raises Error but still leaves the entries and the flag as they were.
    EXPECT_THROW(map.LoadFromFile(folder + QStringLiteral("folder.txt")), Error);
    EXPECT_EQ(StringArray{s(u"a")}, map.KeySet());
    EXPECT_FALSE(map.Dirty());
}

TEST_F(THashMapFile, SavedTextsReadBack)
{
    const QString path = folder + QStringLiteral("roundtrip.txt");
    THashMap saved(256);
    saved.Put(s(u"\u5BA2\u6237"), s(u"\u4E0A\u6D77 Co., Ltd."));
    saved.Put(s(u"empty"), QString());
    saved.Put(s(u"url"), s(u"https://example.test/a?b=c&d"));
    saved.SaveToFile(path);

    // A different bucket count changes the enumeration order, so values are compared key by key;
    // the URL's own = survives because a line splits at its first =.
    THashMap loaded(16);
    loaded.LoadFromFile(path);
    EXPECT_EQ(3, loaded.Size());
    for (const QString &key : saved.KeySet())
        EXPECT_EQ(saved.Get(key), loaded.Get(key)) << qPrintable(key);
}

} // namespace
