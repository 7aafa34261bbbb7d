// Comma text: a list of items on one line, as the language files hold the items of combo
// boxes and radio groups (".Items.CommaText") and the tabs of tab strips (".Tabs").
#pragma once

#include <QString>
#include <QStringList>

namespace kovra {

// Reads a comma text. Blanks and control characters (U+0000 to U+0020) before an item are
// skipped. An item that begins with a double quote runs to the next double quote that is
// not doubled ("" inside stands for one quote); a quote that never closes runs to the end
// of the text. Any other item runs up to the next comma, blank or control character, so an
// unquoted blank separates items. After an item blanks are skipped and one comma is
// consumed; a comma that ends the text adds a final empty item. Text right after a closing
// quote starts a new item.
QStringList ReadCommaText(const QString &text);

// Writes items as comma text: joined by commas; an item holding a blank, a control
// character, a comma or a double quote is quoted with its quotes doubled; an empty item
// is written as nothing, except that a list of exactly one empty item is written as "".
QString WriteCommaText(const QStringList &items);

} // namespace kovra
