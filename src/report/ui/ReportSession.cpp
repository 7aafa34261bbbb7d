/*
 * Wraps a loaded template and its datasets so the windows can prepare the report again and again,
 * and prints the prepared pages. The dialog answers from runDialogs and the maxPages setting are
 * merged into every prepare call through withAnswers. runWithProgress runs work on a QtConcurrent
 * worker while a local event loop keeps the GUI alive; the worker reports progress and sees
 * cancellation through one shared Progress object. printPages checks the page list, opens the
 * printer job, paints each page and then submits the job to the queue.
 */
#include "ReportSession.h"

#include "ProgressForm.h"
#include "Render.h"
#include "ReportPrinter.h"
#include "Settings.h"
#include "UiText.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPrinterInfo>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

namespace kovra::ui {

using engine::PreparedPage;
using engine::PreparedReport;
using engine::Template;
using engine::TemplateObject;

const std::vector<const engine::schema::Paper *> &offeredPapers()
{
    // Built on the first call and kept; it holds the schema's offered sizes in their schema order.
    static const std::vector<const engine::schema::Paper *> papers = [] {
        std::vector<const engine::schema::Paper *> list;
        for (const engine::schema::Paper &p : engine::schema::paperSizes()) {
            if (p.offered)
                list.push_back(&p);
        }
        return list;
    }();
    return papers;
}

PageSettings pageSettingsOf(const TemplateObject &p)
{
    using namespace engine::schema;
    PageSettings s;
    s.paperSize = p.integer(prop::PaperSize.name, prop::PaperSize.defaultInt());
    // Enum index 1 of Orientation is landscape; any other value counts as portrait.
    s.landscape = prop::Orientation.enumIndex(p.text(prop::Orientation.name)) == 1; // poLandscape
    const Paper &paper = paperSize(s.paperSize);
    double w = paper.widthMm, h = paper.heightMm;
    // The named size is turned for landscape, so A4 210×297 becomes 297×210.
    if (s.landscape)
        std::swap(w, h);
    bool ok = false;
    const double pw = p.number(prop::PaperWidth.name, 0, &ok);
    // An explicit width replaces the named size only when it is present, parses and is positive; a
    // PaperWidth of 0 keeps the named width.
    if (p.has(prop::PaperWidth.name) && ok && pw > 0)
        w = pw;
    const double ph = p.number(prop::PaperHeight.name, 0, &ok);
    if (p.has(prop::PaperHeight.name) && ok && ph > 0)
        h = ph;
    s.widthMm = w;
    s.heightMm = h;
    s.leftMm = p.number(prop::LeftMargin.name, prop::LeftMargin.defaultValue);
    s.topMm = p.number(prop::TopMargin.name, prop::TopMargin.defaultValue);
    s.rightMm = p.number(prop::RightMargin.name, prop::RightMargin.defaultValue);
    s.bottomMm = p.number(prop::BottomMargin.name, prop::BottomMargin.defaultValue);
    return s;
}

ReportPreparer::ReportPreparer(std::unique_ptr<Template> report, QList<ReportDataSet *> datasets)
    : m_template(std::move(report)), m_datasets(std::move(datasets))
{
}

std::unique_ptr<ReportPreparer> ReportPreparer::fromText(const QByteArray &templateText,
                                                         QList<ReportDataSet *> datasets, QString *error)
{
    engine::TemplateLoadError loadError;
    auto report = Template::fromText(templateText, &loadError);
    if (!report) {
        if (error)
            *error = QStringLiteral("The report template cannot be read: %1").arg(loadError.toString());
        return nullptr;
    }
    return std::make_unique<ReportPreparer>(std::move(report), std::move(datasets));
}

QString ReportPreparer::title() const
{
    return m_template->root()->text(u"ReportOptions.Name").trimmed();
}

namespace {

std::vector<TemplateObject *> reportPages(Template &report)
{
    std::vector<TemplateObject *> pages;
    // Children whose class the schema does not know, or whose class is not a report page, are
    // skipped.
    for (const auto &child : report.root()->children()) {
        // The pages that print (dot-matrix pages too), as the layout takes them.
        const engine::schema::ClassInfo *c = engine::schema::findClass(child->className());
        if (c && c->kind == engine::schema::ClassKind::ReportPage)
            pages.push_back(child.get());
    }
    return pages;
}

} // namespace

PageSettings ReportPreparer::pageSettings() const
{
    const auto pages = reportPages(*m_template);
    // With no report page, the defaults apply: A4 portrait with 10 mm margins.
    return pages.empty() ? PageSettings() : pageSettingsOf(*pages.front());
}

void ReportPreparer::setPageSettings(const PageSettings &s)
{
    // Every page gets the same values, which keeps pageSettings(), reading only the first page,
    // consistent with what was set.
    for (TemplateObject *p : reportPages(*m_template)) {
        p->setInteger(u"PaperSize", s.paperSize);
        p->setText(u"Orientation", s.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
        p->setNumber(u"PaperWidth", s.widthMm);
        p->setNumber(u"PaperHeight", s.heightMm);
        p->setNumber(u"LeftMargin", s.leftMm);
        p->setNumber(u"TopMargin", s.topMm);
        p->setNumber(u"RightMargin", s.rightMm);
        p->setNumber(u"BottomMargin", s.bottomMm);
    }
}

namespace {

// The client's limits on every preparation: [report] maxPages.
engine::PrepareOptions withSettings(const engine::PrepareOptions &options)
{
    engine::PrepareOptions o = options;
    // Replaced unconditionally, so a caller's maxPages never takes effect.
    o.maxPages = Settings::current().reportMaxPages;
    return o;
}

} // namespace

bool ReportPreparer::hasDialogs() const
{
    return !engine::readDialogPages(*m_template).empty();
}

bool ReportPreparer::runDialogs(engine::DialogHost &host)
{
    engine::DialogRun run(*m_template, m_datasets);
    const engine::DialogRun::Outcome outcome = run.run(host);
    // Diagnostics are kept even when the run was cancelled, so they can still be shown.
    m_dialogDiagnostics = run.diagnostics();
    if (outcome != engine::DialogRun::Outcome::Answered)
        return false;
    // Answers are replaced only on a full answer; after a cancel, earlier answers stay.
    m_dialogs = run.answers();
    return true;
}

engine::PrepareOptions ReportPreparer::withAnswers(const engine::PrepareOptions &options) const
{
    engine::PrepareOptions o = withSettings(options);
    // Answers already in `options` take precedence; the stored ones only fill an empty slot.
    if (!o.dialogs)
        o.dialogs = m_dialogs;
    return o;
}

PreparedReport ReportPreparer::prepare(const engine::PrepareOptions &options)
{
    // Each call builds a fresh engine over the same template and datasets.
    engine::ReportEngine engine(*m_template, m_datasets);
    return engine.prepare(withAnswers(options));
}

PreparedReport ReportPreparer::prepare(const engine::PrepareOptions &options, engine::PageSink &sink)
{
    engine::ReportEngine engine(*m_template, m_datasets);
    return engine.prepare(withAnswers(options), sink);
}

bool Progress::report(const QString &message, int done, int total)
{
    if (show)
        show(message, done, total);
    // Reporting never stops the work itself; the caller must stop when this returns false.
    return !cancelled();
}

void runWithProgress(QWidget *parent, const QString &caption, bool showWindow,
                     const std::function<void(Progress &)> &work)
{
    Progress progress;
    QPointer<TfrxProgress> window;
    if (showWindow) {
        window = new TfrxProgress(parent);
        // The window is deleted explicitly below, so closing it from finish() must not delete it
        // as well.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setCaption(caption);
        // The window is the connection's context, so the connection goes with the window;
        // `progress` outlives the window, which is deleted before this function returns.
        QObject::connect(window, &TfrxProgress::cancelRequested, window, [&progress] { progress.cancel(); });
        TfrxProgress *target = window;
        // Called on the worker, so the update is queued to the window's thread; the raw pointer is
        // not deleted until the work has finished, and queued calls still pending when it is
        // deleted are dropped with it.
        progress.show = [target](const QString &message, int done, int total) {
            // From the worker: the window lives until the work is done.
            QMetaObject::invokeMethod(
                target, [target, message, done, total] { target->setProgress(message, done, total); },
                Qt::QueuedConnection);
        };
    }
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    // Connected before the future starts, so the loop is told when the work ends.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&work, &progress] { work(progress); }));
    // open() shows the window modally and returns at once, so the loop below runs while it is
    // shown.
    if (window)
        window->open();
    // If the work has already ended, the loop is not entered, since it would wait for a quit that
    // has already been sent.
    if (!watcher.isFinished())
        loop.exec();
    // Guarantees `work` has returned before `progress` and `work` go out of scope.
    watcher.waitForFinished();
    if (window) {
        window->finish();
        delete window.data();
    }
}

PrintOutcome printPages(const PreparedReport &report, const PrintSettings &settings,
                        const std::function<bool(int, int)> &progress)
{
    PrintOutcome out;
    std::vector<int> pages = settings.pages;
    if (pages.empty()) {
        // An empty page list means every page in order: for 3 pages, 0, 1, 2.
        for (int i = 0; i < int(report.pages.size()); ++i)
            pages.push_back(i);
    }
    if (pages.empty()) {
        out.error = engine::printFailureText(engine::PrintFailure::NoPages);
        return out;
    }
    for (int p : pages) {
        // All indexes are checked before a printer is opened; the message is 1-based, so index 7
        // reads "no page 8".
        if (p < 0 || size_t(p) >= report.pages.size()) {
            out.error = QStringLiteral("The report has no page %1.").arg(p + 1);
            return out;
        }
    }
    const std::unique_ptr<engine::PrinterJob> opened = engine::PrinterJob::open(settings.printer, &out.error);
    if (!opened)
        return out;
    QPrinter &printer = opened->printer();
    out.printer = opened->queue();
    engine::PrintOptions job;
    job.documentName = settings.documentName;
    job.copies = settings.copies;
    job.collate = settings.collate;
    job.duplex = settings.duplex;
    job.tray = settings.tray;
    job.pageSet = settings.pageSet;
    job.scaling = settings.scaling;
    // The job's paper and options come from the first chosen page.
    engine::setUpPrintJob(printer, job, report.pages[size_t(pages.front())]);
    printer.setCopyCount(1); // the queue makes the copies
    QPainter painter;
    if (!painter.begin(&printer)) {
        out.error = engine::printFailureText(engine::PrintFailure::JobNotStarted, out.printer);
        return out;
    }
    engine::PageRenderer renderer(report.styles);
    const int total = int(pages.size());
    for (int i = 0; i < total; ++i) {
        const PreparedPage &page = report.pages[size_t(pages[size_t(i)])];
        if (i > 0) {
            // The first page uses the setup above; each later page sets its own paper before its
            // new page starts.
            engine::setPagePaper(printer, page);
            if (!printer.newPage()) {
                out.error = engine::printFailureText(engine::PrintFailure::PageRefused, out.printer, pages[size_t(i)] + 1);
                printer.abort();
                painter.end();
                return out;
            }
        }
        renderer.paint(painter, page, printer.resolution());
        ++out.pages;
        // Called after each page with a 1-based count; false aborts the job and marks the outcome
        // cancelled, with no error.
        if (progress && !progress(i + 1, total)) {
            printer.abort();
            painter.end();
            out.cancelled = true;
            return out;
        }
    }
    if (!painter.end()) {
        out.error = engine::printFailureText(engine::PrintFailure::JobNotFinished, out.printer);
        return out;
    }
    // Checked after painter.end(), since the printer can enter the error state during the job.
    if (printer.printerState() == QPrinter::Error) {
        out.error = engine::printFailureText(engine::PrintFailure::PrinterError, out.printer);
        return out;
    }
    // The job is submitted to the queue only after every page has rendered; an id of 0 means
    // submit failed and left its message in out.error.
    out.jobId = opened->submit(job, &out.error);
    if (out.jobId == 0)
        return out;
    out.ok = true;
    return out;
}

QString reportErrors(const PreparedReport &report)
{
    QStringList lines;
    for (const engine::Diagnostic &d : report.diagnostics) {
        // Only errors go in; warnings are left out.
        if (d.severity == engine::Severity::Error)
            lines.append(d.toString());
    }
    return lines.join(u'\n');
}

int fillDiagnostics(QListWidget *list, const std::vector<engine::Diagnostic> &diagnostics)
{
    list->clear();
    for (const engine::Diagnostic &d : diagnostics) {
        const bool error = d.severity == engine::Severity::Error;
        QString text = error ? uiText("frxMessageError", QStringLiteral("Error"))
                             : uiText("frxMessageWarning", QStringLiteral("Warning"));
        text += QStringLiteral(": ");
        // The object and expression parts appear only when set, e.g. Error: Page1.Memo3: message
        // ("expr").
        if (!d.object.isEmpty())
            text += d.object + QStringLiteral(": ");
        text += d.message;
        if (!d.expression.isEmpty())
            text += QStringLiteral(" (\"%1\")").arg(d.expression);
        // The list is given as the item's parent, so the item is appended to the list and owned by
        // it.
        auto *item = new QListWidgetItem(
            list->style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning), text, list);
        item->setToolTip(text);
    }
    // Since the list was cleared first, this equals the number of diagnostics.
    return list->count();
}

} // namespace kovra::ui
