#include "ReportPrinter.h"

#include "Render.h"
#include "UiText.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace kovra::engine {

QPageLayout printerPageLayout(const PreparedPage &page)
{
    const double w = page.paperMm.width();
    const double h = page.paperMm.height();
    const QPageSize standard(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                             QPageSize::FuzzyMatch);
    if (standard.id() != QPageSize::Custom) {
        return QPageLayout(standard, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                           QPageLayout::Millimeter);
    }
    const QPageSize exact(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(exact, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

void setPagePaper(QPrinter &printer, const PreparedPage &page)
{
    const QPageLayout layout = printerPageLayout(page);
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
    printer.setCopyCount(std::max(1, options.copies));
    if (options.collate)
        printer.setCollateCopies(*options.collate);
    if (options.duplex)
        printer.setDuplex(*options.duplex);
    setPagePaper(printer, first);
}

PrinterSink::PrinterSink(const PrintOptions &options) : m_options(options) {}

PrinterSink::~PrinterSink()
{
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
    return QString();
}

std::unique_ptr<QPrinter> openPrinter(const QString &name, QString *error)
{
    QString chosen = name;
    if (chosen.isEmpty()) {
        chosen = QPrinterInfo::defaultPrinterName();
        if (chosen.isEmpty()) {
            *error = printFailureText(PrintFailure::NoDefaultPrinter);
            return nullptr;
        }
    } else if (QPrinterInfo::printerInfo(chosen).isNull()) {
        *error = printFailureText(PrintFailure::NoSuchPrinter, chosen);
        return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(chosen);
    if (!printer->isValid() || printer->printerName().isEmpty()) {
        *error = printFailureText(PrintFailure::PrinterUnusable, chosen);
        return nullptr;
    }
    printer->setOutputFormat(QPrinter::NativeFormat);
    return printer;
}

bool PrinterSink::start(const PreparedPage &first)
{
    m_printer = openPrinter(m_options.printerName, &m_result.error);
    if (!m_printer)
        return false;
    setUpPrintJob(*m_printer, m_options, first);
    m_result.printer = m_printer->printerName();
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_result.error = printFailureText(PrintFailure::JobNotStarted, m_result.printer);
        return false;
    }
    return true;
}

bool PrinterSink::addPage(PreparedPage &&page, const StyleTable &styles)
{
    if (m_failed)
        return false;
    if (!m_painter) {
        if (!start(page)) {
            m_failed = true;
            return false;
        }
    } else {
        setPagePaper(*m_printer, page);
        if (!m_printer->newPage()) {
            m_result.error = printFailureText(PrintFailure::PageRefused, m_result.printer, m_result.pages + 1);
            m_failed = true;
            return false;
        }
    }
    PageRenderer renderer(styles);
    renderer.paint(*m_painter, page, m_printer->resolution());
    ++m_result.pages;
    return true;
}

PrintResult PrinterSink::finish()
{
    if (!m_failed && !m_painter) {
        m_result.error = printFailureText(PrintFailure::NoPages);
        m_failed = true;
    }
    if (m_painter && m_painter->isActive()) {
        if (!m_painter->end() && !m_failed) {
            m_result.error = printFailureText(PrintFailure::JobNotFinished, m_result.printer);
            m_failed = true;
        }
    }
    if (!m_failed && m_printer && m_printer->printerState() == QPrinter::Error) {
        m_result.error = printFailureText(PrintFailure::PrinterError, m_result.printer);
        m_failed = true;
    }
    m_result.ok = !m_failed;
    return m_result;
}

PrintResult printReport(const PreparedReport &report, const PrintOptions &options)
{
    PrinterSink sink(options);
    for (const PreparedPage &page : report.pages) {
        PreparedPage copy = page;
        if (!sink.addPage(std::move(copy), report.styles))
            break;
    }
    return sink.finish();
}

} // namespace kovra::engine
