#include "LocalService.h"

#include "Envelope.h"

#include <QtDebug>

#include <http_parser.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace kovra {

using Clock = std::chrono::steady_clock;

namespace {

// The headers of every handled reply, in this order; then the length and the close.
const char kReplyHead[] =
    "HTTP/1.1 200 OK\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: POST,GET\r\n"
    "Access-Control-Allow-Credentials: true\r\n"
    "Access-Control-Expose-Headers: token,Server\r\n"
    "Content-Type: application/json; charset=UTF-8\r\n"
    "Server: Kovra HTTP-Server\r\n";

// Methods other than HEAD, GET and POST get this and nothing runs.
const char kEmptyReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// What is not HTTP at all.
const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// After a refusal the client may still be sending a body nobody reads. Closing at once
// would reset the connection and could destroy the reply before the client reads it, so
// what arrives is thrown away (never kept) for this long after the reply went out.
constexpr auto kLinger = std::chrono::seconds(2);

struct Address {
    QString text;        // as configured
    int family = AF_INET;
    QByteArray literal;  // without brackets
};

bool parseAddress(const QString &text, Address *out)
{
    QString bare = text.trimmed();
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    out->text = text.trimmed();
    out->literal = bare.toLatin1();
    in6_addr v6;
    in_addr v4;
    if (inet_pton(AF_INET, out->literal.constData(), &v4) == 1) {
        out->family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, out->literal.constData(), &v6) == 1) {
        out->family = AF_INET6;
        return true;
    }
    return false;
}

QString listeningPort(const Address &a, int port)
{
    if (a.family == AF_INET6)
        return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(a.literal)).arg(port);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(a.literal)).arg(port);
}

// A listening socket on the address (non-blocking); the port it got is stored in *port
// when it was 0. Returns the socket, or -errno.
int openListener(const Address &a, int *port)
{
    const int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int result = 0;
    if (a.family == AF_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(quint16(*port));
        inet_pton(AF_INET, a.literal.constData(), &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            result = -errno;
        else if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            *port = ntohs(sa.sin_port);
    } else {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(quint16(*port));
        inet_pton(AF_INET6, a.literal.constData(), &sa.sin6_addr);
        socklen_t len = sizeof sa;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            result = -errno;
        else if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            *port = ntohs(sa.sin6_port);
    }
    if (result == 0 && ::listen(fd, SOMAXCONN) != 0)
        result = -errno;
    if (result != 0) {
        ::close(fd);
        return result;
    }
    return fd;
}

// Sends what fits now, without waiting (short replies on a fresh connection).
void sendNow(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        sent += n;
    }
}

int millisUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60000));
}

// Sends all of `bytes` before `deadline`. False when the client did not take them.
bool sendAll(int fd, const QByteArray &bytes, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, millisUntil(deadline));
    }
    return true;
}

QByteArray framedReply(const QByteArray &method, const QByteArray &reply)
{
    QByteArray out(kReplyHead);
    out += "Content-Length: " + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n";
    if (method != "HEAD")
        out += reply;
    return out;
}

} // namespace

// One client connection, from accept to close: the parser and what it collected.
struct LocalService::Connection {
    int fd = -1;
    http_parser parser{};
    Clock::time_point accepted;
    Clock::time_point headersDone;  // when the request line and headers were complete
    Clock::time_point lingerUntil;  // after a refusal: when to close
    bool lingering = false;

    QByteArray target;              // the request target as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    bool inValue = false;           // the parser is in a header value
    bool headersComplete = false;
    bool messageComplete = false;
    QByteArray rest;                // bytes read after the headers, not yet parsed

    QByteArray body;
    qint64 bodyLimit = 0;
    bool bodyTooLarge = false;

    Connection() { http_parser_init(&parser, HTTP_REQUEST); parser.data = this; }
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QByteArray method() const { return QByteArray(http_method_str(http_method(parser.method))); }

    // Feeds bytes to the parser. False when they are not a well-formed request.
    bool feed(const char *data, size_t size)
    {
        const size_t used = http_parser_execute(&parser, settings(), data, size);
        const http_errno e = HTTP_PARSER_ERRNO(&parser);
        if (e == HPE_PAUSED) {
            if (headersComplete && !messageComplete && rest.isEmpty())
                rest = QByteArray(data + used, qsizetype(size - used));
            return true;
        }
        return e == HPE_OK && used == size;
    }

    static const http_parser_settings *settings()
    {
        static const http_parser_settings s = [] {
            http_parser_settings t;
            http_parser_settings_init(&t);
            t.on_url = [](http_parser *p, const char *at, size_t n) {
                auto *c = static_cast<Connection *>(p->data);
                c->target.append(at, qsizetype(n));
                return c->target.size() > 65536 ? 1 : 0;
            };
            t.on_header_field = [](http_parser *p, const char *at, size_t n) {
                auto *c = static_cast<Connection *>(p->data);
                if (c->inValue || c->headers.isEmpty()) {
                    c->headers.append(QPair<QByteArray, QByteArray>());
                    c->inValue = false;
                }
                c->headers.last().first.append(at, qsizetype(n));
                return c->headers.size() > 200 ? 1 : 0;
            };
            t.on_header_value = [](http_parser *p, const char *at, size_t n) {
                auto *c = static_cast<Connection *>(p->data);
                if (c->headers.isEmpty())
                    return 1;
                c->inValue = true;
                c->headers.last().second.append(at, qsizetype(n));
                return 0;
            };
            t.on_headers_complete = [](http_parser *p) {
                auto *c = static_cast<Connection *>(p->data);
                c->headersComplete = true;
                c->headersDone = Clock::now();
                // Nothing of the body is parsed until the sender has been checked.
                http_parser_pause(p, 1);
                return 0;
            };
            t.on_body = [](http_parser *p, const char *at, size_t n) {
                auto *c = static_cast<Connection *>(p->data);
                if (c->body.size() + qint64(n) > c->bodyLimit) {
                    c->bodyTooLarge = true;
                    return 1;
                }
                c->body.append(at, qsizetype(n));
                return 0;
            };
            t.on_message_complete = [](http_parser *p) {
                auto *c = static_cast<Connection *>(p->data);
                c->messageComplete = true;
                http_parser_pause(p, 1); // one request per connection: the rest is ignored
                return 0;
            };
            return t;
        }();
        return &s;
    }

    // The header view of the request (no body yet).
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second.trimmed();
        }
        return {};
    }
};

LocalService::LocalService(ServiceConfig config, ReportJobSink &sink, std::shared_ptr<ErpClient> erp)
    : m_actions(std::move(config), sink, std::move(erp))
{
}

LocalService::~LocalService()
{
    stop();
}

bool LocalService::start(QString *error)
{
    stop();
    const Settings &s = m_actions.config().settings;

    QList<Address> usable;
    for (const QString &text : s.bindAddresses) {
        Address a;
        if (!parseAddress(text, &a)) {
            *error = QStringLiteral("Not an IP address to listen on: \"%1\"").arg(text);
            return false;
        }
        int probePort = 0;
        const int fd = openListener(a, &probePort);
        if (fd == -EADDRNOTAVAIL || fd == -EAFNOSUPPORT) {
            qWarning("Local service: address %s is not available on this machine; skipped", qPrintable(a.text));
            continue;
        }
        if (fd >= 0)
            ::close(fd);
        usable.append(a);
    }
    if (usable.isEmpty()) {
        *error = QStringLiteral("None of the addresses to listen on is available: %1")
                     .arg(s.bindAddresses.join(QStringLiteral(", ")));
        return false;
    }

    // Port 0: a free port, the same on every address: the first address picks one, and
    // the whole set is tried again when another program takes it in between.
    std::vector<int> sockets;
    int port = s.servicePort;
    for (int attempt = 0;; ++attempt) {
        sockets.clear();
        int chosen = port;
        QStringList where;
        bool ok = true;
        for (const Address &a : usable) {
            const int fd = openListener(a, &chosen);
            where.append(listeningPort(a, chosen));
            if (fd < 0) {
                *error = QStringLiteral("Cannot listen on %1: %2").arg(where.last(), QString::fromLocal8Bit(strerror(-fd)));
                ok = false;
                break;
            }
            sockets.push_back(fd);
        }
        if (ok) {
            m_port = chosen;
            m_listening = where;
            break;
        }
        for (int fd : sockets)
            ::close(fd);
        if (s.servicePort != 0 || attempt == 20)
            return false;
    }

    m_listeners = sockets;
    m_hosts = std::make_unique<ServiceHostNames>(s.bindAddresses, m_port);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopping = false;
    m_running = true;
    m_listener = std::thread([this] { listenLoop(); });
    for (int i = 0; i < s.serviceThreads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    return true;
}

void LocalService::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    const uint64_t one = 1;
    (void)::write(m_wake, &one, sizeof one);
    m_listener.join();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear(); // not started: closed unanswered
    }
    m_queueChanged.notify_all();
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
    ::close(m_wake);
    m_wake = -1;
    m_running = false;
}

void LocalService::listenLoop()
{
    const Settings &s = m_actions.config().settings;
    const auto headerDeadline = std::chrono::seconds(s.headerDeadlineSec);
    std::vector<std::unique_ptr<Connection>> open; // reading headers, or lingering
    std::vector<pollfd> fds;
    char buffer[16384];

    while (!m_stopping) {
        fds.clear();
        fds.push_back({m_wake, POLLIN, 0});
        for (int fd : m_listeners)
            fds.push_back({fd, POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        for (const auto &c : open) {
            fds.push_back({c->fd, POLLIN, 0});
            next = std::min(next, c->lingering ? c->lingerUntil : c->accepted + headerDeadline);
        }
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), millisUntil(next) + 1);
        if (m_stopping)
            break;
        if (ready < 0 && errno != EINTR)
            qWarning("Local service: poll failed: %s", strerror(errno));

        // Connections first (their indexes follow the listeners), so the vector is not
        // changed under the loop by new ones.
        const size_t first = 1 + m_listeners.size();
        std::vector<std::unique_ptr<Connection>> still;
        still.reserve(open.size());
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < open.size(); ++i) {
            std::unique_ptr<Connection> &c = open[i];
            const short events = fds[first + i].revents;
            if (events) {
                const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    continue; // closed by the client: dropped
                if (n > 0 && !c->lingering) {
                    if (!c->feed(buffer, size_t(n))) {
                        sendNow(c->fd, kBadRequest);
                        continue;
                    }
                    if (c->headersComplete) {
                        headersRead(c);
                        if (c) // refused: lingers
                            still.push_back(std::move(c));
                        continue;
                    }
                }
            }
            if (c->lingering ? now >= c->lingerUntil : now >= c->accepted + headerDeadline)
                continue; // too slow: closed without a reply
            still.push_back(std::move(c));
        }
        open.swap(still);

        for (size_t l = 0; l < m_listeners.size(); ++l) {
            if (!fds[1 + l].revents)
                continue;
            for (;;) {
                const int fd = ::accept4(m_listeners[l], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                // At the limit, the connection that has taken longest makes room: a flood of
                // silent connections cannot keep a new one out.
                if (open.size() >= size_t(s.pendingConnections)) {
                    auto oldest = std::min_element(open.begin(), open.end(), [](const auto &a, const auto &b) {
                        return a->accepted < b->accepted;
                    });
                    open.erase(oldest);
                }
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->accepted = Clock::now();
                c->bodyLimit = s.bodyLimit;
                open.push_back(std::move(c));
            }
        }
    }
    open.clear();
    for (int fd : m_listeners)
        ::close(fd);
    m_listeners.clear();
}

void LocalService::headersRead(std::unique_ptr<Connection> &c)
{
    const QByteArray method = c->method();
    QByteArray reply;
    if (method != "GET" && method != "HEAD" && method != "POST") {
        reply = kEmptyReply;
    } else {
        RequestView view;
        view.method = method;
        view.headers = c->headers;
        for (auto &h : view.headers)
            h.second = h.second.trimmed();
        QString refusal;
        const qint64 limit = m_actions.config().settings.bodyLimit;
        if (!CheckSender(view, *m_hosts, m_actions.origins(), &refusal))
            reply = framedReply(method, ErrorReply(refusal));
        else if ((c->parser.flags & F_CONTENTLENGTH) && c->parser.content_length > quint64(limit))
            reply = framedReply(method, ErrorReply(QStringLiteral("请求数据体过大, 上限为 %1 字节").arg(limit)));
    }
    if (reply.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_queue.push_back(std::move(c));
        }
        m_queueChanged.notify_one();
        return;
    }
    // Refused: the reply, then the connection lingers (what the client still sends is
    // read and dropped) and closes.
    sendNow(c->fd, reply);
    ::shutdown(c->fd, SHUT_WR);
    c->lingering = true;
    c->lingerUntil = Clock::now() + kLinger;
}

void LocalService::workerLoop()
{
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            c = std::move(m_queue.front());
            m_queue.pop_front();
        }
        serve(*c);
    }
}

void LocalService::serve(Connection &c)
{
    const Settings &s = m_actions.config().settings;
    const QByteArray method = c.method();

    // The body, at no less than the minimum rate once the grace time is over: the
    // deadline for each next byte moves with what has arrived.
    bool broken = false;
    http_parser_pause(&c.parser, 0);
    const QByteArray already = std::exchange(c.rest, {});
    if (!already.isEmpty() && !c.feed(already.constData(), size_t(already.size())))
        broken = true;
    char buffer[65536];
    const double rate = double(s.bodyMinRate);
    while (!broken && !c.messageComplete) {
        const auto allowed = std::chrono::duration<double>(double(s.bodyGraceSec) + double(c.body.size() + 1) / rate);
        const Clock::time_point deadline = c.headersDone + std::chrono::duration_cast<Clock::duration>(allowed);
        if (m_stopping || Clock::now() >= deadline) {
            broken = true;
            break;
        }
        pollfd p{c.fd, POLLIN, 0};
        ::poll(&p, 1, std::min(millisUntil(deadline) + 1, 250));
        if (!p.revents)
            continue;
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (!c.feed(buffer, size_t(n)))
                broken = true;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            broken = true;
        }
    }

    QByteArray reply;
    if (c.bodyTooLarge) {
        reply = ErrorReply(QStringLiteral("请求数据体过大, 上限为 %1 字节").arg(s.bodyLimit));
    } else if (broken) {
        // A client that stopped sending (or was too slow) must not have half a body stored
        // as if it were whole.
        reply = ErrorReply(QStringLiteral("请求数据体不完整"));
    } else {
        QByteArray path = c.target;
        QByteArray query;
        http_parser_url url;
        http_parser_url_init(&url);
        if (http_parser_parse_url(c.target.constData(), size_t(c.target.size()), 0, &url) == 0) {
            path = (url.field_set & (1 << UF_PATH)) ? c.target.mid(url.field_data[UF_PATH].off, url.field_data[UF_PATH].len)
                                                    : QByteArray();
            if (url.field_set & (1 << UF_QUERY))
                query = c.target.mid(url.field_data[UF_QUERY].off, url.field_data[UF_QUERY].len);
        } else {
            const qsizetype mark = c.target.indexOf('?');
            if (mark >= 0) {
                query = c.target.mid(mark + 1);
                path = c.target.left(mark);
            }
        }
        QList<QPair<QByteArray, QByteArray>> headers = c.headers;
        for (auto &h : headers)
            h.second = h.second.trimmed();
        const QByteArray contentType = c.header("Content-Type");
        const RequestView view = RequestView::make(method, QString::fromUtf8(QByteArray::fromPercentEncoding(path)), query,
                                                   contentType, std::move(c.body), std::move(headers));
        reply = m_actions.handle(view);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(s.requestTimeoutMs);
    if (sendAll(c.fd, framedReply(method, reply), deadline))
        ::shutdown(c.fd, SHUT_WR);
    if (broken || c.bodyTooLarge) {
        // The client may still be sending: read and drop it for a moment so the reply is
        // not lost to a reset.
        const Clock::time_point until = Clock::now() + kLinger;
        while (!m_stopping && Clock::now() < until) {
            pollfd p{c.fd, POLLIN, 0};
            if (::poll(&p, 1, std::min(millisUntil(until) + 1, 250)) <= 0)
                continue;
            if (::recv(c.fd, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }
}

} // namespace kovra
