// Settings: defaults, then the system-wide file, then the user's KovraERP.ini, then the
// environment.
#include "Settings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Sets environment variables for the life of the object.
struct Env {
    // The variables this object set, so the destructor clears exactly those; it unsets them rather
    // than restoring an earlier value, so a variable set before the Env existed is gone
    // afterwards.
    QList<QByteArray> names;
    // Each pair is set with qputenv, an empty value included, so a case can tell a variable set
    // empty from one that is unset.
    Env(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        for (const auto &[name, value] : vars) {
            qputenv(name, value);
            names.append(name);
        }
    }
    // Runs at the end of the enclosing scope, so the variables reach no later test.
    ~Env()
    {
        for (const QByteArray &n : names)
            qunsetenv(n.constData());
    }
};

// The path does not exist, so every value checked here is a built-in default, unless a variable in
// the run's environment overrides it.
TEST(Settings, Defaults)
{
    qunsetenv("KOVRA_CLIENT_SECRET"); // a run's own secret would hide the missing default
    const Settings s = Settings::loadFrom(QStringLiteral("/nonexistent/KovraERP.ini"));
    EXPECT_EQ((QStringList{QStringLiteral("erp.kovra.cn"), QStringLiteral("erp.kovra.net"), QStringLiteral("sg.kovra.net"),
                           QStringLiteral("th.kovra.net")}),
              s.candidateHosts);
    EXPECT_TRUE(s.clientSecret.isEmpty()); // no built-in secret
    EXPECT_EQ(7006, s.servicePort);
    EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}), s.bindAddresses);
    EXPECT_TRUE(s.trustedOrigins.isEmpty());
    // 64 << 20 is 67108864 bytes, that is 64 MiB.
    EXPECT_EQ(64LL << 20, s.bodyLimit);
    EXPECT_EQ(32, s.serviceThreads);
    EXPECT_EQ(30000, s.requestTimeoutMs);
    EXPECT_EQ(QStringLiteral("/home/uploadfile"), s.uploadFolder);
    EXPECT_EQ(15, s.connectTimeoutSec);
    EXPECT_EQ(120, s.transferTimeoutSec);
    EXPECT_TRUE(s.reportLocale.isEmpty()); // the process's locale
    EXPECT_EQ(10000, s.reportMaxPages);
}

TEST(Settings, IniThenEnvironment)
{
    // The file name is appended directly, so freshFolder's path must end with a separator.
    const QString ini = test::freshFolder(QStringLiteral("settings")) + QStringLiteral("KovraERP.ini");
    test::writeFile(ini, "[erp]\r\nhosts=127.0.0.1, 127.0.0.2\r\nsecret=s1\r\n"
                         "[Service]\r\nport=8001\r\nbind=0.0.0.0\r\norigins=http://a:1,http://b\r\nbodyLimit=1000\r\n"
                         "threads=abc\r\n[report]\r\nuploadFolder=/srv/up\r\ntransferTimeout=5\r\nlocale= ru_RU\r\nmaxPages=250\r\n");
    {
        const Settings s = Settings::loadFrom(ini);
        EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}), s.candidateHosts);
        EXPECT_EQ(QStringLiteral("s1"), s.clientSecret);
        EXPECT_EQ(8001, s.servicePort);
        EXPECT_EQ(QStringList{QStringLiteral("0.0.0.0")}, s.bindAddresses);
        EXPECT_EQ((QStringList{QStringLiteral("http://a:1"), QStringLiteral("http://b")}), s.trustedOrigins);
        EXPECT_EQ(1000, s.bodyLimit);
        EXPECT_EQ(32, s.serviceThreads); // not a number: the default stays
        EXPECT_EQ(QStringLiteral("/srv/up"), s.uploadFolder);
        EXPECT_EQ(5, s.transferTimeoutSec);
        EXPECT_EQ(QStringLiteral("ru_RU"), s.reportLocale);
        EXPECT_EQ(250, s.reportMaxPages);
    }
    // The variables are set only after the INI-only block, so that block saw none of them. Ranges
    // differ by setting: port "0" is taken, but transfer timeout "-1" and max pages "0" are
    // refused.
    const Env env{{"KOVRA_SERVICE_PORT", "0"}, {"KOVRA_CLIENT_SECRET", "s2"}, {"KOVRA_ERP_HOSTS", ""},
                  {"KOVRA_TRANSFER_TIMEOUT", "-1"}, {"KOVRA_SERVICE_BIND", "127.0.0.1"},
                  {"KOVRA_REPORT_LOCALE", "de_DE"}, {"KOVRA_REPORT_MAX_PAGES", "0"}};
    // The same INI file is loaded again, so each difference from the block above comes from the
    // environment.
    const Settings s = Settings::loadFrom(ini);
    EXPECT_EQ(0, s.servicePort);
    EXPECT_EQ(QStringLiteral("s2"), s.clientSecret);
    EXPECT_EQ(4, s.candidateHosts.size());      // an empty list counts as unset
    EXPECT_EQ(5, s.transferTimeoutSec);         // out of range: the INI value stays
    EXPECT_EQ(250, s.reportMaxPages);           // likewise
    EXPECT_EQ(QStringList{QStringLiteral("127.0.0.1")}, s.bindAddresses);
    EXPECT_EQ(QStringLiteral("de_DE"), s.reportLocale);
}

// Each setting from each source that has it: the system-wide file, the user's INI file and
// the environment, each later one overriding the earlier (the secret, a list and a number).
TEST(Settings, SystemFileThenIniThenEnvironment)
{
    const QString folder = test::freshFolder(QStringLiteral("settings-system"));
    const QString system = folder + QStringLiteral("system.ini");
    const QString withSecret = folder + QStringLiteral("with.ini");
    const QString emptySecret = folder + QStringLiteral("empty.ini");
    const QString otherKeys = folder + QStringLiteral("other.ini");
    const QString badPort = folder + QStringLiteral("badport.ini");
    const QString missing = folder + QStringLiteral("missing.ini");
    // A line starting with ';' is a comment, and the section names here are lower case, while the
    // INI test above used [Service].
    test::writeFile(system, "; set by the administrator\r\n[erp]\r\nsecret=SystemSecret01234567\r\n"
                            "hosts=erp.example.com, erp2.example.com\r\n[service]\r\nport=9999\r\n");
    test::writeFile(withSecret, "[erp]\r\nsecret=UserSecret\r\n");
    test::writeFile(emptySecret, "[erp]\r\nsecret=\r\n");
    // A secret under [common] is not the ERP secret, so the cases using this file take the secret
    // from elsewhere.
    test::writeFile(otherKeys, "[erp]\r\nhosts=h\r\n[service]\r\nport=8001\r\n[common]\r\nsecret=NotThisSection\r\n");
    // 99999 is above the largest TCP port, 65535, so it is refused and the value from an earlier
    // source stays.
    test::writeFile(badPort, "[service]\r\nport=99999\r\n");

    const QString defaultHosts = QStringLiteral("erp.kovra.cn,erp.kovra.net,sg.kovra.net,th.kovra.net");
    const QString systemHosts = QStringLiteral("erp.example.com,erp2.example.com");
    struct Case {
        const char *what;
        QString systemIni;
        QString userIni;
        // Unset and set-empty differ: in "environment set empty" an empty KOVRA_CLIENT_SECRET
        // gives the secret "", overriding "UserSecret".
        const char *envSecret; // nullptr: unset
        const char *envPort;   // nullptr: unset
        const char *secret;
        QString hosts;
        int port;
    };
    // In "no system file given", QString() as the system path means no system file is read, so the
    // secret is empty and the hosts and port come from the user INI alone.
    const Case cases[] = {
        {"nowhere", missing, missing, nullptr, nullptr, "", defaultHosts, 7006},
        {"no system file given", QString(), otherKeys, nullptr, nullptr, "", QStringLiteral("h"), 8001},
        {"system file only", system, missing, nullptr, nullptr, "SystemSecret01234567", systemHosts, 9999},
        {"user INI over the system file, key by key", system, otherKeys, nullptr, nullptr, "SystemSecret01234567",
         QStringLiteral("h"), 8001},
        {"user INI secret over the system file", system, withSecret, nullptr, nullptr, "UserSecret", systemHosts, 9999},
        {"an empty key in the user INI is a value", system, emptySecret, nullptr, nullptr, "", systemHosts, 9999},
        {"a number out of range in the user INI keeps the system value", system, badPort, nullptr, nullptr,
         "SystemSecret01234567", systemHosts, 9999},
        {"environment over both", system, withSecret, "EnvSecret", "0", "EnvSecret", systemHosts, 0},
        {"environment over the system file", system, missing, "EnvSecret", "7100", "EnvSecret", systemHosts, 7100},
        {"environment set empty", system, withSecret, "", nullptr, "", systemHosts, 9999},
    };
    // Each case sets or clears both variables, so a value from one case cannot leak into the next.
    auto setOrUnset = [](const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setOrUnset("KOVRA_CLIENT_SECRET", c.envSecret);
        setOrUnset("KOVRA_SERVICE_PORT", c.envPort);
        // The user INI comes first and the system-wide file second, the reverse of the order in
        // which they apply.
        const Settings s = Settings::loadFrom(c.userIni, c.systemIni);
        EXPECT_EQ(QString::fromLatin1(c.secret), s.clientSecret);
        // The list is joined with commas so that a mismatch prints as one readable string.
        EXPECT_EQ(c.hosts, s.candidateHosts.join(QLatin1Char(',')));
        EXPECT_EQ(c.port, s.servicePort);
    }
    // The loop leaves the last case's values behind, so both are cleared for later tests.
    qunsetenv("KOVRA_CLIENT_SECRET");
    qunsetenv("KOVRA_SERVICE_PORT");
}

} // namespace
} // namespace kovra
