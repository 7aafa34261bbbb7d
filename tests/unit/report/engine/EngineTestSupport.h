// Helpers of the engine tests: fixture templates, rendering to a PDF and reading it back
// (pdftotext -bbox, pdfinfo) for text, positions, pages and sizes. Report data from the
// page's JSON is in ReportTestSupport.h (tests/unit/report).
#pragma once

#include "DisplayList.h"
#include "Engine.h"
#include "ReportDataSet.h"
#include "Template.h"

#include <QList>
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

// Prepares `tpl` with `datasets` (none: {}), writes a PDF into the sandbox and reads it back.
Rendered render(const Template &tpl, const QList<ReportDataSet *> &datasets, const QString &name,
                const PrepareOptions &options = {});

// The diagnostics joined, one a line (for failure messages).
QString diagnosticsText(const PreparedReport &report);
int errorCount(const PreparedReport &report);

constexpr double kPtPerPx = 0.75; // 72 / 96
constexpr double kPtPerMm = 72.0 / 25.4;

} // namespace kovra::engine::test
