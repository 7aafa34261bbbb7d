// What the report windows share: preparing a job's template again (with page settings
// chosen in the preview), running long work on a worker behind the progress window, and
// printing prepared pages with the options of the print dialog.
#pragma once

#include "DisplayList.h"
#include "Engine.h"
#include "ReportPrinter.h"
#include "Template.h"

#include <QFuture>
#include <QPageLayout>
#include <QPrinter>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QListWidget;
class QWidget;

namespace kovra {
class ReportDataSet;
}

namespace kovra::ui {

// Paper, orientation and margins of the report's pages, as the template writes them.
struct PageSettings {
    int paperSize = 9;       // the template's paper number (9 A4, 8 A3, 11 A5, 1 Letter, ...; 256 custom)
    double widthMm = 210;    // the sheet as it lies
    double heightMm = 297;
    bool landscape = false;
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10;

    bool operator==(const PageSettings &) const = default;
};

// The standard sheets the page settings offer (the template schema's paper sizes), in
// their order.
const std::vector<const engine::schema::Paper *> &offeredPapers();

// The settings of a report page: the numbered size turned, then the explicit sizes, as the
// layout takes them.
PageSettings pageSettingsOf(const engine::TemplateObject &page);

// A template and the datasets it runs on, prepared as often as asked.
class ReportPreparer
{
public:
    // `datasets` must outlive the preparer.
    ReportPreparer(std::unique_ptr<engine::Template> report, QList<ReportDataSet *> datasets);
    // Loads the template text; nullptr with *error when it is not a template.
    static std::unique_ptr<ReportPreparer> fromText(const QByteArray &templateText, QList<ReportDataSet *> datasets,
                                                    QString *error);

    // The report's name (ReportOptions.Name), for titles and document names.
    QString title() const;
    // The settings of the first report page.
    PageSettings pageSettings() const;
    // Changes every report page of the template (this run only; nothing is saved).
    void setPageSettings(const PageSettings &settings);

    // Whether the template has dialog pages to ask before preparing.
    bool hasDialogs() const;
    // Shows the template's dialog pages through `host` (on the GUI thread) and keeps the
    // answers for every later preparation. False when the user cancelled a page: the
    // report is not to be prepared.
    bool runDialogs(engine::DialogHost &host);
    // What the dialogs reported (script faults, datasets they named that are not provided).
    const std::vector<engine::Diagnostic> &dialogDiagnostics() const { return m_dialogDiagnostics; }

    // Any thread, one call at a time. The page limit is the client's setting
    // ([report] maxPages), whatever `options` says; the dialogs' answers go with every
    // preparation once runDialogs() got them.
    engine::PreparedReport prepare(const engine::PrepareOptions &options);
    engine::PreparedReport prepare(const engine::PrepareOptions &options, engine::PageSink &sink);

private:
    engine::PrepareOptions withAnswers(const engine::PrepareOptions &options) const;

    std::unique_ptr<engine::Template> m_template;
    QList<ReportDataSet *> m_datasets;
    std::shared_ptr<const engine::DialogAnswers> m_dialogs;
    std::vector<engine::Diagnostic> m_dialogDiagnostics;
};

// The progress of work running on a worker: reported from the worker, cancelled from the
// progress window.
class Progress
{
public:
    // Shows `message` (and done of total when total > 0); false once the user cancelled.
    bool report(const QString &message, int done = 0, int total = 0);
    bool cancelled() const { return m_cancel.load(); }
    const std::atomic_bool *cancelFlag() const { return &m_cancel; }
    void cancel() { m_cancel = true; }

    std::function<void(const QString &, int, int)> show; // set by the window
private:
    std::atomic_bool m_cancel{false};
};

// Runs `work` on a worker while the event loop keeps running; with `showWindow` the
// progress window (TfrxProgress, modal, owned by `parent`) shows its reports and lets the
// user cancel. Returns when the work is done.
void runWithProgress(QWidget *parent, const QString &caption, bool showWindow,
                     const std::function<void(Progress &)> &work);

// The print dialog's choices.
struct PrintSettings {
    QString printer; // empty: the system's default printer
    QString documentName;
    int copies = 1;
    bool collate = true;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QString tray;           // media-source keyword; empty: the queue's default
    QString pageSet;        // "odd" or "even" sheets; empty: all
    engine::PrintOptions::Scaling scaling = engine::PrintOptions::Scaling::Actual;
    std::vector<int> pages; // indexes from 0; empty: every page
};

struct PrintOutcome {
    bool ok = false;
    bool cancelled = false;
    QString error;
    QString printer;
    int pages = 0;
    int jobId = 0; // the queue's id of the job
};

// Prints prepared pages, each at its paper size, full page, unscaled; any thread.
// `progress` is told each page printed and may cancel (the job is then aborted).
PrintOutcome printPages(const engine::PreparedReport &report, const PrintSettings &settings,
                        const std::function<bool(int done, int total)> &progress = {});

// Diagnostics that are errors, one a line; empty when there are none.
QString reportErrors(const engine::PreparedReport &report);

// Fills a messages list with the template's warnings and errors, each as one line with
// its icon ("Warning: Page1.Memo3: unknown dataset ..."); returns how many there are.
int fillDiagnostics(QListWidget *list, const std::vector<engine::Diagnostic> &diagnostics);

} // namespace kovra::ui
