// The language files shipped in lang/: complete, well-formed, and with amount words that
// the Chinese amount functions can use.
#include "I18nTestSupport.h"
#include "IniFile.h"
#include "Multilanguage.h"

#include <QDir>
#include <QHash>

using namespace kovra;
using namespace kovra::test;

namespace {

// Keys that every shipped file must give a non-blank value in its strings section; the last eleven
// are the amount words whose shapes are checked further down.
const QStringList kStringKeys = {
    QStringLiteral("MTInformation"), QStringLiteral("MTConfirm"), QStringLiteral("MTInput"),
    QStringLiteral("unable"),        QStringLiteral("unreachable"), QStringLiteral("reload"),
    QStringLiteral("openfile"),      QStringLiteral("openfolder"),  QStringLiteral("deletefile"),
    QStringLiteral("rmbdx"),         QStringLiteral("szdx"),        QStringLiteral("yuan"),
    QStringLiteral("wy"),            QStringLiteral("wan"),         QStringLiteral("lin"),
    QStringLiteral("linlin"),        QStringLiteral("jiao"),        QStringLiteral("feng"),
    QStringLiteral("zheng"),         QStringLiteral("fu"),
};

using Words = QHash<QString, QString>;

// Exact amount words expected in every shipped file except the traditional Chinese one, as the
// cases of AmountWordsPerLanguage show, so non-Chinese files must carry these too.
const Words kSimplifiedAmountWords = {
    {QStringLiteral("rmbdx"), QStringLiteral("元拾佰仟万拾佰仟亿拾佰仟")},
    {QStringLiteral("szdx"), QStringLiteral("壹贰叁肆伍陆柒捌玖")},
    {QStringLiteral("wy"), QStringLiteral("万元")},
    {QStringLiteral("yuan"), QStringLiteral("元")},
    {QStringLiteral("wan"), QStringLiteral("万")},
    {QStringLiteral("lin"), QStringLiteral("零")},
    {QStringLiteral("linlin"), QStringLiteral("零零")},
    {QStringLiteral("jiao"), QStringLiteral("角")},
    {QStringLiteral("feng"), QStringLiteral("分")},
    {QStringLiteral("zheng"), QStringLiteral("整")},
    {QStringLiteral("fu"), QStringLiteral("负")},
};

// The same keys as the simplified table; only some characters differ, such as those for wan, fu
// and the units inside rmbdx.
const Words kTraditionalAmountWords = {
    {QStringLiteral("rmbdx"), QStringLiteral("元拾佰仟萬拾佰仟億拾佰仟")},
    {QStringLiteral("szdx"), QStringLiteral("壹貳參肆伍陸柒捌玖")},
    {QStringLiteral("wy"), QStringLiteral("萬元")},
    {QStringLiteral("yuan"), QStringLiteral("元")},
    {QStringLiteral("wan"), QStringLiteral("萬")},
    {QStringLiteral("lin"), QStringLiteral("零")},
    {QStringLiteral("linlin"), QStringLiteral("零零")},
    {QStringLiteral("jiao"), QStringLiteral("角")},
    {QStringLiteral("feng"), QStringLiteral("分")},
    {QStringLiteral("zheng"), QStringLiteral("整")},
    {QStringLiteral("fu"), QStringLiteral("負")},
};

QString shippedFolder()
{
    // Plain concatenation, so sourceDir() must end in a separator for this to name the lang
    // folder.
    return sourceDir() + QStringLiteral("lang/");
}

} // namespace

TEST(ShippedLanguageFiles, EveryFileIsCompleteAndWellFormed)
{
    // Only plain files matching *.ini, sorted by name so failures come in a stable order.
    const QStringList files = QDir(shippedFolder()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    // The six files that must ship; any further .ini file found is still checked by the loop
    // below.
    for (const char *name : {"ENGLISH", "CHINESE_SIMPLIFIED", "CHINESE_TRADITIONAL", "THAI", "INDONESIAN", "VIETNAMESE"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(name) + QStringLiteral(".ini"))) << name;

    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString path = shippedFolder() + file;
        // chopped(4) drops ".ini", so each file's base name must be a name IsSupportedLanguage
        // accepts.
        EXPECT_TRUE(IsSupportedLanguage(file.chopped(4)));
        const IniFile ini(path);
        EXPECT_EQ(TextEncoding::Utf8Bom, ini.encoding());
        const QByteArray bytes = readFile(path);
        // Equal counts of LF and CR LF mean there is no bare LF line end.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends with CR LF";
        // After UTF-8 decoding, a replacement character shows bytes that do not decode as UTF-8.
        EXPECT_FALSE(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
        // Written as the program would write it: rewriting changes nothing.
        EXPECT_EQ(bytes, encodeText(ini.text(), ini.encoding()));

        for (const QString &key : kStringKeys) {
            EXPECT_FALSE(ini.readString(QStringLiteral("strings"), key).trimmed().isEmpty())
                << key.toStdString();
        }
        // The amount words must fit the way amounts are put together.
        const auto word = [&](const char *key) { return ini.readString(QStringLiteral("strings"), QString::fromLatin1(key)); };
        // One digit character for each of 1 to 9, so a digit d can index it at d - 1.
        EXPECT_EQ(9, word("szdx").size());
        // The largest 32-bit value, 4294967295, has ten digits, so at least ten unit characters
        // are needed.
        EXPECT_LE(10, word("rmbdx").size()) << "units for every digit of a 32-bit amount";
        // Composite words must equal their parts joined, and the first unit in rmbdx must be the
        // yuan word.
        EXPECT_EQ(word("lin") + word("lin"), word("linlin"));
        EXPECT_EQ(word("wan") + word("yuan"), word("wy"));
        EXPECT_EQ(word("yuan"), word("rmbdx").left(1));
    }
}

// Unlike the completeness test, this compares each listed key exactly against the file's value.
TEST(ShippedLanguageFiles, AmountWordsPerLanguage)
{
    const struct {
        const char *file;
        const Words &words;
    } cases[] = {
        {"CHINESE_SIMPLIFIED", kSimplifiedAmountWords},
        {"CHINESE_TRADITIONAL", kTraditionalAmountWords},
        {"ENGLISH", kSimplifiedAmountWords},
        {"THAI", kSimplifiedAmountWords},
        {"INDONESIAN", kSimplifiedAmountWords},
        {"VIETNAMESE", kSimplifiedAmountWords},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const IniFile ini(shippedFolder() + QString::fromLatin1(c.file) + QStringLiteral(".ini"));
        for (auto it = c.words.cbegin(); it != c.words.cend(); ++it)
            EXPECT_EQ(it.value(), ini.readString(QStringLiteral("strings"), it.key())) << it.key().toStdString();
    }
}

// Points the language folder at the shipped files and writes only the selection file. The stored
// names differ in case, and each must still reach its file through InitLanguage and GetString.
TEST_F(LanguageTest, ShippedFilesAreFoundThroughTheSelection)
{
    env.set("KOVRA_LANG_DIR", shippedFolder());
    const struct {
        const char *stored;
        const char *key;
        const char *expected;
    } cases[] = {
        {"chinese_traditional", "fu", "負"},
        {"CHINESE_SIMPLIFIED", "szdx", "壹贰叁肆伍陆柒捌玖"},
        {"English", "reload", "Reload"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // Rewritten before each InitLanguage, because the tables change only when it runs.
        writeFile(selectionFile(), QByteArray("[Default]\r\nLanguage=") + c.stored + "\r\n");
        InitLanguage();
        EXPECT_EQ(QString::fromUtf8(c.expected), GetString(QString::fromLatin1(c.key)));
    }
}
