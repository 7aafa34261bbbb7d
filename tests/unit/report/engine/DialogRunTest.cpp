// Dialog pages without windows: a host that plays the user drives the run (events, values,
// buttons), and the prepared report shows what the dialogs answered.
#include "Dialogs.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// Plays the user: the page's OnShow as a window would run it, then `act`, whose result is
// the ModalResult the page closes with.
class ScriptedHost final : public DialogHost
{
public:
    explicit ScriptedHost(std::function<int(DialogRun &, DialogPage &, int)> act) : m_act(std::move(act)) {}
    int showDialog(DialogRun &run, int index) override
    {
        ++shown;
        run.fire(index, -1, QStringLiteral("OnShow"));
        return m_act(run, run.pages()[size_t(index)], index);
    }
    int shown = 0;

private:
    std::function<int(DialogRun &, DialogPage &, int)> m_act;
};

DialogControl &control(DialogPage &page, const QString &name)
{
    const int i = page.indexOf(name);
    EXPECT_GE(i, 0) << qPrintable(name);
    return page.controls[size_t(std::max(0, i))];
}

// Every text the prepared pages draw, joined with blanks.
QString printedText(const PreparedReport &report)
{
    QStringList texts;
    for (const PreparedPage &page : report.pages) {
        for (const DisplayItem &item : page.items) {
            if (item.kind == ItemKind::Text)
                texts << item.text;
        }
    }
    return texts.join(u' ');
}

bool hasDiagnostic(const std::vector<Diagnostic> &diagnostics, Severity severity, const QString &part)
{
    for (const Diagnostic &d : diagnostics) {
        if (d.severity == severity && d.message.contains(part))
            return true;
    }
    return false;
}

} // namespace

// The user changes what OnShow filled in, the combo box's OnChange runs, OK's OnClick sets
// report and script variables, and a band event reads the check box while the report
// prints.
TEST(DialogRun, WhatTheUserAnswersReachesTheReport)
{
    auto tpl = loadFixture(QStringLiteral("dialog-page.fr3"));
    ASSERT_TRUE(tpl);
    DialogRun run(*tpl, {});
    ASSERT_FALSE(run.empty());
    ScriptedHost host([](DialogRun &r, DialogPage &page, int index) {
        // OnShow filled the edit and the combo box.
        EXPECT_EQ(QStringLiteral("Acme Ltd"), control(page, QStringLiteral("Edit1")).text);
        EXPECT_EQ((QStringList{QStringLiteral("North"), QStringLiteral("South")}),
                  control(page, QStringLiteral("ComboBox1")).items);
        EXPECT_EQ(0, control(page, QStringLiteral("ComboBox1")).itemIndex);
        EXPECT_EQ(QDate(2026, 3, 5), control(page, QStringLiteral("DateEdit1")).dateTime.date());
        // The user types, picks a date, ticks the box and chooses the second region.
        control(page, QStringLiteral("Edit1")).text = QStringLiteral("Beta GmbH");
        control(page, QStringLiteral("DateEdit1")).dateTime = makeDateTime(QDate(2026, 4, 1));
        control(page, QStringLiteral("CheckBox1")).checked = true;
        DialogControl &combo = control(page, QStringLiteral("ComboBox1"));
        combo.itemIndex = 1;
        combo.text = combo.items[1];
        r.fire(index, page.indexOf(QStringLiteral("ComboBox1")), QStringLiteral("OnChange"));
        EXPECT_EQ(QStringLiteral("Region: South"), control(page, QStringLiteral("Label2")).caption);
        return r.click(index, page.indexOf(QStringLiteral("OkButton")));
    });
    ASSERT_EQ(DialogRun::Outcome::Answered, run.run(host));
    EXPECT_EQ(1, host.shown);
    ASSERT_TRUE(run.answers());
    EXPECT_TRUE(run.diagnostics().empty()) << qPrintable(run.diagnostics().front().toString());

    ReportEngine engine(*tpl, {});
    PrepareOptions options;
    options.dialogs = run.answers();
    const PreparedReport report = engine.prepare(options);
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    const QString text = printedText(report);
    EXPECT_TRUE(text.contains(QStringLiteral("Customer: Beta GmbH"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Since: 2026-04-01"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Region: South (1)"))) << "the script's variable set by OK, not the main block's -1: "
                                                                     << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("Note shown"))) << "the band event read the ticked box";
    EXPECT_FALSE(hasDiagnostic(report.diagnostics, Severity::Warning, QStringLiteral("skipped")));

    // Preparing again (the preview's page settings) keeps the answers.
    const PreparedReport again = engine.prepare(options);
    EXPECT_EQ(text, printedText(again));
}

// Every way out of a page but OK stops the report: the Cancel button, the window closed
// (the host's cancel), a ModalResult other than OK, the script closing the page.
TEST(DialogRun, AnythingButOkCancels)
{
    auto tpl = loadFixture(QStringLiteral("dialog-page.fr3"));
    ASSERT_TRUE(tpl);
    const std::pair<const char *, std::function<int(DialogRun &, DialogPage &, int)>> cases[] = {
        {"Cancel button", [](DialogRun &r, DialogPage &p, int i) { return r.click(i, p.indexOf(QStringLiteral("CancelButton"))); }},
        {"window closed", [](DialogRun &, DialogPage &, int) { return kModalCancel; }},
        {"ModalResult 7 (No)",
         [](DialogRun &r, DialogPage &p, int i) {
             control(p, QStringLiteral("OkButton")).modalResult = 7;
             return r.click(i, p.indexOf(QStringLiteral("OkButton")));
         }},
    };
    for (const auto &[name, act] : cases) {
        DialogRun run(*tpl, {});
        ScriptedHost host(act);
        EXPECT_EQ(DialogRun::Outcome::Cancelled, run.run(host)) << name;
        EXPECT_FALSE(run.answers()) << name;
    }
}

// On a page without a button that ends it with OK, a button with neither ModalResult nor
// OnClick does (else the report could never run); one with an OnClick leaves it to the
// script, which may close the page by its ModalResult.
TEST(DialogRun, AButtonOnAPageWithoutOkButtonGoesOn)
{
    const QByteArray text = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport ScriptLanguage="PascalScript" ScriptText.Text="procedure CheckOnClick(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  if Edit1.Text &#60;&#62; '' then DialogPage1.ModalResult := mrOk;&#13;&#10;end;&#13;&#10;begin end.">
  <TfrxDialogPage Name="DialogPage1" Width="248" Height="228">
    <TfrxEditControl Name="Edit1" Left="8" Top="8" Width="100" Height="21"/>
    <TfrxButtonControl Name="Plain" Left="8" Top="40" Width="75" Height="25" Caption="Print"/>
    <TfrxButtonControl Name="Check" Left="88" Top="40" Width="75" Height="25" Caption="Print" OnClick="CheckOnClick"/>
    <TfrxLabelControl Name="Label1" Left="8" Top="80" Width="40" Height="13" Caption="Label"/>
  </TfrxDialogPage>
  <TfrxReportPage Name="Page1"/>
</TfrxReport>)";
    auto tpl = Template::fromText(text);
    ASSERT_TRUE(tpl);
    struct Case {
        const char *control;
        QString edit;
        int result;
    };
    const Case cases[] = {
        {"Plain", QString(), kModalOk},
        {"Check", QString(), kModalNone},
        {"Check", QStringLiteral("x"), kModalOk},
        {"Label1", QString(), kModalNone},
    };
    for (const Case &c : cases) {
        DialogRun run(*tpl, {});
        DialogPage &page = run.pages()[0];
        EXPECT_FALSE(page.hasOkButton());
        page.controls[size_t(page.indexOf(QStringLiteral("Edit1")))].text = c.edit;
        EXPECT_EQ(c.result, run.click(0, page.indexOf(QString::fromLatin1(c.control))))
            << c.control << " with '" << qPrintable(c.edit) << "'";
        EXPECT_TRUE(run.diagnostics().empty()) << qPrintable(run.diagnostics().front().toString());
    }
}

// Without a host (kovra-report) the pages are skipped with a warning; the report takes its
// values from the report variables and reads the controls as designed.
TEST(DialogRun, WithoutAnswersTheReportTakesItsVariables)
{
    auto tpl = loadFixture(QStringLiteral("dialog-page.fr3"));
    ASSERT_TRUE(tpl);
    ReportEngine engine(*tpl, {});
    EXPECT_TRUE(engine.hasDialogs());
    PrepareOptions options;
    options.variables.insert(QStringLiteral("Customer"), QStringLiteral("From the command line"));
    const PreparedReport report = engine.prepare(options);
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    EXPECT_TRUE(hasDiagnostic(report.diagnostics, Severity::Warning, QStringLiteral("the dialog page was skipped")))
        << qPrintable(diagnosticsText(report));
    const QString text = printedText(report);
    EXPECT_TRUE(text.contains(QStringLiteral("Customer: From the command line"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Note shown"))) << "the box is not ticked in the template";
    EXPECT_TRUE(text.contains(QStringLiteral("(-1)"))) << qPrintable(text);
}

// What scripts read and set on controls, case by case.
TEST(DialogRun, ScriptsReadAndSetControlProperties)
{
    const QByteArray text = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxDialogPage Name="D" Width="300" Height="200">
    <TfrxComboBoxControl Name="Combo" Items.Text="a&#13;&#10;b&#13;&#10;" ItemIndex="1" Text="b"/>
    <TfrxComboBoxControl Name="List" Style="csDropDownList" Items.Text="a&#13;&#10;b"/>
    <TfrxDBLookupComboBox Name="Lookup" DataSetName="Missing" KeyField="ID" ListField="NAME"/>
    <TfrxMemoControl Name="Memo" Lines.Text="one"/>
    <TfrxDateEditControl Name="Date" Date="46086,75"/>
  </TfrxDialogPage>
</TfrxReport>)";
    auto tpl = Template::fromText(text);
    ASSERT_TRUE(tpl);
    std::vector<DialogPage> pages = readDialogPages(*tpl);
    ASSERT_EQ(1u, pages.size());
    DialogPage &page = pages[0];
    auto c = [&page](const char *name) { return &page.controls[size_t(page.indexOf(QString::fromLatin1(name)))]; };
    auto get = [&page](DialogControl *control, const char *property) {
        QVariant out;
        EXPECT_TRUE(dialogProperty(page, control, QString::fromLatin1(property), out)) << property;
        return out;
    };
    auto set = [&page](DialogControl *control, const char *property, const QVariant &value) {
        return setDialogProperty(page, control, QString::fromLatin1(property), value);
    };
    QVariant result;

    EXPECT_EQ(2, get(c("Combo"), "ITEMS.COUNT").toInt()) << "a final line break adds no item";
    EXPECT_EQ(QStringLiteral("b"), get(c("Combo"), "TEXT").toString());
    EXPECT_TRUE(set(c("Combo"), "TEXT", QStringLiteral("typed")));
    EXPECT_EQ(-1, get(c("Combo"), "ITEMINDEX").toInt()) << "a typed text that is no item";
    EXPECT_TRUE(set(c("List"), "TEXT", QStringLiteral("typed")));
    EXPECT_EQ(QString(), get(c("List"), "TEXT").toString()) << "a list without typing shows only its items";
    EXPECT_TRUE(set(c("List"), "ITEMINDEX", 1));
    EXPECT_EQ(QStringLiteral("b"), get(c("List"), "TEXT").toString());
    EXPECT_THROW(set(c("List"), "ITEMINDEX", 2), ValueError);

    // A lookup box without its dataset is empty until the script fills it; a key set
    // before the items selects its item once it comes.
    EXPECT_EQ(0, get(c("Lookup"), "ITEMS.COUNT").toInt());
    EXPECT_TRUE(set(c("Lookup"), "KEYVALUE", QStringLiteral("All")));
    EXPECT_EQ(QString(), get(c("Lookup"), "TEXT").toString());
    EXPECT_TRUE(callDialogMethod(page, c("Lookup"), QStringLiteral("ITEMS.ADD"), {QStringLiteral("Some")}, result));
    EXPECT_TRUE(callDialogMethod(page, c("Lookup"), QStringLiteral("ITEMS.ADD"), {QStringLiteral("All")}, result));
    EXPECT_EQ(1, result.toInt());
    EXPECT_EQ(QStringLiteral("All"), get(c("Lookup"), "TEXT").toString());
    EXPECT_TRUE(set(c("Lookup"), "ITEMINDEX", 0));
    EXPECT_EQ(QStringLiteral("Some"), get(c("Lookup"), "KEYVALUE").toString());

    EXPECT_TRUE(callDialogMethod(page, c("Memo"), QStringLiteral("LINES.ADD"), {QStringLiteral("two")}, result));
    EXPECT_EQ(2, get(c("Memo"), "LINES.COUNT").toInt());
    EXPECT_FALSE(set(c("Memo"), "CHECKED", true)) << "a memo has no Checked";

    // Date is the day alone; Time the time of day.
    EXPECT_EQ(makeDateTime(QDate(2026, 3, 5)), get(c("Date"), "DATE").toDateTime());
    EXPECT_EQ(QTime(18, 0), get(c("Date"), "TIME").toDateTime().time());

    EXPECT_TRUE(set(nullptr, "MODALRESULT", kModalOk));
    EXPECT_EQ(kModalOk, page.modalResult);
}

// The corpus's sales report: OnShow sets both dates to today and activates and moves a
// dataset the client does not send (a warning each, the dialog goes on), OK's OnClick sets
// four report variables through Report.Variables.Variables; the report prints the same as
// with those values given as variables.
TEST(DialogRun, CorpusSalesReportRunsWithItsDialog)
{
    auto tpl = Template::fromFile(corpusPath(QStringLiteral("04-cyrillic-groups-subtotals-dialog-page.fr3")));
    ASSERT_TRUE(tpl);
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30));
    DialogRun run(*tpl, {}, {}, now);
    ScriptedHost host([](DialogRun &r, DialogPage &page, int index) {
        EXPECT_TRUE(control(page, QStringLiteral("LkpPost")).items.isEmpty()) << "its dataset is not sent";
        return r.click(index, page.indexOf(QStringLiteral("Button1")));
    });
    ASSERT_EQ(DialogRun::Outcome::Answered, run.run(host));
    for (const Diagnostic &d : run.diagnostics())
        EXPECT_EQ(Severity::Warning, d.severity) << qPrintable(d.toString());
    EXPECT_TRUE(hasDiagnostic(run.diagnostics(), Severity::Warning, QStringLiteral("\"dsPostav\" is not provided")))
        << qPrintable(run.diagnostics().empty() ? QString() : run.diagnostics().front().toString());
    const auto answers = run.answers();
    ASSERT_TRUE(answers);
    EXPECT_EQ(makeDateTime(now.date()), answers->variables.value(QStringLiteral("ST_DATE")).toDateTime());
    EXPECT_EQ(makeDateTime(now.date()), answers->variables.value(QStringLiteral("ED_DATE")).toDateTime());
    EXPECT_EQ(-1, answers->variables.value(QStringLiteral("F_POST")).toInt());
    EXPECT_EQ(false, answers->variables.value(QStringLiteral("HIDE_INFO")).toBool());

    ReportEngine engine(*tpl, {});
    PrepareOptions viaDialog;
    viaDialog.now = now;
    viaDialog.dialogs = answers;
    const PreparedReport asked = engine.prepare(viaDialog);
    EXPECT_EQ(0, errorCount(asked)) << qPrintable(diagnosticsText(asked));
    EXPECT_TRUE(hasDiagnostic(asked.diagnostics, Severity::Warning, QStringLiteral("\"dsPostav\" is not provided")));
    PrepareOptions viaVariables;
    viaVariables.now = now;
    viaVariables.variables = {{QStringLiteral("st_date"), makeDateTime(now.date())},
                              {QStringLiteral("ed_date"), makeDateTime(now.date())},
                              {QStringLiteral("f_post"), -1},
                              {QStringLiteral("hide_info"), false}};
    const PreparedReport given = engine.prepare(viaVariables);
    const QString text = printedText(asked);
    EXPECT_EQ(printedText(given), text);
    PrepareOptions unanswered;
    unanswered.now = now;
    EXPECT_NE(printedText(engine.prepare(unanswered)), text) << "the dates come from the dialog";
}
