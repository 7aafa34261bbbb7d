/*
 * Helpers for the engine tests find fixture and corpus templates, render a template to a PDF in
 * the test sandbox and read that PDF back as positioned words. render prepares the report through
 * ReportEngine, writes it with exportPdf and passes the file to readPdf. readPdf runs pdftotext
 * -bbox and parses its page and word tags into PdfContent, which then answers lookups by word or
 * page. Failures yield null or empty results, some with a qWarning, so callers assert on what
 * comes back.
 */
#include "EngineTestSupport.h"

#include "Render.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>

namespace kovra::engine::test {

QString fixturePath(const QString &name)
{
    // Plain concatenation: no separator is inserted between the parts.
    return kovra::test::sourceDir() + QStringLiteral("tests/fixtures/engine/") + name;
}

std::unique_ptr<Template> loadFixture(const QString &name)
{
    TemplateLoadError error;
    auto t = Template::fromFile(fixturePath(name), &error);
    // On failure the load error is logged and the null pointer is still returned, leaving the
    // check to the caller.
    if (!t)
        qWarning("fixture %s: %s", qUtf8Printable(name), qUtf8Printable(error.toString()));
    return t;
}

QString corpusPath(const QString &name)
{
    return kovra::test::sharedDir() + QStringLiteral("corpus/templates/") + name;
}

QStringList corpusTemplates()
{
    // File names only, not full paths, sorted by name; each goes through corpusPath to be loaded.
    return QDir(kovra::test::sharedDir() + QStringLiteral("corpus/templates"))
        .entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
}

std::vector<PdfWord> PdfContent::find(const QString &text) const
{
    std::vector<PdfWord> found;
    for (const PdfWord &w : words) {
        if (w.text == text)
            found.push_back(w);
    }
    // Reading order: page first, then top edge, but tops within one point count as one line and
    // are ordered left to right. For example, yMin 100.4 and 101.2 compare by xMin. stable_sort
    // keeps pdftotext's order for full ties.
    std::stable_sort(found.begin(), found.end(), [](const PdfWord &a, const PdfWord &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.yMin - b.yMin) > 1)
            return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    return found;
}

const PdfWord *PdfContent::first(const QString &text) const
{
    // Unlike find, this returns the first match in pdftotext's output order; the pointer is into
    // words and lasts only while that vector is unchanged.
    for (const PdfWord &w : words) {
        if (w.text == text)
            return &w;
    }
    return nullptr;
}

QString PdfContent::pageText(int page) const
{
    QStringList parts;
    for (const PdfWord &w : words) {
        if (w.page == page)
            parts.append(w.text);
    }
    return parts.join(u' ');
}

QString PdfContent::allText() const
{
    QStringList parts;
    for (const PdfWord &w : words)
        parts.append(w.text);
    return parts.join(u' ');
}

PdfContent readPdf(const QString &path)
{
    PdfContent content;
    QProcess p;
    // The trailing "-" sends the output to stdout. A 60-second timeout, a failed start or a
    // nonzero exit returns empty content, so a test fails on missing words instead of hanging.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return content;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" "
                       "xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\">([^<]*)</word>"));
    // Starts at -1 so the first page tag makes it 0; pages are numbered from zero, as pageText
    // expects.
    int page = -1;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only the page branch of the pattern fills group 1; word tags fill groups 3 to 7.
        if (!m.captured(1).isEmpty()) {
            ++page;
            content.pages.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
            continue;
        }
        PdfWord w;
        w.page = page;
        w.xMin = m.captured(3).toDouble();
        w.yMin = m.captured(4).toDouble();
        w.xMax = m.captured(5).toDouble();
        w.yMax = m.captured(6).toDouble();
        // Word text arrives HTML-escaped, and the fragment turns entities such as &amp; back into
        // characters.
        w.text = QTextDocumentFragment::fromHtml(m.captured(7)).toPlainText();
        content.words.push_back(w);
    }
    return content;
}

QString pdfLayoutText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

Rendered render(const Template &tpl, const QList<ReportDataSet *> &datasets, const QString &name,
                const PrepareOptions &options)
{
    Rendered r;
    ReportEngine engine(tpl, datasets);
    r.report = engine.prepare(options);
    r.pdfPath = kovra::test::sandbox() + QStringLiteral("pdf/") + name + QStringLiteral(".pdf");
    // The pdf folder is created before exporting. If the export fails, pdf stays empty, but the
    // prepared report is still returned for its diagnostics.
    QDir().mkpath(kovra::test::sandbox() + QStringLiteral("pdf"));
    QString error;
    if (exportPdf(r.report, r.pdfPath, &error))
        r.pdf = readPdf(r.pdfPath);
    else
        qWarning("cannot write %s: %s", qUtf8Printable(r.pdfPath), qUtf8Printable(error));
    return r;
}

QString diagnosticsText(const PreparedReport &report)
{
    QStringList lines;
    for (const Diagnostic &d : report.diagnostics)
        lines.append(d.toString());
    return lines.join(u'\n');
}

int errorCount(const PreparedReport &report)
{
    // Only Error severity counts; warnings are left out.
    return int(std::count_if(report.diagnostics.begin(), report.diagnostics.end(),
                             [](const Diagnostic &d) { return d.severity == Severity::Error; }));
}

} // namespace kovra::engine::test
