// Settings: defaults, then KovraERP.ini, then the environment.
#include "Settings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Sets environment variables for the life of the object.
struct Env {
    // The destructor unsets exactly these names, so variables set here do not leak into later
    // tests in the same process.
    QList<QByteArray> names;
    Env(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        for (const auto &[name, value] : vars) {
            qputenv(name, value);
            names.append(name);
        }
    }
    ~Env()
    {
        for (const QByteArray &n : names)
            qunsetenv(n.constData());
    }
};

TEST(Settings, Defaults)
{
    // A path that does not exist gives no INI file, so every value checked below is a built-in
    // default.
    const Settings s = Settings::loadFrom(QStringLiteral("/nonexistent/KovraERP.ini"));
    EXPECT_EQ((QStringList{QStringLiteral("erp.kovra.cn"), QStringLiteral("erp.kovra.net"), QStringLiteral("sg.kovra.net"),
                           QStringLiteral("th.kovra.net")}),
              s.candidateHosts);
    EXPECT_EQ(QStringLiteral("KovraErpClient2026"), s.clientSecret);
    EXPECT_EQ(7006, s.servicePort);
    EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}), s.bindAddresses);
    EXPECT_TRUE(s.trustedOrigins.isEmpty());
    // 64 << 20 is 64 × 1,048,576 = 67,108,864 bytes.
    EXPECT_EQ(64LL << 20, s.bodyLimit);
    EXPECT_EQ(32, s.serviceThreads);
    EXPECT_EQ(30000, s.requestTimeoutMs);
    EXPECT_EQ(QStringLiteral("/home/uploadfile"), s.uploadFolder);
    EXPECT_EQ(15, s.connectTimeoutSec);
    EXPECT_EQ(120, s.transferTimeoutSec);
}

TEST(Settings, IniThenEnvironment)
{
    const QString ini = test::freshFolder(QStringLiteral("settings")) + QStringLiteral("KovraERP.ini");
    // The INI uses CRLF line endings and three sections; "threads=abc" checks that a value that
    // does not parse leaves the default in place.
    test::writeFile(ini, "[erp]\r\nhosts=127.0.0.1, 127.0.0.2\r\nsecret=s1\r\n"
                         "[Service]\r\nport=8001\r\nbind=0.0.0.0\r\norigins=http://a:1,http://b\r\nbodyLimit=1000\r\n"
                         "threads=abc\r\n[report]\r\nuploadFolder=/srv/up\r\ntransferTimeout=5\r\n");
    {
        // First load, before any environment variable is set, so INI values override the defaults.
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
    }
    // Set only after the INI-only checks, since the variables last until the end of the test; each
    // covers a different case: zero, a plain override, an empty list, a negative number and a
    // single address.
    const Env env{{"KOVRA_SERVICE_PORT", "0"}, {"KOVRA_CLIENT_SECRET", "s2"}, {"KOVRA_ERP_HOSTS", ""},
                  {"KOVRA_TRANSFER_TIMEOUT", "-1"}, {"KOVRA_SERVICE_BIND", "127.0.0.1"}};
    const Settings s = Settings::loadFrom(ini);
    // Zero is within the accepted range for the port, so it replaces 8001 from the INI.
    EXPECT_EQ(0, s.servicePort);
    EXPECT_EQ(QStringLiteral("s2"), s.clientSecret);
    EXPECT_EQ(4, s.candidateHosts.size());      // an empty list counts as unset
    EXPECT_EQ(5, s.transferTimeoutSec);         // out of range: the INI value stays
    EXPECT_EQ(QStringList{QStringLiteral("127.0.0.1")}, s.bindAddresses);
}

} // namespace
} // namespace kovra
