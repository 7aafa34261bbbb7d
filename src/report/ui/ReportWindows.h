// Running a report job from the local service: prepare it, then print it (silently on the
// default printer, or through the print dialog), preview it, or hand it to the designer.
// Preparing and printing run on a worker thread; the windows (progress, print dialog,
// preview) on the GUI thread, where these functions are called.
#pragma once

#include "ReportJob.h"

#include <QString>

#include <functional>

class QWidget;

namespace kovra::ui {

struct ReportHooks {
    // Opens the designer on the job's template, modally; returns "" or the message for
    // the user. Without it the report designer (TfrxDesignerForm) opens.
    std::function<QString(ReportJob &job, QWidget *parent)> design;
};

// The whole job on the GUI thread: asks the template's dialog pages (a page the user
// cancels ends the job with job.cancelled set, nothing printed or shown, and ""), prepares
// it on a worker (with the progress window unless the job is silent), then prints it (silent: the default printer, no dialog and
// no progress window; otherwise the print dialog, then printing with the progress
// window), shows the preview modally, or opens the designer. Windows are owned by
// `parent`; the event loop keeps running while the worker works. Returns "" when the job
// was done or the user cancelled it, else the message for the user (no printer, the
// print system stopped, a job refused, errors in the template).
QString runReportJob(ReportJob &job, QWidget *parent, const ReportHooks &hooks = {});

// The same job in two steps, for a caller that runs its own worker thread:
// workReportJob on the worker does a silent print completely (prepare and print) and
// nothing for the other jobs; a silent print whose template has dialog pages it leaves
// to the GUI thread (job.needsWindows). showReportJob on the GUI thread does the rest of
// every other job (it is runReportJob). Each returns "" or the message for the user.
QString workReportJob(ReportJob &job);
QString showReportJob(ReportJob &job, QWidget *parent, const ReportHooks &hooks = {});

} // namespace kovra::ui
