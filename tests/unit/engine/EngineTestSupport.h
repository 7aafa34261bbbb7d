// Helpers of the engine tests: fixture templates, report data from JSON, rendering to a
// PDF and reading it back (pdftotext -bbox, pdfinfo) for text, positions, pages and sizes.
#pragma once

#include "DisplayList.h"
#include "Engine.h"
#include "ReportData.h"
#include "Template.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kovra::engine::test {

// tests/fixtures/engine/<name>
QString fixturePath(const QString &name);
std::unique_ptr<Template> loadFixture(const QString &name);
// A corpus template: <shared>/corpus/templates/<name>
QString corpusPath(const QString &name);
QStringList corpusTemplates();

// Report data from the JSON a page sends.
std::unique_ptr<ReportData> dataFromJson(const QString &json);
// {"MasterData": {"columns": [...], "dataSet": rows}} with every column of type "text"
// except those listed in numberColumns.
QString masterDataJson(const QStringList &fields, const std::vector<QStringList> &rows,
                       const QStringList &numberColumns = {}, const QString &extraMembers = {});

struct PdfWord {
    int page = 0; // from 0
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // points from the top-left corner
    QString text;
};

struct PdfPageSize {
    double width = 0; // points
    double height = 0;
};

struct PdfContent {
    std::vector<PdfWord> words;
    std::vector<PdfPageSize> pages;

    // Words whose text equals `text`, in reading order (page, then y, then x).
    std::vector<PdfWord> find(const QString &text) const;
    const PdfWord *first(const QString &text) const;
    // Every word of a page joined with single spaces, in pdftotext's order.
    QString pageText(int page) const;
    QString allText() const;
};

// Reads a PDF back with pdftotext -bbox; empty when the file cannot be read.
PdfContent readPdf(const QString &path);
// pdftotext -layout of the whole file.
QString pdfLayoutText(const QString &path);

struct Rendered {
    PreparedReport report;
    QString pdfPath;
    PdfContent pdf;
};

// Prepares `tpl` with `data` (or no data), writes a PDF into the sandbox and reads it back.
Rendered render(const Template &tpl, ReportData *data, const QString &name, const PrepareOptions &options = {});
Rendered renderFixture(const QString &fixture, const QString &json = {}, const PrepareOptions &options = {});

// The diagnostics joined, one a line (for failure messages).
QString diagnosticsText(const PreparedReport &report);
int errorCount(const PreparedReport &report);

constexpr double kPtPerPx = 0.75; // 72 / 96
constexpr double kPtPerMm = 72.0 / 25.4;

} // namespace kovra::engine::test
