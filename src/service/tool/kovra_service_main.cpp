// Runs the local service alone, without the main window: each prepared report is written
// to standard output as one line instead of being printed, previewed or designed.
//
//   kovra-service [--port N] [--bind ADDRESS[,ADDRESS...]] [--origin ADDRESS]...
//
// Prints "listening on ADDRESS:PORT" once it listens; stops on SIGINT or SIGTERM.
#include "LocalService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

// One line per job:
//   job mode=print silent=1 iEtrId=7 iMtrId= hash=<hash> local=0 template=<bytes>
//       Head=<fields> MasterData=<rows> SlaveData=<rows> Summary=<fields> Foot=<fields>
// then one line per image field, resolved as a report would resolve it (MasterData: the
// first row):
//   image <dataset>.<field> -> <local file, or nothing>
class LoggingSink final : public kovra::ReportJobSink {
public:
    void submit(std::shared_ptr<kovra::ReportJob> job) override
    {
        kovra::ReportData &data = *job->data;
        QStringList images;
        for (kovra::ReportDataSet *set : data.dataSets()) {
            set->first();
            for (const QString &field : set->fieldNames()) {
                if (field.contains(QStringLiteral("_image_")) && !set->eof()) {
                    images.append(QStringLiteral("image %1.%2 -> %3")
                                      .arg(set->name(), field, set->value(field).toString()));
                }
            }
        }
        const QString line =
            QStringLiteral("job mode=%1 silent=%2 iEtrId=%3 iMtrId=%4 hash=%5 local=%6 template=%7 "
                           "Head=%8 MasterData=%9 SlaveData=%10 Summary=%11 Foot=%12")
                .arg(kovra::ReportModeName(job->mode))
                .arg(job->silent ? 1 : 0)
                .arg(job->etrId, job->mtrId, job->reportTemplate.hash)
                .arg(job->reportTemplate.fromLocalCopy ? 1 : 0)
                .arg(job->reportTemplate.utf8.size())
                .arg(data.head().fieldNames().size())
                .arg(data.masterData().rowCount())
                .arg(data.slaveData().rowCount())
                .arg(data.summary().fieldNames().size())
                .arg(data.foot().fieldNames().size());
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        for (const QString &image : images)
            std::fprintf(stdout, "%s\n", image.toUtf8().constData());
        std::fflush(stdout);
    }
    bool reportWindowActive() const override { return false; }

private:
    std::mutex m_mutex;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);

    kovra::ServiceConfig config = kovra::ServiceConfig::fromSettings(kovra::Settings::current());
    QString error;
    if (!config.applyArguments(args, &error)) {
        std::fprintf(stderr, "kovra-service: %s\n", error.toUtf8().constData());
        return 2;
    }

    // Block the stop signals before any server thread exists, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    LoggingSink sink;
    kovra::LocalService service(config, sink);
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--origin"))
            service.addTrustedOrigin(args.at(i + 1));
    }
    if (!service.start(&error)) {
        std::fprintf(stderr, "kovra-service: %s\n", error.toUtf8().constData());
        return 1;
    }
    for (const QString &where : service.listening())
        std::fprintf(stdout, "listening on %s\n", where.toUtf8().constData());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    return 0;
}
