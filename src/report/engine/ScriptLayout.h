// The report script in the band layout. When a template is compiled, its script is parsed
// and the events of its pages, bands and objects (OnBeforePrint, OnAfterPrint, OnAfterData)
// are bound to the script's procedures. During a run, a ScriptBridge is the script's host:
// it runs the main block before the first page, calls the events with their object as
// Sender, and lets the script read and set the properties of the report's objects.
//
// What a script changes lasts as long as where it was changed: in the main block, for the
// whole run; in a page's events, while that page prints; in the events of bands and objects,
// until the changed object (or band) has printed once — a band's OnBeforePrint that hides
// a memo hides it in that row only, and a change to an object of a band still to come shows
// when that band prints. Every change is undone when the run ends, so each preparation starts
// from the template.
#pragma once

#include "Dialogs.h"
#include "DisplayList.h"
#include "Script.h"
#include "Template.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

namespace kovra::engine::layout {

struct CBand;
struct CObject;
struct CPage;
struct CReport;
class Run;

// A page, band or object of the compiled report that a script can name, or the Engine.
struct ScriptTarget {
    enum Kind { Page, Band, Object, Engine, Dialog } kind = Object;
    QString name;
    QString path; // for messages
    CPage *page = nullptr;
    CBand *band = nullptr; // a band itself, or the band an object sits in
    CObject *object = nullptr;
    // The procedures its events run; empty when none.
    QString beforePrint;
    QString afterPrint;
    QString afterData;
    // A dialog page (dialogControl -1) or one of its controls: indexes into the run's pages.
    int dialogPage = -1;
    int dialogControl = -1;
};

struct ScriptSetup {
    std::shared_ptr<const Script> script;
    std::vector<std::unique_ptr<ScriptTarget>> targets;
    QHash<QString, ScriptTarget *> byName;      // upper-case name
    QHash<const void *, ScriptTarget *> byItem; // CPage*, CBand* or CObject*
    ScriptTarget *engine = nullptr;
    QString onStartReport;
};

// Parses the template's script and binds the events into report.script (left null when the
// template has nothing to run). Parse errors and events that name procedures the script does
// not define go to report.diagnostics. Call once the pages are compiled.
void compileScript(const Template &tpl, CReport &report);

class ScriptBridge final : public ScriptHost
{
public:
    // Runs the main block (and the report's OnStartReport). `dialogs` are the dialog pages
    // as the user left them (or as designed): the script reads and sets their controls.
    ScriptBridge(Run &run, ScriptSetup &setup, const std::vector<DialogPage> &dialogs = {},
                 qint64 statementLimit = kScriptStatementLimit, qint64 reportStatementLimit = kScriptReportStatementLimit);
    // Undoes every change the script made to the compiled report.
    ~ScriptBridge() override;
    ScriptBridge(const ScriptBridge &) = delete;
    ScriptBridge &operator=(const ScriptBridge &) = delete;

    // A band's turn in the page flow (ScriptBandScope). A data row fires the band's
    // OnAfterData and OnBeforePrint at once, before the layout asks whether it is visible;
    // other bands fire OnBeforePrint when they are evaluated (beginBand).
    void enterBand(CBand &band, bool dataRow);
    void leaveBand(CBand &band);
    // At the start of evaluating a band: its OnBeforePrint the first time in this turn.
    // False when the band is not to print.
    bool beginBand(CBand &band);
    // Before an object of the band being evaluated: its OnBeforePrint (once per turn).
    void beforePrint(CObject &o);
    // After a memo's text is computed: its OnAfterData, which may change the text, the
    // font and fill (style, fill) or hide it (false).
    bool afterData(CObject &o, QString &text, int &style, TemplateColour &fill);

    void enterPage(CPage &page);
    void leavePage(CPage &page);

    // A global variable of the script, for memo expressions that name it.
    bool globalValue(const QString &name, QVariant &out) const;
    // Gives the script's global variables the values the dialogs left (upper-case names).
    void setGlobals(const QHash<QString, QVariant> &globals);

    // ScriptHost
    QVariant fieldValue(const QString &dataset, const QString &field) override;
    bool variableValue(const QString &name, QVariant &out) override;
    QVariant systemVariable(SysVar v) override;
    QVariant aggregateValue(const AggregateCall &call) override;
    ScriptObjectRef findObject(const QString &name) override;
    QString objectName(ScriptObjectRef object) override;
    bool getProperty(ScriptObjectRef object, const QString &property, QVariant &out) override;
    bool setProperty(ScriptObjectRef object, const QString &property, const QVariant &value) override;
    bool callMethod(ScriptObjectRef object, const QString &method, const QVariantList &arguments,
                    QVariant &result) override;
    void setVariable(const QString &name, const QVariant &value) override;

    enum class Scope { Run, Page, Print };
    enum class Prop;

private:
    struct Frame {
        CBand *band = nullptr;
        int depth = 1;
        bool implicit = false; // evaluated without a scope of its own
        bool begun = false;
        bool printed = false;
        int evaluations = 0;
        std::vector<CObject *> printedObjects;
        QHash<CObject *, QString> computedText; // memo texts computed in this turn
        QHash<CObject *, QString> finalText;    // texts the script set after they were computed
    };
    struct Record {
        ScriptTarget *target = nullptr;
        Prop prop;
        QVariant design;
        QVariant layer[3];
        bool has[3] = {false, false, false};
    };

    void fire(const QString &procedure, ScriptTarget &sender, Scope scope);
    void endFrame();
    void closeImplicitFrames();
    Frame *frameFor(const CBand *band);
    bool pageLevelFrameOpen() const;
    ScriptTarget *targetOf(ScriptObjectRef object) const;
    static ScriptObjectRef refOf(ScriptTarget *target) { return ScriptObjectRef{target}; }

    bool read(ScriptTarget &t, Prop p, QVariant &out);
    void write(ScriptTarget &t, Prop p, const QVariant &value);
    void apply(ScriptTarget &t, Prop p, const QVariant &value);
    void restore(Scope scope, const CBand *band);
    QString currentText(CObject &o);
    bool engineProperty(const QString &upper, QVariant &out);
    bool engineMethod(const QString &upper, const QVariantList &arguments);

    ScriptTarget *dialogTarget(const QString &name);

    Run &m_run;
    ScriptSetup &m_setup;
    std::vector<DialogPage> m_dialogs;
    std::vector<std::unique_ptr<ScriptTarget>> m_dialogTargets;
    QHash<QString, ScriptTarget *> m_dialogByName; // upper-case
    ScriptRunner m_runner;
    Scope m_scope = Scope::Run;
    bool m_reportedStop = false;
    std::vector<Frame> m_frames;
    std::vector<Record> m_records;
    QHash<QString, MemoTemplate> m_parsedTexts;
};

// A band's turn in the page flow, from printing it to placing it; nests for ShowBand.
class ScriptBandScope
{
public:
    ScriptBandScope(ScriptBridge *bridge, CBand &band, bool dataRow = false)
        : m_bridge(bridge), m_band(band)
    {
        if (m_bridge)
            m_bridge->enterBand(band, dataRow);
    }
    ~ScriptBandScope()
    {
        if (m_bridge)
            m_bridge->leaveBand(m_band);
    }
    ScriptBandScope(const ScriptBandScope &) = delete;
    ScriptBandScope &operator=(const ScriptBandScope &) = delete;

private:
    ScriptBridge *m_bridge;
    CBand &m_band;
};

// A template page printing: its OnBeforePrint and OnAfterPrint.
class ScriptPageScope
{
public:
    ScriptPageScope(ScriptBridge *bridge, CPage &page)
        : m_bridge(bridge), m_page(page)
    {
        if (m_bridge)
            m_bridge->enterPage(page);
    }
    ~ScriptPageScope()
    {
        if (m_bridge)
            m_bridge->leavePage(m_page);
    }
    ScriptPageScope(const ScriptPageScope &) = delete;
    ScriptPageScope &operator=(const ScriptPageScope &) = delete;

private:
    ScriptBridge *m_bridge;
    CPage &m_page;
};

} // namespace kovra::engine::layout
