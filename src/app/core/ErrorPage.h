// The page shown in place of a main page that could not be loaded: a box with the
// translated heading and text and a button that loads the failed address again.
#pragma once

#include <QString>

namespace kovra {

struct ErrorPageTexts {
    QString unable;      // title and heading
    QString unreachable; // the grey line
    QString reload;      // the button's label
};

// The failed address made safe for the button's onclick attribute, which holds a
// single-quoted script string inside a double-quoted HTML attribute: every character
// other than letters, digits and the harmless URL punctuation becomes a \uXXXX escape,
// so neither the attribute nor the string can be ended early, and the script still
// navigates to exactly the address given.
QString EscapeForAttributeScript(const QString &address);

// The error page's HTML for the failed address.
QString BuildErrorPage(const QString &failedAddress, const ErrorPageTexts &texts);

// "data:text/html;charset=utf-8;base64," + the page's UTF-8 bytes in base64.
QString ErrorPageAddress(const QString &failedAddress, const ErrorPageTexts &texts);

// The texts from the language files ("unable", "unreachable", "reload").
ErrorPageTexts TranslatedErrorPageTexts();

} // namespace kovra
