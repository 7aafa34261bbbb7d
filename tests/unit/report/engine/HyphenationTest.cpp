// Hyphenation places from the system's pattern dictionaries, the language a word is
// hyphenated in, and what happens when a dictionary is not installed.
#include "Hyphenation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra::engine;

namespace {

// The dictionary folder for one test, put back afterwards.
class DirectoryScope
{
public:
    explicit DirectoryScope(const QString &dir) : m_saved(hyphenationDirectory()) { setHyphenationDirectory(dir); }
    ~DirectoryScope() { setHyphenationDirectory(m_saved); }

private:
    QString m_saved;
};

} // namespace

// Dictionaries in UTF-8 (English, Ukrainian, Portuguese, French) and in a one-byte
// character set (Russian in KOI8-R); capitals hyphenate as their small letters.
TEST(Hyphenation, PlacesComeFromTheLanguagesPatterns)
{
    const struct {
        const char16_t *word;
        const char *language;
        std::vector<int> points;
    } cases[] = {
        {u"hyphenation", "en_US", {2, 6}},                // hy-phen-ation
        {u"Hyphenation", "en_US", {2, 6}},
        {u"достопримечательность", "ru_RU", {2, 10, 16}}, // до-стоприме-чатель-ность
        {u"Донаудампфшифффарт", "", {}},                   // no language: nothing
        {u"університетський", "uk_UA", {3, 8}},
        {u"paralelepípedo", "pt_BR", {2, 4, 6, 8, 10, 12}},  // pa-ra-le-le-pí-pe-do: by character
        {u"paralelepípedo", "pt", {2, 4, 6, 8, 10, 12}},     // any dictionary of the language
        {u"anticonstitutionnellement", "fr_FR", {2, 4, 8, 10, 12, 16, 19, 21}}, // an-ti-cons-ti-tu-tion-nel-le-ment
        // A Latin language without installed patterns takes the English ones.
        {u"hyphenation", "hr_HR", {2, 6}},
        {u"ab", "en_US", {}}, // too short to break
    };
    for (const auto &c : cases) {
        const QString word = QString::fromUtf16(c.word);
        EXPECT_EQ(c.points, hyphenationPoints(word, QString::fromLatin1(c.language))) << qPrintable(word) << " "
                                                                                        << c.language;
    }
}

TEST(Hyphenation, TheLanguageFollowsTheScriptAndTheReportLocale)
{
    const struct {
        const char16_t *word;
        bool ukrainianText;
        const char *locale;
        const char *language;
    } cases[] = {
        {u"программирование", false, "pt_BR", "ru_RU"}, // Cyrillic: Russian whatever the locale
        {u"програмування", true, "C", "uk_UA"},          // ... Ukrainian where the text has і, ї, є or ґ
        {u"paralelepípedo", false, "pt_BR", "pt_BR"},    // Latin: the report locale's language
        {u"Schifffahrt", false, "de_DE", "de_DE"},
        {u"hyphenation", false, "ru_RU", "en_US"},       // ... English where the locale is not Latin
        {u"hyphenation", false, "C", "en_US"},
        {u"«paralelepípedo»", false, "es_ES", "es_ES"},  // the first letter decides
        {u"中华人民共和国", false, "zh_CN", ""},          // other scripts: not hyphenated
        {u"12345", false, "en_US", ""},
    };
    for (const auto &c : cases) {
        const QString word = QString::fromUtf16(c.word);
        EXPECT_EQ(QString::fromLatin1(c.language),
                  hyphenationLanguage(word, c.ukrainianText, QString::fromLatin1(c.locale)))
            << qPrintable(word) << " " << c.locale;
    }
    EXPECT_TRUE(hasUkrainianLetters(u"Київська область"));
    EXPECT_TRUE(hasUkrainianLetters(u"ҐАНОК"));
    EXPECT_FALSE(hasUkrainianLetters(u"Московская область"));
}

// A folder without dictionaries hyphenates nothing, and a folder set again is read again.
TEST(Hyphenation, AMissingDictionaryGivesNoPlaces)
{
    const QString empty = kovra::test::freshFolder(QStringLiteral("no-hyphenation-patterns"));
    {
        DirectoryScope scope(empty);
        EXPECT_TRUE(hyphenationPoints(u"hyphenation", QStringLiteral("en_US")).empty());
        EXPECT_TRUE(hyphenationPoints(u"hyphenation", QStringLiteral("pt_BR")).empty());
        EXPECT_TRUE(hyphenationPoints(u"достопримечательность", QStringLiteral("ru_RU")).empty());
    }
    EXPECT_EQ((std::vector<int>{2, 6}), hyphenationPoints(u"hyphenation", QStringLiteral("en_US")));
}
