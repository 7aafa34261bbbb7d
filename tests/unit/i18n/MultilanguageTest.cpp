/*
 * Checks how the language layer turns locale names and numeric identifiers into language names. It
 * also covers how the chosen language is stored in the program folder's Lang/Lang.ini, how the
 * language and customization files are found, and how strings are looked up. Most tests run under
 * LanguageTest, which gives each test its own folders and locale variables. The selection is read
 * again on every GetDefaultLang call, and written on a first start or when the stored name is
 * empty. Strings come from tables that InitLanguage loads and that stay until its next call; each
 * lookup tries the customization file first and then the language file.
 */
#include "I18nTestSupport.h"
#include "Multilanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

using namespace kovra;
using namespace kovra::test;

// Two steps: LangIDForLocale to an identifier, then LanguageNameForLangID to a name. The encoding
// suffix does not change the result, and a modifier can (sr_RS@latin gives CROATIAN). Chinese
// needs a known region, so bare zh and zh_MY give an empty name. C, POSIX, the empty string and
// unlisted languages such as eo or uk give ENGLISH.
TEST(LanguageId, LocaleNamesGiveTheTableNames)
{
    const struct {
        const char *locale;
        const char *name;
    } cases[] = {
        {"zh_CN.UTF-8", "CHINESE_SIMPLIFIED"},
        {"zh_SG.GBK", "CHINESE_SIMPLIFIED"},
        {"zh_TW.UTF-8", "CHINESE_TRADITIONAL"},
        {"zh_HK.BIG5-HKSCS", "CHINESE_TRADITIONAL"},
        {"zh_MO", "CHINESE_TRADITIONAL"},
        {"zh-TW", "CHINESE_TRADITIONAL"},
        {"zh", ""},
        {"zh_MY.UTF-8", ""},
        {"C", "ENGLISH"},
        {"C.UTF-8", "ENGLISH"},
        {"POSIX", "ENGLISH"},
        {"", "ENGLISH"},
        {"en_GB.UTF-8", "ENGLISH"},
        {"uk_UA.UTF-8", "ENGLISH"},
        {"eo", "ENGLISH"},
        {"th_TH.UTF-8", "THAI"},
        {"id_ID", "INDONESIAN"},
        {"vi_VN.UTF-8", "VIETNAMESE"},
        {"de_DE@euro", "GERMAN"},
        {"sr_RS@latin", "CROATIAN"},
        {"nb_NO.UTF-8", "NORWEGIAN"},
        {"lt_LT", "LITHUANIAN"},
        {"fa_IR", "FARSI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(QString::fromLatin1(c.name), LanguageNameForLangID(LangIDForLocale(QString::fromLatin1(c.locale))));
    }
}

// As the loop in ListOffersTheMenuNames builds them, the low ten bits hold the primary language
// and the bits above hold the sub-language. For example, 0x0C04 is sub 3 with primary 4 and gives
// CHINESE_TRADITIONAL, while 0x1404 (sub 5) and 0x0004 (sub 0) give an empty name. Outside
// Chinese, the sub-language is ignored.
TEST(LanguageId, IdentifiersGiveTheTableNames)
{
    const struct {
        unsigned id;
        const char *name;
    } cases[] = {
        {0x0000, "NEUTRAL"},
        {0x0409, "ENGLISH"},
        {0x0809, "ENGLISH"},  // the sub-language matters only for Chinese
        {0x0404, "CHINESE_TRADITIONAL"},
        {0x0804, "CHINESE_SIMPLIFIED"},
        {0x0C04, "CHINESE_TRADITIONAL"},
        {0x1004, "CHINESE_TRADITIONAL"},
        {0x1404, ""},
        {0x0004, ""},
        {0x041A, "CROATIAN"},
        {0x081A, "CROATIAN"},
        {0x0417, "ENGLISH"},
        {0x0422, "ENGLISH"},
        {0x0437, "ENGLISH"},
        {0x0438, "FAEROESE"},
        {0x0436, "AFRIKAANS"},
        {0x042A, "VIETNAMESE"},
        {0x03FF, "ENGLISH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(QString::fromLatin1(c.name), LanguageNameForLangID(c.id));
    }
}

// The first variable that is set and non-empty decides, in the order LC_ALL, LC_MESSAGES, LANG. An
// empty LC_ALL is passed over like an unset one, and with none set the result is ENGLISH.
TEST_F(LanguageTest, SystemLanguageTakesTheFirstSetLocaleVariable)
{
    const struct {
        const char *lcAll;
        const char *lcMessages;
        const char *lang;
        const char *name;
    } cases[] = {
        {"th_TH.UTF-8", "zh_CN.UTF-8", "vi_VN.UTF-8", "THAI"},
        {"", "zh_CN.UTF-8", "vi_VN.UTF-8", "CHINESE_SIMPLIFIED"},
        {nullptr, nullptr, "vi_VN.UTF-8", "VIETNAMESE"},
        {nullptr, nullptr, nullptr, "ENGLISH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A nested ScopedEnv undoes these three sets at the end of each round, before the
        // fixture's own restores run at teardown.
        ScopedEnv local;
        local.set("LC_ALL", c.lcAll ? QString::fromLatin1(c.lcAll) : QString());
        local.set("LC_MESSAGES", c.lcMessages ? QString::fromLatin1(c.lcMessages) : QString());
        local.set("LANG", c.lang ? QString::fromLatin1(c.lang) : QString());
        EXPECT_EQ(QString::fromLatin1(c.name), LanguageNameForLangID(SystemDefaultLangID()));
    }
}

// The section and key match despite lower case and the spaces around '='. The stored name is
// upper-cased and beats the Thai locale. Reading must leave the file byte for byte as it was,
// comment and spacing included.
TEST_F(LanguageTest, StoredNameIsUpperCasedAndNotRewritten)
{
    const QByteArray stored("; chosen by hand\r\n[default]\r\nlanguage = english\r\n");
    writeFile(selectionFile(), stored);
    setLocale(QStringLiteral("th_TH.UTF-8"));
    EXPECT_EQ(QStringLiteral("ENGLISH"), GetDefaultLang());
    // The language file comes from langDir, and the customization file directly from programDir,
    // not from its Lang subfolder.
    EXPECT_EQ(langDir + QStringLiteral("ENGLISH.ini"), GetDefaultLanguageIniFile());
    EXPECT_EQ(programDir + QStringLiteral("ENGLISH.ini"), GetCustomizeLanguageIniFile());
    EXPECT_EQ(stored, readFile(selectionFile()));
}

// Only a to z are upper-cased; the ç, the digit and the underscore stay as they are.
TEST_F(LanguageTest, OnlyAsciiLettersAreUpperCased)
{
    writeFile(selectionFile(), QStringLiteral("[Default]\r\nLanguage=français_1\r\n").toUtf8());
    EXPECT_EQ(QStringLiteral("FRANçAIS_1"), GetDefaultLang());
}

// With no Lang folder, GetDefaultLang creates it and stores the system language, followed by a
// blank line. A locale with no name, such as bare zh, stores an empty name.
TEST_F(LanguageTest, FirstStartStoresTheSystemLanguage)
{
    const struct {
        const char *locale;
        const char *name;
    } cases[] = {
        {"uk_UA.UTF-8", "ENGLISH"},
        {"zh_MO.UTF-8", "CHINESE_TRADITIONAL"},
        {"zh_CN.UTF-8", "CHINESE_SIMPLIFIED"},
        {"zh", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // Removing the folder each round makes every case a first start.
        QDir(programDir + QStringLiteral("Lang")).removeRecursively();
        setLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(QString::fromLatin1(c.name), GetDefaultLang());
        EXPECT_TRUE(QFileInfo(programDir + QStringLiteral("Lang")).isDir());
        EXPECT_EQ(QByteArray("[Default]\r\nLanguage=") + c.name + "\r\n\r\n", readFile(selectionFile()));
    }
}

// The first call stores THAI, so the later Vietnamese locale no longer counts.
TEST_F(LanguageTest, StoredNameWinsOverALaterSystemLanguage)
{
    setLocale(QStringLiteral("th_TH.UTF-8"));
    EXPECT_EQ(QStringLiteral("THAI"), GetDefaultLang());
    setLocale(QStringLiteral("vi_VN.UTF-8"));
    EXPECT_EQ(QStringLiteral("THAI"), GetDefaultLang());
}

// zh_MY gives no name, so an empty name is stored and the language file path becomes just ".ini"
// in langDir. The next call treats the empty entry as unset, asks the locale again and stores
// INDONESIAN.
TEST_F(LanguageTest, EmptyStoredNameAsksTheSystemAgain)
{
    setLocale(QStringLiteral("zh_MY.UTF-8"));
    EXPECT_EQ(QString(), GetDefaultLang());
    EXPECT_EQ(langDir + QStringLiteral(".ini"), GetDefaultLanguageIniFile());
    setLocale(QStringLiteral("id_ID.UTF-8"));
    EXPECT_EQ(QStringLiteral("INDONESIAN"), GetDefaultLang());
    EXPECT_EQ(QByteArray("[Default]\r\nLanguage=INDONESIAN\r\n\r\n"), readFile(selectionFile()));
}

// When nothing can be stored, each call falls back to the current locale, so a changed locale
// shows at once. The blocking file must be left untouched.
TEST_F(LanguageTest, UnwritableSelectionFolderIsIgnored)
{
    // A file where the Lang folder should be: neither the folder nor the selection file
    // can be created, whoever runs the test.
    writeFile(programDir + QStringLiteral("Lang"), "not a folder");
    setLocale(QStringLiteral("th_TH.UTF-8"));
    EXPECT_EQ(QStringLiteral("THAI"), GetDefaultLang());
    setLocale(QStringLiteral("vi_VN.UTF-8"));
    EXPECT_EQ(QStringLiteral("VIETNAMESE"), GetDefaultLang());
    EXPECT_EQ(QByteArray("not a folder"), readFile(programDir + QStringLiteral("Lang")));
}

// Filling in the empty name keeps the other section and the extra key in place. It also puts a
// blank line after each section.
TEST_F(LanguageTest, OtherSectionsOfTheSelectionFileSurviveTheFirstStart)
{
    writeFile(selectionFile(), "[Other]\r\nx=1\r\n[Default]\r\nLanguage=\r\nKeep=yes\r\n");
    setLocale(QStringLiteral("th_TH.UTF-8"));
    EXPECT_EQ(QStringLiteral("THAI"), GetDefaultLang());
    EXPECT_EQ(QByteArray("[Other]\r\nx=1\r\n\r\n[Default]\r\nLanguage=THAI\r\nKeep=yes\r\n\r\n"),
              readFile(selectionFile()));
}

// Both paths are built from the stored name plus ".ini", even when neither file exists.
TEST_F(LanguageTest, LanguageWithoutFilesGivesPathsOfMissingFiles)
{
    writeFile(selectionFile(), "[Default]\r\nLanguage=KLINGON\r\n");
    EXPECT_EQ(QStringLiteral("KLINGON"), GetDefaultLang());
    EXPECT_EQ(langDir + QStringLiteral("KLINGON.ini"), GetDefaultLanguageIniFile());
    EXPECT_EQ(programDir + QStringLiteral("KLINGON.ini"), GetCustomizeLanguageIniFile());
    EXPECT_FALSE(QFile::exists(GetDefaultLanguageIniFile()));
}

// When only files of other case exist, the paths keep the spelling found on disk, down to the
// extension (french.INI).
TEST_F(LanguageTest, FileNamesMatchTheLanguageNameWithoutRegardToCase)
{
    // The Language menu stores names as the files spell them.
    writeFile(selectionFile(), "[Default]\r\nLanguage=French\r\n");
    writeFile(langDir + QStringLiteral("French.ini"), "[strings]\r\n");
    writeFile(programDir + QStringLiteral("french.INI"), "[strings]\r\n");
    EXPECT_EQ(QStringLiteral("FRENCH"), GetDefaultLang());
    EXPECT_EQ(langDir + QStringLiteral("French.ini"), GetDefaultLanguageIniFile());
    EXPECT_EQ(programDir + QStringLiteral("french.INI"), GetCustomizeLanguageIniFile());

    // An exact match wins over one that differs in case.
    writeFile(langDir + QStringLiteral("FRENCH.ini"), "[strings]\r\n");
    // Once FRENCH.ini exists, its exact match is chosen over French.ini.
    EXPECT_EQ(langDir + QStringLiteral("FRENCH.ini"), GetDefaultLanguageIniFile());
}

// The English language file holds the edge cases: a key in another section, two keys that differ
// only in case, and a second STRINGS section. The customization file overrides title with a key of
// other case and leaves blank empty. Tables are loaded once, at the end of SetUp.
class StringLookupTest : public LanguageTest {
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        writeFile(selectionFile(), "[Default]\r\nLanguage=ENGLISH\r\n");
        writeFile(langDir + QStringLiteral("ENGLISH.ini"),
                  "[Window]\r\nonly=window\r\n"
                  "[strings]\r\n"
                  "title=Language title\r\n"
                  "blank=Language blank\r\n"
                  "plain=Language plain\r\n"
                  "dup=first\r\n"
                  "DUP=second\r\n"
                  "[STRINGS]\r\nlater=ignored\r\n");
        writeFile(programDir + QStringLiteral("ENGLISH.ini"),
                  "[strings]\r\n"
                  "TITLE=Custom title\r\n"
                  "blank=\r\n"
                  "custom=Custom only\r\n");
        InitLanguage();
    }
};

// Keys match without regard to case in both files. Of two keys that differ only in case, the first
// one in the file wins, and an empty key gives an empty string.
TEST_F(StringLookupTest, CustomizationFirstThenLanguageFile)
{
    const struct {
        const char *key;
        const char *expected;
    } cases[] = {
        {"title", "Custom title"},
        {"Title", "Custom title"},
        {"blank", "Language blank"},  // an empty customization falls back
        {"PLAIN", "Language plain"},
        {"custom", "Custom only"},
        {"dup", "first"},
        {"later", ""},  // only the first "strings" section counts
        {"only", ""},   // other sections are not strings
        {"missing", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(QString::fromLatin1(c.expected), GetString(QString::fromLatin1(c.key)));
    }
}

// Writing the file alone changes nothing; the new value shows only after InitLanguage reloads.
TEST_F(StringLookupTest, TablesChangeOnlyOnReload)
{
    writeFile(langDir + QStringLiteral("ENGLISH.ini"), "[strings]\r\nplain=Changed\r\n");
    EXPECT_EQ(QStringLiteral("Language plain"), GetString(QStringLiteral("plain")));
    InitLanguage();
    EXPECT_EQ(QStringLiteral("Changed"), GetString(QStringLiteral("plain")));
}

// With no files for the stored language, every lookup gives an empty string, even for keys the
// earlier English tables held.
TEST_F(StringLookupTest, MissingFilesGiveEmptyStrings)
{
    writeFile(selectionFile(), "[Default]\r\nLanguage=KLINGON\r\n");
    InitLanguage();
    EXPECT_EQ(QString(), GetString(QStringLiteral("title")));
    EXPECT_EQ(QString(), GetString(QStringLiteral("plain")));
}

// Two readers look up plain while the main thread switches language 200 times. Each answer must be
// one of the two whole values; an empty string or anything else counts as bad. The English
// customization file is emptied so plain comes only from the language files.
TEST_F(StringLookupTest, ReadersOnOtherThreadsSeeWholeTables)
{
    writeFile(langDir + QStringLiteral("THAI.ini"), "[strings]\r\nplain=Thai plain\r\ntitle=Thai title\r\n");
    writeFile(programDir + QStringLiteral("ENGLISH.ini"), "");
    InitLanguage();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString plain = GetString(QStringLiteral("plain"));
                if (plain != u"Language plain" && plain != u"Thai plain")
                    bad.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Even rounds select THAI and odd rounds ENGLISH, for i from 0 to 199.
        writeFile(selectionFile(), i % 2 ? "[Default]\r\nLanguage=ENGLISH\r\n" : "[Default]\r\nLanguage=THAI\r\n");
        InitLanguage();
    }
    // Set only after the last reload, so the readers run through all the switching.
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(0, bad.load());
}

// The list holds 41 names, from AFRIKAANS to VIETNAMESE, with traditional Chinese right before
// simplified. Membership ignores case (French) and rejects LITHUANIAN, NEUTRAL, near misses and
// the empty string.
TEST(SupportedLanguages, ListOffersTheMenuNames)
{
    const QStringList &names = SupportedLanguages();
    EXPECT_EQ(41, names.size());
    EXPECT_EQ(QStringLiteral("AFRIKAANS"), names.first());
    EXPECT_EQ(QStringLiteral("VIETNAMESE"), names.last());
    EXPECT_EQ(names.indexOf(QStringLiteral("CHINESE_TRADITIONAL")) + 1,
              names.indexOf(QStringLiteral("CHINESE_SIMPLIFIED")));
    EXPECT_TRUE(IsSupportedLanguage(QStringLiteral("French")));
    EXPECT_FALSE(IsSupportedLanguage(QStringLiteral("LITHUANIAN")));
    EXPECT_FALSE(IsSupportedLanguage(QStringLiteral("NEUTRAL")));
    EXPECT_FALSE(IsSupportedLanguage(QStringLiteral("English2")));
    EXPECT_FALSE(IsSupportedLanguage(QString()));

    // Every name the system language can give is offered, but for those two.
    for (unsigned primary = 0; primary < 0x400; ++primary) {
        // Sub-languages 1 and 2 for every primary from 0 to 0x3FF. For example, sub 2 with primary
        // 4 gives 0x0804, CHINESE_SIMPLIFIED, which must be in the list.
        for (unsigned sub : {1u, 2u}) {
            const QString name = LanguageNameForLangID((sub << 10) | primary);
            if (name != u"LITHUANIAN" && name != u"NEUTRAL" && !name.isEmpty()) {
                EXPECT_TRUE(IsSupportedLanguage(name)) << name.toStdString();
            }
        }
    }
}
