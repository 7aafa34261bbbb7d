/*
 * Checks how outgoing requests are decorated: the user-agent text, picking the token from a header
 * list, deciding which requests are logins on the ERP's own hosts, and signing them. SignLogin
 * takes the query from LoginQueryText, cut to 255 characters. It reads username and password with
 * ParamValue, rounds the time with TimestampSeconds, and returns the timestamp with the lowercase
 * hex MD5 of secret, user name, password and timestamp. md5Lower recomputes that digest
 * separately, so each case pins exactly what goes into the hash.
 */
#include "RequestDecoration.h"

#include "PublicU.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace kovra;

TEST(UserAgent, NamesClientLanguageAndVersion)
{
    // Language and version are inserted verbatim; empty ones leave their labels with nothing after
    // the equals sign.
    EXPECT_EQ(QStringLiteral("compatible; KovraERP app; OSLanguage=CHINESE_SIMPLIFIED; Version=1.0.2.3"),
              UserAgentText(QStringLiteral("CHINESE_SIMPLIFIED"), QStringLiteral("1.0.2.3")));
    EXPECT_EQ(QStringLiteral("compatible; KovraERP app; OSLanguage=; Version="), UserAgentText({}, {}));
}

TEST(CaptureToken, Cases)
{
    using H = HeaderList;
    auto h = [](const char *n, const char *v) { return std::pair{QString::fromLatin1(n), QString::fromLatin1(v)}; };
    struct Case {
        HeaderList headers;
        std::optional<QString> token;
    };
    // Only a header named exactly "token" in lower case counts, and the first one wins. An empty
    // value gives an empty QString, not nullopt, so a present but empty token differs from none.
    const Case cases[] = {
        {H{}, std::nullopt},
        {H{h("Accept", "*/*")}, std::nullopt},
        {H{h("Token", "T1")}, std::nullopt},               // letter case counts
        {H{h("TOKEN", "T1"), h("token", "t2")}, QStringLiteral("t2")},
        {H{h("token", "first"), h("token", "second")}, QStringLiteral("first")},
        {H{h("token", "")}, QString()},                      // an empty value is still a value
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.token, CaptureToken(c.headers));
}

// Which requests get the login signature: only on the ERP's own hosts, and only when the
// path itself is the login path.
TEST(LoginRequest, OnlyTheLoginPathOnTheErpsOwnHosts)
{
    // Three candidate entries plus the origin host on 8443, with a host on port 9000 appended by
    // hand.
    ErpHostList hosts = ConfiguredErpHosts({QStringLiteral("erp.example.cn"), QStringLiteral("127.0.0.1:7080"),
                                            QStringLiteral("[::1]:7080")},
                                           {QStringLiteral("https://intranet.example:8443")});
    hosts.append(ErpHost{QStringLiteral("home.example"), 9000});
    struct Case {
        const char *address;
        bool signedLogin;
    };
    // A login needs http or https on a listed host, compared ignoring case but otherwise exactly,
    // so subdomains, suffixes, a trailing dot, user parts and other names for the machine all
    // fail. The port must be the listed one when a port is given. The path must end in
    // /erp-acc/auth/login with exact letter case, and the query and fragment do not count.
    const Case cases[] = {
        {"https://erp.example.cn/erp-acc/auth/login?username=a&password=b", true},
        {"https://erp.example.cn/erp-acc/auth/login", true},
        {"https://ERP.Example.CN/erp-acc/auth/login", true},          // host names ignore letter case
        {"http://erp.example.cn:8080/erp-acc/auth/login", true},      // an entry without port: any port
        {"https://erp.example.cn/gateway/erp-acc/auth/login", true},  // under a path prefix
        {"https://erp.example.cn/erp-acc/auth/loginNow", false},      // the path must end there
        {"https://erp.example.cn/erp-acc/auth/login/", false},
        {"https://erp.example.cn/erp-acc/auth/login;x=1", false},
        {"https://erp.example.cn/ERP-ACC/auth/login", false},         // the path keeps letter case
        {"https://erp.example.cn/erp-acc/auth/logout", false},
        {"https://erp.example.cn/page?next=/erp-acc/auth/login", false}, // the query does not count
        {"https://erp.example.cn/page#/erp-acc/auth/login", false},   // nor the fragment
        {"https://evil.example/erp-acc/auth/login?username=a", false},
        {"https://evil.example/x?h=erp.example.cn/erp-acc/auth/login", false},
        {"https://erp.example.cn.evil.example/erp-acc/auth/login", false},
        {"https://evil.erp.example.cn/erp-acc/auth/login", false},
        {"https://erp.example.cn@evil.example/erp-acc/auth/login", false},
        {"https://erp.example.cn./erp-acc/auth/login", false},
        {"http://127.0.0.1:7080/erp-acc/auth/login", true},
        {"http://127.0.0.1:7081/erp-acc/auth/login", false},          // an entry with a port: that port only
        {"http://127.0.0.1/erp-acc/auth/login", false},
        {"http://localhost:7080/erp-acc/auth/login", false},          // another name of the same machine
        {"http://[::1]:7080/erp-acc/auth/login", true},
        {"https://intranet.example:8443/erp-acc/auth/login", true},   // host of a configured origin
        {"https://intranet.example/erp-acc/auth/login", false},
        {"http://home.example:9000/ac/erp-acc/auth/login", true},
        {"ws://erp.example.cn/erp-acc/auth/login", false},            // only http and https
        {"ftp://erp.example.cn/erp-acc/auth/login", false},
        {"/erp-acc/auth/login", false},                               // no host at all
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.signedLogin, IsLoginRequest(QUrl(QString::fromLatin1(c.address)), hosts)) << c.address;
    // With an empty host list, nothing is a login request.
    EXPECT_FALSE(IsLoginRequest(QUrl(QStringLiteral("https://erp.example.cn/erp-acc/auth/login")), {}));
}

TEST(LoginQueryText, FirstQuestionMarkAnd255Characters)
{
    // Text after the first question mark is kept, later question marks included. An address
    // without one is returned whole, and the result is cut to 255 characters.
    EXPECT_EQ(QStringLiteral("a=1?b=2"), LoginQueryText(QStringLiteral("http://h/p?a=1?b=2")));
    EXPECT_EQ(QStringLiteral("http://h/p"), LoginQueryText(QStringLiteral("http://h/p")));
    const QString longQuery = QStringLiteral("username=u&x=") + QString(300, QLatin1Char('x'));
    EXPECT_EQ(255, LoginQueryText(QStringLiteral("http://h/p?") + longQuery).size());
    EXPECT_EQ(longQuery.left(255), LoginQueryText(QStringLiteral("http://h/p?") + longQuery));
}

TEST(ParamValue, NameIgnoresCaseFirstEntryCounts)
{
    // Names match ignoring case and the first match wins (Ann over Bob). A bare name with no
    // equals sign is skipped, the value keeps any later equals signs, and a missing name gives an
    // empty string.
    const QStringList params = {QStringLiteral("USERNAME=Ann"), QStringLiteral("username=Bob"),
                                QStringLiteral("password"), QStringLiteral("Password=p=q")};
    EXPECT_EQ(QStringLiteral("Ann"), ParamValue(params, QStringLiteral("username")));
    EXPECT_EQ(QStringLiteral("p=q"), ParamValue(params, QStringLiteral("password")));
    EXPECT_EQ(QString(), ParamValue(params, QStringLiteral("missing")));
}

TEST(TimestampSeconds, RoundsToTheNearestSecond)
{
    // Milliseconds become seconds rounded half up: ...499 stays at 1700000000, while ...500 goes
    // to 1700000001.
    EXPECT_EQ(1700000000, TimestampSeconds(1700000000000));
    EXPECT_EQ(1700000000, TimestampSeconds(1700000000499));
    EXPECT_EQ(1700000001, TimestampSeconds(1700000000500));
    EXPECT_EQ(1700000001, TimestampSeconds(1700000000999));
}

namespace {
// Lowercase hex MD5 of the UTF-8 text, the form expected in LoginHeaders::secretKey.
QString md5Lower(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
} // namespace

TEST(SignLogin, Cases)
{
    const QString secret = QStringLiteral("Ab9yN7nB0sS4sF0pP9");
    // 1765620000400 ms rounds to 1765620000 s, the timestamp every case expects.
    const qint64 now = 1765620000400; // rounds down to ...000
    struct Case {
        const char *address;
        const char16_t *signedText; // what goes into the digest after the secret
    };
    // The digest input is secret, user name, password and seconds, with no separators. Values are
    // percent-decoded as UTF-8 (%40 becomes @) and + becomes a space. Names ignore case, the first
    // username wins, query order does not matter, and missing values add nothing.
    const Case cases[] = {
        {"http://h/erp-acc/auth/login?username=ann&password=p%40ss", u"annp@ss1765620000"},
        {"http://h/erp-acc/auth/login?USERNAME=Ann&PassWord=x+y", u"Annx y1765620000"},
        {"http://h/erp-acc/auth/login?password=pw&username=u&username=v", u"upw1765620000"},
        {"http://h/erp-acc/auth/login?username=%E5%BC%A0", u"张1765620000"},
        {"http://h/erp-acc/auth/login", u"1765620000"},
    };
    for (const Case &c : cases) {
        const LoginHeaders headers = SignLogin(QString::fromLatin1(c.address), secret, now);
        EXPECT_EQ(QStringLiteral("1765620000"), headers.timestamp);
        EXPECT_EQ(md5Lower(secret + QString::fromUtf16(c.signedText)), headers.secretKey) << c.address;
    }
}

TEST(SignLogin, PasswordBeyond255CharactersIsCut)
{
    const QString secret = QStringLiteral("s");
    // The 255-character query ends inside the padding, so the password is lost. Only "u" and 1 s
    // (from 1000 ms) follow the secret in the digest.
    const QString padding = QStringLiteral("&pad=") + QString(250, QLatin1Char('z'));
    const QString address = QStringLiteral("http://h/erp-acc/auth/login?username=u") + padding + QStringLiteral("&password=secret");
    const LoginHeaders headers = SignLogin(address, secret, 1000);
    EXPECT_EQ(md5Lower(QStringLiteral("su1")), headers.secretKey);
}

TEST(SignLogin, KeyIsAlways32LowerCaseHexDigits)
{
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Even a malformed or empty address gives a 32-digit lowercase key and an all-digit timestamp.
    for (const char *address : {"http://h/erp-acc/auth/login?username=A&password=B", "%%%", ""}) {
        const LoginHeaders headers = SignLogin(QString::fromLatin1(address), QStringLiteral("K"), 1765620000999);
        EXPECT_TRUE(hex.match(headers.secretKey).hasMatch()) << headers.secretKey.toStdString();
        EXPECT_TRUE(digits.match(headers.timestamp).hasMatch());
    }
}

TEST(DecorationErrorLine, Format)
{
    // The logged line keeps this fixed prefix and " error : " before the message.
    EXPECT_EQ(QStringLiteral("TForm1.HandleHeaderMap error : boom"), DecorationErrorLine(QStringLiteral("boom")));
}
