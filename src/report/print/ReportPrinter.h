// Printing prepared reports on a system printer (CUPS) without a dialog: the system's
// default printer or a named one, each page at the template's paper size, full page, no
// scaling. The pages are drawn by the same renderer as PDF and images.
#pragma once

#include "DisplayList.h"
#include "Engine.h"

#include <QPageLayout>
#include <QPrinter>
#include <QString>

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
};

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

// The printer named, or the system's default one when `name` is empty, ready to be set up
// for a job (native output, high resolution); nothing when there is no such printer or it
// cannot be used, with the reason in `error`.
std::unique_ptr<QPrinter> openPrinter(const QString &name, QString *error);

struct PrintResult {
    bool ok = false;
    QString error;   // why printing failed
    QString printer; // the printer the job went to
    int pages = 0;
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
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    PrintResult m_result;
    bool m_failed = false;
};

} // namespace kovra::engine
