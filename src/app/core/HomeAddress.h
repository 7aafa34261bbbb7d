// The home address: which address the browser opens first, and the race between the
// candidate ERP hosts when neither the command line nor the saved address gives one.
#pragma once

#include <QString>
#include <QStringList>

#include <climits>
#include <functional>

namespace kovra {

// The winner of the host race: the fastest host that answered and its round-trip time,
// or an empty host and INT_MAX when none answered.
struct TFastestHostResult {
    QString Host;
    int TimeMS = INT_MAX;
};

// True when the address may be opened as the home address: it ends with "/ac" in any
// letter case, or contains "/ac/", "/srvc/" or "/signin/" in exactly that case.
bool IsAcceptedHomeAddress(const QString &address);

// "https://" + host + "/ac".
QString HomeAddressForHost(const QString &host);

// One ICMP echo to `host` (IPv4): the round-trip time in milliseconds, or -1 when the
// host does not answer within `timeoutMs`, cannot be resolved, or no ICMP socket can be
// opened (an unprivileged datagram socket is tried first, then a raw one).
int PingHost(const QString &host, int timeoutMs);

using PingFunction = std::function<int(const QString &host, int timeoutMs)>;

// Pings every host at once (each with a 2000 ms time-out) and picks the winner as if
// they had been pinged one after the other: the smallest time of 0 or more, the
// earlier host in the list on a tie.
TFastestHostResult FindFastestHost(const QStringList &hosts, const PingFunction &ping = PingHost);

// The serial rule on its own: `times[i]` is the answer of `hosts[i]` (-1 for none).
TFastestHostResult PickFastestHost(const QStringList &hosts, const QList<int> &times);

// Where the start address comes from.
struct HomeAddressSources {
    // The start address given on the command line, or empty when none was given.
    QString argument;
    bool hasArgument = false;
    // Reads "lastURL" from the application INI file; called only without an argument.
    std::function<QString()> readLastUrl;
    // The candidate hosts in order; the first is the fallback.
    QStringList candidateHosts;
    // Runs the host race; called only when no accepted address was found.
    std::function<TFastestHostResult(const QStringList &)> race;
};

// The address the browser starts with: the argument (when given) or the saved address
// if accepted, else the home address of the fastest host, else of the first candidate.
QString ChooseHomeAddress(const HomeAddressSources &sources);

// The first half of ChooseHomeAddress: the argument (when given) or the saved address, if
// accepted; empty when the host race has to decide.
QString AcceptedStartAddress(const HomeAddressSources &sources);

// The second half: the home address of the fastest host, else of the first candidate.
QString RaceHomeAddress(const HomeAddressSources &sources);

} // namespace kovra
