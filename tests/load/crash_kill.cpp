// Crash safety of the files the client writes: the local service (kovra-service) is
// killed with SIGKILL in the middle of heavy /cache/put traffic, and at the same moment
// a process writing the client's settings files (settings_writer: lastURL in KovraERP.ini,
// the language selection in Lang/Lang.ini, through the same INI class) is killed too.
// After every kill:
//   - every cache file is exactly one whole value that was put (never cut short, never a
//     mix), and each INI file is exactly the text of one whole write;
//   - the service starts again on the same data folder and serves every stored entry
//     back unchanged;
//   - temporary files the writes leave behind are counted and named (they must not be
//     taken for data).
// Repeats N times, then checks a last start, a put/get/delete round trip and a clean stop.
//
//   crash_kill [--kills 100] [--connections 16] [--service PATH] [--writer PATH]
#include "LoadSupport.h"
#include "SettingsValues.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kovra::load;

namespace {

constexpr int kKeys = 16;

QByteArray readAll(const QString &path, bool *exists = nullptr)
{
    QFile f(path);
    const bool open = f.open(QIODevice::ReadOnly);
    if (exists)
        *exists = open;
    return open ? f.readAll() : QByteArray();
}

// The exact bytes the INI class writes for a file holding only section/key=value.
QByteArray iniBytes(const QString &scratch, const QString &section, const QString &key, const QString &value)
{
    QFile::remove(scratch);
    kovra::IniFile ini(scratch);
    ini.writeString(section, key, value);
    ini.save();
    return readAll(scratch);
}

struct Checker {
    QString scratch;
    Failures &failures;

    void cacheFile(const QString &path, const QString &name, int round)
    {
        int w = 0;
        std::uint64_t s = 0;
        const QByteArray text = readAll(path);
        if (!parseCacheValue(name.chopped(5).toUtf8(), text, &w, &s))
            failures.add(QStringLiteral("kill %1: %2 is not a whole value (%3 bytes): %4")
                             .arg(round)
                             .arg(name)
                             .arg(text.size())
                             .arg(QString::fromUtf8(text.left(120))));
    }

    void lastUrl(const QString &path, int round)
    {
        bool exists = false;
        const QByteArray bytes = readAll(path, &exists);
        if (!exists)
            return; // killed before its first write
        const QString url = kovra::IniFile(path).readString(QStringLiteral("common"), QStringLiteral("lastURL"));
        const auto m = QRegularExpression(QStringLiteral("[?&]n=(\\d+)&")).match(url);
        if (!m.hasMatch()
            || bytes != iniBytes(scratch, QStringLiteral("common"), QStringLiteral("lastURL"),
                                 lastUrlFor(m.captured(1).toULongLong()))) {
            failures.add(QStringLiteral("kill %1: KovraERP.ini is not one whole write (%2 bytes): %3")
                             .arg(round)
                             .arg(bytes.size())
                             .arg(QString::fromUtf8(bytes.left(120))));
        }
    }

    void language(const QString &path, int round)
    {
        bool exists = false;
        const QByteArray bytes = readAll(path, &exists);
        if (!exists)
            return;
        for (quint64 n = 0; n < 4; ++n) {
            if (bytes == iniBytes(scratch, QStringLiteral("Default"), QStringLiteral("Language"), languageFor(n)))
                return;
        }
        failures.add(QStringLiteral("kill %1: Lang.ini is not one whole write (%2 bytes): %3")
                         .arg(round)
                         .arg(bytes.size())
                         .arg(QString::fromUtf8(bytes.left(120))));
    }
};

// Every cache file comes back through the service exactly as stored.
int serveCheck(int port, const QString &folder, int round, Failures &failures)
{
    int served = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QByteArray stored = readAll(folder + name);
        const HttpReply r = exchange(port, getRequest("/cache/get?key=" + name.chopped(5).toUtf8()));
        QString why;
        if (!wellFormedServiceReply(r, &why))
            failures.add(QStringLiteral("after kill %1: get %2: %3").arg(round).arg(name, why));
        else if (r.body != dataBody(stored))
            failures.add(QStringLiteral("after kill %1: get %2 differs from the file").arg(round).arg(name));
        else
            ++served;
    }
    return served;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int kills = intOption(args, QStringLiteral("--kills"), 100);
    const int connections = intOption(args, QStringLiteral("--connections"), 16);
    const QString service = option(args, QStringLiteral("--service"), QStringLiteral(KOVRA_SERVICE_BINARY));
    const QString writer = option(args, QStringLiteral("--writer"), QStringLiteral(KOVRA_SETTINGS_WRITER_BINARY));

    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/data/");
    const QString program = root.path() + QStringLiteral("/program/");
    QDir().mkpath(data);
    QDir().mkpath(program + QStringLiteral("Lang"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRA_DATA_DIR"), data);
    env.insert(QStringLiteral("KOVRA_PROGRAM_DIR"), program);
    const QString iniPath = data + QStringLiteral("KovraERP.ini");
    const QString langPath = program + QStringLiteral("Lang/Lang.ini");

    Failures failures;
    Checker check{root.path() + QStringLiteral("/scratch.ini"), failures};
    const QStringList serviceArgs = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                                     QStringLiteral("127.0.0.1")};
    long putsTotal = 0, putsAtKillMin = -1, putsAtKillMax = 0, servedTotal = 0;
    QSet<QString> leftovers;
    std::printf("crash_kill: %d kills, %d connections putting\n", kills, connections);
    std::fflush(stdout);

    for (int round = 1; round <= kills; ++round) {
        Child svc, settings;
        QString error;
        if (!svc.start(service, serviceArgs, env, true, &error)) {
            failures.add(QStringLiteral("start %1: %2").arg(round).arg(error));
            break;
        }
        servedTotal += serveCheck(svc.port(), data, round - 1, failures);
        if (!settings.start(writer, {}, env, false, &error)) {
            failures.add(error);
            break;
        }
        for (int i = 0; i < 500 && !settings.output().startsWith("writing"); ++i)
            QThread::msleep(10);

        std::atomic<bool> stop{false};
        std::atomic<long> puts{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < connections; ++t) {
            threads.emplace_back([&, t] {
                const int w = round * 1000 + t;
                for (std::uint64_t s = 0; !stop.load(); ++s) {
                    const QByteArray key = "k" + QByteArray::number(mix(std::uint64_t(w) * 131 + s) % kKeys);
                    const HttpReply r = exchange(svc.port(), postRequest("/cache/put?key=" + key, cacheValue(key, w, s)), 10000);
                    if (r.complete && r.body == successBody())
                        puts++;
                    else if (!stop.load() && r.complete)
                        failures.add(QStringLiteral("kill %1: put replied %2").arg(round).arg(QString::fromUtf8(r.body.left(200))));
                }
            });
        }
        // Some writes done, then the kill at a moment that differs from round to round.
        for (int i = 0; i < 1000 && puts.load() < 20; ++i)
            QThread::msleep(5);
        QThread::msleep(int(mix(std::uint64_t(round)) % 400));
        ::kill(pid_t(svc.pid()), SIGKILL);
        ::kill(pid_t(settings.pid()), SIGKILL);
        const long atKill = puts.load();
        stop = true;
        for (auto &t : threads)
            t.join();
        svc.kill();
        settings.kill();
        putsTotal += atKill;
        putsAtKillMin = putsAtKillMin < 0 ? atKill : std::min(putsAtKillMin, atKill);
        putsAtKillMax = std::max(putsAtKillMax, atKill);

        for (const QString &name : QDir(data).entryList(QDir::Files | QDir::Hidden)) {
            if (name.endsWith(QStringLiteral(".json")))
                check.cacheFile(data + name, name, round);
            else if (name != QStringLiteral("KovraERP.ini"))
                leftovers.insert(QStringLiteral("data/") + name);
        }
        for (const QString &name : QDir(program + QStringLiteral("Lang")).entryList(QDir::Files | QDir::Hidden)) {
            if (name != QStringLiteral("Lang.ini"))
                leftovers.insert(QStringLiteral("Lang/") + name);
        }
        check.lastUrl(iniPath, round);
        check.language(langPath, round);
    }

    // A last start: everything served, a round trip, a clean stop.
    Child svc;
    QString error;
    int lastServed = 0;
    if (!svc.start(service, serviceArgs, env, true, &error)) {
        failures.add(QStringLiteral("last start: ") + error);
    } else {
        lastServed = serveCheck(svc.port(), data, kills, failures);
        const QByteArray value = cacheValue("final", 0, 0);
        const HttpReply put = exchange(svc.port(), postRequest("/cache/put?key=final", value));
        const HttpReply get = exchange(svc.port(), getRequest("/cache/get?key=final"));
        const HttpReply del = exchange(svc.port(), getRequest("/cache/delete?key=final"));
        if (put.body != successBody() || get.body != dataBody(value) || del.body != successBody())
            failures.add(QStringLiteral("last start: put/get/delete round trip failed"));
    }
    svc.stop();

    std::printf("kills: %d; puts answered before the kills: %ld (%ld to %ld per round)\n", kills, putsTotal,
                putsAtKillMin, putsAtKillMax);
    std::printf("entries served back after restarts: %ld; at the last start: %d\n", servedTotal, lastServed);
    std::printf("temporary files left by killed writes: %lld\n", leftovers.size());
    for (const QString &name : leftovers)
        std::printf("  %s\n", name.toUtf8().constData());
    failures.print("failures");
    return failures.count() == 0 ? 0 : 1;
}
