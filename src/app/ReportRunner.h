// What the main window asks of the report engine for a prepared report job. The work
// that can take long (preparing the report, printing it) runs on a worker thread; only
// the windows (preview, designer, print dialog) run on the main thread.
#pragma once

#include "ReportJob.h"

#include <QString>

class QWidget;

namespace kovra {

class ReportRunner {
public:
    virtual ~ReportRunner() = default;

    // Worker thread. Prepares the job's report; a silent print is also printed here, on the
    // default printer without a dialog. Returns "" on success, else the message for the user.
    virtual QString work(ReportJob &job) = 0;

    // Main thread, after work() succeeded, for every job but a silent print that work()
    // finished (one whose template has dialog pages sets job.needsWindows and is asked and
    // printed here): shows the print dialog and prints, the preview, or the designer,
    // modally, owned by `parent`. Returns "" on success or when the user cancelled
    // (job.cancelled), else the message for the user.
    virtual QString show(ReportJob &job, QWidget *parent) = 0;
};

} // namespace kovra
