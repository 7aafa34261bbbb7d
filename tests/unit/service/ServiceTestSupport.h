// Test doubles for the service's collaborators: a job sink that keeps what it receives,
// and an ERP client that answers from a table and records each request.
#pragma once

#include "ErpClient.h"
#include "Error.h"
#include "ReportJob.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace kovra::test {

class RecordingSink final : public ReportJobSink {
public:
    void submit(std::shared_ptr<ReportJob> job) override
    {
        if (onSubmit && !onSubmit(*job))
            return; // dropped
        QMutexLocker lock(&mutex);
        jobs.push_back(std::move(job));
    }
    bool reportWindowActive() const override { return busy.load(); }

    std::atomic<bool> busy{false};
    // Runs on each job as it comes (the window's part: printing, cancelling); false drops
    // the job without keeping it.
    std::function<bool(ReportJob &)> onSubmit;
    QMutex mutex;
    std::vector<std::shared_ptr<ReportJob>> jobs;
};

class ScriptedErp final : public ErpClient {
public:
    struct Call {
        QString method;
        QString url;
        QString lang;
        QByteArray body;
        QByteArray contentType;
    };

    // Replies by exact address; an address not in the table fails like an unreachable host.
    QMap<QString, QByteArray> replies;
    QList<Call> calls;

    QByteArray getWithLang(const QString &url, const QString &lang) override
    {
        calls.append({QStringLiteral("GET"), url, lang, {}, {}});
        return reply(url);
    }
    QByteArray post(const QString &url, const QByteArray &body, const QByteArray &contentType) override
    {
        calls.append({QStringLiteral("POST"), url, QString(), body, contentType});
        return reply(url);
    }

    QStringList urls() const
    {
        QStringList list;
        for (const Call &c : calls)
            list.append(c.url);
        return list;
    }

private:
    QByteArray reply(const QString &url)
    {
        const auto it = replies.constFind(url);
        if (it == replies.constEnd())
            throw Error(QStringLiteral("Could not resolve host: ") + url);
        return *it;
    }
};

} // namespace kovra::test
