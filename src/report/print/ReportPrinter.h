// Printing prepared reports on a system printer (CUPS) without a dialog: the system's
// default printer or a named one, each page at the template's paper size, full page, no
// scaling. The pages are drawn by the same renderer as PDF and images into a PDF file,
// which is handed to the queue with the job's options; the queue's job id comes back.
#pragma once

#include "DisplayList.h"
#include "Engine.h"

#include <QPageLayout>
#include <QPrinter>
#include <QString>

#include <QTemporaryDir>

#include <memory>
#include <optional>

class QPainter;

namespace kovra::engine {

struct PrintOptions {
    QString printerName; // empty: the system's default printer
    QString documentName;
    int copies = 1;
    // Unset: as the printer is set up in the print system.
    std::optional<bool> collate;
    std::optional<QPrinter::DuplexMode> duplex;
    QString tray; // media-source keyword the queue lists; empty: the queue's default
    QString pageSet; // "odd" or "even" sheets of the job; empty: all
    // Actual: each page at its paper size, as the template says. Fit: every page scaled to
    // the queue's paper. Shrink: only pages larger than the queue's paper are scaled down.
    enum class Scaling { Actual, Fit, Shrink } scaling = Scaling::Actual;
};

// The duplex mode of an IPP "sides" keyword; nothing for an empty or unknown one.
std::optional<QPrinter::DuplexMode> duplexFromSides(const QString &sides);

// The paper of a page as the printer is told it: a standard sheet turned sideways is that
// sheet in landscape (the printer feeds it as usual and turns the page); any other size
// goes as the exact size, as it lies, so nothing is turned or scaled.
QPageLayout printerPageLayout(const PreparedPage &page);

// Tells `printer` the paper of `page` (before the page's newPage()). A printer with margins
// it cannot print on and no custom sizes refuses a layout without margins: it is then given
// the sheet and its orientation alone, and still draws from the paper's corner.
void setPagePaper(QPrinter &printer, const PreparedPage &page);

// Sets a print job up on `printer` the same way for every way of printing: full page (the
// pages carry their margins), the document name, copies, collation and sides as `options`
// ask, and the paper of the job's first page.
void setUpPrintJob(QPrinter &printer, const PrintOptions &options, const PreparedPage &first);

// Why a print job failed, for the user.
enum class PrintFailure {
    NoDefaultPrinter,
    NoSuchPrinter,   // printer
    PrinterUnusable, // printer
    JobNotStarted,   // printer
    PageRefused,     // printer, page
    JobNotFinished,  // printer
    PrinterError,    // printer
    NoPages,
};

// The failure's text in the interface language (English when the language file has none).
QString printFailureText(PrintFailure failure, const QString &printer = QString(), int page = 0);

// A print job being drawn: the pages go into a PDF file of the job's own, which submit()
// hands to the queue with the job's options (copies, collation, sides, tray, paper).
class PrinterJob
{
public:
    // A job on the printer named, or on the system's default one when `name` is empty;
    // nothing when there is no such printer or it cannot be used, with the reason in
    // `error`. The QPrinter draws at high resolution.
    static std::unique_ptr<PrinterJob> open(const QString &name, QString *error);

    QPrinter &printer() { return *m_printer; }
    const QString &queue() const { return m_queue; }

    // Hands the drawn document (the painter has ended) to the queue. Returns the queue's
    // job id, or 0 with the reason in `error`.
    int submit(const PrintOptions &options, QString *error);

private:
    PrinterJob() = default;
    QTemporaryDir m_folder;
    QString m_queue;
    std::unique_ptr<QPrinter> m_printer;
};

// The options the queue is given for a job printed with `options` whose last page was
// laid out as `layout` (the paper, as a native print job names it). A scaled job goes on
// `queuePaper`, the queue's own paper (its media-default; empty: the page's paper).
QList<QPair<QByteArray, QByteArray>> cupsJobOptions(const PrintOptions &options, const QPageLayout &layout,
                                                    const QString &queuePaper = QString());

struct PrintResult {
    bool ok = false;
    QString error;   // why printing failed
    QString printer; // the printer the job went to
    int pages = 0;
    int jobId = 0;   // the queue's id of the job
};

// Prints every page of `report`. Fails (never reports success) when there is no printer,
// the printer is unknown, or the job cannot be started or finished.
PrintResult printReport(const PreparedReport &report, const PrintOptions &options);

// Prints pages as the engine finishes them (ReportEngine::prepare with a sink).
class PrinterSink : public PageSink
{
public:
    explicit PrinterSink(const PrintOptions &options);
    ~PrinterSink() override;

    bool addPage(PreparedPage &&page, const StyleTable &styles) override;
    // Ends the job; the result says whether it was printed.
    PrintResult finish();

private:
    bool start(const PreparedPage &first);

    PrintOptions m_options;
    std::unique_ptr<PrinterJob> m_job;
    QPrinter *m_printer = nullptr;
    std::unique_ptr<QPainter> m_painter;
    PrintResult m_result;
    bool m_failed = false;
};

} // namespace kovra::engine
