// kovra-report: the report engine from the command line.
//
//   kovra-report render TEMPLATE [DATA.json] -o OUT.pdf|.png|.jpg|.tif|.csv|.txt|.html|.xml|.xlsx|.ods|.dbf|.kovrarep ...
//                       [--dpi N] [--alias NAME=DATASET ...]
//                       [--page-headers once|every|never] [--sheet-per-page] [--no-page-breaks]
//                       [--dbf-codepage NAME]
//   kovra-report render PREPARED.kovrarep -o OUT.pdf|.png|... [--dpi N] [the spreadsheet flags]
//
// The spreadsheet flags (docs/exports.md): --page-headers keeps the page headers and footers
// of XLSX and ODS once (the default), on every page or never; --sheet-per-page writes a
// sheet for each page (XLSX, ODS); --no-page-breaks leaves out the page breaks between the
// report's pages; --dbf-codepage names the code page of a DBF's texts (cp936, cp1252,
// utf-8, ...; by default the system locale's).
//   kovra-report print TEMPLATE [DATA.json] [--printer NAME] [--alias NAME=DATASET ...]
//   kovra-report eval EXPRESSION [--data DATA.json]
//   kovra-report functions
//   kovra-report convert TEMPLATE -o OUT.fr3
//
// Every command takes --language NAME (a locale such as zh_CN, or an interface language
// name such as CHINESE_SIMPLIFIED) for the separators and names of display formats, and
// --locale NAME (ru_RU) chooses the locale of display formats alone, after --language;
// --var NAME=VALUE to set report variables. render and print take --alias NAME=DATASET to
// bind a dataset name of a template written for another program (frxDBDataset1) to one of
// the five datasets (Head, MasterData, SlaveData, Summary, Foot) without editing it, and
// --max-pages N (most pages the report may make; by default the client's setting [report]
// maxPages). Warnings and errors of the template go to standard error. Exit status: 0 on
// success; 1 when the command failed, or when the template has errors (the output is
// written all the same, so they can be seen in it); 2 for a wrong command line.
#include "Engine.h"
#include "Exports.h"
#include "Expression.h"
#include "Format.h"
#include "FunctionTable.h"
#include "PageQueue.h"
#include "PreparedFile.h"
#include "Multilanguage.h"
#include "Render.h"
#include "ReportData.h"
#include "Settings.h"
#include "Template.h"
#ifdef KOVRA_HAVE_PRINT
#include "ReportPrinter.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace kovra;
using namespace kovra::engine;

namespace {

QTextStream &out()
{
    // Function-local statics are created on first use. They buffer, so usage and main flush them
    // explicitly before returning.
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Prints the synopsis to standard error and returns 2, the status for a wrong command line, so
// callers can write return usage().
int usage()
{
    err() << "usage:\n"
             "  kovra-report render TEMPLATE [DATA.json] -o OUT.pdf|.png|.jpg|.bmp|.gif|.tif|.csv|.txt|.html|.xml|.xlsx|.ods|.dbf|.kovrarep\n"
             "      [--dpi N] [--page-headers once|every|never] [--sheet-per-page] [--no-page-breaks]\n"
             "      [--dbf-codepage NAME]\n"
             "  kovra-report render PREPARED.kovrarep -o OUT.pdf|.png|... [--dpi N]\n"
             "  kovra-report print TEMPLATE [DATA.json] [--printer NAME]\n"
             "  kovra-report eval EXPRESSION [--data DATA.json]\n"
             "  kovra-report functions\n"
             "  kovra-report convert TEMPLATE -o OUT.fr3\n"
             "options: --language NAME, --locale NAME, --var NAME=VALUE, --alias NAME=DATASET and --max-pages N\n"
             "  (render, print)\n";
    err().flush();
    return 2;
}

// Holds everything parseArgs collects. Options may appear anywhere among the positionals, and no
// command checks its own argument counts until the command runs.
struct Args {
    QString command;
    QStringList positional;
    QString output;
    QString printer;
    QString data;
    QString language;
    QString locale;
    // This is the default resolution for page images. parseArgs accepts only values above 0 and up
    // to 2400.
    double dpi = 150;
    exports::PageBands pageBands = exports::PageBands::Once;
    bool sheetPerPage = false;
    bool pageBreaks = true;
    QString dbfCodePage;
    // parseArgs rejects values below 1, so 0 only ever means that --max-pages was not given.
    int maxPages = 0; // 0: the setting
    // Names are kept as typed, and a later --var with the same name replaces the earlier one.
    // Values are always strings.
    QHash<QString, QVariant> variables;
    // Aliases keep their command-line order and are trimmed on both sides.
    QList<QPair<QString, QString>> aliases; // the template's name, the dataset's
};

std::optional<Args> parseArgs(const QStringList &argv)
{
    Args a;
    for (int i = 1; i < argv.size(); ++i) {
        const QString &s = argv[i];
        // Consumes the next argument as the option's value by advancing the loop index. It returns
        // false when the option is the last argument, which fails the whole parse.
        auto value = [&](QString *target) {
            if (i + 1 >= argv.size())
                return false;
            *target = argv[++i];
            return true;
        };
        if (s == u"-o" || s == u"--output") {
            if (!value(&a.output))
                return std::nullopt;
        } else if (s == u"--printer") {
            if (!value(&a.printer))
                return std::nullopt;
        } else if (s == u"--data") {
            if (!value(&a.data))
                return std::nullopt;
        } else if (s == u"--language") {
            if (!value(&a.language))
                return std::nullopt;
        } else if (s == u"--locale") {
            if (!value(&a.locale))
                return std::nullopt;
        } else if (s == u"--dpi") {
            QString v;
            bool ok = false;
            if (!value(&v) || (a.dpi = v.toDouble(&ok), !ok) || a.dpi <= 0 || a.dpi > 2400)
                return std::nullopt;
        } else if (s == u"--page-headers") {
            QString v;
            if (!value(&v))
                return std::nullopt;
            if (v == u"once")
                a.pageBands = exports::PageBands::Once;
            else if (v == u"every")
                a.pageBands = exports::PageBands::EveryPage;
            else if (v == u"never")
                a.pageBands = exports::PageBands::Never;
            else
                return std::nullopt;
        } else if (s == u"--sheet-per-page") {
            a.sheetPerPage = true;
        } else if (s == u"--no-page-breaks") {
            a.pageBreaks = false;
        } else if (s == u"--dbf-codepage") {
            // Unknown code page names are caught here, so they are a command-line error (status 2)
            // rather than an export failure later.
            if (!value(&a.dbfCodePage) || !exports::dbfCodePage(a.dbfCodePage))
                return std::nullopt;
        } else if (s == u"--max-pages") {
            QString v;
            bool ok = false;
            // "--max-pages 0" and negative numbers are rejected, so maxPages is either 0 (absent)
            // or at least 1.
            if (!value(&v) || (a.maxPages = v.toInt(&ok), !ok) || a.maxPages < 1)
                return std::nullopt;
        } else if (s == u"--var") {
            QString v;
            if (!value(&v) || !v.contains(u'='))
                return std::nullopt;
            // Splits at the first '=': "--var A=1=2" sets A to the text "1=2". An empty name, as
            // in "=5", is not rejected here.
            a.variables.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        } else if (s == u"--alias") {
            QString v;
            if (!value(&v) || !v.contains(u'='))
                return std::nullopt;
            // An alias left empty after trimming is accepted here and rejected later by
            // boundDatasets.
            a.aliases.append({v.section(u'=', 0, 0).trimmed(), v.section(u'=', 1).trimmed()});
        } else if (s.startsWith(u"--")) {
            // Any other word starting with "--" is unknown and makes the parse fail, which main
            // turns into usage.
            return std::nullopt;
        } else if (a.command.isEmpty()) {
            // The first word that is neither an option nor an option's value becomes the command,
            // and the rest become positionals in order.
            a.command = s;
        } else {
            a.positional.append(s);
        }
    }
    return a;
}

// --language: a locale name, or an interface language name.
QLocale localeFor(const QString &name)
{
    // Interface language names mapped to the locale whose formats they use.
    static const std::pair<QStringView, QStringView> names[] = {
        {u"ENGLISH", u"en_US"},   {u"CHINESE_SIMPLIFIED", u"zh_CN"}, {u"CHINESE_TRADITIONAL", u"zh_TW"},
        {u"THAI", u"th_TH"},      {u"VIETNAMESE", u"vi_VN"},         {u"INDONESIAN", u"id_ID"},
        {u"JAPANESE", u"ja_JP"},  {u"KOREAN", u"ko_KR"},             {u"GERMAN", u"de_DE"},
        {u"FRENCH", u"fr_FR"},    {u"SPANISH", u"es_ES"},            {u"RUSSIAN", u"ru_RU"},
        {u"PORTUGUESE", u"pt_BR"}, {u"ITALIAN", u"it_IT"},
    };
    for (const auto &[n, locale] : names) {
        // The match is case-insensitive, so "german" and "GERMAN" both give de_DE.
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return QLocale(locale.toString());
    }
    // Anything not in the table goes to QLocale as a locale name such as "ru_RU". A string QLocale
    // cannot read gives its C locale.
    return QLocale(name);
}

bool readData(const QString &path, ReportData &data)
{
    // A missing path means no data, not an error. render and print without DATA.json, and eval
    // without --data, rely on this.
    if (path.isEmpty())
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "kovra-report: cannot read " << path << ": " << f.errorString() << "\n";
        return false;
    }
    try {
        // Failures of parseReportData arrive as std::exception. The message is printed with the
        // path, and the command ends with status 1.
        data.parseReportData(QString::fromUtf8(f.readAll()));
    } catch (const std::exception &e) {
        err() << "kovra-report: " << path << ": " << QString::fromUtf8(e.what()) << "\n";
        return false;
    }
    return true;
}

std::unique_ptr<Template> loadTemplate(const QString &path)
{
    TemplateLoadError error;
    auto t = Template::fromFile(path, &error);
    // A null template means loading failed. The error says why, and every caller then returns 1.
    if (!t)
        err() << "kovra-report: " << path << ": " << error.toString() << "\n";
    return t;
}

// Prints the diagnostics; true when none of them is an error.
bool reportDiagnostics(const PreparedReport &report)
{
    // Every diagnostic is printed, warnings included, but only hasErrors decides the result.
    for (const Diagnostic &d : report.diagnostics)
        err() << d.toString() << "\n";
    err().flush();
    return !report.hasErrors();
}

// The five datasets and, for each --alias, the dataset it names under the template's name;
// nullopt (with a message) when an alias names no dataset.
std::optional<QList<ReportDataSet *>> boundDatasets(const Args &a, ReportData &data,
                                                    std::vector<std::unique_ptr<AliasDataSet>> &aliases)
{
    // The five datasets come first, in the data's own order. Each alias appends one wrapper after
    // them, so the engine sees the real names and the aliases together.
    QList<ReportDataSet *> datasets = data.dataSets();
    for (const auto &[alias, target] : a.aliases) {
        ReportDataSet *found = data.dataSet(target);
        // The target must be a name data.dataSet knows, and the alias must not be empty. Otherwise
        // the caller stops with status 2 before any report is prepared.
        if (!found || alias.isEmpty()) {
            err() << "kovra-report: --alias " << alias << "=" << target
                  << ": the dataset must be Head, MasterData, SlaveData, Summary or Foot\n";
            return std::nullopt;
        }
        // The wrappers are owned by the caller's vector, and the returned list holds raw pointers
        // to them. render and print declare that vector before the engine, so it outlives it.
        aliases.push_back(std::make_unique<AliasDataSet>(alias, found));
        datasets.append(aliases.back().get());
    }
    return datasets;
}

// The pages of a prepared report (.kovrarep) exported again, or a prepared report written.
int exportPrepared(const PreparedReport &report, const Args &a, const QString &title)
{
    const QString &output = a.output;
    // For .kovrarep output the pages are saved as they are, and none of the export options apply.
    if (isPreparedReportFile(output)) {
        QString error;
        if (!savePreparedReport(report, output, &error)) {
            err() << "kovra-report: " << error << "\n";
            return 1;
        }
        return 0;
    }
    const std::optional<exports::ExportFormat> format = exports::exportFormatForFile(output);
    // An unrecognised output extension is a command-line error, status 2.
    if (!format) {
        err() << "kovra-report: no export format for " << output
              << " (.pdf .png .jpg .bmp .gif .tif .csv .txt .html .xml .xlsx .ods .dbf .kovrarep)\n";
        return 2;
    }
    exports::ExportOptions exportOptions;
    exportOptions.dpi = a.dpi;
    exportOptions.pageBands = a.pageBands;
    exportOptions.sheetPerPage = a.sheetPerPage;
    exportOptions.pageBreaks = a.pageBreaks;
    exportOptions.dbfCodePage = a.dbfCodePage;
    exportOptions.title = title;
    const exports::ExportResult result = exports::exportReport(report, *format, output, exportOptions);
    if (!result.ok) {
        err() << "kovra-report: " << result.error << "\n";
        return 1;
    }
    // Some formats write several files, such as one image per page, and only the first and last
    // names are reported.
    if (result.files.size() > 1)
        err() << "kovra-report: " << result.files.size() << " files written as " << result.files.first() << " ... "
              << result.files.last() << "\n";
    return 0;
}

int render(const Args &a)
{
    // Requires one template or prepared file, at most one data file, and -o. Anything else prints
    // usage.
    if (a.positional.isEmpty() || a.positional.size() > 2 || a.output.isEmpty())
        return usage();
    if (isPreparedReportFile(a.positional[0])) {
        // Pages prepared earlier: no template, no data.
        if (a.positional.size() > 1) {
            err() << "kovra-report: a prepared report takes no data\n";
            return 2;
        }
        QString error;
        const std::optional<PreparedReport> report = loadPreparedReport(a.positional[0], &error);
        if (!report) {
            err() << "kovra-report: " << error << "\n";
            return 1;
        }
        // The title is the input name up to its last dot: "q1.sales.kovrarep" gives "q1.sales".
        return exportPrepared(*report, a, QFileInfo(a.positional[0]).completeBaseName());
    }
    auto tpl = loadTemplate(a.positional[0]);
    if (!tpl)
        return 1;
    ReportData data;
    // value(1) gives an empty string when there is no data file, and readData treats that as no
    // data.
    if (!readData(a.positional.value(1), data))
        return 1;
    std::vector<std::unique_ptr<AliasDataSet>> aliases;
    const std::optional<QList<ReportDataSet *>> datasets = boundDatasets(a, data, aliases);
    if (!datasets)
        return 2;
    ReportEngine engine(*tpl, *datasets);
    PrepareOptions options;
    options.variables = a.variables;
    // For example, --max-pages 50 wins, and without it the client's reportMaxPages setting
    // applies.
    options.maxPages = a.maxPages > 0 ? a.maxPages : Settings::current().reportMaxPages;
    const std::optional<exports::ExportFormat> format = exports::exportFormatForFile(a.output);
    // The output format is checked before the report is prepared, so a bad -o fails at once
    // instead of after a long run.
    if (!format && !isPreparedReportFile(a.output)) {
        err() << "kovra-report: no export format for " << a.output
              << " (.pdf .png .jpg .bmp .gif .tif .csv .txt .html .xml .xlsx .ods .dbf .kovrarep)\n";
        return 2;
    }
    PreparedReport report;
    // For .kovrarep output, format is nullopt, which compares unequal to Pdf, so prepared-report
    // files also take this branch.
    if (format != exports::ExportFormat::Pdf) {
        // The preview's exports (images per page, TIFF, CSV, text, HTML, spreadsheets) and
        // prepared reports.
        report = engine.prepare(options);
        // Diagnostics are printed after the export but before its status is checked, so a failed
        // export still shows the template's warnings. An export status other than 0 takes
        // precedence over template errors.
        const int status = exportPrepared(report, a, QFileInfo(a.positional[0]).completeBaseName());
        const bool clean = reportDiagnostics(report);
        if (status != 0)
            return status;
        return clean ? 0 : 1;
    }
    // Pages go into the PDF as they are finished.
    QString error;
    // prepareToPdf fills report as it goes, so the diagnostics and the cancelled flag can be read
    // after it even when writing failed.
    const bool written = prepareToPdf(engine, options, a.output, QFileInfo(a.positional[0]).completeBaseName(),
                                      &report, &error);
    const bool clean = reportDiagnostics(report);
    if (!written) {
        err() << "kovra-report: " << error << "\n";
        return 1;
    }
    // A run that ends with report.cancelled set returns 1 even though the file was written.
    if (report.cancelled)
        return 1;
    return clean ? 0 : 1;
}

int print(const Args &a)
{
#ifdef KOVRA_HAVE_PRINT
    // print takes no -o. The document name for the printer comes from the template file name
    // instead.
    if (a.positional.isEmpty() || a.positional.size() > 2)
        return usage();
    auto tpl = loadTemplate(a.positional[0]);
    if (!tpl)
        return 1;
    ReportData data;
    if (!readData(a.positional.value(1), data))
        return 1;
    std::vector<std::unique_ptr<AliasDataSet>> aliases;
    const std::optional<QList<ReportDataSet *>> datasets = boundDatasets(a, data, aliases);
    if (!datasets)
        return 2;
    ReportEngine engine(*tpl, *datasets);
    PrepareOptions options;
    options.variables = a.variables;
    options.maxPages = a.maxPages > 0 ? a.maxPages : Settings::current().reportMaxPages;
    PreparedReport report = engine.prepare(options);
    // Diagnostics are printed first, and printing goes ahead even when the template has errors.
    // Those errors only change the final status.
    const bool clean = reportDiagnostics(report);
    PrintOptions printOptions;
    printOptions.printerName = a.printer;
    printOptions.documentName = QFileInfo(a.positional[0]).completeBaseName();
    const PrintResult result = printReport(report, printOptions);
    if (!result.ok) {
        err() << "kovra-report: printing failed: " << result.error << "\n";
        return 1;
    }
    // For example, 1 gives "printed 1 page on ..." and 3 gives "printed 3 pages on ...".
    out() << "printed " << result.pages << (result.pages == 1 ? " page on " : " pages on ") << result.printer << "\n";
    return clean ? 0 : 1;
#else
    // Without print support, the command always fails with status 1, whatever its arguments.
    Q_UNUSED(a);
    err() << "kovra-report: this build has no printing support\n";
    return 1;
#endif
}

// The context of `eval`: fields of the data's current rows, no totals.
class EvalData : public EvalContext
{
public:
    // Moves every dataset to its first row, so field references in eval read the first record of
    // each dataset.
    explicit EvalData(ReportData &data) : m_data(data)
    {
        for (ReportDataSet *ds : m_data.dataSets())
            ds->first();
    }
    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        for (ReportDataSet *ds : m_data.dataSets()) {
            // Dataset names match case-insensitively and the first match wins. An unknown dataset
            // gives an invalid QVariant.
            if (ds->name().compare(dataset, Qt::CaseInsensitive) == 0)
                return ds->value(field);
        }
        return {};
    }
    bool variableValue(const QString &name, QVariant &value) override
    {
        // Lookups upper-case the name, and eval inserts upper-cased keys, so variable names are
        // case-insensitive: --var total=5 answers Total.
        auto it = variables.constFind(name.toUpper());
        if (it == variables.constEnd())
            return false;
        value = it.value();
        return true;
    }
    QVariant systemVariable(SysVar v) override
    {
        // There are no pages in eval, so page, total pages and line number all evaluate to 1, and
        // every other system variable is invalid.
        if (v == SysVar::Page || v == SysVar::TotalPages || v == SysVar::Line)
            return 1;
        return {};
    }
    QVariant aggregateValue(const AggregateCall &call) override
    {
        // Every aggregate throws EvalError with position -1. For example, SUM(1) parses but fails
        // in eval with status 1.
        throw EvalError(QStringLiteral("%1 needs a report band to count").arg(call.function), -1);
    }
    // Filled by eval from --var before evaluation, with upper-cased keys.
    QHash<QString, QVariant> variables;

private:
    ReportData &m_data;
};

int eval(const Args &a)
{
    // Takes exactly one positional, the expression. Data comes only from --data.
    if (a.positional.size() != 1)
        return usage();
    ReportData data;
    if (!readData(a.data, data))
        return 1;
    QString error;
    auto e = Expression::parse(a.positional[0], &error);
    if (!e) {
        err() << "kovra-report: " << error << "\n";
        return 1;
    }
    EvalData ctx(data);
    for (auto it = a.variables.constBegin(); it != a.variables.constEnd(); ++it)
        ctx.variables.insert(it.key().toUpper(), it.value());
    try {
        // Evaluation errors surface here as EvalError, and the command ends with status 1.
        out() << generalForm(e->evaluate(ctx)) << "\n";
    } catch (const EvalError &ex) {
        err() << "kovra-report: " << ex.message() << "\n";
        return 1;
    }
    return 0;
}

int functions()
{
    struct Declaration {
        QStringView category;
        QStringView name;
        QStringView declaration;
        // Only parsed, never evaluated, so probes need no data. For example, COUNT() parses here
        // even though eval would reject it.
        QStringView probe; // a call that must parse
    };
    // Entries of one category must stay adjacent, because a header is printed each time the
    // category changes.
    static const Declaration library[] = {
        {u"ctString", u"Copy", u"function Copy(s: String; Index, Count: Integer): String", u"Copy('a', 1, 1)"},
        {u"ctString", u"Pos", u"function Pos(Substr, s: String): Integer", u"Pos('a', 'b')"},
        {u"ctString", u"Length", u"function Length(s: Variant): Integer", u"Length('a')"},
        {u"ctString", u"Trim", u"function Trim(s: String): String", u"Trim('a')"},
        {u"ctString", u"TrimLeft", u"function TrimLeft(s: String): String", u"TrimLeft('a')"},
        {u"ctString", u"TrimRight", u"function TrimRight(s: String): String", u"TrimRight('a')"},
        {u"ctString", u"UpperCase", u"function UpperCase(s: String): String", u"UpperCase('a')"},
        {u"ctString", u"LowerCase", u"function LowerCase(s: String): String", u"LowerCase('a')"},
        {u"ctString", u"AnsiUpperCase", u"function AnsiUpperCase(s: String): String", u"AnsiUpperCase('a')"},
        {u"ctString", u"AnsiLowerCase", u"function AnsiLowerCase(s: String): String", u"AnsiLowerCase('a')"},
        {u"ctString", u"Chr", u"function Chr(i: Integer): Char", u"Chr(65)"},
        {u"ctString", u"Ord", u"function Ord(Ch: Char): Integer", u"Ord('A')"},
        {u"ctConv", u"IntToStr", u"function IntToStr(i: Integer): String", u"IntToStr(1)"},
        {u"ctConv", u"FloatToStr", u"function FloatToStr(e: Extended): String", u"FloatToStr(1)"},
        {u"ctConv", u"CurrToStr", u"function CurrToStr(e: Extended): String", u"CurrToStr(1)"},
        {u"ctConv", u"StrToInt", u"function StrToInt(s: String): Integer", u"StrToInt('1')"},
        {u"ctConv", u"StrToIntDef", u"function StrToIntDef(s: String; Default: Integer): Integer", u"StrToIntDef('1', 0)"},
        {u"ctConv", u"StrToFloat", u"function StrToFloat(s: String): Extended", u"StrToFloat('1')"},
        {u"ctConv", u"StrToFloatDef", u"function StrToFloatDef(s: String; Default: Extended): Extended",
         u"StrToFloatDef('1', 0)"},
        {u"ctConv", u"VarToStr", u"function VarToStr(v: Variant): String", u"VarToStr(1)"},
        {u"ctConv", u"DateToStr", u"function DateToStr(e: Extended): String", u"DateToStr(Date)"},
        {u"ctConv", u"TimeToStr", u"function TimeToStr(e: Extended): String", u"TimeToStr(Time)"},
        {u"ctConv", u"DateTimeToStr", u"function DateTimeToStr(e: Extended): String", u"DateTimeToStr(Now)"},
        {u"ctConv", u"StrToDate", u"function StrToDate(s: String): Extended", u"StrToDate('2024-01-01')"},
        {u"ctConv", u"StrToDateTime", u"function StrToDateTime(s: String): Extended",
         u"StrToDateTime('2024-01-01')"},
        {u"ctFormat", u"Format", u"function Format(Fmt: String; Args: array of const): String", u"Format('%d', [1])"},
        {u"ctFormat", u"FormatFloat", u"function FormatFloat(Fmt: String; Value: Extended): String",
         u"FormatFloat('0.00', 1)"},
        {u"ctFormat", u"FormatCurr", u"function FormatCurr(Fmt: String; Value: Extended): String",
         u"FormatCurr('0.00', 1)"},
        {u"ctFormat", u"FormatDateTime", u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String",
         u"FormatDateTime('yyyy', Now)"},
        {u"ctMath", u"Round", u"function Round(e: Extended): Integer", u"Round(1.5)"},
        {u"ctMath", u"Trunc", u"function Trunc(e: Extended): Integer", u"Trunc(1.5)"},
        {u"ctMath", u"Int", u"function Int(e: Extended): Integer", u"Int(1.5)"},
        {u"ctMath", u"Frac", u"function Frac(X: Extended): Extended", u"Frac(1.5)"},
        {u"ctMath", u"Abs", u"function Abs(e: Extended): Extended", u"Abs(-1)"},
        {u"ctDate", u"Date", u"function Date: TDateTime", u"Date"},
        {u"ctDate", u"Time", u"function Time: TDateTime", u"Time"},
        {u"ctDate", u"Now", u"function Now: TDateTime", u"Now"},
        {u"ctDate", u"DayOfWeek", u"function DayOfWeek(aDate: TDateTime): Integer", u"DayOfWeek(Date)"},
        {u"ctDate", u"YearOf", u"function YearOf(aDate: TDateTime): Integer", u"YearOf(Date)"},
        {u"ctDate", u"MonthOf", u"function MonthOf(aDate: TDateTime): Integer", u"MonthOf(Date)"},
        {u"ctDate", u"DayOf", u"function DayOf(aDate: TDateTime): Integer", u"DayOf(Date)"},
        {u"ctOther", u"IIF", u"function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
         u"IIF(True, 1, 2)"},
        {u"ctAggregate", u"SUM", u"function SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
         u"SUM(1)"},
        {u"ctAggregate", u"AVG", u"function AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
         u"AVG(1)"},
        {u"ctAggregate", u"MIN", u"function MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
         u"MIN(1)"},
        {u"ctAggregate", u"MAX", u"function MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
         u"MAX(1)"},
        {u"ctAggregate", u"COUNT", u"function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", u"COUNT()"},
    };
    int shown = 0;
    QString lastCategory;
    for (const Declaration &d : library) {
        QString error;
        if (!Expression::parse(d.probe.toString(), &error))
            continue; // not in this build's expression language
        // With the order above, each of the seven categories is printed as one block.
        if (d.category != lastCategory) {
            out() << "[" << d.category.toString() << "]\n";
            lastCategory = d.category.toString();
        }
        out() << "  " << d.declaration.toString() << "\n";
        ++shown;
    }
    // The script function section is always printed, even when no library probe parses.
    out() << "[" << kScriptFunctionCategory.toString() << "]\n";
    for (const ScriptFunctionDef &f : ScriptFunctionTable())
        out() << "  " << f.declaration << "\n";
    // Returns 1 only when no library probe parses. Script functions do not count toward shown.
    return shown > 0 ? 0 : 1;
}

int convert(const Args &a)
{
    if (a.positional.size() != 1 || a.output.isEmpty())
        return usage();
    auto tpl = loadTemplate(a.positional[0]);
    if (!tpl)
        return 1;
    QString error;
    // The template is loaded and written back to the -o path, with any load or save error giving
    // status 1.
    if (!tpl->saveToFile(a.output, &error)) {
        err() << "kovra-report: " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt would warn on every run about the missing folder; give it a private one.
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        if (QDir().mkpath(QString::fromLocal8Bit(dir))) {
            // The folder is restricted to its owner. If mkpath fails, the variable is left unset.
            QFile::setPermissions(QString::fromLocal8Bit(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", dir);
        }
    }
    // The application must exist before QCoreApplication::arguments() is read and before fonts are
    // used.
    QGuiApplication app(argc, argv);
    const std::optional<Args> args = parseArgs(QCoreApplication::arguments());
    if (!args || args->command.isEmpty())
        return usage();
    if (!args->language.isEmpty()) {
        FormatSettings::setCurrent(FormatSettings::fromLocale(localeFor(args->language)));
        // An interface language name also chooses the language files (the amount words of
        // MoneyToCNCapital come from them) for this run only.
        if (!args->language.contains(QLatin1Char('_')) && !args->language.contains(QLatin1Char('-')))
            SetLanguageForThisRun(args->language);
    }
    // Applied after --language, so it overrides the format part. For example, "--language de_DE
    // --locale ru_RU" gives Russian formats.
    if (!args->locale.isEmpty()) {
        const std::optional<FormatSettings> formats = FormatSettings::fromLocaleName(args->locale);
        if (!formats) {
            err() << "kovra-report: --locale " << args->locale << ": not a locale (such as ru_RU)\n";
            return 2;
        }
        FormatSettings::setCurrent(*formats);
    }
    InitLanguage();

    // An unknown command falls through to usage, status 2.
    int status = 2;
    if (args->command == u"render")
        status = render(*args);
    else if (args->command == u"print")
        status = print(*args);
    else if (args->command == u"eval")
        status = eval(*args);
    else if (args->command == u"functions")
        status = functions();
    else if (args->command == u"convert")
        status = convert(*args);
    else
        status = usage();
    // Both streams are flushed before returning so nothing buffered is lost, whichever command
    // ran.
    out().flush();
    err().flush();
    return status;
}
