// The export dialogs of the preview, one per kind of file: which pages, which file, and
// the few options of the format (resolution, JPEG quality, CSV separator).
#pragma once

#include "Exports.h"
#include "ReportWindow.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kovra::ui {

class ExportDialogBase : public QDialog, public ReportWindow
{
    Q_OBJECT
public:
    // `currentPage` from 0; `suggestedPath` is the file name offered.
    ExportDialogBase(exports::ExportFormat format, int pageCount, int currentPage, const QString &suggestedPath,
                     QWidget *parent);

    exports::ExportFormat format() const { return m_format; }
    QString fileName() const;
    void setFileName(const QString &path);
    // The choices; the pages are valid after the dialog was accepted.
    virtual exports::ExportOptions options() const;
    // The message shown for choices that cannot be used, empty when none.
    QString problem() const;

    QLineEdit *fileEdit() const { return m_file; }
    QLineEdit *rangeEdit() const { return m_rangeEdit; }
    QRadioButton *rangeRadio() const { return m_range; }
    QRadioButton *currentRadio() const { return m_current; }

public slots:
    void accept() override;

protected:
    QFormLayout *optionsLayout() const { return m_options; }

private:
    void browse();
    void showProblem(const QString &message);

    exports::ExportFormat m_format;
    int m_pageCount;
    int m_currentPage;
    std::vector<int> m_pages;
    QLineEdit *m_file;
    QRadioButton *m_all;
    QRadioButton *m_current;
    QRadioButton *m_range;
    QLineEdit *m_rangeEdit;
    QLabel *m_problem;
    QFormLayout *m_options;
};

// The dialog for a format (TfrxPDFExportDialog, TfrxIMGExportDialog, ...).
std::unique_ptr<ExportDialogBase> makeExportDialog(exports::ExportFormat format, int pageCount, int currentPage,
                                                   const QString &suggestedPath, QWidget *parent);

} // namespace kovra::ui

class TfrxPDFExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxPDFExportDialog")
public:
    TfrxPDFExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
};

// PNG, JPEG, BMP, GIF (one file a page) and TIFF (one file).
class TfrxIMGExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxIMGExportDialog")
public:
    TfrxIMGExportDialog(kovra::exports::ExportFormat format, int pageCount, int currentPage,
                        const QString &suggestedPath, QWidget *parent = nullptr);
    kovra::exports::ExportOptions options() const override;
    QSpinBox *resolution() const { return m_dpi; }

private:
    QSpinBox *m_dpi;
    QSpinBox *m_quality = nullptr;
};

class TfrxCSVExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxCSVExportDialog")
public:
    TfrxCSVExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
    kovra::exports::ExportOptions options() const override;

private:
    QLineEdit *m_separator;
    QCheckBox *m_bom;
};

class TfrxSimpleTextExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxSimpleTextExportDialog")
public:
    TfrxSimpleTextExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
};

class TfrxHTMLExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxHTMLExportDialog")
public:
    TfrxHTMLExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
};

// The XML spreadsheet.
class TfrxXMLExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxXMLExportDialog")
public:
    TfrxXMLExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
};

namespace kovra::ui {

// The options of the spreadsheets (XLSX, ODS): page headers and footers once, on every
// page or never; a sheet for each page; page breaks.
class SpreadsheetOptionsBox
{
public:
    explicit SpreadsheetOptionsBox(ExportDialogBase *dialog, QFormLayout *layout);
    void apply(exports::ExportOptions &options) const;

    QRadioButton *once = nullptr;
    QRadioButton *everyPage = nullptr;
    QRadioButton *never = nullptr;
    QCheckBox *sheetPerPage = nullptr;
    QCheckBox *pageBreaks = nullptr;
};

} // namespace kovra::ui

// The XLSX workbook.
class TfrxXLSExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxXLSExportDialog")
public:
    TfrxXLSExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
    kovra::exports::ExportOptions options() const override;
    const kovra::ui::SpreadsheetOptionsBox &spreadsheetOptions() const { return m_sheet; }

private:
    kovra::ui::SpreadsheetOptionsBox m_sheet;
};

// The OpenDocument spreadsheet.
class TfrxODSExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxODSExportDialog")
public:
    TfrxODSExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
    kovra::exports::ExportOptions options() const override;
    const kovra::ui::SpreadsheetOptionsBox &spreadsheetOptions() const { return m_sheet; }

private:
    kovra::ui::SpreadsheetOptionsBox m_sheet;
};

// The dBase table of the report's data rows, with the code page of its texts.
class TfrxDBFExportDialog : public kovra::ui::ExportDialogBase
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxDBFExportDialog")
public:
    TfrxDBFExportDialog(int pageCount, int currentPage, const QString &suggestedPath, QWidget *parent = nullptr);
    kovra::exports::ExportOptions options() const override;
    QComboBox *codePage() const { return m_codePage; }

private:
    QComboBox *m_codePage;
};
