// The local service's dispatcher: finds the action of a request's path in the action
// table, runs it, and turns every failure into the error reply. No sockets here, so the
// actions are tested by calling handle() with a request view.
#pragma once

#include "RequestView.h"
#include "SharedToken.h"
#include "TrustedOrigins.h"

#include "ReportJob.h"
#include "Settings.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace kovra {

class ErpClient;

struct ServiceConfig {
    Settings settings;      // port, bind, trusted origins, limits, hosts, upload folder, time-outs
    QString dataFolder;     // with a trailing "/": cache files, template copies, images

    // The settings of this process and its data folder.
    static ServiceConfig fromSettings(const Settings &settings);
    // Applies "--port N" and "--bind ADDRESS[,ADDRESS...]" from the command line (other
    // arguments are left alone). False with a message for a bad value.
    bool applyArguments(const QStringList &arguments, QString *error);
};

class ServiceActions {
public:
    // `erp` may be null: requests to the ERP server then use the time-outs of the settings.
    ServiceActions(ServiceConfig config, ReportJobSink &sink, std::shared_ptr<ErpClient> erp = nullptr);
    ~ServiceActions();

    const ServiceConfig &config() const { return m_config; }
    SharedToken &token() { return m_token; }
    TrustedOrigins &origins() { return m_origins; }

    // The reply body for a request: refused senders get the error reply and nothing runs;
    // otherwise ProcessAction's result, or the error reply with its error's message.
    QByteArray handle(const RequestView &request);

    // Runs the action of the request's path. Throws kovra::Error with the message for the
    // page.
    QByteArray ProcessAction(const RequestView &request);

private:
    using Handler = QByteArray (ServiceActions::*)(const RequestView &);
    struct Action {
        const char16_t *path;
        Handler handler;
    };
    static const Action kActions[];

    QByteArray design(const RequestView &request);
    QByteArray preview(const RequestView &request);
    QByteArray print(const RequestView &request);
    QByteArray report(const RequestView &request, ReportMode mode);
    QByteArray cachePut(const RequestView &request);
    QByteArray cacheGet(const RequestView &request);
    QByteArray cacheDelete(const RequestView &request);
    QByteArray fileUpload(const RequestView &request);
    QByteArray printers(const RequestView &request);
    QByteArray jobs(const RequestView &request);

    QString cacheFile(const QString &key) const;
    // Puts and deletes of one key take turns: the file writer checks the existing file
    // before writing aside, and a delete in between made a put fail.
    std::mutex &cacheLock(const QString &key);

    ServiceConfig m_config;
    ReportJobSink &m_sink;
    std::shared_ptr<ErpClient> m_erp;
    SharedToken m_token;
    TrustedOrigins m_origins;
    // Held while a prepared job is handed over (never during a transfer): one hand-over at
    // a time, each waiting at most [report] queueWait for its turn.
    std::timed_mutex m_reportLock;
    std::mutex m_cacheLocks[64];
};

} // namespace kovra
