// Local service figures:
//   load  /cache/get with a new connection per request over loopback: requests per second
//         and latency percentiles, side by side with nginx serving a static file of the
//         same size on loopback in the same run;
//   bind  binding a report data JSON of 50,000 rows (about 10 MB): time and peak memory.
//
//   service_bench [load|bind|all] [--requests N] [--concurrency C]
#include "LocalService.h"
#include "ReportData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A job sink for the LocalService constructor that drops every submitted job and reports no active
// report window; the benchmark only calls /cache/get.
class NullSink final : public kovra::ReportJobSink {
public:
    void submit(std::shared_ptr<kovra::ReportJob>) override {}
    bool reportWindowActive() const override { return false; }
};

// Totals of one runLoad. percentile expects latencyMs sorted ascending, which runLoad does before
// returning.
struct LoadResult {
    double seconds = 0;
    int ok = 0;
    int failed = 0;
    std::vector<double> latencyMs;
    double percentile(double p) const
    {
        if (latencyMs.empty())
            return 0;
        // Index floor(p·n), clamped to the last sample. With 20,000 samples p 0.99 picks index
        // 19,800, and p 1.0 would clamp to 19,999. An empty list gives 0.
        return latencyMs[std::min(latencyMs.size() - 1, size_t(p * double(latencyMs.size())))];
    }
};

// One request on a new connection; true when a whole 200 reply with `expected` came back.
bool oneRequest(int port, const QByteArray &request, const QByteArray &expected)
{
    // A fresh socket per call, so each latency includes connecting and closing.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // A 10 s receive timeout ends a stalled reply; the recv loop then stops with whatever arrived.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size())) {
        QByteArray reply;
        char buffer[4096];
        // Reads until the peer closes, which the "Connection: close" request asks for; no length
        // header is parsed. An error or timeout also ends the loop.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, n);
        // Only the status line and the trailing body bytes are checked, so any headers pass.
        ok = reply.startsWith("HTTP/1.1 200") && reply.endsWith(expected);
    }
    ::close(fd);
    return ok;
}

// Threads share the atomic counter, and each fetch_add claims one request number. The total is
// therefore exactly `requests` whatever the concurrency. With 5 requests and 2 threads, numbers 0
// to 4 run and the threads stop on 5 and 6. Each thread appends only to its own latency vector, so
// no lock is needed. The vectors are merged after join.
LoadResult runLoad(int port, const QByteArray &path, const QByteArray &expected, int requests, int concurrency)
{
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::atomic<int> next{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(concurrency));
    std::atomic<int> ok{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t) {
        threads.emplace_back([&, t] {
            while (next.fetch_add(1) < requests) {
                const auto begin = Clock::now();
                const bool good = oneRequest(port, request, expected);
                latencies[size_t(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                (good ? ok : failed)++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    LoadResult r;
    // Wall time runs from before the first thread starts to after the last join.
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.ok = ok;
    r.failed = failed;
    for (auto &l : latencies)
        r.latencyMs.insert(r.latencyMs.end(), l.begin(), l.end());
    std::sort(r.latencyMs.begin(), r.latencyMs.end());
    return r;
}

void printLoad(const char *name, const LoadResult &r)
{
    // The rate counts failures too: 20,000 requests in 2.5 s print 8000 req/s.
    std::printf("%-28s %8.0f req/s  p50 %6.2f ms  p99 %7.2f ms  max %7.2f ms  ok %d  failed %d\n", name,
                double(r.ok + r.failed) / r.seconds, r.percentile(0.50), r.percentile(0.99),
                r.latencyMs.empty() ? 0.0 : r.latencyMs.back(), r.ok, r.failed);
}

// Binding to port 0 on loopback lets the kernel pick a port, read back with getsockname. The
// socket is closed before the port is handed to nginx.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// Up to 100 connect attempts 50 ms apart, about 5 s in all; true at the first success.
bool waitForPort(int port)
{
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(quint16(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The service reads bench.json from its data folder, so /cache/get?key=bench should answer with
// the stored text wrapped as in `reply`. oneRequest compares the reply's end with those bytes.
int load(int requests, int concurrency)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data/");
    QDir().mkpath(data);
    const QByteArray stored = "{\"user\":\"bench\",\"columns\":[\"a\",\"b\",\"c\"],\"widths\":[120,80,64],\"sort\":\"a\"}";
    QFile f(data + QStringLiteral("bench.json"));
    f.open(QIODevice::WriteOnly);
    f.write(stored);
    f.close();
    const QByteArray reply = "{\"code\": 0,\"data\":" + stored + "}";

    NullSink sink;
    // Settings come from a path not meant to exist. The fields the benchmark relies on are then
    // set explicitly.
    kovra::ServiceConfig config = kovra::ServiceConfig::fromSettings(kovra::Settings::loadFrom(QStringLiteral("/nonexistent.ini")));
    config.dataFolder = data;
    // Port 0 lets the service choose; service.port() is read after start.
    config.settings.servicePort = 0;
    config.settings.bindAddresses = {QStringLiteral("127.0.0.1")};
    kovra::LocalService service(config, sink);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "service: %s\n", qPrintable(error));
        return 1;
    }

    // nginx with a static file holding the same bytes as the service's reply.
    const QString www = dir.path() + QStringLiteral("/www/");
    QDir().mkpath(www);
    // nginx serves a file holding `reply` itself, so both servers end their replies with the same
    // bytes.
    QFile page(www + QStringLiteral("bench.json"));
    page.open(QIODevice::WriteOnly);
    page.write(reply);
    page.close();
    // nginx's workers run as an unprivileged user when started as root: let them read.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Opens the temporary directory, the web root and the file to others (rwxr-xr-x).
    QFile::setPermissions(dir.path(), readable);
    QFile::setPermissions(www, readable);
    QFile::setPermissions(www + QStringLiteral("bench.json"), readable);
    const int nginxPort = freePort();
    const QString conf = dir.path() + QStringLiteral("/nginx.conf");
    QFile c(conf);
    c.open(QIODevice::WriteOnly);
    // daemon off keeps nginx in the foreground, where QProcess can terminate it. keepalive_timeout
    // 0 closes every connection, as the service run does. The pid file, error log and temp paths
    // all sit in the temporary directory; %1 is that directory, %2 the port, %3 the web root.
    c.write(QStringLiteral("daemon off;\nworker_processes 2;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                           "events { worker_connections 1024; }\n"
                           "http { access_log off; keepalive_timeout 0;\n"
                           "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                           "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                           "  server { listen 127.0.0.1:%2; root %3; } }\n")
                .arg(dir.path())
                .arg(nginxPort)
                .arg(www)
                .toUtf8());
    c.close();
    QProcess nginx;
    nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    nginx.start(QStringLiteral("nginx"), {QStringLiteral("-c"), conf, QStringLiteral("-p"), dir.path()});
    // The nginx row is skipped when nginx does not start or does not listen within about 5 s.
    const bool haveNginx = nginx.waitForStarted(5000) && waitForPort(nginxPort);

    std::printf("%d requests, %d concurrent connections, a new connection each; reply %lld bytes\n", requests,
                concurrency, static_cast<long long>(reply.size()));
    // A warm-up of at most 2,000 requests whose results are discarded.
    runLoad(service.port(), "/cache/get?key=bench", reply, std::min(requests, 2000), concurrency); // warm-up
    printLoad("kovra-service /cache/get", runLoad(service.port(), "/cache/get?key=bench", reply, requests, concurrency));
    if (haveNginx) {
        runLoad(nginxPort, "/bench.json", reply, std::min(requests, 2000), concurrency);
        printLoad("nginx static file", runLoad(nginxPort, "/bench.json", reply, requests, concurrency));
        nginx.terminate();
        nginx.waitForFinished(5000);
    } else {
        std::printf("nginx not available\n");
    }
    service.stop();
    return 0;
}

// This process's peak resident size, in KiB on Linux.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The second field of /proc/self/statm is resident pages, times the page size in KiB; 2,500 pages
// of 4 KiB give 10,000 KiB. Fewer than two fields give 0.
long currentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Fifty thousand rows come to about 10 MB. Values don't always match the column types: amount is a
// "¥" string in a number column, time a bare number in a string column, invoiced true and note
// null.
QString bigReportData(int rows)
{
    QByteArray json;
    json.reserve(11 << 20);
    json += "{\"Head\":[{\"caption\":\"客户\",\"field\":\"customer\",\"value\":\"上海明远电子有限公司\"}],"
            "\"MasterData\":{\"columns\":["
            "{\"caption\":\"品名\",\"field\":\"name\",\"type\":\"string\"},"
            "{\"caption\":\"规格\",\"field\":\"model\",\"type\":\"string\"},"
            "{\"caption\":\"数量\",\"field\":\"qty\",\"type\":\"number\"},"
            "{\"caption\":\"单价\",\"field\":\"price\",\"type\":\"number\"},"
            "{\"caption\":\"金额\",\"field\":\"amount\",\"type\":\"number\"},"
            "{\"caption\":\"备注\",\"field\":\"memo\",\"type\":\"string\"},"
            "{\"caption\":\"时间\",\"field\":\"time\",\"type\":\"string\"},"
            "{\"caption\":\"订单\",\"field\":\"order\",\"type\":\"string\"},"
            "{\"caption\":\"已开票\",\"field\":\"invoiced\",\"type\":\"string\"},"
            "{\"caption\":\"说明\",\"field\":\"note\",\"type\":\"string\"}],\"dataSet\":[";
    for (int i = 0; i < rows; ++i) {
        if (i)
            json += ',';
        json += "[\"无线鼠标 型号" + QByteArray::number(i) + "\",\"M220 黑色 USB 接收器\"," + QByteArray::number(i % 97 + 1)
            + "," + QByteArray::number(45.5 + i % 13, 'f', 2) + ",\"¥" + QByteArray::number((i % 97 + 1) * 45.5, 'f', 2)
            + "\",\"第" + QByteArray::number(i) + "行 备注文字 for testing, 送货地址 上海市浦东新区 仓库 B-12\","
            + QByteArray::number(1700000000 + i) + ",\"SO-2026-" + QByteArray::number(100000 + i) + "\",true,null]";
    }
    json += "],\"summary\":{\"amount\":\"123456.78\"}},\"Foot\":[{\"caption\":\"制单\",\"field\":\"maker\",\"value\":\"张三\"}]}";
    // Converted to QString (UTF-16), the form parseReportData takes.
    return QString::fromUtf8(json);
}

int bind()
{
    const int rows = 50000;
    const QString json = bigReportData(rows);
    // Re-encoded only to report the size in UTF-8.
    const double utf8Mb = double(json.toUtf8().size()) / (1 << 20);
    const long before = currentKb();
    // Peak of this process so far; the binding's own peak is measured in a child, so the
    // text it was given is all it starts with.
    const pid_t child = fork();
    if (child == 0) {
        // The child reaches the text through page tables of its own, first touched here
        // and not in the service, whose text was just written: touch it before timing.
        char16_t sum = 0;
        // XORs every UTF-16 unit into a volatile, so the loop is kept and the pages are touched
        // before the clock starts.
        for (QChar c : json)
            sum ^= c.unicode();
        volatile char16_t touched = sum;
        (void)touched;
        const long startPeak = peakKb();
        const auto start = Clock::now();
        kovra::ReportData data;
        data.parseReportData(json);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long after = currentKb();
        std::printf("bind %d rows, %.1f MB of JSON text (UTF-8): %.0f ms; rows bound %d; resident before %ld MB, "
                    "after %ld MB, peak %ld MB (peak above the start %ld MB)\n",
                    rows, utf8Mb, ms, data.masterData().rowCount(), before / 1024, after / 1024,
                    peakKb() / 1024, (peakKb() - startPeak) / 1024);
        std::fflush(stdout);
        // _exit leaves the child without running Qt teardown; the parent sees status 0.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Ignoring SIGPIPE keeps a write to a closed socket from ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QString mode = QStringLiteral("all");
    int requests = 20000;
    int concurrency = 64;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Clamped to 1 to 1,000,000 requests and 1 to 1,000 connections. An unreadable number
        // gives 0 and so becomes 1.
        if (args[i] == QStringLiteral("--requests") && i + 1 < args.size())
            requests = std::clamp(args[++i].toInt(), 1, 1000000);
        else if (args[i] == QStringLiteral("--concurrency") && i + 1 < args.size())
            concurrency = std::clamp(args[++i].toInt(), 1, 1000);
        else
            mode = args[i];
    }
    int rc = 0;
    // The exit code ORs both runs' results, so it is nonzero if either failed.
    if (mode == QStringLiteral("load") || mode == QStringLiteral("all"))
        rc |= load(requests, concurrency);
    if (mode == QStringLiteral("bind") || mode == QStringLiteral("all"))
        rc |= bind();
    return rc;
}
