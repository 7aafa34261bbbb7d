#include "Multilanguage.h"
#include "QtTexts.h"

#include <QCoreApplication>
#include <QThread>

#include <QMutex>
#include <QMutexLocker>

#include "IniFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>
#include <mutex>

namespace kovra {

namespace {

const QString kSelectionSection = QStringLiteral("Default");
const QString kSelectionKey = QStringLiteral("Language");
const QString kStringsSection = QStringLiteral("strings");

constexpr unsigned kLangChinese = 0x04;
constexpr unsigned kLangEnglish = 0x09;
// A primary language outside the name table: the name falls back to "ENGLISH".
constexpr unsigned kLangUnlisted = 0x7F;

unsigned makeLangId(unsigned primary, unsigned sub)
{
    return (sub << 10) | primary;
}

// ISO 639 language codes of the process locale onto the system's primary-language
// identifiers. The languages of the name table, plus a few common ones that the table
// does not name (they end up as "ENGLISH" like any other unlisted language).
unsigned primaryLanguageFor(const QString &code)
{
    static const QHash<QString, unsigned> table = {
        {QStringLiteral("ar"), 0x01}, {QStringLiteral("bg"), 0x02}, {QStringLiteral("ca"), 0x03},
        {QStringLiteral("zh"), 0x04}, {QStringLiteral("cs"), 0x05}, {QStringLiteral("da"), 0x06},
        {QStringLiteral("de"), 0x07}, {QStringLiteral("el"), 0x08}, {QStringLiteral("en"), 0x09},
        {QStringLiteral("es"), 0x0A}, {QStringLiteral("fi"), 0x0B}, {QStringLiteral("fr"), 0x0C},
        {QStringLiteral("he"), 0x0D}, {QStringLiteral("iw"), 0x0D}, {QStringLiteral("hu"), 0x0E},
        {QStringLiteral("is"), 0x0F}, {QStringLiteral("it"), 0x10}, {QStringLiteral("ja"), 0x11},
        {QStringLiteral("ko"), 0x12}, {QStringLiteral("nl"), 0x13}, {QStringLiteral("no"), 0x14},
        {QStringLiteral("nb"), 0x14}, {QStringLiteral("nn"), 0x14}, {QStringLiteral("pl"), 0x15},
        {QStringLiteral("pt"), 0x16}, {QStringLiteral("rm"), 0x17}, {QStringLiteral("ro"), 0x18},
        {QStringLiteral("ru"), 0x19}, {QStringLiteral("hr"), 0x1A}, {QStringLiteral("sr"), 0x1A},
        {QStringLiteral("bs"), 0x1A}, {QStringLiteral("sk"), 0x1B}, {QStringLiteral("sq"), 0x1C},
        {QStringLiteral("sv"), 0x1D}, {QStringLiteral("th"), 0x1E}, {QStringLiteral("tr"), 0x1F},
        {QStringLiteral("ur"), 0x20}, {QStringLiteral("id"), 0x21}, {QStringLiteral("in"), 0x21},
        {QStringLiteral("uk"), 0x22}, {QStringLiteral("be"), 0x23}, {QStringLiteral("sl"), 0x24},
        {QStringLiteral("et"), 0x25}, {QStringLiteral("lv"), 0x26}, {QStringLiteral("lt"), 0x27},
        {QStringLiteral("tg"), 0x28}, {QStringLiteral("fa"), 0x29}, {QStringLiteral("vi"), 0x2A},
        {QStringLiteral("hy"), 0x2B}, {QStringLiteral("az"), 0x2C}, {QStringLiteral("eu"), 0x2D},
        {QStringLiteral("hsb"), 0x2E}, {QStringLiteral("dsb"), 0x2E}, {QStringLiteral("mk"), 0x2F},
        {QStringLiteral("af"), 0x36}, {QStringLiteral("ka"), 0x37}, {QStringLiteral("fo"), 0x38},
        {QStringLiteral("hi"), 0x39}, {QStringLiteral("ms"), 0x3E}, {QStringLiteral("kk"), 0x3F},
        {QStringLiteral("sw"), 0x41}, {QStringLiteral("uz"), 0x43}, {QStringLiteral("cy"), 0x52},
        {QStringLiteral("gl"), 0x56},
    };
    return table.value(code, kLangUnlisted);
}

// Chinese goes by the territory: 1 traditional (Taiwan), 2 simplified (mainland,
// Singapore), 3 Hong Kong, 4 Macau; any other territory gives sub-language 0, which
// has no name.
unsigned chineseSubLanguageFor(const QString &territory)
{
    if (territory == u"TW")
        return 1;
    if (territory == u"CN" || territory == u"SG")
        return 2;
    if (territory == u"HK")
        return 3;
    if (territory == u"MO")
        return 4;
    return 0;
}

// The tables that InitLanguage publishes. Readers on any thread take a reference to the
// current snapshot and keep it while they read; InitLanguage replaces the whole snapshot,
// so a reader never sees a half-loaded table.
struct StringTables {
    QHash<QString, QString> language;   // case-folded key -> value, first entry wins
    QHash<QString, QString> customize;
};

std::mutex tablesMutex;
std::shared_ptr<const StringTables> currentTables;

std::shared_ptr<const StringTables> tables()
{
    std::lock_guard lock(tablesMutex);
    return currentTables;
}

QHash<QString, QString> loadStrings(const QString &path)
{
    QHash<QString, QString> strings;
    for (const IniFile::Entry &e : IniFile(path).readSection(kStringsSection)) {
        const QString key = e.key.toCaseFolded();
        if (!strings.contains(key))  // the first of duplicate keys counts
            strings.insert(key, e.value);
    }
    return strings;
}

// The file NAME.ini in the folder. File names on this system are case-sensitive while
// language names are not: when the upper-case name has no file, a file whose name
// differs only in letter case is used (the Language menu stores names as the files
// spell them, "French" for French.ini).
QString languageFileIn(const QString &folder, const QString &name)
{
    const QString fileName = name + QStringLiteral(".ini");
    const QString exact = folder + fileName;
    if (QFile::exists(exact))
        return exact;
    const QStringList candidates = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &candidate : candidates) {
        if (candidate.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + candidate;
    }
    return exact;
}

} // namespace

QString LanguageSelectionFile()
{
    return ProgramFolder() + QStringLiteral("Lang/Lang.ini");
}

unsigned LangIDForLocale(const QString &localeName)
{
    // language[_TERRITORY][.codeset][@modifier]
    QString name = localeName.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return makeLangId(kLangEnglish, 1);
    const qsizetype sep = name.indexOf(QLatin1Char('_'));
    const QString language = (sep < 0 ? name : name.left(sep)).toLower();
    const QString territory = sep < 0 ? QString() : name.mid(sep + 1).toUpper();
    const unsigned primary = primaryLanguageFor(language);
    if (primary == kLangChinese)
        return makeLangId(primary, chineseSubLanguageFor(territory));
    return makeLangId(primary, 1);
}

unsigned SystemDefaultLangID()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return LangIDForLocale(value);
    }
    return LangIDForLocale(QString());
}

QString LanguageNameForLangID(unsigned langId)
{
    const unsigned primary = langId & 0x3FF;
    const unsigned sub = langId >> 10;
    if (primary == kLangChinese) {
        switch (sub) {
        case 1:
        case 3:
        case 4:
            return QStringLiteral("CHINESE_TRADITIONAL");
        case 2:
            return QStringLiteral("CHINESE_SIMPLIFIED");
        default:
            return QString();
        }
    }
    static const QHash<unsigned, QString> names = {
        {0x00, QStringLiteral("NEUTRAL")},    {0x01, QStringLiteral("ARABIC")},
        {0x02, QStringLiteral("BULGARIAN")},  {0x03, QStringLiteral("CATALAN")},
        {0x05, QStringLiteral("CZECH")},      {0x06, QStringLiteral("DANISH")},
        {0x07, QStringLiteral("GERMAN")},     {0x08, QStringLiteral("GREEK")},
        {0x09, QStringLiteral("ENGLISH")},    {0x0A, QStringLiteral("SPANISH")},
        {0x0B, QStringLiteral("FINNISH")},    {0x0C, QStringLiteral("FRENCH")},
        {0x0D, QStringLiteral("HEBREW")},     {0x0E, QStringLiteral("HUNGARIAN")},
        {0x0F, QStringLiteral("ICELANDIC")},  {0x10, QStringLiteral("ITALIAN")},
        {0x11, QStringLiteral("JAPANESE")},   {0x12, QStringLiteral("KOREAN")},
        {0x13, QStringLiteral("DUTCH")},      {0x14, QStringLiteral("NORWEGIAN")},
        {0x15, QStringLiteral("POLISH")},     {0x16, QStringLiteral("PORTUGUESE")},
        {0x18, QStringLiteral("ROMANIAN")},   {0x19, QStringLiteral("RUSSIAN")},
        {0x1A, QStringLiteral("CROATIAN")},   {0x1B, QStringLiteral("SLOVAK")},
        {0x1C, QStringLiteral("ALBANIAN")},   {0x1D, QStringLiteral("SWEDISH")},
        {0x1E, QStringLiteral("THAI")},       {0x1F, QStringLiteral("TURKISH")},
        {0x21, QStringLiteral("INDONESIAN")}, {0x23, QStringLiteral("BELARUSIAN")},
        {0x24, QStringLiteral("SLOVENIAN")},  {0x25, QStringLiteral("ESTONIAN")},
        {0x26, QStringLiteral("LATVIAN")},    {0x27, QStringLiteral("LITHUANIAN")},
        {0x29, QStringLiteral("FARSI")},      {0x2A, QStringLiteral("VIETNAMESE")},
        {0x2D, QStringLiteral("BASQUE")},     {0x36, QStringLiteral("AFRIKAANS")},
        {0x38, QStringLiteral("FAEROESE")},
    };
    return names.value(primary, QStringLiteral("ENGLISH"));
}

namespace {
QMutex languageOverrideMutex;
QString languageOverride;
} // namespace

void SetLanguageForThisRun(const QString &name)
{
    QMutexLocker lock(&languageOverrideMutex);
    languageOverride = name.toUpper();
}

QString GetDefaultLang()
{
    {
        QMutexLocker lock(&languageOverrideMutex);
        if (!languageOverride.isEmpty())
            return languageOverride;
    }
    const QString selectionFile = LanguageSelectionFile();
    IniFile selection(selectionFile);
    QString name = selection.readString(kSelectionSection, kSelectionKey);
    // Upper-case ASCII letters only: a hand-written name keeps its other characters.
    for (QChar &c : name) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    if (!name.isEmpty())
        return name;

    name = LanguageNameForLangID(SystemDefaultLangID());
    // Storing the name is a convenience for the next start; when the folder or the file
    // cannot be written the system language is simply asked again next time.
    EnsureFolder(QFileInfo(selectionFile).absolutePath());
    selection.writeString(kSelectionSection, kSelectionKey, name);
    selection.save();
    return name;
}

QString GetDefaultLanguageIniFile()
{
    return languageFileIn(LanguageFilesFolder(), GetDefaultLang());
}

QString GetCustomizeLanguageIniFile()
{
    return languageFileIn(ProgramFolder(), GetDefaultLang());
}

void InitLanguage()
{
    auto fresh = std::make_shared<StringTables>();
    fresh->language = loadStrings(GetDefaultLanguageIniFile());
    fresh->customize = loadStrings(GetCustomizeLanguageIniFile());
    {
        std::lock_guard lock(tablesMutex);
        currentTables = std::move(fresh);
    }
    // Qt's own texts switch with the tables once the application object exists (the first
    // call at start comes before it; the start installs them then).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        InstallQtTranslations(GetDefaultLang());
}

QString GetString(const QString &ident)
{
    const std::shared_ptr<const StringTables> t = tables();
    if (!t)
        return QString();
    const QString key = ident.toCaseFolded();
    QString value = t->customize.value(key);
    if (value.isEmpty())
        value = t->language.value(key);
    return value;
}

const QStringList &SupportedLanguages()
{
    static const QStringList names = {
        QStringLiteral("AFRIKAANS"),  QStringLiteral("ALBANIAN"),
        QStringLiteral("ARABIC"),     QStringLiteral("BASQUE"),
        QStringLiteral("BELARUSIAN"), QStringLiteral("BULGARIAN"),
        QStringLiteral("CATALAN"),    QStringLiteral("CHINESE_TRADITIONAL"),
        QStringLiteral("CHINESE_SIMPLIFIED"), QStringLiteral("CROATIAN"),
        QStringLiteral("CZECH"),      QStringLiteral("DANISH"),
        QStringLiteral("DUTCH"),      QStringLiteral("ENGLISH"),
        QStringLiteral("ESTONIAN"),   QStringLiteral("FAEROESE"),
        QStringLiteral("FARSI"),      QStringLiteral("FINNISH"),
        QStringLiteral("FRENCH"),     QStringLiteral("GERMAN"),
        QStringLiteral("GREEK"),      QStringLiteral("HEBREW"),
        QStringLiteral("HUNGARIAN"),  QStringLiteral("ICELANDIC"),
        QStringLiteral("INDONESIAN"), QStringLiteral("ITALIAN"),
        QStringLiteral("JAPANESE"),   QStringLiteral("KOREAN"),
        QStringLiteral("LATVIAN"),    QStringLiteral("NORWEGIAN"),
        QStringLiteral("POLISH"),     QStringLiteral("PORTUGUESE"),
        QStringLiteral("ROMANIAN"),   QStringLiteral("RUSSIAN"),
        QStringLiteral("SLOVAK"),     QStringLiteral("SLOVENIAN"),
        QStringLiteral("SPANISH"),    QStringLiteral("SWEDISH"),
        QStringLiteral("THAI"),       QStringLiteral("TURKISH"),
        QStringLiteral("VIETNAMESE"),
    };
    return names;
}

bool IsSupportedLanguage(const QString &name)
{
    return SupportedLanguages().contains(name, Qt::CaseInsensitive);
}

} // namespace kovra
