/*
 * Runs the real programs as child processes, talks raw HTTP to them over loopback, builds
 * self-checking cache values and collects failures for the load programs. A Child sends its merged
 * output to a temporary log file, and output() rereads that file, so start() can poll it for the
 * port line and stop() can keep the last log before deleting the file. exchange() uses a new TCP
 * connection for each request, reads until the peer closes, then splits the bytes into status,
 * headers and body, which wellFormedServiceReply() compares against the service's fixed header
 * order. cacheValue() derives a value's padding from key, writer and sequence through mix(), and
 * parseCacheValue() accepts a text only if regenerating it gives the same bytes. Failures guards
 * its count and kept details with a mutex, so writer threads can report concurrently.
 */
#include "LoadSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace kovra::load {

// ---- child processes -------------------------------------------------------------------

namespace {

QString newLogFile()
{
    // Output goes to a file, never to a pipe nobody reads while the load runs.
    QTemporaryFile file(QStringLiteral("/tmp/kovra-load-XXXXXX.log"));
    // Without this, the QTemporaryFile destructor would delete the log as this function returns;
    // Child::stop() removes the file instead.
    file.setAutoRemove(false);
    // Opening creates the file and fixes the random part of the name. The handle closes when
    // `file` leaves scope, but the file itself stays.
    file.open();
    return file.fileName();
}

} // namespace

bool Child::start(const QString &program, const QStringList &args, const QProcessEnvironment &env, bool waitForPort,
                  QString *error, int ms)
{
    // Reusing a Child first ends any earlier process and deletes its log, then clears the port and
    // cached output so values from the earlier run do not survive.
    stop();
    m_port = 0;
    m_out.clear();
    const QString log = newLogFile();
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels); // one file, one offset
    m_process.setStandardOutputFile(log);
    // The log path lives in the process's object name, where output() and stop() read it back. An
    // empty name means no log file is owned.
    m_process.setObjectName(log);
    m_process.start(program, args);
    if (!m_process.waitForStarted(ms)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    if (!waitForPort)
        return true;
    // The trailing newline is required so a port still being written is not taken too early: for
    // 8080, a half-written "…:80" does not match.
    const QRegularExpression pattern(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each poll rereads the whole log from its start.
        const auto match = pattern.match(QString::fromUtf8(output()));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        // A child that has exited will print nothing more, so waiting ends early and the error
        // carries its log.
        if (m_process.state() != QProcess::Running)
            break;
        QThread::msleep(20);
    }
    *error = QStringLiteral("%1 did not report its port: %2").arg(program, QString::fromUtf8(output()));
    return false;
}

QByteArray Child::output()
{
    QFile f(m_process.objectName());
    // When the file cannot be opened, for example after stop() removed it, the previously read
    // m_out is returned unchanged.
    if (f.open(QIODevice::ReadOnly))
        m_out = f.readAll();
    return m_out;
}

void Child::stop(int ms)
{
    // Sends SIGTERM first. If the process has not finished within ms, sends SIGKILL and waits up
    // to ms again.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(ms)) {
            m_process.kill();
            m_process.waitForFinished(ms);
        }
    }
    if (!m_process.objectName().isEmpty()) {
        // Reads the log one last time, so output() still returns the final text after the file is
        // gone.
        output();
        QFile::remove(m_process.objectName());
        m_process.setObjectName(QString());
    }
}

void Child::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(30000);
    }
}

long rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB" yields 12345.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// ---- HTTP ------------------------------------------------------------------------------

HttpReply exchange(int port, const QByteArray &request, int timeoutMs)
{
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    // A timeout of 1500 becomes {1, 500000}. The limits apply to each send and recv call, not to
    // the whole exchange.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool closed = false;
    // If connect fails, raw stays empty, no header end is found, and the reply returns incomplete.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        qsizetype sent = 0;
        while (sent < request.size()) {
            // MSG_NOSIGNAL makes a closed peer produce an error instead of a SIGPIPE that would
            // end the test program.
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Only a zero-byte read counts as an orderly close. A timeout or error ends reading
            // with closed still false.
            if (n == 0)
                closed = true;
            if (n <= 0)
                break;
            reply.raw.append(buffer, n);
        }
    }
    ::close(fd);
    const qsizetype end = reply.raw.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = reply.raw.left(end).split('\n');
    reply.status = lines.first();
    if (reply.status.endsWith('\r'))
        reply.status.chop(1);
    qlonglong length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // A header line with no colon, or with a colon first, stops parsing: the headers parsed so
        // far are kept, the body stays empty and complete stays false.
        if (colon <= 0)
            return reply;
        reply.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
        if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    reply.body = reply.raw.mid(end + 4);
    // A missing Content-Length leaves length at -1, so the reply is never complete.
    // "Content-Length: 11" with the body {"code": 0} passes.
    reply.complete = closed && length == reply.body.size();
    return reply;
}

bool wellFormedServiceReply(const HttpReply &reply, QString *why)
{
    // Names and values are compared byte for byte, case included, and in this order.
    static const std::pair<const char *, const char *> kHead[] = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "POST,GET"},
        {"Access-Control-Allow-Credentials", "true"},
        {"Access-Control-Expose-Headers", "token,Server"},
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Server", "Kovra HTTP-Server"},
    };
    if (!reply.complete) {
        *why = QStringLiteral("incomplete reply (%1 bytes): %2")
                   .arg(reply.raw.size())
                   .arg(QString::fromUtf8(reply.raw.left(300)));
        return false;
    }
    if (reply.status != "HTTP/1.1 200 OK") {
        *why = QStringLiteral("status line \"%1\"").arg(QString::fromUtf8(reply.status));
        return false;
    }
    const size_t fixed = std::size(kHead);
    // The six fixed headers plus Content-Length and Connection make exactly eight.
    if (reply.headers.size() != fixed + 2) {
        *why = QStringLiteral("%1 headers").arg(reply.headers.size());
        return false;
    }
    for (size_t i = 0; i < fixed; ++i) {
        if (reply.headers[i].first != kHead[i].first || reply.headers[i].second != kHead[i].second) {
            *why = QStringLiteral("header %1 is \"%2: %3\"")
                       .arg(i)
                       .arg(QString::fromUtf8(reply.headers[i].first), QString::fromUtf8(reply.headers[i].second));
            return false;
        }
    }
    // Content-Length's value needs no check here, because complete already required it to equal
    // the body size.
    if (reply.headers[fixed].first != "Content-Length" || reply.headers[fixed + 1].first != "Connection"
        || reply.headers[fixed + 1].second != "close") {
        *why = QStringLiteral("the last headers are not Content-Length and Connection: close");
        return false;
    }
    return true;
}

QByteArray getRequest(const QByteArray &target)
{
    // Connection: close asks the server to close after replying, which ends exchange()'s read
    // loop.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

QByteArray postRequest(const QByteArray &target, const QByteArray &body, const QByteArray &contentType)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray successBody()
{
    return QByteArrayLiteral("{\"code\": 0}");
}

QByteArray errorBody(const QString &message)
{
    // Bodies are compared byte for byte, so spacing matters: here "code":"-1" has no space, while
    // successBody has "code": 0.
    return QByteArrayLiteral("{\"code\":\"-1\",\"message\":\"") + message.toUtf8() + QByteArrayLiteral("\",\"data\":null}");
}

QByteArray dataBody(const QByteArray &stored)
{
    return QByteArrayLiteral("{\"code\": 0,\"data\":") + stored + '}';
}

// ---- self-checking values --------------------------------------------------------------

std::uint64_t mix(std::uint64_t x)
{
    // Arithmetic wraps modulo 2^64, and equal inputs always give equal outputs, which
    // parseCacheValue relies on to regenerate a value.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

namespace {

std::uint64_t keyHash(const QByteArray &key)
{
    // Folds each key byte into h, so the padding depends on the key as well as on writer and
    // sequence.
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : key)
        h = (h ^ std::uint8_t(c)) * 1099511628211ULL;
    return h;
}

} // namespace

QByteArray cacheValue(const QByteArray &key, int writer, std::uint64_t seq)
{
    // Shifting the writer by 40 keeps it apart from seq while seq stays below 2^40. If r were
    // 1000005, r % 5 == 0 would give a length of 1000005 % 262144 = 213573; otherwise the length
    // is below 4000.
    std::uint64_t r = mix(keyHash(key) ^ mix(std::uint64_t(writer) << 40 ^ seq));
    // Mostly small texts, one in five large enough that writing it takes a while.
    const qsizetype length = (r % 5 == 0) ? qsizetype(r % 262144) : qsizetype(r % 4000);
    QByteArray v = "{\"key\":\"" + key + "\",\"w\":" + QByteArray::number(writer) + ",\"s\":" + QByteArray::number(seq)
        + ",\"n\":" + QByteArray::number(length) + ",\"p\":\"";
    v.reserve(v.size() + length + 2);
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each mix supplies eight bytes, one per character, with each byte taken modulo 36. Because i
    // == 0 mixes first, the padding never reuses the r that chose the length.
    for (qsizetype i = 0; i < length; ++i) {
        if (i % 8 == 0)
            r = mix(r);
        v.append(kChars[(r >> ((i % 8) * 8)) % 36]);
    }
    v += "\"}";
    return v;
}

bool parseCacheValue(const QByteArray &key, const QByteArray &text, int *writer, std::uint64_t *seq)
{
    // The key is part of the prefix, so a value stored under a different key fails at once.
    const QByteArray head = "{\"key\":\"" + key + "\",\"w\":";
    if (!text.startsWith(head))
        return false;
    const qsizetype s = text.indexOf(",\"s\":", head.size());
    const qsizetype n = text.indexOf(",\"n\":", head.size());
    // Both markers must exist, with "s" before "n".
    if (s < 0 || n < s)
        return false;
    bool ok1 = false, ok2 = false;
    const int w = text.mid(head.size(), s - head.size()).toInt(&ok1);
    const std::uint64_t q = text.mid(s + 5, n - s - 5).toULongLong(&ok2);
    // The text must equal a full regeneration, so a cut-off, mixed or altered text fails even when
    // its fields parse.
    if (!ok1 || !ok2 || w < 0 || text != cacheValue(key, w, q))
        return false;
    *writer = w;
    *seq = q;
    return true;
}

// ---- reporting -------------------------------------------------------------------------

void Failures::add(const QString &what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    // Every failure is counted, but only the first 20 details are kept.
    if (m_first.size() < 20)
        m_first.append(what);
}

int Failures::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void Failures::print(const char *title) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Printing under the lock gives a consistent count and list; each detail is cut to 600
    // characters.
    std::printf("%s: %d\n", title, m_count);
    for (const QString &f : m_first)
        std::printf("  %s\n", f.left(600).toUtf8().constData());
}

QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype i = args.indexOf(name);
    // The first exact match wins. A name given last with no value falls back.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

int intOption(const QStringList &args, const QString &name, int fallback)
{
    bool ok = false;
    const int v = option(args, name).toInt(&ok);
    // A missing or non-numeric value leaves ok false, so the fallback is returned.
    return ok ? v : fallback;
}

} // namespace kovra::load
