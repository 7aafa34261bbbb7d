/*
 * Computes the interface language once, on first call, and keeps it.
 */
#include "Multilanguage.h"

namespace kovra::PublicU {

const QString &OSLanguage()
{
    static const QString language = GetDefaultLang();
    return language;
}

} // namespace kovra::PublicU
