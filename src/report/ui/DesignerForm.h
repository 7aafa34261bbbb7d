// The report designer: edits the template of a design job on a page surface (bands and
// objects as they print), with an object inspector, the data tree, the script and undo;
// saving uploads the template to the ERP server.
#pragma once

#include "DesignerModel.h"
#include "DesignerUpload.h"
#include "ReportJob.h"
#include "ReportWindow.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QListWidget;
class QTimer;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QUndoStack;

namespace kovra {
class ErpClient;
class ReportDataSet;
}

namespace kovra::ui::designer {
class DesignSurface;
}

// Every message the designer shows goes through this, so tests can answer them.
using DesignerMessageBox = std::function<QMessageBox::StandardButton(
    QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
    QMessageBox::StandardButtons buttons)>;

class TfrxDesignerForm : public QMainWindow, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxDesignerForm")
public:
    struct Options {
        kovra::ui::UploadTarget upload;
        QList<kovra::ReportDataSet *> datasets; // must outlive the window
        // The HTTP client of an upload; made on the upload's thread. Default: the
        // client with the time-outs of the settings.
        std::function<std::unique_ptr<kovra::ErpClient>()> client;
    };

    TfrxDesignerForm(std::unique_ptr<kovra::engine::Template> report, Options options, QWidget *parent = nullptr);
    ~TfrxDesignerForm() override;

    static void setMessageBoxHook(DesignerMessageBox hook);

    kovra::engine::Template &report() { return *m_report; }
    // The template text as it would be saved now.
    QByteArray templateText();
    bool isModified() const;
    bool isSaving() const { return m_saving; }
    QUndoStack *undoStack() const { return m_undo; }
    kovra::ui::designer::DesignSurface *surface() const { return m_surface; }
    QTableWidget *inspector() const { return m_inspector; }
    QTreeWidget *dataTree() const { return m_dataTree; }
    QPlainTextEdit *scriptEditor() const { return m_script; }
    // The template's warnings and errors, checked again shortly after each change.
    QListWidget *messagesList() const { return m_messages; }
    void checkTemplate();
    QAction *command(const QString &objectName) const;

    // The page shown on the surface.
    kovra::engine::TemplateObject *currentPage() const;
    void setCurrentPage(int index);

    // Selection, by the objects' places in the tree.
    QList<kovra::engine::TemplateObject *> selectedObjects() const;
    void setSelection(const QList<kovra::engine::TemplateObject *> &objects);
    void selectByName(const QString &name);

    // Edits; each is one step of undo.
    // With `into` (a band of the current page), the selected objects move into that band:
    // their place on the page moves by (dx, dy) and is kept relative to the new band.
    void moveSelection(double dx, double dy, kovra::engine::TemplateObject *into = nullptr);
    void setObjectRect(kovra::engine::TemplateObject *object, const QRectF &pageRect);
    void resizeSelection(double dw, double dh);
    bool setProperty(kovra::engine::TemplateObject *object, const QString &name, const QString &text);
    kovra::engine::TemplateObject *insertObject(const QString &className, kovra::engine::TemplateObject *band = nullptr,
                                                QPointF at = {});
    kovra::engine::TemplateObject *insertBand(const QString &className);
    kovra::engine::TemplateObject *insertBoundMemo(kovra::engine::TemplateObject *band, QPointF at,
                                                   const QString &dataset, const QString &field);
    void deleteSelection();
    // Opens the memo editor (TfrxMemoEditorForm) on a memo; true when it changed.
    bool editMemo(kovra::engine::TemplateObject *memo);
    bool applyMemoEdit(kovra::engine::TemplateObject *memo, const QString &text, const QFont &font, bool fontChanged);
    void editPageSettings();
    void showPreview();

    // Starts uploading the template; `closeWhenSaved` closes the window after a success.
    void save(bool closeWhenSaved = false);

    // Runs an edit of the model as one undo step named `label`.
    void edit(const QString &label, const std::function<void()> &change,
              const std::function<QList<kovra::engine::TemplateObject *>()> &selectAfter = {});

signals:
    void saveFinished(bool saved, const QString &message);
    void closed();
    void selectionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class DesignerSnapshot;
    // "Undo Move" / "Redo Move" in Qt's texts of the language now in force (the stack's
    // own prefix is fixed when its actions are made). With nothing to undo the caption
    // stays as the window's translator set it.
    void retextUndoRedo();
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    void buildCommands();
    void buildDocks();
    void trimCommands();
    void restore(const QByteArray &text, const QList<kovra::ui::designer::ObjectPath> &selection, int page);
    void modelChanged();
    void refreshInspector();
    void inspectorEdited(int row);
    void refreshPageTabs();
    void refreshScript();
    void commitScript();
    void updateCaption();
    void finishSave(const kovra::ui::UploadOutcome &outcome, bool closeWhenSaved);
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    std::unique_ptr<kovra::engine::Template> m_report;
    Options m_options;
    QUndoStack *m_undo;
    kovra::ui::designer::DesignSurface *m_surface;
    QScrollArea *m_scroll;
    QTabBar *m_pageTabs;
    QTableWidget *m_inspector = nullptr;
    QTreeWidget *m_dataTree = nullptr;
    QPlainTextEdit *m_script = nullptr;
    QListWidget *m_messages = nullptr;
    QDockWidget *m_messagesDock = nullptr;
    QTimer *m_checkTimer = nullptr;
    QLabel *m_statusLabel;
    QList<kovra::ui::designer::ObjectPath> m_selection;
    int m_page = 0;
    bool m_filling = false;
    bool m_saving = false;
    bool m_closing = false;
    bool m_trimmed = false;
    QFutureWatcher<kovra::ui::UploadOutcome> m_saveWatcher;
};

// TfrxMemoEditorForm: the text and font of a memo.
class TfrxMemoEditorForm : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxMemoEditorForm")
public:
    TfrxMemoEditorForm(const QString &text, const QFont &font, QWidget *parent = nullptr);
    QString text() const;
    QFont chosenFont() const;
    bool fontChanged() const;
    QPlainTextEdit *editor() const { return m_text; }
    void setChosenFont(const QFont &font);

private:
    QPlainTextEdit *m_text;
    class QLineEdit *m_family;
    class QDoubleSpinBox *m_size;
    class QCheckBox *m_bold, *m_italic, *m_underline, *m_strike;
    QFont m_initial;
};

namespace kovra::ui {
// Opens the designer modally on a design job's template; "" when it ran, else the
// message for the user (a template that does not load).
QString designReportJob(ReportJob &job, QWidget *parent);
} // namespace kovra::ui
