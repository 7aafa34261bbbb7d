// What Qt's PDF writer leaves out of our PDFs, added to the written file: the document's
// properties (title, author, subject, creator), bookmarks from the report's outline, and
// text maps that give the real characters of glyphs a font reaches only through private-use
// code points (Thai tone marks and vowels shifted above or below) or control characters,
// and the text of each Thai run in its stored order, so that text copied out
// of the PDF is the text that was printed.
#pragma once

#include "DisplayList.h"

#include <QString>

#include <vector>

namespace kovra::engine {

// Adds the structure to the PDF file at `path` as an incremental update (the written pages
// are not read again or rewritten, so a large report costs little more). `pages` are the
// report's page indexes in the order the file holds them (empty: every page in order);
// outline entries of pages left out are dropped, their children moving up to the nearest
// entry kept. False with the reason when the file cannot be read or written.
bool addPdfStructure(const QString &path, const DocumentInfo &info, const std::vector<OutlineEntry> &outline,
                     const std::vector<int> &pages, QString *error);

// The character a private-use code point of the Thai presentation forms stands for (the
// forms fonts reach from U+F700 to U+F71A), else `codePoint` itself.
char32_t thaiPresentationFormBase(char32_t codePoint);

} // namespace kovra::engine
