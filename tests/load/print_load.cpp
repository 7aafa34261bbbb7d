// Concurrent silent prints through the real client: the client runs as
// `KovraERP --service-only` (offscreen), the template comes from the demo ERP server, and
// N pages' /print requests (silent=true) arrive at once, each with its own data (its own
// customer, invoice number, note and line items). The queue KovraPDF (cups-pdf, started by
// scripts/cups.sh) writes one PDF per job, its job number in the file name.
// Checks: every request is answered (a busy reply is sent again later, as a page would);
// N new PDFs carry this run's marks, each holding all of its own request's data and no
// other request's; every request is printed exactly once.
//
//   print_load [--requests 50] [--client PATH] [--demo PATH] [--timeout-s S]
#include "LoadSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kovra::load;
using Clock = std::chrono::steady_clock;

namespace {

const QString kToken = QStringLiteral("print-load-token");
const QString kOutDir = QStringLiteral("/var/spool/cups-pdf/kovra/");

bool printerReady()
{
    return kovra::test::printQueueReady() && QFileInfo(kOutDir).isDir();
}

// Marks are written in Chinese characters: the template's fonts print them with a
// TrueType font whose text pdftotext reads back exactly (Latin letters and digits come out
// through a Type 3 font without a character map, and read back garbled).
QString cjkNumber(int value, int digits, int base)
{
    static const QString kDigits = QStringLiteral("零一二三四五六七八九甲乙丙丁戊己");
    QString out;
    for (int d = 0; d < digits; ++d, value /= base)
        out.prepend(kDigits.at(value % base));
    return out;
}

int cjkValue(const QString &text, int base)
{
    static const QString kDigits = QStringLiteral("零一二三四五六七八九甲乙丙丁戊己");
    int value = 0;
    for (QChar c : text)
        value = value * base + int(kDigits.indexOf(c));
    return value;
}

// The marks of request i of this run: "验<run>号<i>" and one more character per field.
struct Marks {
    QString request;       // 验丙一七号零七
    QStringList all;       // every mark the printed document must hold
};

Marks marksFor(const QString &run, int i)
{
    Marks m;
    m.request = QStringLiteral("验%1号%2").arg(run, cjkNumber(i, 2, 10));
    m.all = {m.request + QStringLiteral("客"), m.request + QStringLiteral("票"), m.request + QStringLiteral("注")};
    for (const QString &row : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")})
        m.all.append(m.request + row);
    return m;
}

// The demo's sample invoice with request i's own customer, invoice number, note and rows.
QByteArray dataFor(const QJsonObject &sample, const Marks &m, int i, const QString &origin)
{
    QJsonObject d = sample;
    QJsonArray head;
    for (const QJsonValue &v : sample.value(QStringLiteral("Head")).toArray()) {
        QJsonObject f = v.toObject();
        const QString field = f.value(QStringLiteral("field")).toString();
        if (field == QStringLiteral("customer"))
            f[QStringLiteral("value")] = m.all[0];
        else if (field == QStringLiteral("invoiceNo"))
            f[QStringLiteral("value")] = m.all[1];
        else if (field.contains(QStringLiteral("_image_")))
            f[QStringLiteral("value")] = f.value(QStringLiteral("value")).toString().replace(QStringLiteral("{{origin}}"), origin);
        head.append(f);
    }
    d[QStringLiteral("Head")] = head;
    QJsonArray foot;
    for (const QJsonValue &v : sample.value(QStringLiteral("Foot")).toArray()) {
        QJsonObject f = v.toObject();
        if (f.value(QStringLiteral("field")).toString() == QStringLiteral("memo"))
            f[QStringLiteral("value")] = m.all[2];
        foot.append(f);
    }
    d[QStringLiteral("Foot")] = foot;
    QJsonObject master = sample.value(QStringLiteral("MasterData")).toObject();
    QJsonArray rows;
    int total = 0;
    for (int row = 1; row <= 3; ++row) {
        const int qty = i * 10 + row;
        rows.append(QJsonArray{m.all[2 + row], QStringLiteral("T%1").arg(row), qty, 2, qty * 2});
        total += qty * 2;
    }
    master[QStringLiteral("dataSet")] = rows;
    master[QStringLiteral("summary")] = QJsonObject{{QStringLiteral("qty"), total / 2}, {QStringLiteral("amount"), total}};
    d[QStringLiteral("MasterData")] = master;
    return QJsonDocument(d).toJson(QJsonDocument::Compact);
}

QByteArray formField(const char *name, const QByteArray &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(QString::fromUtf8(value));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int requests = intOption(args, QStringLiteral("--requests"), 50);
    const QString client = option(args, QStringLiteral("--client"), QStringLiteral(KOVRA_CLIENT_BINARY));
    const QString demo = option(args, QStringLiteral("--demo"), QStringLiteral(KOVRA_DEMO_ERP_BINARY));
    const QString source = QStringLiteral(KOVRA_SOURCE_DIR);
    const int timeoutS = intOption(args, QStringLiteral("--timeout-s"), 120 + 10 * requests);

    if (!printerReady()) {
        std::printf("print_load: CUPS with the KovraPDF queue is not running (scripts/cups.sh starts it)\n");
        return 77; // skipped
    }

    QTemporaryDir root;
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRA_DATA_DIR"), root.path() + QStringLiteral("/data/"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/runtime")); // its own single-instance lock
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("KOVRA_DEMO_PORT"));
    env.insert(QStringLiteral("KOVRA_CLIENT_SECRET"), QStringLiteral("PrintLoadSecret01")); // both processes

    QString error;
    Child demoErp;
    if (!demoErp.start(demo, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), kToken,
                              QStringLiteral("--templates"), source + QStringLiteral("/tools/demo-erp/templates"),
                              QStringLiteral("--web"), source + QStringLiteral("/tools/demo-erp/web")},
                       env, true, &error)) {
        std::fprintf(stderr, "print_load: %s\n", error.toUtf8().constData());
        return 2;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(demoErp.port());
    const int port = freePort();
    Child kovra;
    if (!kovra.start(client, {QStringLiteral("--service-only"), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--bind"), QStringLiteral("127.0.0.1")},
                     env, false, &error)) {
        std::fprintf(stderr, "print_load: %s\n", error.toUtf8().constData());
        return 2;
    }
    // The client has no "listening" line: ask its service until it answers.
    bool up = false;
    QString why;
    for (int i = 0; i < 600 && kovra.running() && !up; ++i) {
        up = wellFormedServiceReply(exchange(port, getRequest("/cache/get?key=ready"), 5000), &why);
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        std::fprintf(stderr, "print_load: the client's service did not answer: %s\n%s\n", why.toUtf8().constData(),
                     kovra.output().right(3000).constData());
        return 2;
    }

    const QJsonObject sample = QJsonDocument::fromJson([&] {
        QFile f(source + QStringLiteral("/tools/demo-erp/templates/1001.data.json"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }()).object();
    const QString run = cjkNumber(int(QDateTime::currentMSecsSinceEpoch() % 4096), 3, 16);
    std::vector<Marks> marks;
    for (int i = 0; i < requests; ++i)
        marks.push_back(marksFor(run, i));
    const QSet<QString> before = [] {
        const QStringList l = QDir(kOutDir).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        return QSet<QString>(l.begin(), l.end());
    }();

    // All requests at once; a busy reply is sent again after a moment.
    Failures failures;
    std::atomic<int> busy{0}, accepted{0};
    const auto sent = Clock::now();
    std::vector<std::thread> senders;
    for (int i = 0; i < requests; ++i) {
        senders.emplace_back([&, i] {
            const QByteArray body = formField("iEtrId", "1001") + '&' + formField("token", kToken.toUtf8()) + '&'
                + formField("getReportURL", (origin + QStringLiteral("/erp-report/template")).toUtf8()) + '&'
                + formField("silent", "true") + '&' + formField("data", dataFor(sample, marks[size_t(i)], i, origin));
            for (int attempt = 0; attempt < 600; ++attempt) {
                const HttpReply r = exchange(port, postRequest("/print", body, "application/x-www-form-urlencoded; charset=UTF-8"), 120000);
                QString why;
                if (!wellFormedServiceReply(r, &why)) {
                    failures.add(QStringLiteral("request %1: %2").arg(i).arg(why));
                    return;
                }
                if (r.body == "{\"code\": 0,\"message\":\"Program are in process.\"}") {
                    busy++;
                    QThread::msleep(500);
                    continue;
                }
                if (r.body != successBody())
                    failures.add(QStringLiteral("request %1: %2").arg(i).arg(QString::fromUtf8(r.body.left(300))));
                else
                    accepted++;
                return;
            }
            failures.add(QStringLiteral("request %1: still busy after 600 attempts").arg(i));
        });
    }
    for (auto &t : senders)
        t.join();
    const double answeredS = std::chrono::duration<double>(Clock::now() - sent).count();

    // Wait for the PDFs: each new file of this run, read once it is whole.
    const QRegularExpression runMark(QStringLiteral("验%1号([零一二三四五六七八九]{2})").arg(run));
    QMap<int, QStringList> printedAs; // request -> files
    QSet<QString> done, foreign;
    const auto deadline = sent + std::chrono::seconds(timeoutS);
    while (Clock::now() < deadline && int(printedAs.size()) < accepted.load()) {
        for (const QString &name : QDir(kOutDir).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
            if (before.contains(name) || done.contains(name) || foreign.contains(name))
                continue;
            const QString text = kovra::test::pdfText(kOutDir + name, false);
            if (text.isEmpty())
                continue; // still being written
            QSet<int> seen;
            for (auto it = runMark.globalMatch(text); it.hasNext();)
                seen.insert(cjkValue(it.next().captured(1), 10));
            if (seen.isEmpty()) {
                foreign.insert(name); // another program's job
                continue;
            }
            done.insert(name);
            if (seen.size() != 1) {
                QStringList ids;
                for (int s : seen)
                    ids.append(QString::number(s));
                failures.add(QStringLiteral("%1 holds the data of requests %2").arg(name, ids.join(QLatin1Char(','))));
                continue;
            }
            const int i = *seen.begin();
            printedAs[i].append(name);
            if (i >= requests) {
                failures.add(QStringLiteral("%1: request %2 was never sent").arg(name).arg(i));
                continue;
            }
            for (const QString &mark : marks[size_t(i)].all) {
                if (!text.contains(mark))
                    failures.add(QStringLiteral("%1 (request %2) lacks %3").arg(name).arg(i).arg(mark));
            }
        }
        QThread::msleep(500);
    }
    const double printedS = std::chrono::duration<double>(Clock::now() - sent).count();
    for (int i = 0; i < requests; ++i) {
        const int n = int(printedAs.value(i).size());
        if (n != 1)
            failures.add(QStringLiteral("request %1 printed %2 times").arg(i).arg(n));
    }
    if (!kovra.running())
        failures.add(QStringLiteral("the client ended: ") + QString::fromUtf8(kovra.output().right(2000)));
    kovra.stop(60000);
    demoErp.stop();

    std::printf("print_load: %d silent /print requests at once, run mark 验%s\n", requests, run.toUtf8().constData());
    std::printf("answered: %d accepted, %d busy replies sent again, all answered after %.1f s\n", accepted.load(),
                busy.load(), answeredS);
    std::printf("PDFs of this run: %lld (each checked with pdftotext), last after %.1f s; other programs' PDFs seen: %lld\n",
                done.size(), printedS, foreign.size());
    failures.print("failures");
    return failures.count() == 0 ? 0 : 1;
}
