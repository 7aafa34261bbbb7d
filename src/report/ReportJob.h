// What a report request hands to the main thread: everything the print, preview or
// designer needs, complete in itself, so a later request can never change a report that
// is already on its way.
#pragma once

#include "ReportData.h"
#include "TemplateFetch.h"

#include <QString>

#include <functional>
#include <memory>

namespace kovra {

enum class ReportMode { Print = 0, Preview = 1, Design = 2 };

QString ReportModeName(ReportMode mode); // "print", "preview", "design"

struct ReportJob {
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

    // Set while the job runs:
    // The user stopped the job (a dialog page of the template, the print dialog, the
    // progress window): nothing more was printed or shown, and that is no failure.
    bool cancelled = false;
    // The worker step left a silent print to the GUI step: its template asks questions in
    // dialog pages first, and windows are shown on the GUI thread only.
    bool needsWindows = false;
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
