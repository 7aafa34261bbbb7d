/*
 * Builds the preview's export dialogs: a shared base lays out the page choice, an options group,
 * the file field with a browse button, a red message line and OK and Cancel, and each format's
 * subclass fills the options group and overrides options() to add its settings to the base's page
 * list. makeExportDialog picks the subclass from the format. accept() keeps the dialog open with a
 * message until the file and the page choice can be used, and only then stores the page list that
 * options() returns. The XLSX and ODS dialogs share their rows through SpreadsheetOptionsBox,
 * which writes its choices back in apply().
 */
#include "ExportDialogs.h"

#include "PrintDialog.h"
#include "TMultilanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using kovra::exports::ExportFormat;
using kovra::exports::ExportOptions;

namespace kovra::ui {

ExportDialogBase::ExportDialogBase(ExportFormat format, int pageCount, int currentPage, const QString &suggestedPath,
                                   QWidget *parent)
    : QDialog(parent), m_format(format), m_pageCount(pageCount), m_currentPage(currentPage)
{
    // The title names the format, and browse() reuses it as the file dialog's caption.
    setWindowTitle(QStringLiteral("Export to %1").arg(exports::exportFormatName(format)));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    // The page choice comes from the shared helper; the base keeps its radio buttons and range
    // field so accept() can read them.
    const PageRangeBox range = makePageRangeBox(this);
    QGroupBox *rangeBox = range.box;
    m_all = range.all;
    m_current = range.current;
    m_range = range.range;
    m_rangeEdit = range.edit;
    layout->addWidget(rangeBox);

    auto *optionsBox = new QGroupBox(QStringLiteral("Options"), this);
    optionsBox->setObjectName(QStringLiteral("OptionsGB"));
    m_options = new QFormLayout(optionsBox);
    layout->addWidget(optionsBox);
    // The group starts hidden and only a subclass that adds rows shows it, so the PDF, text, HTML
    // and XML dialogs, which add none, never show an empty box.
    optionsBox->setVisible(false);

    auto *fileRow = new QHBoxLayout;
    auto *fileLabel = new QLabel(QStringLiteral("File:"), this);
    fileLabel->setObjectName(QStringLiteral("FileL"));
    m_file = new QLineEdit(suggestedPath, this);
    m_file->setObjectName(QStringLiteral("FileNameE"));
    m_file->setMinimumWidth(320);
    auto *browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("BrowseB"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Choose the file"));
    connect(browse, &QToolButton::clicked, this, &ExportDialogBase::browse);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    // The note appears only for formats that write a file per page, telling the user the chosen
    // name gets numbered.
    if (exports::writesFilePerPage(format)) {
        auto *note = new QLabel(QStringLiteral("Several pages are written as name-1, name-2, ..."), this);
        note->setObjectName(QStringLiteral("PerPageL"));
        layout->addWidget(note);
    }

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("ProblemL"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->setWordWrap(true);
    // The line stays hidden until accept() finds a problem, and problem() reports it as empty
    // while hidden.
    m_problem->hide();
    layout->addWidget(m_problem);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkB"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelB"));
    // OK goes to the overridden accept(), which checks the choices before closing; Cancel closes
    // without storing any pages.
    connect(ok, &QPushButton::clicked, this, &ExportDialogBase::accept);
    connect(cancel, &QPushButton::clicked, this, &ExportDialogBase::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

QString ExportDialogBase::fileName() const
{
    // Surrounding spaces are dropped, so "  out.pdf " gives "out.pdf" and a field of only spaces
    // counts as empty in accept().
    return m_file->text().trimmed();
}

void ExportDialogBase::setFileName(const QString &path)
{
    m_file->setText(path);
}

ExportOptions ExportDialogBase::options() const
{
    // Only the pages are filled here; subclasses call this first and add their fields to the copy.
    // The list is the one accept() stored, so before acceptance it is empty.
    ExportOptions o;
    o.pages = m_pages;
    return o;
}

QString ExportDialogBase::problem() const
{
    // Hidden means no current problem, even though the label may still hold the last text.
    return m_problem->isHidden() ? QString() : m_problem->text();
}

void ExportDialogBase::showProblem(const QString &message)
{
    m_problem->setText(message);
    m_problem->show();
}

void ExportDialogBase::browse()
{
    const QString suffix = exports::exportSuffix(m_format);
    const QString filter = QStringLiteral("%1 (*.%2)").arg(exports::exportFormatName(m_format), suffix);
    // The file dialog starts at the field's current text and filters on the format's suffix;
    // cancelling it gives an empty path and leaves the field as it was.
    QString path = QFileDialog::getSaveFileName(this, windowTitle(), fileName(), filter);
    if (path.isEmpty())
        return;
    // The suffix is added only when the chosen name has none: with a suffix of png, "out" becomes
    // "out.png", while "out.v2" is kept as typed because QFileInfo sees "v2" as its suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    m_file->setText(path);
}

void ExportDialogBase::accept()
{
    // The old message is cleared first, so a choice that now passes does not keep showing an
    // earlier error.
    m_problem->hide();
    if (fileName().isEmpty()) {
        showProblem(QStringLiteral("Choose the file to write."));
        m_file->setFocus();
        return;
    }
    // An existing folder cannot be written as a file, so the dialog stays open and names the path
    // in the message.
    if (QFileInfo(fileName()).isDir()) {
        showProblem(QStringLiteral("%1 is a folder; choose a file name.").arg(fileName()));
        m_file->setFocus();
        return;
    }
    // With All checked neither branch below runs and the stored list stays empty.
    std::vector<int> pages;
    if (m_current->isChecked()) {
        // The current page is clamped into 0 to pageCount-1: page 7 of 5 pages gives 4, and with
        // no pages the upper bound is max(0, -1) = 0, so the list is {0}.
        pages = {std::clamp(m_currentPage, 0, std::max(0, m_pageCount - 1))};
    } else if (m_range->isChecked()) {
        QString error;
        // parsePageRange fills pages or sets error; on failure the range text is selected for
        // retyping and m_pages keeps its earlier value.
        if (!exports::parsePageRange(m_rangeEdit->text(), m_pageCount, &pages, &error)) {
            showProblem(error);
            m_rangeEdit->setFocus();
            m_rangeEdit->selectAll();
            return;
        }
    }
    // The pages are stored only after every check passed, just before closing as Accepted.
    m_pages = pages;
    QDialog::accept();
}

std::unique_ptr<ExportDialogBase> makeExportDialog(ExportFormat format, int pageCount, int currentPage,
                                                   const QString &suggestedPath, QWidget *parent)
{
    // All image formats share one dialog that is given the format so it can add the JPEG row; the
    // other dialogs set their format themselves.
    switch (format) {
    case ExportFormat::Pdf:
        return std::make_unique<TfrxPDFExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Png:
    case ExportFormat::Jpeg:
    case ExportFormat::Bmp:
    case ExportFormat::Gif:
    case ExportFormat::Tiff:
        return std::make_unique<TfrxIMGExportDialog>(format, pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Csv:
        return std::make_unique<TfrxCSVExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Text:
        return std::make_unique<TfrxSimpleTextExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Html:
        return std::make_unique<TfrxHTMLExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::XmlSpreadsheet:
        return std::make_unique<TfrxXMLExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Xlsx:
        return std::make_unique<TfrxXLSExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Ods:
        return std::make_unique<TfrxODSExportDialog>(pageCount, currentPage, suggestedPath, parent);
    case ExportFormat::Dbf:
        return std::make_unique<TfrxDBFExportDialog>(pageCount, currentPage, suggestedPath, parent);
    }
    // Reached only for a value outside the listed formats, and the caller then gets no dialog.
    return nullptr;
}

// Its widgets are parented to the dialog, which owns them; the box only keeps pointers to read in
// apply().
SpreadsheetOptionsBox::SpreadsheetOptionsBox(ExportDialogBase *dialog, QFormLayout *layout)
{
    // Shows the options group that the base created hidden.
    layout->parentWidget()->setVisible(true);
    auto *headersLabel = new QLabel(QStringLiteral("Page headers and footers:"), dialog);
    headersLabel->setObjectName(QStringLiteral("PageHeadersL"));
    auto *row = new QHBoxLayout;
    once = new QRadioButton(QStringLiteral("Once"), dialog);
    once->setObjectName(QStringLiteral("HeadersOnceRB"));
    once->setToolTip(QStringLiteral("The first page's headers and the last page's footers"));
    // Once is the starting choice, so a fresh dialog exports headers and footers a single time.
    once->setChecked(true);
    everyPage = new QRadioButton(QStringLiteral("On every page"), dialog);
    everyPage->setObjectName(QStringLiteral("HeadersEveryPageRB"));
    never = new QRadioButton(QStringLiteral("Never"), dialog);
    never->setObjectName(QStringLiteral("HeadersNeverRB"));
    row->addWidget(once);
    row->addWidget(everyPage);
    row->addWidget(never);
    row->addStretch();
    layout->addRow(headersLabel, row);
    sheetPerPage = new QCheckBox(QStringLiteral("A sheet for each page"), dialog);
    sheetPerPage->setObjectName(QStringLiteral("SheetPerPageCB"));
    layout->addRow(sheetPerPage);
    pageBreaks = new QCheckBox(QStringLiteral("Page breaks where the report's pages end"), dialog);
    pageBreaks->setObjectName(QStringLiteral("PageBreaksCB"));
    pageBreaks->setChecked(true);
    layout->addRow(pageBreaks);
}

void SpreadsheetOptionsBox::apply(ExportOptions &options) const
{
    // EveryPage is tested first, then Never, and any other state, including none checked, gives
    // Once.
    options.pageBands = everyPage->isChecked() ? exports::PageBands::EveryPage
        : never->isChecked()                   ? exports::PageBands::Never
                                               : exports::PageBands::Once;
    options.sheetPerPage = sheetPerPage->isChecked();
    options.pageBreaks = pageBreaks->isChecked();
}

} // namespace kovra::ui

// The PDF dialog adds no format options, so only the base layout shows.
TfrxPDFExportDialog::TfrxPDFExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::Pdf, pageCount, currentPage, suggestedPath, parent)
{
    kovra::attachTranslator(this, false);
}

TfrxIMGExportDialog::TfrxIMGExportDialog(ExportFormat format, int pageCount, int currentPage,
                                         const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(format, pageCount, currentPage, suggestedPath, parent)
{
    optionsLayout()->parentWidget()->setVisible(true);
    m_dpi = new QSpinBox(this);
    m_dpi->setObjectName(QStringLiteral("ResolutionE"));
    // Resolution runs from 10 to 1200 dpi and starts at 150.
    m_dpi->setRange(10, 1200);
    m_dpi->setValue(150);
    m_dpi->setSuffix(QStringLiteral(" dpi"));
    auto *dpiLabel = new QLabel(QStringLiteral("Resolution:"), this);
    dpiLabel->setObjectName(QStringLiteral("ResolutionL"));
    optionsLayout()->addRow(dpiLabel, m_dpi);
    // Only JPEG gets a quality row; for the other formats m_quality stays null and options()
    // leaves jpegQuality as ExportOptions starts it.
    if (format == ExportFormat::Jpeg) {
        m_quality = new QSpinBox(this);
        m_quality->setObjectName(QStringLiteral("QualityE"));
        m_quality->setRange(1, 100);
        m_quality->setValue(90);
        auto *qualityLabel = new QLabel(QStringLiteral("JPEG quality:"), this);
        qualityLabel->setObjectName(QStringLiteral("QualityL"));
        optionsLayout()->addRow(qualityLabel, m_quality);
    }
    kovra::attachTranslator(this, false);
}

ExportOptions TfrxIMGExportDialog::options() const
{
    ExportOptions o = ExportDialogBase::options();
    o.dpi = m_dpi->value();
    if (m_quality)
        o.jpegQuality = m_quality->value();
    return o;
}

TfrxCSVExportDialog::TfrxCSVExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::Csv, pageCount, currentPage, suggestedPath, parent)
{
    optionsLayout()->parentWidget()->setVisible(true);
    m_separator = new QLineEdit(QStringLiteral(";"), this);
    m_separator->setObjectName(QStringLiteral("SeparatorE"));
    // One character at most, starting as a semicolon.
    m_separator->setMaxLength(1);
    m_separator->setMaximumWidth(40);
    auto *label = new QLabel(QStringLiteral("Separator:"), this);
    label->setObjectName(QStringLiteral("SeparatorL"));
    optionsLayout()->addRow(label, m_separator);
    m_bom = new QCheckBox(QStringLiteral("Mark the file as UTF-8 for spreadsheet programs"), this);
    m_bom->setObjectName(QStringLiteral("BomCB"));
    // Starts checked, so byteOrderMark is true unless the user clears it.
    m_bom->setChecked(true);
    optionsLayout()->addRow(m_bom);
    kovra::attachTranslator(this, false);
}

ExportOptions TfrxCSVExportDialog::options() const
{
    ExportOptions o = ExportDialogBase::options();
    // An emptied field keeps the separator ExportOptions starts with instead of reading a
    // character that is not there.
    if (!m_separator->text().isEmpty())
        o.separator = m_separator->text().at(0);
    o.byteOrderMark = m_bom->isChecked();
    return o;
}

TfrxSimpleTextExportDialog::TfrxSimpleTextExportDialog(int pageCount, int currentPage, const QString &suggestedPath,
                                                       QWidget *parent)
    : ExportDialogBase(ExportFormat::Text, pageCount, currentPage, suggestedPath, parent)
{
    kovra::attachTranslator(this, false);
}

TfrxHTMLExportDialog::TfrxHTMLExportDialog(int pageCount, int currentPage, const QString &suggestedPath,
                                           QWidget *parent)
    : ExportDialogBase(ExportFormat::Html, pageCount, currentPage, suggestedPath, parent)
{
    kovra::attachTranslator(this, false);
}

TfrxXMLExportDialog::TfrxXMLExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::XmlSpreadsheet, pageCount, currentPage, suggestedPath, parent)
{
    kovra::attachTranslator(this, false);
}

TfrxXLSExportDialog::TfrxXLSExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::Xlsx, pageCount, currentPage, suggestedPath, parent),
      m_sheet(this, optionsLayout())
{
    kovra::attachTranslator(this, false);
}

ExportOptions TfrxXLSExportDialog::options() const
{
    ExportOptions o = ExportDialogBase::options();
    // The base's pages come first, then the spreadsheet choices are written over the same copy.
    m_sheet.apply(o);
    return o;
}

TfrxODSExportDialog::TfrxODSExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::Ods, pageCount, currentPage, suggestedPath, parent),
      m_sheet(this, optionsLayout())
{
    kovra::attachTranslator(this, false);
}

ExportOptions TfrxODSExportDialog::options() const
{
    ExportOptions o = ExportDialogBase::options();
    m_sheet.apply(o);
    return o;
}

TfrxDBFExportDialog::TfrxDBFExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent)
    : ExportDialogBase(ExportFormat::Dbf, pageCount, currentPage, suggestedPath, parent)
{
    optionsLayout()->parentWidget()->setVisible(true);
    m_codePage = new QComboBox(this);
    m_codePage->setObjectName(QStringLiteral("CodePageCB"));
    // Code page names are the same in every language.
    const QStringList names = {QStringLiteral("CP936"),  QStringLiteral("CP950"),  QStringLiteral("CP874"),
                               QStringLiteral("CP932"),  QStringLiteral("CP949"),  QStringLiteral("CP1250"),
                               QStringLiteral("CP1251"), QStringLiteral("CP1252"), QStringLiteral("UTF-8")};
    m_codePage->addItems(names);
    // Preselects the code page matched to the system locale; the combo box is not editable, so a
    // name missing from the list leaves the first entry, CP936, selected.
    m_codePage->setCurrentText(
        QString::fromLatin1(kovra::exports::dbfCodePageFor(QLocale::system()).name));
    auto *label = new QLabel(QStringLiteral("Code page:"), this);
    label->setObjectName(QStringLiteral("CodePageL"));
    optionsLayout()->addRow(label, m_codePage);
    kovra::attachTranslator(this, false);
}

ExportOptions TfrxDBFExportDialog::options() const
{
    ExportOptions o = ExportDialogBase::options();
    // The shown name itself goes to the export, so the list entries are exactly the strings
    // dbfCodePage can receive.
    o.dbfCodePage = m_codePage->currentText();
    return o;
}
