/*
 * Picks the address the browser opens first and times hosts with one ICMP echo each.
 * ChooseHomeAddress first asks AcceptedStartAddress, which tries the argument or else the saved
 * address. Only when that yields nothing does it call RaceHomeAddress, which runs the race
 * callback and falls back to the first candidate. FindFastestHost pings every host on its own
 * thread and hands the times to PickFastestHost. The only state shared between calls is the atomic
 * echo identifier counter.
 */
#include "HomeAddress.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>

namespace kovra {

bool IsAcceptedHomeAddress(const QString &address)
{
    return address.endsWith(QLatin1String("/ac"), Qt::CaseInsensitive)
        || address.contains(QLatin1String("/ac/"), Qt::CaseSensitive)
        || address.contains(QLatin1String("/srvc/"), Qt::CaseSensitive)
        || address.contains(QLatin1String("/signin/"), Qt::CaseSensitive);
}

QString HomeAddressForHost(const QString &host)
{
    return QStringLiteral("https://") + host + QStringLiteral("/ac");
}

namespace {

// Closes a socket on every path out of PingHost.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard() { if (m_fd >= 0) ::close(m_fd); }
    SocketGuard(const SocketGuard &) = delete;
    SocketGuard &operator=(const SocketGuard &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

quint16 internetChecksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    // Sums 16-bit big-endian words, padding an odd last byte with a zero low byte, then folds the
    // carries back in until the sum fits 16 bits. The checksum is computed while bytes 2 and 3 are
    // still zero, so writing it there makes the whole message check out.
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += quint32(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Identifiers for raw-socket echoes: a raw socket sees every ICMP packet of the machine,
// so concurrent pings tell their answers apart by identifier.
quint16 nextEchoIdentifier()
{
    static std::atomic<quint16> counter{quint16(::getpid())};
    // Starts at the process id and steps by 7919, so successive calls within one process differ.
    // The 16-bit counter wraps around.
    return counter.fetch_add(7919);
}

bool resolveIPv4(const QString &host, sockaddr_in *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *result = nullptr;
    if (host.isEmpty() || ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result)
        return false;
    std::memcpy(address, result->ai_addr, sizeof(sockaddr_in));
    ::freeaddrinfo(result);
    return true;
}

} // namespace

int PingHost(const QString &host, int timeoutMs)
{
    sockaddr_in target{};
    if (!resolveIPv4(host, &target))
        return -1;

    // An unprivileged ICMP datagram socket where the system allows one (the kernel then
    // chooses the identifier and hands us only our own answers), else a raw socket.
    bool raw = false;
    SocketGuard socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    int fd = socket.fd();
    // The raw socket is opened only when the datagram socket failed. Each guard closes its own
    // descriptor if it is open.
    SocketGuard rawSocket(fd < 0 ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1);
    if (fd < 0) {
        fd = rawSocket.fd();
        raw = true;
    }
    if (fd < 0)
        return -1;

    const quint16 identifier = nextEchoIdentifier();
    const quint16 sequence = 0;
    // Type, code 0, a zero checksum placeholder, then identifier and sequence in big-endian order;
    // no payload follows.
    unsigned char request[8] = {ICMP_ECHO, 0, 0, 0,
                                static_cast<unsigned char>(identifier >> 8), static_cast<unsigned char>(identifier),
                                static_cast<unsigned char>(sequence >> 8), static_cast<unsigned char>(sequence)};
    const quint16 sum = internetChecksum(request, sizeof request);
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum);

    QElapsedTimer clock;
    clock.start();
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return -1;

    unsigned char buffer[1500];
    for (;;) {
        // The time-out covers the whole wait, including packets that are skipped, so foreign
        // traffic cannot stretch it.
        const qint64 remaining = timeoutMs - clock.elapsed();
        if (remaining < 0)
            return -1;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return -1; // an ICMP error reported on the datagram socket: unreachable and the like
        }
        const unsigned char *icmp = buffer;
        ssize_t icmpLength = received;
        if (raw) {
            if (received < 20)
                continue;
            // A raw socket also delivers the IP header. Its length is the low nibble of the first
            // byte counted in 4-byte words, which is usually 20 bytes.
            const ssize_t headerLength = (buffer[0] & 0x0F) * 4;
            icmp += headerLength;
            icmpLength -= headerLength;
        }
        if (icmpLength < 8 || from.sin_addr.s_addr != target.sin_addr.s_addr)
            continue;
        const quint16 answerId = quint16(icmp[4] << 8 | icmp[5]);
        const quint16 answerSequence = quint16(icmp[6] << 8 | icmp[7]);
        if (icmp[0] == ICMP_ECHOREPLY) {
            // The identifier is compared only on the raw socket, since on the datagram socket the
            // kernel chooses it.
            if ((raw && answerId != identifier) || answerSequence != sequence)
                continue;
            return int(clock.elapsed());
        }
        // An error that quotes another echo's identifier is skipped, so only a failure of this
        // ping ends it early.
        if (raw && (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) && icmpLength >= 8 + 20 + 8) {
            // The error quotes the IP header and the first 8 bytes of the echo it concerns.
            const unsigned char *quoted = icmp + 8;
            const unsigned char *quotedIcmp = quoted + (quoted[0] & 0x0F) * 4;
            if (quotedIcmp + 8 <= icmp + icmpLength && quotedIcmp[0] == ICMP_ECHO
                && quint16(quotedIcmp[4] << 8 | quotedIcmp[5]) == identifier)
                return -1;
        }
    }
}

TFastestHostResult PickFastestHost(const QStringList &hosts, const QList<int> &times)
{
    TFastestHostResult best;
    for (qsizetype i = 0; i < hosts.size() && i < times.size(); ++i) {
        // The strict < rejects -1 and keeps the earlier host on a tie. Example: times {30, -1, 30,
        // 12} pick index 3. With no answer at all, the result stays an empty host with INT_MAX.
        if (times[i] >= 0 && times[i] < best.TimeMS) {
            best.Host = hosts[i];
            best.TimeMS = times[i];
        }
    }
    return best;
}

TFastestHostResult FindFastestHost(const QStringList &hosts, const PingFunction &ping)
{
    constexpr int timeoutMs = 2000;
    std::vector<std::future<int>> answers;
    answers.reserve(size_t(hosts.size()));
    for (const QString &host : hosts)
        answers.push_back(std::async(std::launch::async, [&ping, host] { return ping(host, timeoutMs); }));
    QList<int> times;
    for (auto &answer : answers)
        times.append(answer.get());
    return PickFastestHost(hosts, times);
}

QString AcceptedStartAddress(const HomeAddressSources &sources)
{
    QString candidate;
    if (sources.hasArgument)
        candidate = sources.argument;
    else if (sources.readLastUrl)
        candidate = sources.readLastUrl();
    return IsAcceptedHomeAddress(candidate) ? candidate : QString();
}

QString RaceHomeAddress(const HomeAddressSources &sources)
{
    TFastestHostResult fastest;
    if (sources.race)
        fastest = sources.race(sources.candidateHosts);
    QString host = fastest.Host;
    // With no candidate hosts, value(0) gives an empty host.
    if (host.isEmpty())
        host = sources.candidateHosts.value(0);
    return HomeAddressForHost(host);
}

QString ChooseHomeAddress(const HomeAddressSources &sources)
{
    const QString accepted = AcceptedStartAddress(sources);
    return accepted.isEmpty() ? RaceHomeAddress(sources) : accepted;
}

} // namespace kovra
