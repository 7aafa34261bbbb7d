#include "LocalService.h"

#include "Envelope.h"

#include <civetweb.h>

#include <QtDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace kovra {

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

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });
}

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

// Binds a socket to the address; returns the port it got (for port 0) or -errno.
int probe(const Address &a, int port)
{
    const int fd = ::socket(a.family, SOCK_STREAM, 0);
    if (fd < 0)
        return -errno;
    int result = 0;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.family == AF_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(quint16(port));
        inet_pton(AF_INET, a.literal.constData(), &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            result = -errno;
        else if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            result = ntohs(sa.sin_port);
    } else {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(quint16(port));
        inet_pton(AF_INET6, a.literal.constData(), &sa.sin6_addr);
        socklen_t len = sizeof sa;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            result = -errno;
        else if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            result = ntohs(sa.sin6_port);
    }
    ::close(fd);
    return result;
}

QString listeningPort(const Address &a, int port)
{
    if (a.family == AF_INET6)
        return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(a.literal)).arg(port);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(a.literal)).arg(port);
}

bool writeAll(mg_connection *conn, const QByteArray &bytes)
{
    return mg_write(conn, bytes.constData(), size_t(bytes.size())) == int(bytes.size());
}

} // namespace

LocalService::LocalService(ServiceConfig config, ReportJobSink &sink, std::shared_ptr<ErpClient> erp)
    : m_actions(std::move(config), sink, std::move(erp))
{
}

LocalService::~LocalService()
{
    stop();
}

void LocalService::stop()
{
    if (m_context) {
        mg_stop(m_context);
        m_context = nullptr;
    }
}

bool LocalService::start(QString *error)
{
    initLibrary();
    stop();
    const Settings &s = m_actions.config().settings;
    const bool ipv6 = mg_check_feature(MG_FEATURES_IPV6) != 0;

    QList<Address> usable;
    for (const QString &text : s.bindAddresses) {
        Address a;
        if (!parseAddress(text, &a)) {
            *error = QStringLiteral("Not an IP address to listen on: \"%1\"").arg(text);
            return false;
        }
        if (a.family == AF_INET6 && !ipv6) {
            qWarning("Local service: this build of the HTTP server has no IPv6; not listening on %s",
                     qPrintable(a.text));
            continue;
        }
        const int r = probe(a, 0);
        if (r == -EADDRNOTAVAIL || r == -EAFNOSUPPORT) {
            qWarning("Local service: address %s is not available on this machine; skipped", qPrintable(a.text));
            continue;
        }
        usable.append(a);
    }
    if (usable.isEmpty()) {
        *error = QStringLiteral("None of the addresses to listen on is available: %1")
                     .arg(s.bindAddresses.join(QStringLiteral(", ")));
        return false;
    }

    QStringList ports;
    if (s.servicePort != 0) {
        for (const Address &a : usable)
            ports.append(listeningPort(a, s.servicePort));
        return startOn(ports, s.servicePort, error);
    }
    // A free port, the same on every address: take one from the first address, and try
    // again when another program takes it in between.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = probe(usable.first(), 0);
        if (port <= 0)
            break;
        ports.clear();
        for (const Address &a : usable)
            ports.append(listeningPort(a, port));
        if (startOn(ports, port, error))
            return true;
    }
    return false;
}

bool LocalService::startOn(const QStringList &addresses, int port, QString *error)
{
    const Settings &s = m_actions.config().settings;
    const QByteArray ports = addresses.join(QLatin1Char(',')).toLatin1();
    const QByteArray threads = QByteArray::number(s.serviceThreads);
    const QByteArray timeout = QByteArray::number(s.requestTimeoutMs);
    const char *options[] = {
        "listening_ports", ports.constData(),
        "num_threads", threads.constData(),
        "request_timeout_ms", timeout.constData(),
        "enable_keep_alive", "no",
        "decode_url", "yes",
        nullptr,
    };
    mg_callbacks callbacks{};
    callbacks.begin_request = &LocalService::beginRequest;
    mg_init_data init{};
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options;
    char text[256] = {};
    unsigned code = 0;
    mg_error_data err{};
    err.code = &code;
    err.text = text;
    err.text_buffer_size = sizeof text;
    m_context = mg_start2(&init, &err);
    if (!m_context) {
        *error = QStringLiteral("Cannot listen on %1: %2").arg(QString::fromLatin1(ports), QString::fromUtf8(text));
        return false;
    }
    m_port = port;
    m_listening = addresses;
    return true;
}

int LocalService::beginRequest(mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    auto *self = static_cast<LocalService *>(info->user_data);
    self->serve(conn);
    return 1; // answered here; the server sends nothing of its own
}

void LocalService::serve(mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    const QByteArray method(info->request_method ? info->request_method : "");
    if (method != "GET" && method != "HEAD" && method != "POST") {
        mg_write(conn, kEmptyReply, sizeof kEmptyReply - 1);
        return;
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType;
    for (int i = 0; i < info->num_headers; ++i) {
        const QByteArray name(info->http_headers[i].name ? info->http_headers[i].name : "");
        const QByteArray value(info->http_headers[i].value ? info->http_headers[i].value : "");
        if (contentType.isEmpty() && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = value;
        headers.append({name, value});
    }

    // The body, up to the limit. A larger one is not read: the reply says so.
    const qint64 limit = m_actions.config().settings.bodyLimit;
    bool tooLarge = info->content_length > limit;
    bool incomplete = false;
    QByteArray body;
    if (!tooLarge && info->content_length != 0) {
        if (info->content_length > 0)
            body.reserve(qsizetype(info->content_length));
        char buffer[16384];
        for (;;) {
            const int n = mg_read(conn, buffer, sizeof buffer);
            if (n < 0)
                incomplete = true;
            if (n <= 0)
                break;
            if (body.size() + n > limit) {
                tooLarge = true;
                break;
            }
            body.append(buffer, n);
        }
        // A client that stopped sending (or timed out) mid-body must not have half a body
        // stored as if it were whole.
        if (info->content_length > 0 && body.size() != info->content_length)
            incomplete = true;
    }

    const char *path = info->local_uri_raw ? info->local_uri_raw
        : info->local_uri                  ? info->local_uri
                                           : info->request_uri;
    QByteArray reply;
    if (tooLarge) {
        reply = ErrorReply(QStringLiteral("请求数据体过大, 上限为 %1 字节").arg(limit));
        body.clear();
    } else if (incomplete) {
        reply = ErrorReply(QStringLiteral("请求数据体不完整"));
        body.clear();
    } else {
        const RequestView view = RequestView::make(method, QString::fromUtf8(path ? path : ""),
                                                   QByteArray(info->query_string ? info->query_string : ""),
                                                   contentType, std::move(body), std::move(headers));
        reply = m_actions.handle(view);
    }

    QByteArray head(kReplyHead);
    head += "Content-Length: " + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n";
    if (method == "HEAD") {
        writeAll(conn, head);
    } else {
        head += reply;
        writeAll(conn, head);
    }
}

} // namespace kovra
