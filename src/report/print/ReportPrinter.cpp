/*
 * Prints prepared report pages without a dialog by drawing them through a QPrinter into a PDF file
 * in a temporary folder, then handing that file to a print queue with options built from
 * PrintOptions. PrinterSink drives a job: the first addPage opens a PrinterJob and begins the
 * painter, each later page sets its paper and starts a new sheet, and finish ends the painter,
 * checks the printer state and submits the file. Failures are kept as user text in the result, and
 * once one occurs every later page is refused. printReport feeds a whole report through a sink.
 */
#include "ReportPrinter.h"

#include "Error.h"
#include "PrintQueues.h"
#include "Render.h"
#include "UiText.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace kovra::engine {

using kovra::Error;
using kovra::FindPrintQueue;
using kovra::PrintQueueInfo;
using kovra::SubmitPrintFile;

std::optional<QPrinter::DuplexMode> duplexFromSides(const QString &sides)
{
    // The keywords are matched exactly and case-sensitively, so "Two-Sided-Long-Edge" or a keyword
    // with spaces around it gives nullopt.
    if (sides == QLatin1String("one-sided"))
        return QPrinter::DuplexNone;
    if (sides == QLatin1String("two-sided-long-edge"))
        return QPrinter::DuplexLongSide;
    if (sides == QLatin1String("two-sided-short-edge"))
        return QPrinter::DuplexShortSide;
    return std::nullopt;
}

QPageLayout printerPageLayout(const PreparedPage &page)
{
    const double w = page.paperMm.width();
    const double h = page.paperMm.height();
    // The size is looked up with its short side first so that a sheet lying sideways still matches
    // its standard size, e.g. 297 x 210 mm is looked up as 210 x 297 and fuzzy-matches A4.
    const QPageSize standard(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                             QPageSize::FuzzyMatch);
    // A standard match keeps the portrait sheet and turns it by orientation: width greater than
    // height gives landscape, so 297 x 210 becomes A4 landscape.
    if (standard.id() != QPageSize::Custom) {
        return QPageLayout(standard, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                           QPageLayout::Millimeter);
    }
    // No standard sheet is near: the page goes as an exact custom size in the page's own width and
    // height, always portrait, so nothing is rotated.
    const QPageSize exact(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(exact, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

void setPagePaper(QPrinter &printer, const PreparedPage &page)
{
    const QPageLayout layout = printerPageLayout(page);
    // setPageLayout returns false when the printer cannot take the zero margins; the fallback then
    // sets size and orientation separately and switches to full-page drawing so the origin is the
    // paper's corner.
    if (printer.setPageLayout(layout))
        return;
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    printer.setFullPage(true);
}

void setUpPrintJob(QPrinter &printer, const PrintOptions &options, const PreparedPage &first)
{
    printer.setFullPage(true); // the display list holds the margins itself
    printer.setDocName(options.documentName.isEmpty() ? QStringLiteral("Kovra report") : options.documentName);
    // A copy count of zero or below is raised to one.
    printer.setCopyCount(std::max(1, options.copies));
    // Collation and duplex are only set when the options give them; unset values leave the
    // printer's defaults.
    if (options.collate)
        printer.setCollateCopies(*options.collate);
    if (options.duplex)
        printer.setDuplex(*options.duplex);
    // The paper is set before painting begins, so the first page's size applies to the first
    // sheet; later sheets get theirs in PrinterSink::addPage.
    setPagePaper(printer, first);
}

PrinterSink::PrinterSink(const PrintOptions &options) : m_options(options) {}

PrinterSink::~PrinterSink()
{
    // Ends a painter still active when finish() was never called, so the PDF device is closed
    // before the job and its temporary folder go.
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

QString printFailureText(PrintFailure failure, const QString &printer, int page)
{
    using ui::uiText;
    switch (failure) {
    case PrintFailure::NoDefaultPrinter:
        return uiText("frxNoDefaultPrinter", QStringLiteral("There is no default printer. Is the print system running?"));
    case PrintFailure::NoSuchPrinter:
        return uiText("frxNoSuchPrinter", QStringLiteral("There is no printer named \"%1\".")).arg(printer);
    case PrintFailure::PrinterUnusable:
        return uiText("frxPrinterUnusable", QStringLiteral("The printer \"%1\" cannot be used.")).arg(printer);
    case PrintFailure::JobNotStarted:
        return uiText("frxPrintJobNotStarted", QStringLiteral("The print job on \"%1\" cannot be started.")).arg(printer);
    case PrintFailure::PageRefused:
        return uiText("frxPrinterRefusedPage", QStringLiteral("The printer \"%1\" refused page %2.")).arg(printer).arg(page);
    case PrintFailure::JobNotFinished:
        return uiText("frxPrintJobNotFinished", QStringLiteral("The print job on \"%1\" could not be finished.")).arg(printer);
    case PrintFailure::PrinterError:
        return uiText("frxPrinterError", QStringLiteral("The printer \"%1\" reported an error.")).arg(printer);
    case PrintFailure::NoPages:
        return uiText("frxNothingToPrint", QStringLiteral("The report has no pages to print."));
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an integer; gives an
    // empty text.
    return QString();
}

std::unique_ptr<PrinterJob> PrinterJob::open(const QString &name, QString *error)
{
    QString chosen = name;
    // An empty name means the default printer; with no default configured the job cannot start at
    // all.
    if (chosen.isEmpty()) {
        chosen = QPrinterInfo::defaultPrinterName();
        if (chosen.isEmpty()) {
            *error = printFailureText(PrintFailure::NoDefaultPrinter);
            return nullptr;
        }
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(chosen);
    // For the default printer the name came from the print system itself, so a lookup failure is
    // reported as unusable rather than unknown.
    if (info.isNull()) {
        *error = printFailureText(name.isEmpty() ? PrintFailure::PrinterUnusable : PrintFailure::NoSuchPrinter, chosen);
        return nullptr;
    }
    std::unique_ptr<PrinterJob> job(new PrinterJob);
    // The PDF goes into the job's own temporary folder; if that folder could not be created,
    // nothing can be drawn.
    if (!job->m_folder.isValid()) {
        *error = printFailureText(PrintFailure::JobNotStarted, chosen);
        return nullptr;
    }
    // The queue's own name (a printer instance "name/instance" prints on its queue).
    job->m_queue = info.printerName().section(u'/', 0, 0);
    job->m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The printer only writes a PDF file; nothing reaches the queue until submit() sends that
    // file.
    job->m_printer->setOutputFormat(QPrinter::PdfFormat);
    job->m_printer->setOutputFileName(job->m_folder.filePath(QStringLiteral("job.pdf")));
    return job;
}

QList<QPair<QByteArray, QByteArray>> cupsJobOptions(const PrintOptions &options, const QPageLayout &layout,
                                                    const QString &queuePaper)
{
    QList<QPair<QByteArray, QByteArray>> out;
    const auto add = [&out](const char *name, const QByteArray &value) { out.append(qMakePair(QByteArray(name), value)); };
    // Scaling only takes effect when the queue's paper is known; with an empty queuePaper the job
    // is sent unscaled even if Fit or Shrink was asked.
    const bool scaled = options.scaling != PrintOptions::Scaling::Actual && !queuePaper.isEmpty();
    // The paper as a native print job names it: the size's key (A4, Letter, Custom.WxH);
    // a scaled job goes on the paper the queue has, and the queue scales the pages to it
    // (turning them where that fits better).
    add("media", scaled ? queuePaper.toUtf8() : layout.pageSize().key().toUtf8());
    if (scaled)
        add("print-scaling", options.scaling == PrintOptions::Scaling::Fit ? "fit" : "auto-fit");
    // Copies are clamped to 1..999, e.g. 0 becomes 1 and 5000 becomes 999; a single copy sends no
    // copies or Collate option at all.
    const int copies = std::clamp(options.copies, 1, 999);
    if (copies > 1) {
        add("copies", QByteArray::number(copies));
        // Collation defaults to on when the options leave it unset.
        if (options.collate.value_or(true))
            add("Collate", "True");
        else
            add("Collate", "False");
    }
    if (options.duplex) {
        switch (*options.duplex) {
        case QPrinter::DuplexNone:
            add("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
            // Auto duplex picks the binding edge from the layout: portrait binds on the long edge,
            // landscape on the short edge.
            add("sides", layout.orientation() == QPageLayout::Portrait ? "two-sided-long-edge" : "two-sided-short-edge");
            break;
        case QPrinter::DuplexLongSide:
            add("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            add("sides", "two-sided-short-edge");
            break;
        }
    }
    // The landscape flag is only sent for unscaled jobs; a scaled job lets the queue turn pages
    // itself.
    if (layout.orientation() == QPageLayout::Landscape && !scaled)
        add("landscape", "");
    // Any page set other than "odd" or "even", including empty, sends nothing and prints all
    // sheets.
    if (options.pageSet == QLatin1String("odd") || options.pageSet == QLatin1String("even"))
        add("page-set", options.pageSet.toUtf8());
    if (!options.tray.isEmpty())
        add("media-source", options.tray.toUtf8());
    return out;
}

int PrinterJob::submit(const PrintOptions &options, QString *error)
{
    const QString file = m_printer->outputFileName();
    QString why;
    QString queuePaper;
    // The queue's paper is only looked up when the job is scaled; an unknown queue or a lookup
    // error leaves queuePaper empty, which sends the pages unscaled.
    if (options.scaling != PrintOptions::Scaling::Actual) {
        try {
            if (const std::optional<PrintQueueInfo> queue = FindPrintQueue(m_queue))
                queuePaper = queue->mediaDefault;
        } catch (const Error &) {
            // Not known: the pages go at their own size, as they would unscaled.
        }
    }
    const int id = SubmitPrintFile(m_queue, file, m_printer->docName(),
                                   cupsJobOptions(options, m_printer->pageLayout(), queuePaper), &why);
    // The PDF is removed whether or not the queue accepted it.
    QFile::remove(file);
    // A job id of 0 is failure; the reason from SubmitPrintFile is added in parentheses after the
    // general text.
    if (id == 0)
        *error = printFailureText(PrintFailure::JobNotStarted, m_queue) + QStringLiteral(" (") + why + u')';
    return id;
}

bool PrinterSink::start(const PreparedPage &first)
{
    // On failure open() has already written the reason into m_result.error.
    m_job = PrinterJob::open(m_options.printerName, &m_result.error);
    if (!m_job)
        return false;
    m_printer = &m_job->printer();
    setUpPrintJob(*m_printer, m_options, first);
    // The queue makes the copies.
    m_printer->setCopyCount(1);
    m_result.printer = m_job->queue();
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer)) {
        m_result.error = printFailureText(PrintFailure::JobNotStarted, m_result.printer);
        return false;
    }
    return true;
}

bool PrinterSink::addPage(PreparedPage &&page, const StyleTable &styles)
{
    // A failed job stays failed: no later page is drawn or counted.
    if (m_failed)
        return false;
    // No painter yet means this is the first page, which starts the job on its paper instead of
    // calling newPage.
    if (!m_painter) {
        if (!start(page)) {
            m_failed = true;
            return false;
        }
    } else {
        // Later pages set their paper before newPage so the new sheet takes this page's size.
        setPagePaper(*m_printer, page);
        if (!m_printer->newPage()) {
            // The refused page is numbered from one: with 3 pages drawn the message names page 4.
            m_result.error = printFailureText(PrintFailure::PageRefused, m_result.printer, m_result.pages + 1);
            m_failed = true;
            return false;
        }
    }
    PageRenderer renderer(styles);
    // The renderer draws at the printer's resolution, which open() set to high resolution.
    renderer.paint(*m_painter, page, m_printer->resolution());
    ++m_result.pages;
    return true;
}

PrintResult PrinterSink::finish()
{
    // A sink that never received a page has no painter and reports that there is nothing to print.
    if (!m_failed && !m_painter) {
        m_result.error = printFailureText(PrintFailure::NoPages);
        m_failed = true;
    }
    if (m_painter && m_painter->isActive()) {
        // Ending the painter finishes the PDF; a failure here only becomes the error when nothing
        // failed before, so the first error is the one kept.
        if (!m_painter->end() && !m_failed) {
            m_result.error = printFailureText(PrintFailure::JobNotFinished, m_result.printer);
            m_failed = true;
        }
    }
    if (!m_failed && m_printer && m_printer->printerState() == QPrinter::Error) {
        m_result.error = printFailureText(PrintFailure::PrinterError, m_result.printer);
        m_failed = true;
    }
    // Only a job that drew every page it was given without error reaches the queue; jobId stays 0
    // otherwise.
    if (!m_failed && m_job) {
        m_result.jobId = m_job->submit(m_options, &m_result.error);
        m_failed = m_result.jobId == 0;
    }
    m_result.ok = !m_failed;
    return m_result;
}

PrintResult printReport(const PreparedReport &report, const PrintOptions &options)
{
    PrinterSink sink(options);
    for (const PreparedPage &page : report.pages) {
        // addPage takes its page by rvalue, so each page of the const report is copied first.
        PreparedPage copy = page;
        // The loop stops at the first refused page; finish still runs to end the painter and
        // report the error.
        if (!sink.addPage(std::move(copy), report.styles))
            break;
    }
    return sink.finish();
}

} // namespace kovra::engine
