/*
 * Gives report modes their names and carries a job's end to a waiting request. ReportOutcomeSlot
 * keeps only the first outcome set and wakes its waiters, so the failure the destructor sets is
 * ignored when finish() already ran.
 */
#include "ReportJob.h"

namespace kovra {

QString ReportModeName(ReportMode mode)
{
    switch (mode) {
    case ReportMode::Print:
        return QStringLiteral("print");
    case ReportMode::Preview:
        return QStringLiteral("preview");
    case ReportMode::Design:
        return QStringLiteral("design");
    }
    return QString();
}

void ReportOutcomeSlot::set(const ReportOutcome &outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_outcome)
            return;
        m_outcome = outcome;
    }
    m_told.notify_all();
}

std::optional<ReportOutcome> ReportOutcomeSlot::wait(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_told.wait_for(lock, wait, [this] { return m_outcome.has_value(); });
    return m_outcome;
}

ReportJob::~ReportJob()
{
    if (outcome)
        outcome->set(ReportOutcome{false, 0, QStringLiteral("报表未能执行: 客户端在打印前放弃了此任务")});
}

void ReportJob::finish(const QString &error)
{
    if (!outcome)
        return;
    ReportOutcome o;
    // An error outranks a cancel: a job that failed is reported as failed even if the user also
    // stopped it.
    o.cancelled = cancelled && error.isEmpty();
    o.printJob = printJobId;
    o.error = error;
    outcome->set(o);
}

} // namespace kovra
