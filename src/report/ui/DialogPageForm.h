// A template's dialog page as a window: its controls at their stored places, its script
// events run by the engine's DialogRun, closed by the buttons' ModalResult. Shown before
// the report prepares; the report goes on only when the page ends with OK.
#pragma once

#include "Dialogs.h"
#include "ReportWindow.h"

#include <QDialog>

#include <vector>

namespace kovra::ui {

// One dialog page of a DialogRun. The widgets carry the controls' names; what the user
// changes goes to the run's model at once, and the model comes back to the widgets after
// every event the script ran.
class TfrxDialogForm : public QDialog, public ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxDialogForm")
public:
    TfrxDialogForm(engine::DialogRun &run, int page, QWidget *parent = nullptr);

    // The ModalResult the page closed with (kModalNone while open; kModalCancel when the
    // window was closed or Escape pressed).
    int modalResult() const { return m_result; }
    // The widget of a control (by its index in the page), or null.
    QWidget *controlWidget(int control) const;

    void done(int r) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    engine::DialogPage &page() const;
    QWidget *makeWidget(int index, QWidget *parent);
    void connectWidget(int index, QWidget *widget);
    // Runs an event of the page (control -1) or of a control, then shows the model again.
    void fire(int control, const QString &event);
    void clicked(int control);
    void changed(int control);
    // Shows the model: every widget from its control, the window from its page.
    void refresh();
    void refreshControl(int index);
    void finish(int result);

    engine::DialogRun &m_run;
    int m_page;
    std::vector<QWidget *> m_widgets;
    int m_result = engine::kModalNone;
    bool m_refreshing = false;
    bool m_shown = false;
    bool m_finishing = false;
};

// Shows each page as a TfrxDialogForm owned by `parent`.
class WidgetDialogHost final : public engine::DialogHost
{
public:
    explicit WidgetDialogHost(QWidget *parent) : m_parent(parent) {}
    int showDialog(engine::DialogRun &run, int index) override;

private:
    QWidget *m_parent;
};

} // namespace kovra::ui
