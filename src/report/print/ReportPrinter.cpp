#include "ReportPrinter.h"

#include "Render.h"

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

bool PrinterSink::start(const PreparedPage &first)
{
    QString name = m_options.printerName;
    if (name.isEmpty()) {
        name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty()) {
            m_result.error = QStringLiteral("there is no default printer (is the print system running?)");
            return false;
        }
    } else if (QPrinterInfo::printerInfo(name).isNull()) {
        m_result.error = QStringLiteral("there is no printer named \"%1\"").arg(name);
        return false;
    }
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPrinterName(name);
    if (!m_printer->isValid() || m_printer->printerName().isEmpty()) {
        m_result.error = QStringLiteral("the printer \"%1\" cannot be used").arg(name);
        return false;
    }
    m_printer->setOutputFormat(QPrinter::NativeFormat);
    setUpPrintJob(*m_printer, m_options, first);
    m_result.printer = m_printer->printerName();
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_result.error = QStringLiteral("the print job on \"%1\" cannot be started").arg(name);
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
            m_result.error = QStringLiteral("the printer refused page %1").arg(m_result.pages + 1);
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
        m_result.error = QStringLiteral("the report has no pages to print");
        m_failed = true;
    }
    if (m_painter && m_painter->isActive()) {
        if (!m_painter->end() && !m_failed) {
            m_result.error = QStringLiteral("the print job on \"%1\" could not be finished").arg(m_result.printer);
            m_failed = true;
        }
    }
    if (!m_failed && m_printer && m_printer->printerState() == QPrinter::Error) {
        m_result.error = QStringLiteral("the printer \"%1\" reported an error").arg(m_result.printer);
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
