// What a report request hands to the main thread: everything the print, preview or
// designer needs, complete in itself, so a later request can never change a report that
// is already on its way.
#pragma once

#include "ReportData.h"
#include "TemplateFetch.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kovra {

enum class ReportMode { Print = 0, Preview = 1, Design = 2 };

QString ReportModeName(ReportMode mode); // "print", "preview", "design"

// What a print request chose; empty or 0: as the queue (or the print dialog) has it.
struct PrintRequest {
    QString printer; // the CUPS queue
    int copies = 0;  // 1..999
    QString sides;   // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
    QString tray;    // a media-source keyword of the queue
};

// How a job ended, for a request that waits for it.
struct ReportOutcome {
    bool cancelled = false; // the user stopped it (print dialog, dialog page, progress)
    int printJob = 0;       // the queue's job id of a print handed to CUPS
    QString error;          // why it failed
};

// Where a job's end is told once, from the main window's thread, and waited for on a
// request's thread.
class ReportOutcomeSlot {
public:
    // Tells the end; only the first call counts.
    void set(const ReportOutcome &outcome);
    // The end, or nothing when it was not told within `wait`.
    std::optional<ReportOutcome> wait(std::chrono::milliseconds wait);

private:
    std::mutex m_mutex;
    std::condition_variable m_told;
    std::optional<ReportOutcome> m_outcome;
};

struct ReportJob {
    ReportJob() = default;
    ReportJob(const ReportJob &) = delete;
    ReportJob &operator=(const ReportJob &) = delete;
    // A job dropped unfinished (the window closing) still ends its waiting request.
    ~ReportJob();

    ReportMode mode = ReportMode::Print;
    bool silent = false;           // print without the print dialog and progress window
    QString etrId;                 // "iEtrId" of the request, or empty when it used "iMtrId"
    QString mtrId;                 // "iMtrId" of the request, or empty when it used "iEtrId"
    QString saveReportURL;         // where the designer uploads the template; may be empty
    QString token;                 // the token the template was fetched with
    // The user's token as it is now (the browser and later requests renew it); the
    // designer's upload reads it when a save starts. Empty: `token` is used.
    std::function<QString()> currentToken;
    std::unique_ptr<ImageResolver> images;  // used by `data` for image fields
    std::unique_ptr<ReportData> data;       // the five datasets
    ReportTemplate reportTemplate;          // the loaded template
    PrintRequest print;                     // the request's choices of printer and job
    // Set when the request waits for the job's end; told by finish().
    std::shared_ptr<ReportOutcomeSlot> outcome;

    // Set while the job runs:
    // The user stopped the job (a dialog page of the template, the print dialog, the
    // progress window): nothing more was printed or shown, and that is no failure.
    bool cancelled = false;
    // The worker step left a silent print to the GUI step: its template asks questions in
    // dialog pages first, and windows are shown on the GUI thread only.
    bool needsWindows = false;
    // The queue's id of the print job this job handed to CUPS; 0 when none.
    int printJobId = 0;

    // Tells a waiting request how the job ended (`error` empty: it ran).
    void finish(const QString &error);
};

// The receiver of prepared reports (the main window).
class ReportJobSink {
public:
    virtual ~ReportJobSink() = default;
    // Takes over a prepared report. Called on a service worker thread; must not block on
    // the main thread (queue the job to it).
    virtual void submit(std::shared_ptr<ReportJob> job) = 0;
    // True while one of the report windows (preview, designer, print dialog, progress) is
    // the application's active window. Called on service worker threads.
    virtual bool reportWindowActive() const = 0;
};

} // namespace kovra
