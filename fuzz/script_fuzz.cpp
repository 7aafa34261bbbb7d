// libFuzzer target for report scripts: the input (UTF-8) is parsed as a script; one that
// parses runs against a host with a few objects (main block, then every procedure with a
// Sender, every function with arguments) under a small statement limit. A script that
// stays within that limit is then run by the band layout too, as the script of a small
// template whose page, bands and memos name the procedures Before, After, Data and Footer
// in their events. Script errors are expected; crashes, hangs and sanitizer reports are not.
#include "Engine.h"
#include "Script.h"
#include "Template.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <map>

using namespace kovra::engine;

namespace {

class FixedHost : public ScriptHost
{
public:
    FixedHost()
    {
        for (const char *name : {"Memo1", "Memo2", "MasterData1", "Child1", "Engine"})
            m_objects[QString::fromLatin1(name).toUpper()] = QString::fromLatin1(name);
    }

    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        switch ((dataset.size() + field.size()) % 4) {
        case 0:
            return QStringLiteral("12.5");
        case 1:
            return 1234.5;
        case 2:
            return QStringLiteral("text");
        default:
            return {};
        }
    }
    bool variableValue(const QString &name, QVariant &out) override
    {
        auto it = m_variables.constFind(name.toUpper());
        if (it != m_variables.constEnd()) {
            out = it.value();
            return true;
        }
        if (name.size() % 2)
            return false;
        out = qlonglong(name.size());
        return true;
    }
    QVariant systemVariable(SysVar v) override { return v == SysVar::Now ? QVariant() : QVariant(3); }
    QVariant aggregateValue(const AggregateCall &) override { return {}; }

    ScriptObjectRef findObject(const QString &name) override
    {
        auto it = m_objects.find(name.toUpper());
        return it == m_objects.end() ? ScriptObjectRef{} : ScriptObjectRef{&it->second};
    }
    QString objectName(ScriptObjectRef object) override { return *static_cast<const QString *>(object.id); }
    bool getProperty(ScriptObjectRef object, const QString &property, QVariant &out) override
    {
        auto it = m_properties.constFind(objectName(object) + u'.' + property.toUpper());
        if (it != m_properties.constEnd())
            out = it.value();
        else if (property.compare(u"Visible", Qt::CaseInsensitive) == 0)
            out = true;
        else if (property.compare(u"Text", Qt::CaseInsensitive) == 0)
            out = objectName(object);
        else
            return false;
        return true;
    }
    bool setProperty(ScriptObjectRef object, const QString &property, const QVariant &value) override
    {
        const QString upper = property.toUpper();
        if (upper == u"FONT.STYLE" || upper == u"FRAME.TYP") {
            m_properties.insert(objectName(object) + u'.' + upper, toBitSet(value));
            return true;
        }
        if (upper != u"VISIBLE" && upper != u"TEXT" && upper != u"FONT.COLOR" && upper != u"LEFT")
            return false;
        if (m_properties.size() < 100)
            m_properties.insert(objectName(object) + u'.' + upper, value);
        return true;
    }
    bool callMethod(ScriptObjectRef object, const QString &method, const QVariantList &arguments, QVariant &result) override
    {
        Q_UNUSED(object);
        Q_UNUSED(arguments);
        result = QVariant();
        return method.compare(u"ShowBand", Qt::CaseInsensitive) == 0 || method.compare(u"NewPage", Qt::CaseInsensitive) == 0
            || method.compare(u"Memo.Add", Qt::CaseInsensitive) == 0;
    }
    void setVariable(const QString &name, const QVariant &value) override
    {
        if (m_variables.size() < 100)
            m_variables.insert(name.toUpper(), value);
    }

private:
    std::map<QString, QString> m_objects;
    QHash<QString, QVariant> m_properties;
    QHash<QString, QVariant> m_variables;
};

// Runs everything the script declares; true when nothing ran into a limit.
bool runAll(const std::shared_ptr<const Script> &script)
{
    FixedHost host;
    ScriptRunner runner(script, host, 20'000, 200'000);
    ScriptFault fault;
    runner.start(&fault);
    const ScriptObjectRef memo = host.findObject(QStringLiteral("Memo1"));
    for (const QString &name : script->procedureNames()) {
        const int count = script->parameterCount(name);
        if (count <= 1) {
            runner.call(name, memo, &fault);
        } else {
            QVariantList args;
            for (int i = 0; i < count && i < 8; ++i)
                args << (i % 2 ? QVariant(QStringLiteral("7")) : QVariant(qlonglong(i)));
            QVariant result;
            runner.callFunction(name, args, result, &fault);
        }
    }
    for (const QString &name : script->globalNames()) {
        QVariant value;
        runner.globalValue(name, value);
    }
    return !runner.stopped();
}

QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else if (c == u'"')
            out += QStringLiteral("&quot;");
        else if (c == u'\n')
            out += QStringLiteral("&#10;");
        else if (c == u'\r')
            out += QStringLiteral("&#13;");
        else if (c.unicode() < 0x20 || c.isNonCharacter() || (c.isSurrogate()))
            out += u' ';
        else
            out += c;
    }
    return out;
}

// The script as the script of a small template, prepared by the layout.
void runInLayout(const QString &text)
{
    const QString xml = QStringLiteral(
        "<TfrxReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\">"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"60\" OnBeforePrint=\"Before\" OnAfterPrint=\"After\">"
        "<TfrxPageHeader Name=\"PageHeader1\" Top=\"0\" Width=\"300\" Height=\"20\" OnBeforePrint=\"Before\">"
        "<TfrxMemoView Name=\"Memo2\" Width=\"200\" Height=\"18\" Text=\"[Page#] [V]\" OnAfterData=\"Data\"/></TfrxPageHeader>"
        "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Width=\"300\" Height=\"20\" RowCount=\"4\" OnBeforePrint=\"Before\" "
        "OnAfterPrint=\"After\" OnAfterData=\"Data\">"
        "<TfrxMemoView Name=\"Memo1\" Width=\"200\" Height=\"18\" Text=\"row [Line#]\" OnBeforePrint=\"Before\" "
        "OnAfterData=\"Data\" OnAfterPrint=\"After\"/></TfrxMasterData>"
        "<TfrxFooter Name=\"Footer1\" Top=\"80\" Width=\"300\" Height=\"20\" OnBeforePrint=\"Footer\">"
        "<TfrxMemoView Name=\"Memo3\" Width=\"200\" Height=\"18\" Text=\"[TotalPages#]\"/></TfrxFooter>"
        "<TfrxChild Name=\"Child1\" Top=\"120\" Width=\"300\" Height=\"20\" OnBeforePrint=\"Before\">"
        "<TfrxMemoView Name=\"Memo4\" Width=\"200\" Height=\"18\" Text=\"child\"/></TfrxChild>"
        "</TfrxReportPage></TfrxReport>")
                              .arg(escaped(text));
    std::unique_ptr<Template> tpl = Template::fromText(xml.toUtf8());
    if (!tpl)
        return;
    ReportEngine engine(*tpl, {});
    PrepareOptions options;
    options.now = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    int pages = 0;
    // Scripts may start pages: stop a report that keeps growing.
    options.progress = [&pages](const PrepareProgress &) { return ++pages < 200; };
    // An event that loops stops as it does in runAll, not after the ten million statements
    // a report is allowed (minutes under the sanitizers).
    options.scriptStatementLimit = 20'000;
    options.scriptReportStatementLimit = 200'000;
    engine.prepare(options);
}

} // namespace

// Qt's font database keeps fontconfig's caches until the process ends; those are not ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the life of the process and never destroyed: the fuzzer ends through exit(),
    // after Qt's thread storage is gone, where the application's destructor (removing the
    // fonts the engine added) would crash.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ScriptFault fault;
    std::shared_ptr<const Script> script = Script::parse(text, &fault);
    if (!script) {
        fault.toString();
        return 0;
    }
    if (runAll(script) && !script->isEmpty())
        runInLayout(text);
    return 0;
}
