// The print dialog: which printer (the system's printers, the default one chosen), how
// many copies, collated or not, which pages (all, the current one, or typed as "1-3,5"),
// of those all, the odd or the even ones, two-sided printing where the printer offers it,
// and the scaling (actual size, fit to the printer's paper, shrink oversized pages only).
#pragma once

#include "ReportSession.h"
#include "ReportWindow.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace kovra::ui {

// The "Pages" group of the print and export dialogs: all, the current page, or page
// numbers typed as "1-3,5" (typing chooses that option). `layout` takes more rows.
struct PageRangeBox {
    QGroupBox *box;
    QVBoxLayout *layout;
    QRadioButton *all;
    QRadioButton *current;
    QRadioButton *range;
    QLineEdit *edit;
};
PageRangeBox makePageRangeBox(QWidget *parent);

} // namespace kovra::ui

class TfrxPrintDialog : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxPrintDialog")
public:
    // `currentPage` from 0.
    TfrxPrintDialog(int pageCount, int currentPage, QWidget *parent = nullptr);

    // The choices; valid after the dialog was accepted.
    kovra::ui::PrintSettings settings() const { return m_settings; }
    // The message shown for a page range that cannot be used, empty when none.
    QString rangeError() const;
    // The printer chosen in the list.
    QString printerName() const;
    // Starts from what a print request chose: its printer (when listed), number of copies
    // (0: left alone) and sides ("one-sided", "two-sided-long-edge",
    // "two-sided-short-edge"; empty: left alone).
    void choose(const QString &printer, int copies, const QString &sides);

public slots:
    void accept() override;

private:
    void printerChanged();

    int m_pageCount;
    int m_currentPage;
    kovra::ui::PrintSettings m_settings;
    QStringList m_printerNames;
    QComboBox *m_printers;
    QLabel *m_noPrinter;
    QSpinBox *m_copies;
    QCheckBox *m_collate;
    QRadioButton *m_all;
    QRadioButton *m_current;
    QRadioButton *m_range;
    QLineEdit *m_rangeEdit;
    QLabel *m_rangeError;
    QComboBox *m_duplex;
    QComboBox *m_scaling;
    QComboBox *m_pageSet;
    QPushButton *m_ok;
};
