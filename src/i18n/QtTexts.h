// Qt's own texts (message-box buttons, file and print dialogs, the "Undo %1"/"Redo %1"
// prefixes, edit menus) in the interface language: Debian's Qt translations for Simplified
// and Traditional Chinese (qt6-translations-l10n, in Qt's translations folder), the
// program's own for Thai, Indonesian and Vietnamese; English otherwise.
#pragma once

#include <QString>

namespace kovra {

// Where the Qt texts of a language name come from: a .qm file path (a ":/" resource for
// the program's own), or empty for English and languages without one.
QString QtTranslationFile(const QString &languageName);

// Replaces the Qt texts in force by those of `languageName`; open windows receive a
// language-change event. Needs the application object. False when the language has none
// (or its file is missing): Qt's English texts are used.
bool InstallQtTranslations(const QString &languageName);

} // namespace kovra
