/*
 * Checks how the client picks its start page. IsAcceptedHomeAddress filters addresses.
 * ChooseHomeAddress tries an accepted command-line argument, then the address saved in the ini,
 * then the winner of a race between the candidate hosts; AcceptedStartAddress and RaceHomeAddress
 * do the same in two steps. The race and the ini read are passed in as functions, so the tests set
 * the answer and count the calls. PickFastestHost and FindFastestHost choose among pinged hosts,
 * and PingHost is tried on loopback only where an ICMP socket can be opened.
 */
#include "HomeAddress.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace kovra;

struct AddressCase {
    const char *address;
    bool accepted;
};

class AcceptedHomeAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AcceptedHomeAddress, FollowsTheEndingAndContainsRules)
{
    const AddressCase c = GetParam();
    EXPECT_EQ(c.accepted, IsAcceptedHomeAddress(QString::fromUtf8(c.address))) << c.address;
}

// An address passes if it ends in /ac in any letter case, or contains /ac/, /srvc/ or /signin/ in
// exact lower case. A query after /ac, a longer last segment, the bare root, a data address or
// empty text all fail.
INSTANTIATE_TEST_SUITE_P(Cases, AcceptedHomeAddress, ::testing::Values(
    AddressCase{"https://erp.example.cn/ac", true},
    AddressCase{"https://erp.example.cn/AC", true},          // the ending ignores letter case
    AddressCase{"https://erp.example.cn/aC", true},
    AddressCase{"https://erp.example.cn/ac/home#x", true},
    AddressCase{"https://erp.example.cn/AC/home", false},    // contains-tests keep letter case
    AddressCase{"https://erp.example.cn/x/srvc/page", true},
    AddressCase{"https://erp.example.cn/x/SRVC/page", false},
    AddressCase{"https://erp.example.cn/signin/", true},
    AddressCase{"https://erp.example.cn/SignIn/", false},
    AddressCase{"https://erp.example.cn/ac?x=1", false},
    AddressCase{"https://erp.example.cn/acx", false},
    AddressCase{"https://erp.example.cn/", false},
    AddressCase{"data:text/html;base64,PGh0bWw+", false},
    AddressCase{"", false}));

namespace {

// Counts race calls and returns the preset answer. Left unset, the answer has an empty host, which
// counts as no answer.
struct RaceRecorder {
    int calls = 0;
    TFastestHostResult answer;
    TFastestHostResult operator()(const QStringList &) { ++calls; return answer; }
};

// Four candidate hosts, with the first used as fallback. readLastUrl counts each ini read and
// returns the saved text, and race forwards by reference so the test sees the recorder's counters.
HomeAddressSources sources(RaceRecorder &race, int &iniReads, const QString &saved)
{
    HomeAddressSources s;
    s.candidateHosts = {QStringLiteral("a.example.cn"), QStringLiteral("b.example.net"),
                        QStringLiteral("c.example.net"), QStringLiteral("d.example.net")};
    s.readLastUrl = [&iniReads, saved] { ++iniReads; return saved; };
    s.race = [&race](const QStringList &hosts) { return race(hosts); };
    return s;
}

} // namespace

// An argument accepted by IsAcceptedHomeAddress (here ending in /AC) is returned as given, before
// the ini or the race is touched.
TEST(ChooseHomeAddress, AcceptedArgumentWinsWithoutReadingTheIniOrRacing)
{
    RaceRecorder race;
    int iniReads = 0;
    auto s = sources(race, iniReads, QStringLiteral("https://saved.example/ac"));
    s.hasArgument = true;
    s.argument = QStringLiteral("https://given.example/AC");
    EXPECT_EQ(QStringLiteral("https://given.example/AC"), ChooseHomeAddress(s));
    EXPECT_EQ(0, iniReads);
    EXPECT_EQ(0, race.calls);
}

TEST(ChooseHomeAddress, RejectedArgumentRacesAndNeverReadsTheIni)
{
    RaceRecorder race;
    race.answer = {QStringLiteral("c.example.net"), 12};
    int iniReads = 0;
    auto s = sources(race, iniReads, QStringLiteral("https://saved.example/ac"));
    s.hasArgument = true;
    s.argument = QStringLiteral("https://given.example/other");
    EXPECT_EQ(QStringLiteral("https://c.example.net/ac"), ChooseHomeAddress(s));
    EXPECT_EQ(0, iniReads);
    EXPECT_EQ(1, race.calls);
}

// The saved address passes through /srvc/ and is returned with its query intact, after one ini
// read and no race.
TEST(ChooseHomeAddress, SavedAddressIsReopenedUnchanged)
{
    RaceRecorder race;
    int iniReads = 0;
    auto s = sources(race, iniReads, QStringLiteral("https://saved.example/x/srvc/list?id=3"));
    EXPECT_EQ(QStringLiteral("https://saved.example/x/srvc/list?id=3"), ChooseHomeAddress(s));
    EXPECT_EQ(1, iniReads);
    EXPECT_EQ(0, race.calls);
}

TEST(ChooseHomeAddress, NoAnswerFallsBackToTheFirstCandidate)
{
    RaceRecorder race; // empty host, INT_MAX
    int iniReads = 0;
    auto s = sources(race, iniReads, QString());
    EXPECT_EQ(QStringLiteral("https://a.example.cn/ac"), ChooseHomeAddress(s));
    EXPECT_EQ(1, race.calls);
}

TEST(ChooseHomeAddress, InTwoHalvesTheRaceIsLeftToTheSecond)
{
    // The client decides the first half at once and runs the second beside the browser's
    // start: the first never races, the second always does.
    RaceRecorder race;
    race.answer = {QStringLiteral("b.example.net"), 3};
    int iniReads = 0;
    auto s = sources(race, iniReads, QStringLiteral("https://saved.example/ac"));
    // The first two calls each read the ini: an accepted saved address comes back, and an
    // unaccepted one gives an empty string. The third call has an accepted argument and reads
    // nothing, so the count stays at 2 and nothing races.
    EXPECT_EQ(QStringLiteral("https://saved.example/ac"), AcceptedStartAddress(s));
    s = sources(race, iniReads, QStringLiteral("https://saved.example/other"));
    EXPECT_EQ(QString(), AcceptedStartAddress(s));
    s.hasArgument = true;
    s.argument = QStringLiteral("https://given.example/ac/");
    EXPECT_EQ(QStringLiteral("https://given.example/ac/"), AcceptedStartAddress(s));
    EXPECT_EQ(0, race.calls);
    EXPECT_EQ(2, iniReads);
    EXPECT_EQ(QStringLiteral("https://b.example.net/ac"), RaceHomeAddress(s));
    EXPECT_EQ(1, race.calls);
    EXPECT_EQ(2, iniReads);
}

TEST(PickFastestHost, SerialRule)
{
    const QStringList hosts = {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4")};
    struct Case {
        QList<int> times;
        const char *host;
        int time;
    };
    // Times follow host order, and -1 means no answer. A host wins only if it is strictly below
    // the best so far, which starts at INT_MAX. In {30,20,20,40}, h2 beats 30 but h3's 20 does not
    // beat h2, and a lone INT_MAX never wins.
    const Case cases[] = {
        {{-1, -1, -1, -1}, "", INT_MAX},
        {{30, 20, 20, 40}, "h2", 20},  // a tie keeps the earlier host
        {{5, 5, 5, 5}, "h1", 5},
        {{-1, 0, 3, 0}, "h2", 0},      // 0 counts as an answer
        {{-1, -1, -1, 7}, "h4", 7},
        {{INT_MAX, -1, -1, -1}, "", INT_MAX}, // never strictly below the start value
    };
    for (const Case &c : cases) {
        const TFastestHostResult r = PickFastestHost(hosts, c.times);
        EXPECT_EQ(QString::fromLatin1(c.host), r.Host);
        EXPECT_EQ(c.time, r.TimeMS);
    }
}

TEST(FindFastestHost, PingsAtOnceAndAgreesWithTheSerialRule)
{
    const QStringList hosts = {QStringLiteral("slow"), QStringLiteral("tie-a"), QStringLiteral("tie-b"),
                               QStringLiteral("dead")};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Each ping raises running and stores the highest count seen in peak through a
    // compare-exchange loop. It then sleeps 150 ms and answers by name: 90, 15 for both ties, or
    // -1.
    auto ping = [&](const QString &host, int timeout) {
        EXPECT_EQ(2000, timeout);
        const int now = ++running;
        int expected = peak.load();
        while (now > expected && !peak.compare_exchange_weak(expected, now)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --running;
        if (host == QLatin1String("slow"))
            return 90;
        if (host.startsWith(QLatin1String("tie")))
            return 15;
        return -1;
    };
    QElapsedTimer clock;
    clock.start();
    const TFastestHostResult r = FindFastestHost(hosts, ping);
    EXPECT_EQ(QStringLiteral("tie-a"), r.Host);
    EXPECT_EQ(15, r.TimeMS);
    // A peak of 4 and a run under 500 ms show that all pings overlap. The result still follows the
    // serial rule, so tie-a wins over tie-b.
    EXPECT_EQ(4, peak.load());
    EXPECT_LT(clock.elapsed(), 500); // four 150 ms pings one after the other would take 600
}

TEST(PingHost, LoopbackAnswersAndUnknownNamesDoNot)
{
    // A negative loopback time means no ICMP socket could be opened, so the test is skipped rather
    // than failed.
    const int loopback = PingHost(QStringLiteral("127.0.0.1"), 2000);
    if (loopback < 0)
        GTEST_SKIP() << "no ICMP socket may be opened here (neither datagram nor raw)";
    EXPECT_LT(loopback, 1000);
    // An unresolvable name and an empty host both give -1 within the shorter timeout.
    EXPECT_EQ(-1, PingHost(QStringLiteral("no-such-host.invalid"), 500));
    EXPECT_EQ(-1, PingHost(QString(), 500));
}

TEST(PingHost, ConcurrentPingsOfDifferentLoopbackAddressesAllAnswer)
{
    if (PingHost(QStringLiteral("127.0.0.1"), 2000) < 0)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    const QStringList hosts = {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                               QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")};
    // Without a ping argument, the real PingHost is used. Any of the four loopback addresses may
    // win, but its time must be a real reply under a second.
    const TFastestHostResult r = FindFastestHost(hosts);
    EXPECT_TRUE(hosts.contains(r.Host));
    EXPECT_GE(r.TimeMS, 0);
    EXPECT_LT(r.TimeMS, 1000);
}
