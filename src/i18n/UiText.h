// Run-time texts of the report windows (status lines, progress, messages): the entry of
// the "strings" section of the language files under the key, else the English text.
#pragma once

#include "Multilanguage.h"

#include <QString>

namespace kovra::ui {

inline QString uiText(const char *key, const QString &english)
{
    const QString text = GetString(QString::fromLatin1(key));
    return text.isEmpty() ? english : text;
}

} // namespace kovra::ui
