// The print queues of the machine's CUPS scheduler, as pages and the print code need
// them: which queues there are and how they stand, handing a finished document to a queue
// with the job's options, and how a job of this client is doing. No Qt PrintSupport here,
// so the local service can ask without a printer object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kovra {

struct PrintQueueInfo {
    QString name;
    bool isDefault = false;
    QString state;          // "idle", "printing" or "stopped"
    QStringList reasons;    // printer-state-reasons without "none"
    QString message;        // printer-state-message, often empty
    bool accepting = true;  // accepts new jobs
    QStringList mediaSizes; // media-supported (PWG names such as iso_a4_210x297mm)
    QString mediaDefault;   // media-default: the paper the queue prints on unless told
    QStringList trays;      // media-source-supported
    QStringList sides;      // sides-supported
};

// Every queue, each with its state. Throws kovra::Error when the scheduler cannot be asked.
std::vector<PrintQueueInfo> ListPrintQueues();

// The queue called `name` (compared as CUPS does, without regard to case), or nothing.
// Throws kovra::Error when the scheduler cannot be asked.
std::optional<PrintQueueInfo> FindPrintQueue(const QString &name);

// The user's default queue (lpoptions, then the scheduler's), empty when there is none.
QString DefaultPrintQueue();

using PrintJobOptions = QList<QPair<QByteArray, QByteArray>>; // IPP or PPD option = value

// Hands the PDF file to the queue as one job. Returns the job's id, or 0 with the
// scheduler's reason in `error`. The id is remembered as one of this client's jobs.
int SubmitPrintFile(const QString &queue, const QString &pdfFile, const QString &title,
                    const PrintJobOptions &options, QString *error);

// Whether this process handed job `id` to the scheduler.
bool IsOwnPrintJob(int id);

struct PrintJobInfo {
    int id = 0;
    // "pending", "held", "printing", "stopped", "cancelled", "aborted" or "completed"
    QString state;
    QStringList reasons;        // job-state-reasons without "none"
    QString printer;            // the queue's name
    QStringList printerReasons; // the queue's printer-state-reasons without "none"
    QString printerMessage;     // the queue's printer-state-message
};

// The state of job `id`, nothing when the scheduler does not know it. Throws kovra::Error
// when the scheduler cannot be asked.
std::optional<PrintJobInfo> PrintJobStatus(int id);

} // namespace kovra
