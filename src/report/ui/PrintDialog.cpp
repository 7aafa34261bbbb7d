/*
 * Builds the modal print dialog (printer, sides, scaling, page range, odd/even pages, copies) and,
 * on OK, turns the choices into a PrintSettings held in m_settings. The sides, scaling and
 * page-set combo boxes are read by position through kDuplexModes, kScalings and kPageSets, so
 * their item order and those tables must stay in step. printerChanged keeps OK and the sides box
 * in line with the chosen printer, and choose presets choices from strings. accept keeps the
 * dialog open with the parser's message until the typed range parses.
 */
#include "PrintDialog.h"

#include "Exports.h"
#include "TMultilanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The page count and current page are kept only for accept, which clamps the current page to them
// and hands the count to the range parser.
TfrxPrintDialog::TfrxPrintDialog(int pageCount, int currentPage, QWidget *parent)
    : QDialog(parent), m_pageCount(pageCount), m_currentPage(currentPage)
{
    setWindowTitle(QStringLiteral("Print"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *printerBox = new QGroupBox(QStringLiteral("Printer"), this);
    printerBox->setObjectName(QStringLiteral("PrinterGB"));
    auto *printerForm = new QFormLayout(printerBox);
    m_printers = new QComboBox(printerBox);
    m_printers->setObjectName(QStringLiteral("PrintersCB"));
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    // m_printerNames gets one entry per combo item, in item order, so a combo index always maps to
    // the real printer name. If no listed printer matches the default name, the combo keeps its
    // first item selected; with no printers it stays at -1.
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        // A label such as "HP1 (Office)" is used only when the description is non-empty and
        // differs from the name; otherwise the plain name is shown.
        const QString label = info.description().isEmpty() || info.description() == info.printerName()
            ? info.printerName()
            : QStringLiteral("%1 (%2)").arg(info.printerName(), info.description());
        m_printers->addItem(label, info.printerName());
        m_printerNames.append(info.printerName());
        if (info.printerName() == defaultName)
            m_printers->setCurrentIndex(m_printers->count() - 1);
    }
    auto *nameLabel = new QLabel(QStringLiteral("Name:"), printerBox);
    nameLabel->setObjectName(QStringLiteral("NameL"));
    printerForm->addRow(nameLabel, m_printers);
    m_noPrinter = new QLabel(QStringLiteral("No printer is set up, or the print system is not running."), printerBox);
    m_noPrinter->setObjectName(QStringLiteral("NoPrinterL"));
    m_noPrinter->setStyleSheet(QStringLiteral("color: #b00020"));
    // Shown only when the list is empty; printerName then returns "" and printerChanged disables
    // OK.
    m_noPrinter->setVisible(m_printers->count() == 0);
    printerForm->addRow(m_noPrinter);
    m_duplex = new QComboBox(printerBox);
    m_duplex->setObjectName(QStringLiteral("DuplexCB"));
    // By position, as kDuplexModes lists them.
    m_duplex->addItem(QStringLiteral("One-sided"));
    m_duplex->addItem(QStringLiteral("Two-sided, long edge"));
    m_duplex->addItem(QStringLiteral("Two-sided, short edge"));
    auto *duplexLabel = new QLabel(QStringLiteral("Sides:"), printerBox);
    duplexLabel->setObjectName(QStringLiteral("DuplexL"));
    printerForm->addRow(duplexLabel, m_duplex);
    m_scaling = new QComboBox(printerBox);
    m_scaling->setObjectName(QStringLiteral("ScalingCB"));
    // By position, as kScalings lists them.
    m_scaling->addItem(QStringLiteral("Actual size"));
    m_scaling->addItem(QStringLiteral("Fit to paper"));
    m_scaling->addItem(QStringLiteral("Shrink oversized pages"));
    auto *scalingLabel = new QLabel(QStringLiteral("Scaling:"), printerBox);
    scalingLabel->setObjectName(QStringLiteral("ScalingL"));
    printerForm->addRow(scalingLabel, m_scaling);
    layout->addWidget(printerBox);

    const kovra::ui::PageRangeBox range = kovra::ui::makePageRangeBox(this);
    QGroupBox *rangeBox = range.box;
    QVBoxLayout *rangeLayout = range.layout;
    m_all = range.all;
    m_current = range.current;
    m_range = range.range;
    m_rangeEdit = range.edit;
    // Editing the range hides the last parse error, so the error only appears right after a failed
    // OK.
    connect(m_rangeEdit, &QLineEdit::textEdited, this, [this] {
        m_rangeError->clear();
        m_rangeError->hide();
    });
    m_rangeError = new QLabel(rangeBox);
    m_rangeError->setObjectName(QStringLiteral("RangeErrorL"));
    m_rangeError->setStyleSheet(QStringLiteral("color: #b00020"));
    m_rangeError->setWordWrap(true);
    m_rangeError->hide();
    rangeLayout->addWidget(m_rangeError);
    auto *pageSetRow = new QHBoxLayout;
    auto *pageSetLabel = new QLabel(QStringLiteral("Print:"), rangeBox);
    pageSetLabel->setObjectName(QStringLiteral("PageSetL"));
    m_pageSet = new QComboBox(rangeBox);
    m_pageSet->setObjectName(QStringLiteral("PageSetCB"));
    // By position, as kPageSets lists them.
    m_pageSet->addItem(QStringLiteral("All pages"));
    m_pageSet->addItem(QStringLiteral("Odd pages"));
    m_pageSet->addItem(QStringLiteral("Even pages"));
    pageSetRow->addWidget(pageSetLabel);
    pageSetRow->addWidget(m_pageSet);
    pageSetRow->addStretch();
    rangeLayout->addLayout(pageSetRow);
    layout->addWidget(rangeBox);

    auto *copiesBox = new QGroupBox(QStringLiteral("Copies"), this);
    copiesBox->setObjectName(QStringLiteral("CopiesGB"));
    auto *copiesLayout = new QHBoxLayout(copiesBox);
    auto *copiesLabel = new QLabel(QStringLiteral("Number of copies:"), copiesBox);
    copiesLabel->setObjectName(QStringLiteral("CopiesL"));
    m_copies = new QSpinBox(copiesBox);
    m_copies->setObjectName(QStringLiteral("CopiesE"));
    m_copies->setRange(1, 999);
    m_collate = new QCheckBox(QStringLiteral("Collate"), copiesBox);
    m_collate->setObjectName(QStringLiteral("CollateCB"));
    m_collate->setChecked(true);
    copiesLayout->addWidget(copiesLabel);
    copiesLayout->addWidget(m_copies);
    copiesLayout->addWidget(m_collate);
    copiesLayout->addStretch();
    layout->addWidget(copiesBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OkB"));
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelB"));
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TfrxPrintDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &TfrxPrintDialog::reject);
    connect(m_printers, &QComboBox::currentIndexChanged, this, &TfrxPrintDialog::printerChanged);
    // The default printer was selected before this connection existed, so the OK and sides state
    // are set once by hand here.
    printerChanged();
    kovra::attachTranslator(this, false);
}

namespace {
// These tables must list their values in the same order as the matching combo items added above.
constexpr QPrinter::DuplexMode kDuplexModes[] = {QPrinter::DuplexNone, QPrinter::DuplexLongSide,
                                                 QPrinter::DuplexShortSide};
constexpr kovra::engine::PrintOptions::Scaling kScalings[] = {kovra::engine::PrintOptions::Scaling::Actual,
                                                             kovra::engine::PrintOptions::Scaling::Fit,
                                                             kovra::engine::PrintOptions::Scaling::Shrink};
// The sheets of the job printed, as the queue's page-set option names them.
const char *const kPageSets[] = {"", "odd", "even"};
} // namespace

// For index -1 (no printers), QList::value returns an empty string, which accept and
// printerChanged treat as no printer.
QString TfrxPrintDialog::printerName() const
{
    // By position: a translation of the list's texts must not change the printer.
    return m_printerNames.value(m_printers->currentIndex());
}

void TfrxPrintDialog::printerChanged()
{
    const QString name = printerName();
    m_ok->setEnabled(!name.isEmpty());
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    // A name unknown to the print system gives a null QPrinterInfo, which is treated as one-sided
    // only.
    const QList<QPrinter::DuplexMode> modes = info.isNull() ? QList<QPrinter::DuplexMode>() : info.supportedDuplexModes();
    const bool twoSided = modes.contains(QPrinter::DuplexLongSide) || modes.contains(QPrinter::DuplexShortSide);
    m_duplex->setEnabled(twoSided);
    // Resetting to one-sided keeps a disabled box from showing a two-sided choice; accept also
    // ignores the box whenever it is disabled.
    if (!twoSided)
        m_duplex->setCurrentIndex(0);
}

// An unknown printer, copies of zero or less, or an unrecognized sides string leaves that choice
// as it was. The printer is set first so that, by the time sides are checked, printerChanged has
// already set the duplex box's enabled state for the new printer.
void TfrxPrintDialog::choose(const QString &printer, int copies, const QString &sides)
{
    if (!printer.isEmpty()) {
        const int index = int(m_printerNames.indexOf(printer));
        if (index >= 0)
            m_printers->setCurrentIndex(index);
    }
    if (copies > 0)
        m_copies->setValue(copies);
    // Matched by position against the sides combo; for example, "two-sided-short-edge" selects
    // index 2, but only if the printer supports two-sided printing. "one-sided" is always
    // accepted.
    static const char *const kSides[] = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};
    for (int i = 0; i < int(std::size(kSides)); ++i) {
        if (sides == QLatin1String(kSides[i]) && (i == 0 || m_duplex->isEnabled()))
            m_duplex->setCurrentIndex(i);
    }
}

// Empty unless the last OK failed on the range and the user has not edited it since.
QString TfrxPrintDialog::rangeError() const
{
    return m_rangeError->isHidden() ? QString() : m_rangeError->text();
}

void TfrxPrintDialog::accept()
{
    const QString name = printerName();
    // Without a printer, OK does nothing and the dialog stays open.
    if (name.isEmpty())
        return;
    kovra::ui::PrintSettings s;
    s.printer = name;
    s.copies = m_copies->value();
    s.collate = m_collate->isChecked();
    const int duplex = m_duplex->currentIndex();
    // If the box is disabled or its index is outside the table, the job is one-sided.
    s.duplex = m_duplex->isEnabled() && duplex >= 0 && duplex < int(std::size(kDuplexModes)) ? kDuplexModes[duplex]
                                                                                           : QPrinter::DuplexNone;
    // The clamp maps an index of -1 to the first entry instead of reading outside the table.
    s.scaling = kScalings[std::clamp(m_scaling->currentIndex(), 0, int(std::size(kScalings)) - 1)];
    // "All pages" maps to the empty string, so no page-set option is given.
    s.pageSet = QString::fromLatin1(kPageSets[std::clamp(m_pageSet->currentIndex(), 0, int(std::size(kPageSets)) - 1)]);
    if (m_current->isChecked()) {
        // The current page is clamped into 0..pageCount-1. For example, page 7 of 5 pages becomes
        // 4, and a count of 0 gives page 0. When "All" is checked, s.pages keeps its default.
        s.pages = {std::clamp(m_currentPage, 0, std::max(0, m_pageCount - 1))};
    } else if (m_range->isChecked()) {
        QString error;
        // On failure the error text is shown and the whole entry is selected for retyping. The
        // early return keeps the dialog open and leaves m_settings unchanged.
        if (!kovra::exports::parsePageRange(m_rangeEdit->text(), m_pageCount, &s.pages, &error)) {
            m_rangeError->setText(error);
            m_rangeError->show();
            m_rangeEdit->setFocus();
            m_rangeEdit->selectAll();
            return;
        }
    }
    // m_settings is replaced only on a successful OK, so it is meaningful only after the dialog is
    // accepted.
    m_settings = s;
    QDialog::accept();
}

namespace kovra::ui {

// Returns the group box with "All" checked, its layout (so callers can append rows, as the
// constructor does), and the three radio buttons plus the range edit. All of them are children of
// the box.
PageRangeBox makePageRangeBox(QWidget *parent)
{
    PageRangeBox r;
    r.box = new QGroupBox(QStringLiteral("Pages"), parent);
    r.box->setObjectName(QStringLiteral("PagesGB"));
    r.layout = new QVBoxLayout(r.box);
    r.all = new QRadioButton(QStringLiteral("All"), r.box);
    r.all->setObjectName(QStringLiteral("AllRB"));
    r.all->setChecked(true);
    r.current = new QRadioButton(QStringLiteral("Current page"), r.box);
    r.current->setObjectName(QStringLiteral("CurPageRB"));
    r.range = new QRadioButton(QStringLiteral("Pages:"), r.box);
    r.range->setObjectName(QStringLiteral("PageNumbersRB"));
    r.edit = new QLineEdit(r.box);
    r.edit->setObjectName(QStringLiteral("PageNumbersE"));
    r.edit->setPlaceholderText(QStringLiteral("1-3,5"));
    r.edit->setToolTip(QStringLiteral("Page numbers and ranges separated by commas, for example 1-3,5"));
    QRadioButton *range = r.range;
    // Typing in the range edit checks the Pages radio. Using the button as the context object ends
    // this connection when the button is destroyed.
    QObject::connect(r.edit, &QLineEdit::textEdited, range, [range] { range->setChecked(true); });
    auto *row = new QHBoxLayout;
    row->addWidget(r.range);
    row->addWidget(r.edit, 1);
    r.layout->addWidget(r.all);
    r.layout->addWidget(r.current);
    r.layout->addLayout(row);
    return r;
}

} // namespace kovra::ui
