// The interface language: its name, the language files, and lookup of translated
// run-time strings from their "strings" sections.
#pragma once

#include <QString>
#include <QStringList>

namespace kovra {

// The chosen interface language name ("CHINESE_SIMPLIFIED", "ENGLISH", ...): the
// selection file's Default/Language upper-cased, else derived from the system language
// and stored in the selection file. May be empty.
QString GetDefaultLang();

// Chooses the interface language for this process only (command-line tools): GetDefaultLang
// returns it, upper-cased, and the selection file is neither read nor written. Empty: back
// to the selection file.
void SetLanguageForThisRun(const QString &name);

// Path of the language file (in LanguageFilesFolder()) and of the customization file (in
// ProgramFolder()) of the current language: NAME.ini, or a file whose name differs from it
// only in letter case when NAME.ini itself does not exist.
QString GetDefaultLanguageIniFile();
QString GetCustomizeLanguageIniFile();

// Path of the selection file (Lang/Lang.ini).
QString LanguageSelectionFile();

// The system's default language identifier (primary language in the low 10 bits,
// sub-language above), derived from the process locale (LC_ALL, LC_MESSAGES, LANG).
unsigned SystemDefaultLangID();

// The language identifier for a locale name such as "zh_TW.UTF-8" or "C".
unsigned LangIDForLocale(const QString &localeName);

// The language name for a language identifier, by the primary-language table.
QString LanguageNameForLangID(unsigned langId);

// Reloads the "strings" tables of the language and customization files. Until the first
// call every lookup gives "": start-up calls it before anything asks for a string.
void InitLanguage();

// Translated text for a key of the "strings" sections: customization file first, then
// the language file; "" when found nowhere. Safe to call from any thread.
QString GetString(const QString &ident);

// The 41 names the Language menu offers, in order; membership ignores letter case.
const QStringList &SupportedLanguages();
bool IsSupportedLanguage(const QString &name);

} // namespace kovra

namespace kovra::PublicU {
// The interface language name as it was at start (GetDefaultLang, computed once).
const QString &OSLanguage();
} // namespace kovra::PublicU
