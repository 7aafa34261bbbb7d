// Dialog pages: the forms a template asks the user to fill in before the report prepares
// (TfrxDialogPage with its controls). The engine keeps a model of each page and its
// controls, runs the report script's events against that model (OnShow, OnClick,
// OnChange, ...) and carries the answers into the preparation: the report variables the
// script set, its global variables and the controls as the user left them (scripts of the
// report read them too, CheckBox1.Checked in a band's event).
//
// The engine shows nothing: a DialogHost (the client's windows) shows each page and tells
// the run what the user did. Without a host the pages are skipped with a warning and the
// report takes its values from the report variables.
#pragma once

#include "DisplayList.h"
#include "Script.h"
#include "Template.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace kovra {
class ReportDataSet;
}

namespace kovra::engine {

enum class DialogControlKind {
    Label,
    Edit,
    Memo,
    Button,
    CheckBox,
    RadioButton,
    ListBox,
    ComboBox,
    LookupComboBox, // items from a dataset (KeyField, ListField), or from the script
    DateEdit,
    TimeEdit,
    GroupBox,
    Panel,
    Other, // kept, not shown
};

// ModalResult as templates write it: a button with 1 ends its dialog and the report goes
// on; any other value but 0 ends it and stops the report.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

struct DialogControl {
    DialogControlKind kind = DialogControlKind::Other;
    QString className;
    QString name;
    int parent = -1;  // index of the group box or panel it sits in; -1: the form itself
    QRectF geometry;  // Left, Top, Width, Height in pixels within its parent's client area
    bool visible = true;
    bool enabled = true;
    bool autoSize = true; // labels: as wide as their text
    bool wordWrap = false; // labels and memos
    bool readOnly = false;
    bool editable = true; // combo boxes: Style csDropDown (typing allowed) or csDropDownList
    int alignment = 0;    // labels: 0 left, 1 right, 2 centre
    QString caption;      // labels, buttons, check and radio buttons, group boxes, panels
    QString text;         // edits, memos, combo boxes: the text shown
    QString hint;
    QChar passwordChar;
    int maxLength = 0;
    QStringList items;    // list, combo and lookup boxes
    QVariantList keys;    // lookup boxes: the key of each item
    int itemIndex = -1;
    bool checked = false;
    QDateTime dateTime;   // date and time edits
    QVariant keyValue;    // lookup boxes: the key chosen (null: none)
    QString dataSetName;  // lookup boxes
    QString keyField;
    QString listField;
    int modalResult = kModalNone; // buttons
    bool isDefault = false;       // buttons: Enter presses it
    bool isCancel = false;        // buttons: Escape presses it
    TemplateFont font;
    TemplateColour colour; // none: the window's own colour
    QHash<QString, QString> events; // upper-case event name ("ONCLICK") -> procedure
};

struct DialogPage {
    enum class Position { ScreenCenter, Designed, OwnerCenter, Default };

    QString name;
    QString caption;
    double left = 0, top = 0;  // screen pixels, for Position Designed
    double width = 0, height = 0; // the window with its frame
    double clientWidth = 0, clientHeight = 0; // the inside, where the controls are
    Position position = Position::ScreenCenter;
    bool sizeable = false;
    TemplateFont font;
    TemplateColour colour; // none: the window's own colour
    std::vector<DialogControl> controls; // in template order; a group's controls follow it
    QHash<QString, QString> events;      // upper-case event name ("ONSHOW") -> procedure
    int modalResult = kModalNone;        // set by the script to close the dialog

    // The control of that name (any case), or -1.
    int indexOf(const QString &name) const;
    // Whether some button ends the dialog with OK.
    bool hasOkButton() const;
};

// Reads the dialog pages of a template, in page order.
std::vector<DialogPage> readDialogPages(const Template &tpl);

// Script access to a dialog page (`control` null) or to one of its controls: properties by
// their dotted upper-case name ("CHECKED", "ITEMS.COUNT"), methods likewise ("ITEMS.ADD").
// False when there is no such property or method; ValueError for a value that does not fit.
bool dialogProperty(const DialogPage &page, const DialogControl *control, const QString &upper, QVariant &out);
bool setDialogProperty(DialogPage &page, DialogControl *control, const QString &upper, const QVariant &value);
bool callDialogMethod(DialogPage &page, DialogControl *control, const QString &upper, const QVariantList &arguments,
                      QVariant &result);

// What the dialogs leave for the preparation.
struct DialogAnswers {
    QHash<QString, QVariant> variables; // Report.Variables set by the script, names as written
    QHash<QString, QVariant> globals;   // the script's global variables, upper-case names
    std::vector<DialogPage> pages;      // the pages as the user left them
    std::vector<Diagnostic> diagnostics;
};

class DialogRun;

// Shows dialog pages to the user (the client's windows).
class DialogHost
{
public:
    virtual ~DialogHost() = default;
    // Shows page `index` of `run` modally and returns when it closed: the ModalResult it
    // closed with (kModalOk to go on).
    virtual int showDialog(DialogRun &run, int index) = 0;
};

// The dialogs of one report: the pages, the script that runs their events, what the
// script and the user set. Not thread-safe; runs on the thread that shows the dialogs.
class DialogRun
{
public:
    // `datasets` feed lookup boxes and the script's field references; `variables` are the
    // host's report variables (names compare without case); `now` is the script's Date
    // (invalid: the clock).
    DialogRun(const Template &tpl, const QList<ReportDataSet *> &datasets,
              const QHash<QString, QVariant> &variables = {}, const QDateTime &now = {});
    ~DialogRun();
    DialogRun(const DialogRun &) = delete;
    DialogRun &operator=(const DialogRun &) = delete;

    bool empty() const;
    std::vector<DialogPage> &pages();

    // Events of the page (`control` -1) or of a control, by name ("OnShow", "OnChange");
    // nothing when the event names no procedure. A fault of the script is reported in
    // diagnostics() and the dialog goes on.
    void fire(int page, int control, const QString &event);
    // A click on a control: its OnClick, then the ModalResult the click closes the dialog
    // with (kModalNone: it stays open). A button ends the dialog with its ModalResult, or
    // with the page's when the script set one. On a page where no button ends the dialog
    // with OK, a button without ModalResult and without OnClick does: else the report
    // could never run.
    int click(int page, int control);
    // Counts the script's changes to the pages: the windows show the model again when it
    // moved.
    quint64 revision() const;

    enum class Outcome { Answered, Cancelled };
    // Runs the script's main block, then shows every page in order through `host`; stops
    // at the first page that does not end with OK.
    Outcome run(DialogHost &host);
    // The answers once run() answered (the pages as they are otherwise).
    std::shared_ptr<const DialogAnswers> answers() const;
    const std::vector<Diagnostic> &diagnostics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kovra::engine
