// A small HTTP server on a free loopback port for tests that need a server to misbehave in
// ways real servers do: answer with endless or oversized bodies, accept and never answer,
// or serve chosen bytes with a chosen Content-Type. Each connection runs on its own thread
// and gets the request (request line, headers and a Content-Length body); the handler
// writes the reply on the socket. Stopping the server shuts down every open connection and
// waits for the handlers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kovra::test {

class LoopbackServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray head;   // request line and headers
        QByteArray body;
    };
    // Writes the reply on `fd` (the server closes it afterwards). May block, e.g. in
    // waitForStop().
    using Handler = std::function<void(LoopbackServer &server, int fd, const Request &request)>;

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 64) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackServer() { stop(); }

    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // The targets of the requests received so far, in order of arrival.
    QStringList targets() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets;
    }
    int requestCount() const { return int(targets().size()); }

    // Waits until `count` requests have arrived; false when the server stopped first or
    // `limit` passed (a guard against a test hanging, not a timing check).
    bool waitForRequests(int count, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_stopping || m_targets.size() >= count; })
            && m_targets.size() >= count;
    }
    // Waits until every handler that started has returned.
    bool waitForHandlers(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_running == 0; });
    }
    // For handlers that hold a connection open: returns once the server stops.
    void waitForStop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopping; });
    }
    bool stopping() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping && m_listen < 0)
                return;
            m_stopping = true;
            for (const int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_changed.notify_all();
        if (m_listen >= 0) {
            ::shutdown(m_listen, SHUT_RDWR);
            ::close(m_listen);
        }
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
        m_listen = -1;
    }

    // Writes all of `bytes`; false when the peer is gone.
    static bool sendAll(int fd, const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // A whole reply with a body.
    static bool reply(int fd, const QByteArray &body, const QByteArray &contentType = "application/json",
                      int status = 200)
    {
        return sendAll(fd, "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType
                               + "\r\nContent-Length: " + QByteArray::number(body.size())
                               + "\r\nConnection: close\r\n\r\n" + body);
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_open.push_back(fd);
            ++m_running;
            m_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        Request request;
        if (readRequest(fd, request)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_targets.append(QString::fromUtf8(request.target));
            }
            m_changed.notify_all();
            m_handler(*this, fd, request);
        }
        {
            // Out of the list before the number is freed for another connection.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open.remove(fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_running;
        }
        m_changed.notify_all();
    }

    static bool readRequest(int fd, Request &request)
    {
        QByteArray raw;
        char buffer[16384];
        qsizetype end = -1;
        while ((end = raw.indexOf("\r\n\r\n")) < 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            raw.append(buffer, n);
        }
        request.head = raw.left(end);
        const QList<QByteArray> lines = request.head.split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        request.body = raw.mid(end + 4);
        while (request.body.size() < length) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.body.append(buffer, n);
        }
        return true;
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::list<int> m_open;
    std::list<std::thread> m_threads;
    int m_running = 0;
    QStringList m_targets;
};

} // namespace kovra::test
