/*
 * Checks the HTML page shown when a page fails to load. BuildErrorPage wraps fixed markup around
 * three translated texts and a reload button that goes back to the failed address.
 * ErrorPageAddress turns that page into a base64 data address, and EscapeForAttributeScript fits
 * the address into the button's single-quoted script inside a double-quoted attribute. The
 * exact-text test pins the whole page, so any markup change must also update kHead and the
 * expected tail.
 */
#include "ErrorPage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace kovra;

namespace {
// Fixed start of every page, up to the title text. Pages are compared character for character, so
// this must match the builder's markup exactly.
const char kHead[] =
    "<html><head><meta charset=\"utf-8\"><style>body{font-family:Arial;text-align:center;padding-top:80px;"
    "background:#f5f5f5;color:#444;}.box{display:inline-block;padding:30px;background:white;border-radius:10px;"
    "box-shadow:0 0 10px #ccc;}button{padding:10px 25px;font-size:16px;margin-top:20px;cursor:pointer;"
    "border-radius:6px;border:1px solid #666;}</style><title>Kovra ERP - ";
}

TEST(ErrorPage, IsTheTwentyPiecesInOrder)
{
    // The first text is both the title suffix and the heading, the second is the grey line, and
    // the third is the button label. This address has no characters needing escape, so it appears
    // unchanged in onclick.
    const ErrorPageTexts texts{QStringLiteral("无法连接"), QStringLiteral("Check the network."), QStringLiteral("Reload")};
    const QString expected = QString::fromUtf8(kHead)
        + QStringLiteral("无法连接</title></head><body><div class=\"box\"><h2>无法连接</h2>"
                         "<p style=\"color:#888;\">Check the network.</p>"
                         "<button onclick=\"window.location.href='http://127.0.0.1:9/ac'\">Reload</button>"
                         "</div></body></html>");
    EXPECT_EQ(expected, BuildErrorPage(QStringLiteral("http://127.0.0.1:9/ac"), texts));
}

TEST(ErrorPage, MissingTranslationsLeaveTheirPiecesEmpty)
{
    // With default texts, each of the three slots is empty while the markup around them stays.
    const QString page = BuildErrorPage(QStringLiteral("http://x/"), {});
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Kovra ERP - </title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h2></h2>")));
    EXPECT_TRUE(page.contains(QStringLiteral("'\"></button>")));
}

TEST(ErrorPage, AddressIsABase64DataAddressOfTheUtf8Page)
{
    const ErrorPageTexts texts{QStringLiteral("ไม่สามารถ"), QStringLiteral("b"), QStringLiteral("c")};
    const QString address = ErrorPageAddress(QStringLiteral("http://h/a?b=1"), texts);
    const QString prefix = QStringLiteral("data:text/html;charset=utf-8;base64,");
    ASSERT_TRUE(address.startsWith(prefix));
    // Everything after the prefix is base64 on a single line. Decoding it and reading the bytes as
    // UTF-8 must give back the very same page, and the non-Latin title checks that beyond Latin-1.
    const QByteArray encoded = address.mid(prefix.size()).toLatin1();
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_EQ(BuildErrorPage(QStringLiteral("http://h/a?b=1"), texts),
              QString::fromUtf8(QByteArray::fromBase64(encoded)));
}

TEST(EscapeForAttributeScript, Cases)
{
    struct Case {
        const char16_t *address;
        const char16_t *escaped;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:9/ac/x?a=1%20b#f", u"http://127.0.0.1:9/ac/x?a=1%20b#f"},
        {u"http://h/?a=1&b=2", u"http://h/?a=1\\u0026b=2"},
        {u"http://h/a'b", u"http://h/a\\u0027b"},
        {u"http://h/\"><script>", u"http://h/\\u0022\\u003e\\u003cscript\\u003e"},
        {u"http://h/a\\b", u"http://h/a\\u005cb"},
        {u"http://h/&quot;", u"http://h/\\u0026quot;"},
        {u"http://h/\n\u2028", u"http://h/\\u000a\\u2028"},
        {u"http://h/中", u"http://h/\\u4e2d"},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.escaped), EscapeForAttributeScript(QString::fromUtf16(c.address)));
}

TEST(EscapeForAttributeScript, HostileAddressCannotLeaveTheButton)
{
    const QString hostile = QStringLiteral("http://h/x'\";alert(1);//\"><img src=x onerror=alert(2)>");
    const QString page = BuildErrorPage(hostile, {QStringLiteral("u"), QStringLiteral("v"), QStringLiteral("w")});
    // Takes the text between href=' and the closing quotes of the button labelled w. None of the
    // five characters that could end the string or attribute, or start a tag or entity, may appear
    // in it.
    const qsizetype start = page.indexOf(QStringLiteral("href='")) + 6;
    const qsizetype end = page.indexOf(QStringLiteral("'\">w</button>"));
    ASSERT_GT(end, start);
    const QString inserted = page.mid(start, end - start);
    for (const QChar c : {QLatin1Char('\''), QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('&')})
        EXPECT_FALSE(inserted.contains(c)) << inserted.toStdString();
}
