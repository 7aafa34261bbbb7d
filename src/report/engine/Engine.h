// The band layout: runs a template against its datasets and produces prepared pages.
//
// The template is compiled once per engine (expressions parsed, datasets and bands
// resolved); each prepare() runs the bands in the order the template's kinds ask for
// (title, page header, column header, groups, master/detail data, footers, summary, page
// footer), breaks pages, stretches bands and keeps running totals. Reports that show the
// page count (TotalPages#) are prepared twice, the first pass only counting pages.
// Preparation runs on any thread; it needs no GUI thread, only a QGuiApplication (fonts).
#pragma once

#include "Dialogs.h"
#include "DisplayList.h"
#include "Script.h"
#include "Template.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace kovra {
class ReportDataSet;
}

namespace kovra::engine {

struct PrepareProgress {
    int pass = 1;   // 1, or 2 of a report prepared twice
    int passes = 1;
    int pages = 0;  // pages finished in this pass
    qint64 rows = 0; // data rows placed in this pass
};

struct PrepareOptions {
    static constexpr int kDefaultMaxPages = 10000;

    // Called after every finished page; returning false cancels.
    std::function<bool(const PrepareProgress &)> progress;
    // Set from another thread to cancel; checked between rows.
    const std::atomic_bool *cancel = nullptr;
    // Date, Time and Now of the report; invalid: the clock at the start of preparing.
    QDateTime now;
    // Report variables set by the host (names compare without case); they win over the
    // values of the template's Variables.
    QHash<QString, QVariant> variables;
    // Most pages one pass may make (at least 1). A template that keeps starting pages (a
    // script that calls Engine.NewPage without end, say) stops there with an error that
    // names the limit; the pages made so far are kept.
    int maxPages = kDefaultMaxPages;
    // Statements one script event may run, and all of the report's script together; a
    // script over either stops with an error that names the limit.
    qint64 scriptStatementLimit = kScriptStatementLimit;
    qint64 scriptReportStatementLimit = kScriptReportStatementLimit;
    // What the user answered in the template's dialog pages (DialogRun): the report
    // variables and script variables they set, and their controls, which the report's
    // script can read. Null: the dialog pages are skipped with a warning and the report
    // takes its values from `variables`.
    std::shared_ptr<const DialogAnswers> dialogs;
};

// Receives pages as they are finished (printing or writing a PDF while preparing).
class PageSink
{
public:
    virtual ~PageSink() = default;
    // `styles` names every style, pen and image the page's items use. Returning false
    // stops the preparation (an output error).
    virtual bool addPage(PreparedPage &&page, const StyleTable &styles) = 0;
};

class ReportEngine
{
public:
    // `datasets` are the datasets templates may name (Head, MasterData, ...); they must
    // outlive the engine. The template is compiled here; problems found go to diagnostics.
    ReportEngine(const Template &report, const QList<ReportDataSet *> &datasets);
    ~ReportEngine();
    ReportEngine(const ReportEngine &) = delete;
    ReportEngine &operator=(const ReportEngine &) = delete;

    // Prepares every page into memory.
    PreparedReport prepare(const PrepareOptions &options = {});
    // Prepares and hands each finished page to `sink` (memory stays bounded); the result
    // holds the style tables and diagnostics but no pages.
    PreparedReport prepare(const PrepareOptions &options, PageSink &sink);

    // Whether preparing takes two passes (TotalPages# used, or the template asks for it).
    bool twoPasses() const;
    // Whether the template has dialog pages to show before preparing.
    bool hasDialogs() const;

    // What compiling the template found (unknown datasets, skipped objects, expressions
    // that cannot be read, ...), without preparing anything.
    const std::vector<Diagnostic> &templateDiagnostics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kovra::engine
