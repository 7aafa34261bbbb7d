// Shared by the load and crash programs: starting the real programs (kovra-service,
// KovraERP, demo-erp) as child processes, raw HTTP over loopback with a strict reading of
// the service's reply, self-checking cache values, and the memory of a process.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kovra::load {

using test::freePort;

// A child process; with `waitForPort`, started() waits for its
// "listening on 127.0.0.1:PORT" line.
class Child {
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // False with a message when the program does not start (or does not report its port
    // within `ms`).
    bool start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               bool waitForPort, QString *error, int ms = 30000);
    // SIGTERM and wait; SIGKILL after `ms`.
    void stop(int ms = 15000);
    // SIGKILL and wait.
    void kill();
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    int port() const { return m_port; }
    // Standard output and error read so far (the process' own log).
    QByteArray output();

private:
    QProcess m_process;
    QByteArray m_out;
    int m_port = 0;
};

// The resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
long rssKiB(qint64 pid);

// A port that was free a moment ago on 127.0.0.1.

struct HttpReply {
    bool complete = false;   // a whole reply: status, headers, Content-Length bytes, then close
    QByteArray status;       // "HTTP/1.1 200 OK"
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw;
};

// Sends the request on a new connection and reads until the server closes it.
HttpReply exchange(int port, const QByteArray &request, int timeoutMs = 60000);

// Whether the reply is one of the local service's replies, framed exactly as it frames
// them (status, the fixed headers in order, length, close); `why` says what is wrong.
bool wellFormedServiceReply(const HttpReply &reply, QString *why);

// A GET or a POST with a text/plain body.
QByteArray getRequest(const QByteArray &target);
QByteArray postRequest(const QByteArray &target, const QByteArray &body,
                       const QByteArray &contentType = "text/plain; charset=UTF-8");

// The exact reply bodies of the service.
QByteArray successBody();
QByteArray errorBody(const QString &message);
QByteArray dataBody(const QByteArray &stored);

// Cache values that check themselves: the value writer `w` puts with its sequence number
// `s` under `key` is a JSON text naming all three and padded to a length and content
// derived from them, so any stored text can be checked to be exactly one whole value
// (not a mix of two, not cut short) without keeping the values written.
QByteArray cacheValue(const QByteArray &key, int writer, std::uint64_t seq);
// The writer and sequence number of a text that is exactly cacheValue(key, w, s);
// false for anything else.
bool parseCacheValue(const QByteArray &key, const QByteArray &text, int *writer, std::uint64_t *seq);

// A small deterministic mixer (splitmix64).
std::uint64_t mix(std::uint64_t x);

// Failures kept for the report: all are counted, the first few kept with their detail.
class Failures {
public:
    void add(const QString &what);
    int count() const;
    void print(const char *title) const;

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    QStringList m_first;
};

// Command-line helpers: "--name value".
QString option(const QStringList &args, const QString &name, const QString &fallback = {});
int intOption(const QStringList &args, const QString &name, int fallback);

} // namespace kovra::load
