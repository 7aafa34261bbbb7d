/*
 * Builds the HTML error page from three translated texts and the failed address, then wraps it as
 * a base64 data URL that can be loaded in place of the page. Only the address goes through
 * EscapeForAttributeScript. The texts from GetString are placed as given into the title, heading,
 * paragraph and button label.
 */
#include "ErrorPage.h"

#include "Multilanguage.h"

#include <QByteArray>

namespace kovra {

QString EscapeForAttributeScript(const QString &address)
{
    // Characters that can end neither a double-quoted attribute nor a single-quoted
    // script string, and that mean nothing to the HTML parser.
    static const QString harmless = QStringLiteral(":/?#[]@!$()*+,;=-._~%");
    QString escaped;
    escaped.reserve(address.size());
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || harmless.contains(c);
        if (plain)
            escaped.append(c);
        else
            escaped.append(QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
    }
    return escaped;
}

QString BuildErrorPage(const QString &failedAddress, const ErrorPageTexts &texts)
{
    QString page;
    page += QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>body{font-family:Arial;text-align:center;"
        "padding-top:80px;background:#f5f5f5;color:#444;}.box{display:inline-block;padding:30px;"
        "background:white;border-radius:10px;box-shadow:0 0 10px #ccc;}button{padding:10px 25px;"
        "font-size:16px;margin-top:20px;cursor:pointer;border-radius:6px;border:1px solid #666;}"
        "</style><title>Kovra ERP - ");
    page += texts.unable;
    page += QStringLiteral("</title>");
    page += QStringLiteral("</head>");
    page += QStringLiteral("<body>");
    page += QStringLiteral("<div class=\"box\">");
    page += QStringLiteral("<h2>");
    page += texts.unable;
    page += QStringLiteral("</h2>");
    page += QStringLiteral("<p style=\"color:#888;\">");
    page += texts.unreachable;
    page += QStringLiteral("</p>");
    page += QStringLiteral("<button onclick=\"window.location.href='");
    page += EscapeForAttributeScript(failedAddress);
    page += QStringLiteral("'\">");
    page += texts.reload;
    page += QStringLiteral("</button>");
    page += QStringLiteral("</div>");
    page += QStringLiteral("</body>");
    page += QStringLiteral("</html>");
    return page;
}

QString ErrorPageAddress(const QString &failedAddress, const ErrorPageTexts &texts)
{
    // Base64 keeps the page's bytes out of URL syntax, so characters such as # or % in the HTML
    // need no percent-encoding. The base64 alphabet is ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("data:text/html;charset=utf-8;base64,")
        + QString::fromLatin1(BuildErrorPage(failedAddress, texts).toUtf8().toBase64());
}

ErrorPageTexts TranslatedErrorPageTexts()
{
    return {GetString(QStringLiteral("unable")), GetString(QStringLiteral("unreachable")),
            GetString(QStringLiteral("reload"))};
}

} // namespace kovra
