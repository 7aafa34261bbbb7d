/*
 * Checks how ERP host entries and web addresses become a lowercase host with an optional port, and
 * how those hosts decide which start addresses are accepted and which hosts get the login
 * signature. Table-driven cases run each input through ErpHostFromEntry, ErpHostFromAddress or
 * ConfiguredErpHosts and compare the result with the expected ErpHost as a readable string. The
 * StartTrust tests build one StartAddresses value per case. They require IsTrustedHomeAddress,
 * TrustedStartAddresses and LoginSigningHosts to follow the same rule, and IsOnErpHost to respect
 * a port that was given.
 */
#include "ErpHosts.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kovra;

namespace {

// Renders an optional host as "none" or "host:port" so a failed EXPECT_EQ prints readably; a host
// without a port shows as ":-1".
std::string describe(const std::optional<ErpHost> &host)
{
    if (!host)
        return "none";
    return host->host.toStdString() + ":" + std::to_string(host->port);
}

// Shorthand for expected hosts, where port -1 means no port was written. The parsers must produce
// -1 in that case too, because both sides are compared through describe.
ErpHost h(const char *host, int port = -1)
{
    return ErpHost{QString::fromLatin1(host), port};
}

} // namespace

TEST(ErpHostFromEntry, HostAndOptionalPortOnly)
{
    struct Case {
        const char *entry;
        std::optional<ErpHost> host;
    };
    // Entries are trimmed and lowercased. Only a bare host, a host with a numeric port, or a
    // bracketed IPv6 host with an optional port passes. A scheme, path, user part, query,
    // fragment, backslash, inner space, non-numeric port or out-of-range port such as 70000 all
    // give nullopt.
    const Case cases[] = {
        {"erp.kovra.cn", h("erp.kovra.cn")},
        {"  ERP.Kovra.CN ", h("erp.kovra.cn")},
        {"127.0.0.1:7080", h("127.0.0.1", 7080)},
        {"[::1]:7080", h("::1", 7080)},
        {"[::1]", h("::1")},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://erp.kovra.cn", std::nullopt},
        {"erp.kovra.cn/ac", std::nullopt},
        {"user@erp.kovra.cn", std::nullopt},
        {"erp.kovra.cn?x", std::nullopt},
        {"erp.kovra.cn#x", std::nullopt},
        {"erp\\kovra.cn", std::nullopt},
        {"erp kovra.cn", std::nullopt},
        {"erp.kovra.cn:port", std::nullopt},
        {"erp.kovra.cn:70000", std::nullopt},
        {"::1", std::nullopt}, // an IPv6 address needs its brackets
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.host), describe(ErpHostFromEntry(QString::fromLatin1(c.entry)))) << c.entry;
}

TEST(ErpHostFromAddress, WebAddressesOnly)
{
    struct Case {
        const char *address;
        std::optional<ErpHost> host;
    };
    // Only http and https give a host, whatever the letter case of the scheme. The user part is
    // dropped, and a port is kept only when written, so https on :443 keeps 443 while a bare https
    // address keeps -1. file, data, about, ws and scheme-less text give nullopt.
    const Case cases[] = {
        {"https://Erp.Example/ac/main?x=1", h("erp.example")},
        {"http://intranet.example:8443", h("intranet.example", 8443)},
        {"https://erp.example:443/ac", h("erp.example", 443)},
        {"HTTP://erp.example/ac", h("erp.example")},
        {"http://[::1]:9/ac", h("::1", 9)},
        {"https://user@erp.example/ac", h("erp.example")},
        {"file:///home/ac", std::nullopt},
        {"data:text/html,<p>/ac/</p>", std::nullopt},
        {"about:blank", std::nullopt},
        {"ws://erp.example/ac", std::nullopt},
        {"erp.example/ac", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.host), describe(ErpHostFromAddress(QString::fromLatin1(c.address)))) << c.address;
}

TEST(ConfiguredErpHosts, CandidatesThenOriginHostsSkippingOtherEntries)
{
    const ErpHostList hosts = ConfiguredErpHosts(
        {QStringLiteral("erp.kovra.cn"), QStringLiteral("bad/entry"), QStringLiteral("127.0.0.1:7080")},
        {QStringLiteral("https://intranet.example:8443"), QStringLiteral("null"), QStringLiteral("http://b")});
    EXPECT_EQ((ErpHostList{h("erp.kovra.cn"), h("127.0.0.1", 7080), h("intranet.example", 8443), h("b")}), hosts);
}

// What is trusted at start, by where the home address came from.
TEST(StartTrust, SavedAddressOnlyOnTheErpsOwnHosts)
{
    const QStringList candidates = {QStringLiteral("erp.kovra.cn"), QStringLiteral("127.0.0.1:7080")};
    const QStringList configured = {QStringLiteral("https://intranet.example:8443")};
    // These https forms of the two candidates and the configured origin are expected at the head
    // of TrustedStartAddresses in every case.
    const QStringList always = {QStringLiteral("https://erp.kovra.cn"), QStringLiteral("https://127.0.0.1:7080"),
                                QStringLiteral("https://intranet.example:8443")};
    struct Case {
        const char *what;
        const char *argument; // nullptr: none given
        const char *home;
        bool homeTrusted;
    };
    // A saved home passes only if its host matches a candidate or configured-origin host ignoring
    // letter case, over either scheme, and on the listed port when one was listed. Look-alike
    // hosts, a candidate used as the user name, and non-web addresses fail. An argument from the
    // command line passes for any host.
    const Case cases[] = {
        {"saved, on a candidate host", nullptr, "https://erp.kovra.cn/ac/main.html", true},
        {"saved, candidate host in other letter case", nullptr, "https://ERP.KOVRA.CN/ac/main.html", true},
        {"saved, over http on a candidate host", nullptr, "http://erp.kovra.cn/ac", true},
        {"saved, on a candidate host and port", nullptr, "http://127.0.0.1:7080/ac/main.html", true},
        {"saved, candidate host on another port", nullptr, "http://127.0.0.1:9000/ac", false},
        {"saved, on a configured origin's host", nullptr, "https://intranet.example:8443/srvc/x", true},
        {"saved, configured host on another port", nullptr, "https://intranet.example/ac", false},
        {"saved, on another host", nullptr, "https://evil.example/ac/x", false},
        {"saved, look-alike host", nullptr, "https://erp.kovra.cn.evil.example/ac", false},
        {"saved, candidate host as user name", nullptr, "https://erp.kovra.cn@evil.example/ac/", false},
        {"saved, not a web address", nullptr, "file:///tmp/ac", false},
        {"given on the command line, any host", "http://other.example/ac", "http://other.example/ac", true},
        {"race after a rejected argument", "http://other.example/page", "https://erp.kovra.cn/ac", true},
        {"race without an argument", nullptr, "https://127.0.0.1:7080/ac", true},
        {"no browser", nullptr, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartAddresses start;
        start.candidateHosts = candidates;
        start.configuredOrigins = configured;
        // hasStartAddress tells "no argument" apart from an empty one, since a null argument turns
        // into an empty QString here.
        start.hasStartAddress = c.argument != nullptr;
        start.startAddress = QString::fromLatin1(c.argument);
        start.homeAddress = QString::fromLatin1(c.home);
        EXPECT_EQ(c.homeTrusted, IsTrustedHomeAddress(start));

        // Expected list: the fixed origins, then the argument, then the home if it is accepted,
        // with duplicates removed. A home equal to the argument therefore appears once, as in the
        // command-line row.
        QStringList expected = always;
        if (c.argument)
            expected.append(start.startAddress);
        if (c.homeTrusted)
            expected.append(start.homeAddress);
        expected.removeDuplicates();
        EXPECT_EQ(expected, TrustedStartAddresses(start));

        // The login signature follows the same rule for the home address's host.
        const ErpHostList signing = LoginSigningHosts(start);
        const auto homeHost = ErpHostFromAddress(start.homeAddress);
        const bool homeSigned = homeHost && signing.contains(*homeHost);
        // The home's host is among the signing hosts exactly when the home is accepted and parses
        // as a web address, so acceptance and signing cannot drift apart.
        EXPECT_EQ(c.homeTrusted && homeHost.has_value(), homeSigned);
        // The first three signing hosts are always ConfiguredErpHosts in its order: the two
        // candidates, then the origin host. Any home host comes after them.
        EXPECT_EQ(ConfiguredErpHosts(candidates, configured), signing.mid(0, 3)); // the configured ones always
    }
}

// A rejected argument still stays in TrustedStartAddresses, but its host gets no signature. The
// home's host is the only candidate and appears just once, so the list has a single entry.
TEST(StartTrust, RejectedArgumentIsTrustedButItsHostGetsNoSignature)
{
    StartAddresses start;
    start.candidateHosts = {QStringLiteral("erp.kovra.cn")};
    start.hasStartAddress = true;
    start.startAddress = QStringLiteral("http://other.example/page");
    start.homeAddress = QStringLiteral("https://erp.kovra.cn/ac");
    EXPECT_TRUE(TrustedStartAddresses(start).contains(start.startAddress));
    EXPECT_EQ(ErpHostList{h("erp.kovra.cn")}, LoginSigningHosts(start));
}

// When the home was given with an explicit port, its signing entry keeps that port, so IsOnErpHost
// matches 45678 but not 45679.
TEST(StartTrust, HomeGivenWithAPortIsSignedOnThatPortOnly)
{
    StartAddresses start;
    start.candidateHosts = {QStringLiteral("127.0.0.2")};
    start.hasStartAddress = true;
    start.startAddress = QStringLiteral("http://127.0.0.1:45678/ac");
    start.homeAddress = start.startAddress;
    const ErpHostList hosts = LoginSigningHosts(start);
    EXPECT_EQ((ErpHostList{h("127.0.0.2"), h("127.0.0.1", 45678)}), hosts);
    EXPECT_TRUE(IsOnErpHost(QUrl(QStringLiteral("http://127.0.0.1:45678/erp-acc/auth/login")), hosts));
    EXPECT_FALSE(IsOnErpHost(QUrl(QStringLiteral("http://127.0.0.1:45679/erp-acc/auth/login")), hosts));
}
