/*
 * Turns a report job into its result: a preparer is built from the job's template and data, the
 * template's dialog pages run, then the report is printed silently, printed through the print
 * dialog, previewed, or handed to the designer. runReportJob does all of it on the GUI thread and
 * runs preparing and printing inside runWithProgress. workReportJob and showReportJob split the
 * same job so that a silent print without dialog pages finishes on a worker. Each path sets
 * job.cancelled and job.printJobId where they apply, and returns either "" or one message built by
 * joinMessages.
 */
#include "ReportWindows.h"

#include "UiText.h"
#include "DesignerForm.h"
#include "DialogPageForm.h"
#include "PreviewForm.h"
#include "PrintDialog.h"
#include "PrintQueues.h"
#include "ReportPrinter.h"
#include "ReportSession.h"

namespace kovra::ui {

namespace {

// Callers treat a null result as failure and return *error; fromText is handed the same error
// pointer for its own failures.
std::unique_ptr<ReportPreparer> preparerFor(ReportJob &job, QString *error)
{
    if (!job.data) {
        *error = uiText("frxNoData", QStringLiteral("The report has no data to run on."));
        return nullptr;
    }
    return ReportPreparer::fromText(job.reportTemplate.utf8, job.data->dataSets(), error);
}

QString documentName(const ReportPreparer &preparer, const ReportJob &job)
{
    const QString title = preparer.title();
    if (!title.isEmpty())
        return title;
    // With no title the job names itself; e.g. etrId "" and mtrId "42" give "Kovra report 42".
    return QStringLiteral("Kovra report %1").arg(job.etrId.isEmpty() ? job.mtrId : job.etrId);
}

// The message for a finished job: what failed, then the template's errors.
QString joinMessages(const QString &failure, const QString &templateErrors)
{
    if (templateErrors.isEmpty())
        return failure;
    // The errors go on lines of their own: a language file's text is a single line.
    const QString errors = uiText("frxTemplateErrors", QStringLiteral("The report template has errors:")) + u'\n' + templateErrors;
    // With an empty failure, the errors text alone, e.g. "The report template has errors:\n"
    // followed by the errors; with both, a blank line separates them.
    return failure.isEmpty() ? errors : failure + QStringLiteral("\n\n") + errors;
}

// A silent print streams each finished page to the default printer; any thread.
QString printSilently(ReportJob &job, ReportPreparer &preparer)
{
    engine::PrintOptions options;
    options.documentName = documentName(preparer, job);
    options.printerName = job.print.printer;
    // Zero or fewer copies leaves PrintOptions' own copies value.
    if (job.print.copies > 0)
        options.copies = job.print.copies;
    options.duplex = engine::duplexFromSides(job.print.sides);
    options.tray = job.print.tray;
    engine::PrinterSink sink(options);
    // The sink receives pages as preparation produces them, so printing happens during prepare,
    // and finish is read only after it returns.
    const engine::PreparedReport report = preparer.prepare(engine::PrepareOptions(), sink);
    const engine::PrintResult result = sink.finish();
    // Recorded whether or not printing succeeded.
    job.printJobId = result.jobId;
    return joinMessages(result.ok ? QString() : uiText("frxNotPrinted", QStringLiteral("The report was not printed: %1")).arg(result.error),
                        reportErrors(report));
}

} // namespace

QString workReportJob(ReportJob &job)
{
    // Every other job returns "" untouched and is left for showReportJob.
    if (job.mode != ReportMode::Print || !job.silent)
        return {};
    QString error;
    auto preparer = preparerFor(job, &error);
    if (!preparer)
        return error;
    // The template's questions come first, and only the GUI thread can ask them: a silent
    // print still needs its answers (the report cannot run without them).
    if (preparer->hasDialogs()) {
        // Nothing is printed here; the GUI thread must run the whole job.
        job.needsWindows = true;
        return {};
    }
    return printSilently(job, *preparer);
}

QString showReportJob(ReportJob &job, QWidget *parent, const ReportHooks &hooks)
{
    // runReportJob falls back to designReportJob too, so both branches reach the designer.
    if (job.mode == ReportMode::Design && !hooks.design) {
        ReportHooks withDesigner = hooks;
        withDesigner.design = designReportJob;
        return runReportJob(job, parent, withDesigner);
    }
    return runReportJob(job, parent, hooks);
}

QString runReportJob(ReportJob &job, QWidget *parent, const ReportHooks &hooks)
{
    // Design needs no preparer: the hook, or designReportJob when none is set, does the whole job.
    if (job.mode == ReportMode::Design)
        return hooks.design ? hooks.design(job, parent) : designReportJob(job, parent);
    // Any other mode does nothing and returns "".
    if (job.mode != ReportMode::Print && job.mode != ReportMode::Preview)
        return {};
    QString error;
    auto preparer = preparerFor(job, &error);
    if (!preparer)
        return error;

    // The template's dialog pages ask their questions before anything is prepared; a
    // cancelled page stops the job without printing or showing anything.
    if (preparer->hasDialogs()) {
        WidgetDialogHost host(parent);
        if (!preparer->runDialogs(host)) {
            job.cancelled = true;
            return {};
        }
    }

    if (job.mode == ReportMode::Print && job.silent) {
        QString message;
        // The worker prints while the event loop keeps running; no title is passed, and the flag
        // the other two calls set to true is false here.
        runWithProgress(parent, QString(), false, [&](Progress &) { message = printSilently(job, *preparer); });
        return message;
    }

    engine::PreparedReport report;
    runWithProgress(parent, uiText("frxPreparing", QStringLiteral("Preparing the report")), true, [&](Progress &progress) {
        engine::PrepareOptions options;
        // The progress window's cancel flag reaches preparation, which surfaces as
        // report.cancelled below.
        options.cancel = progress.cancelFlag();
        options.progress = [&progress](const engine::PrepareProgress &p) {
            // The page shown is p.pages + 1; with p.pages 0, p.pass 1 and p.passes 2 this reads
            // "Preparing page 1 (pass 1 of 2)".
            const QString text = p.passes > 1
                ? uiText("frxPreparingPass", QStringLiteral("Preparing page %1 (pass %2 of %3)")).arg(p.pages + 1).arg(p.pass).arg(p.passes)
                : uiText("frxPreparingPage", QStringLiteral("Preparing page %1")).arg(p.pages + 1);
            return progress.report(text);
        };
        report = preparer->prepare(options);
    });
    // A cancelled preparation returns "" and drops any template errors.
    if (report.cancelled) {
        job.cancelled = true;
        return {};
    }
    const QString templateErrors = reportErrors(report);
    // An empty report is reported even when the template gave no errors.
    if (report.pages.empty())
        return joinMessages(uiText("frxReportNoPages", QStringLiteral("The report has no pages.")), templateErrors);

    if (job.mode == ReportMode::Preview) {
        // The preview takes the pages and borrows the preparer, which lives until this function
        // returns.
        TfrxPreviewForm preview(std::move(report), parent, preparer.get());
        preview.exec();
        return joinMessages(QString(), templateErrors);
    }

    TfrxPrintDialog dialog(int(report.pages.size()), 0, parent);
    dialog.choose(job.print.printer, job.print.copies, job.print.sides);
    if (dialog.exec() != QDialog::Accepted) {
        job.cancelled = true;
        return joinMessages(QString(), templateErrors);
    }
    PrintSettings settings = dialog.settings();
    settings.documentName = documentName(*preparer, job);
    // The request's tray goes with the printer it was checked against.
    if (!job.print.tray.isEmpty()
        && settings.printer == (job.print.printer.isEmpty() ? DefaultPrintQueue() : job.print.printer))
        settings.tray = job.print.tray;
    PrintOutcome outcome;
    runWithProgress(parent, uiText("frxPrinting", QStringLiteral("Printing")), true, [&](Progress &progress) {
        outcome = printPages(report, settings, [&progress](int done, int total) {
            return progress.report(uiText("frxPrintingPage", QStringLiteral("Printing page %1 of %2")).arg(done).arg(total), done, total);
        });
    });
    // Recorded before the cancel check, so a cancelled print still records the id.
    job.printJobId = outcome.jobId;
    if (outcome.cancelled) {
        job.cancelled = true;
        return joinMessages(QString(), templateErrors);
    }
    return joinMessages(outcome.ok ? QString() : uiText("frxNotPrinted", QStringLiteral("The report was not printed: %1")).arg(outcome.error),
                        templateErrors);
}

} // namespace kovra::ui
