// Mixed cache load against the real local service (kovra-service) over loopback:
// many connections at once put, get and delete cache entries, some keys shared by every
// connection and some owned by one, while another thread reads every cache file again and
// again. Checks:
//   - every reply is whole and framed as the service frames replies, with the exact body
//     of its action;
//   - every cache file read at any moment is exactly one value that was put under its key
//     (never a mix of two, never cut short);
//   - a get returns exactly one value put under the key, or "无数据" only where a delete
//     or no put came first; on a connection's own keys it returns exactly its last put;
//   - after the load, no temporary file is left and the service stops cleanly.
// Reports requests per second and the service's resident memory at the start, after the
// warm-up, at its peak and at the end.
//
//   cache_load [--seconds 60] [--connections 64] [--shared-keys 8] [--service PATH]
//              [--max-rss-growth-mb N]   (fail when the end exceeds the warm-up by more)
#include "LoadSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace kovra::load;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kOwnKeys = 4;

enum class Op { Put, Get, Delete };

// What writer `w` does with its sequence number `s`: decided by (w, s) alone, so a value
// found anywhere can be traced back to the request that put it.
struct Step {
    Op op;
    bool shared;
    int index; // shared key number, or the writer's own key number
};

Step stepOf(int writer, std::uint64_t seq, int sharedKeys)
{
    const std::uint64_t r = mix((std::uint64_t(writer) << 40) ^ seq ^ 0x5eedULL);
    const int roll = int(r % 100);
    Step s;
    s.op = roll < 45 ? Op::Put : roll < 85 ? Op::Get : Op::Delete;
    s.shared = ((r >> 8) & 1) == 0;
    s.index = int((r >> 16) % std::uint64_t(s.shared ? sharedKeys : kOwnKeys));
    return s;
}

QByteArray keyName(int writer, const Step &s)
{
    return s.shared ? "s" + QByteArray::number(s.index)
                    : "d" + QByteArray::number(writer) + "-" + QByteArray::number(s.index);
}

struct Shared {
    int sharedKeys = 8;
    std::vector<std::unique_ptr<std::atomic<std::uint64_t>>> issued; // per writer: sequence numbers sent
    std::vector<std::unique_ptr<std::atomic<int>>> putsDone;        // per shared key
    std::vector<std::unique_ptr<std::atomic<int>>> deletesSent;     // per shared key
    std::atomic<bool> stop{false};
    std::atomic<long> puts{0}, gets{0}, deletes{0}, absent{0};
    Failures failures;
};

// Whether `text` is exactly a value that a put sent under `key` carried.
bool wasPut(const Shared &sh, const QByteArray &key, const QByteArray &text, int *writerOut = nullptr,
            std::uint64_t *seqOut = nullptr)
{
    int w = 0;
    std::uint64_t s = 0;
    if (!parseCacheValue(key, text, &w, &s) || w >= int(sh.issued.size()))
        return false;
    if (s >= sh.issued[size_t(w)]->load(std::memory_order_acquire))
        return false;
    const Step step = stepOf(w, s, sh.sharedKeys);
    if (step.op != Op::Put || keyName(w, step) != key)
        return false;
    if (writerOut)
        *writerOut = w;
    if (seqOut)
        *seqOut = s;
    return true;
}

QString shortText(const QByteArray &b)
{
    return QString::fromUtf8(b.left(160)) + (b.size() > 160 ? QStringLiteral("…(%1 bytes)").arg(b.size()) : QString());
}

void writerLoop(Shared &sh, int port, int w)
{
    std::optional<std::uint64_t> own[kOwnKeys]; // the writer's own keys: last put, or absent
    for (std::uint64_t seq = 0; !sh.stop.load(); ++seq) {
        const Step step = stepOf(w, seq, sh.sharedKeys);
        const QByteArray key = keyName(w, step);
        const QString where = QStringLiteral("w%1 s%2 %3").arg(w).arg(seq).arg(QString::fromLatin1(key));
        QByteArray request;
        int putsBefore = 0;
        if (step.op == Op::Put) {
            request = postRequest("/cache/put?key=" + key, cacheValue(key, w, seq));
        } else if (step.op == Op::Get) {
            request = getRequest("/cache/get?key=" + key);
            if (step.shared)
                putsBefore = sh.putsDone[size_t(step.index)]->load();
        } else {
            request = getRequest("/cache/delete?key=" + key);
            if (step.shared)
                sh.deletesSent[size_t(step.index)]->fetch_add(1);
        }
        sh.issued[size_t(w)]->store(seq + 1, std::memory_order_release);
        const HttpReply reply = exchange(port, request);
        QString why;
        if (!wellFormedServiceReply(reply, &why)) {
            sh.failures.add(where + QStringLiteral(": ") + why);
            continue;
        }
        if (step.op == Op::Put || step.op == Op::Delete) {
            (step.op == Op::Put ? sh.puts : sh.deletes)++;
            if (reply.body != successBody()) {
                sh.failures.add(where + QStringLiteral(": put/delete replied ") + shortText(reply.body));
                continue;
            }
            if (step.shared) {
                if (step.op == Op::Put)
                    sh.putsDone[size_t(step.index)]->fetch_add(1);
            } else {
                own[step.index] = step.op == Op::Put ? std::optional<std::uint64_t>(seq) : std::nullopt;
            }
            continue;
        }
        sh.gets++;
        if (reply.body == errorBody(QStringLiteral("无数据"))) {
            sh.absent++;
            const bool allowed = step.shared
                ? (putsBefore == 0 || sh.deletesSent[size_t(step.index)]->load() > 0)
                : !own[step.index].has_value();
            if (!allowed)
                sh.failures.add(where + QStringLiteral(": get said absent"));
            continue;
        }
        const QByteArray head = "{\"code\": 0,\"data\":";
        if (!reply.body.startsWith(head) || !reply.body.endsWith('}')) {
            sh.failures.add(where + QStringLiteral(": get replied ") + shortText(reply.body));
            continue;
        }
        const QByteArray stored = reply.body.mid(head.size(), reply.body.size() - head.size() - 1);
        int fw = 0;
        std::uint64_t fs = 0;
        if (!wasPut(sh, key, stored, &fw, &fs)) {
            sh.failures.add(where + QStringLiteral(": get returned a text never put: ") + shortText(stored));
            continue;
        }
        if (!step.shared && (!own[step.index] || fw != w || fs != *own[step.index]))
            sh.failures.add(where + QStringLiteral(": get returned s%1, not the last put").arg(fs));
    }
}

bool isCacheFile(const QString &name)
{
    return name.endsWith(QStringLiteral(".json"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = intOption(args, QStringLiteral("--seconds"), 60);
    const int connections = intOption(args, QStringLiteral("--connections"), 64);
    const int maxGrowthMb = intOption(args, QStringLiteral("--max-rss-growth-mb"), 0);
    const QString service = option(args, QStringLiteral("--service"), QStringLiteral(KOVRA_SERVICE_BINARY));

    Shared sh;
    sh.sharedKeys = intOption(args, QStringLiteral("--shared-keys"), 8);
    for (int i = 0; i < connections; ++i)
        sh.issued.push_back(std::make_unique<std::atomic<std::uint64_t>>(0));
    for (int i = 0; i < sh.sharedKeys; ++i) {
        sh.putsDone.push_back(std::make_unique<std::atomic<int>>(0));
        sh.deletesSent.push_back(std::make_unique<std::atomic<int>>(0));
    }

    QTemporaryDir data;
    const QString folder = data.path() + QLatin1Char('/');
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRA_DATA_DIR"), folder);
    Child child;
    QString error;
    if (!child.start(service, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")},
                     env, true, &error)) {
        std::fprintf(stderr, "cache_load: %s\n", error.toUtf8().constData());
        return 2;
    }
    const QSet<QString> before = [&] {
        const QStringList l = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        return QSet<QString>(l.begin(), l.end());
    }();
    const long rssStart = rssKiB(child.pid());
    std::printf("cache_load: %d connections, %d s, %d shared keys + %d own keys per connection, service pid %lld\n",
                connections, seconds, sh.sharedKeys, kOwnKeys, child.pid());
    std::fflush(stdout);

    // Every cache file, read over and over while the load runs.
    std::atomic<long> samples{0};
    QSet<QString> transient;
    std::thread sampler([&] {
        while (!sh.stop.load()) {
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                if (!isCacheFile(name)) {
                    if (!before.contains(name))
                        transient.insert(name);
                    continue;
                }
                QFile f(folder + name);
                if (!f.open(QIODevice::ReadOnly))
                    continue; // deleted since the listing
                const QByteArray text = f.readAll();
                const QByteArray key = name.chopped(5).toUtf8();
                samples++;
                if (!wasPut(sh, key, text))
                    sh.failures.add(QStringLiteral("file %1 holds a text never put: %2").arg(name, shortText(text)));
            }
        }
    });

    long rssWarm = 0, rssPeak = rssStart;
    const auto start = Clock::now();
    std::vector<std::thread> writers;
    for (int w = 0; w < connections; ++w)
        writers.emplace_back(writerLoop, std::ref(sh), child.port(), w);
    const auto warmAt = start + std::chrono::milliseconds(std::max(1000, seconds * 100));
    const auto endAt = start + std::chrono::seconds(seconds);
    while (Clock::now() < endAt && child.running()) {
        QThread::msleep(100);
        const long rss = rssKiB(child.pid());
        rssPeak = std::max(rssPeak, rss);
        if (!rssWarm && Clock::now() >= warmAt)
            rssWarm = rss;
    }
    sh.stop = true;
    for (auto &t : writers)
        t.join();
    sampler.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const bool alive = child.running();
    const long rssEnd = rssKiB(child.pid());
    if (!rssWarm)
        rssWarm = rssEnd;

    // After the load: every file a whole value, nothing left aside.
    int files = 0;
    QStringList leftovers;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (before.contains(name))
            continue;
        if (!isCacheFile(name)) {
            leftovers.append(name);
            continue;
        }
        ++files;
        QFile f(folder + name);
        if (!f.open(QIODevice::ReadOnly) || !wasPut(sh, name.chopped(5).toUtf8(), f.readAll()))
            sh.failures.add(QStringLiteral("file %1 after the load is not a value put").arg(name));
    }
    if (!alive)
        sh.failures.add(QStringLiteral("the service ended during the load: ") + QString::fromUtf8(child.output().right(2000)));
    for (const QString &name : leftovers)
        sh.failures.add(QStringLiteral("temporary file left: ") + name);
    if (maxGrowthMb > 0 && rssEnd - rssWarm > long(maxGrowthMb) * 1024)
        sh.failures.add(QStringLiteral("memory grew by %1 MiB after the warm-up").arg((rssEnd - rssWarm) / 1024));
    child.stop();

    const long total = sh.puts + sh.gets + sh.deletes;
    std::printf("requests: %ld in %.1f s (%.0f/s): put %ld, get %ld (absent %ld), delete %ld\n", total, elapsed,
                double(total) / elapsed, sh.puts.load(), sh.gets.load(), sh.absent.load(), sh.deletes.load());
    std::printf("cache files read while loaded: %ld; files at the end: %d; temporary names seen in passing: %lld; left: %lld\n",
                samples.load(), files, qsizetype(transient.size()), leftovers.size());
    if (!transient.isEmpty())
        std::printf("  for example: %s\n", QStringList(transient.values().mid(0, 3)).join(QStringLiteral(", ")).toUtf8().constData());
    std::printf("service RSS: start %.1f MiB, after warm-up %.1f MiB, peak %.1f MiB, end %.1f MiB\n", rssStart / 1024.0,
                rssWarm / 1024.0, rssPeak / 1024.0, rssEnd / 1024.0);
    sh.failures.print("failures");
    return sh.failures.count() == 0 ? 0 : 1;
}
