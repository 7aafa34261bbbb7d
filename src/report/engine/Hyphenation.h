// Where a word may be hyphenated, from the hyphenation patterns installed with the system
// (one dictionary per language in /usr/share/hyphen). A dictionary is read the first time a
// word of its language needs it and kept for the life of the process; a language without
// an installed dictionary hyphenates nothing.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace kovra::engine {

// The language a word is hyphenated in, as a locale name: Cyrillic words in Russian
// ("ru_RU"), or Ukrainian ("uk_UA") when the text they come from has one of the letters
// only Ukrainian writes (і, ї, є, ґ); Latin words in the language of `localeName` (the
// report locale) when it is written in Latin script, else in English ("en_US"). Empty for
// words of other scripts, which are not hyphenated.
QString hyphenationLanguage(QStringView word, bool ukrainianText, const QString &localeName);
// Whether `text` has a letter that only Ukrainian among the Cyrillic languages writes.
bool hasUkrainianLetters(QStringView text);

// The positions i (0 < i < word.size()) where `word` may be broken as word.left(i) + "-" on
// one line and word.mid(i) on the next, in `language` ("pt_BR", "ru_RU", "uk_UA"; "pt"
// takes any dictionary of that language). When the language has no dictionary, a Latin
// language falls back to English; with none at all the list is empty.
std::vector<int> hyphenationPoints(QStringView word, const QString &language);

// The folder the dictionaries are read from (/usr/share/hyphen unless set). For tests; it
// must not change while reports print.
QString hyphenationDirectory();
void setHyphenationDirectory(const QString &directory);

} // namespace kovra::engine
