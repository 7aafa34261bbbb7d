// The third-party templates of the shared corpus print as designed with plausible data
// (tests/fixtures/corpus-data: NN.json, and NN.args with the arguments kovra-report would
// take: --alias, --var, --locale): no errors, every text line whole inside its box, no two
// lines of text over each other, and the sums the data gives.
#include "Format.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using namespace kovra;
using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

struct CorpusRun {
    PreparedReport report;
    QString error; // the run could not start
};

CorpusRun renderCorpus(const QString &templateName)
{
    CorpusRun run;
    const QString number = templateName.left(2);
    const QString dataDir = kovra::test::sourceDir() + QStringLiteral("tests/fixtures/corpus-data/");
    auto tpl = Template::fromFile(corpusPath(templateName));
    if (!tpl) {
        run.error = QStringLiteral("cannot load");
        return run;
    }
    ReportData data;
    data.parseReportData(QString::fromUtf8(kovra::test::readFile(dataDir + number + QStringLiteral(".json"))));
    QList<ReportDataSet *> datasets = data.dataSets();
    std::vector<std::unique_ptr<AliasDataSet>> aliases;
    PrepareOptions options;
    const FormatSettings before = FormatSettings::current();
    const QStringList args = QString::fromUtf8(kovra::test::readFile(dataDir + number + QStringLiteral(".args")))
                                 .split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString option = args[i].trimmed();
        const QString value = args[i + 1].trimmed();
        if (option == u"--alias") {
            ReportDataSet *target = data.dataSet(value.section(u'=', 1));
            if (!target) {
                run.error = QStringLiteral("no dataset for %1").arg(value);
                return run;
            }
            aliases.push_back(std::make_unique<AliasDataSet>(value.section(u'=', 0, 0), target));
            datasets.append(aliases.back().get());
        } else if (option == u"--var") {
            options.variables.insert(value.section(u'=', 0, 0), value.section(u'=', 1));
        } else if (option == u"--locale") {
            const std::optional<FormatSettings> formats = FormatSettings::fromLocaleName(value);
            if (!formats) {
                run.error = QStringLiteral("no locale %1").arg(value);
                return run;
            }
            FormatSettings::setCurrent(*formats);
        }
    }
    ReportEngine engine(*tpl, datasets);
    run.report = engine.prepare(options);
    FormatSettings::setCurrent(before);
    return run;
}

struct Line {
    QString text;
    QRectF box;  // the line as drawn
    QRectF clip; // its memo's box; empty when it is not clipped
};

std::vector<Line> textLines(const PreparedPage &page)
{
    std::vector<Line> lines;
    for (const DisplayItem &item : page.items) {
        if (item.kind == ItemKind::Text && item.angle == 0 && !item.text.trimmed().isEmpty())
            lines.push_back({item.text.trimmed(), item.rect, item.clip});
    }
    return lines;
}

// What is known to print cut or over other text, with why (docs/fidelity.md). Anything else
// found is a new fault; an entry that no longer shows must go (the test fails either way).
const std::map<QString, QStringList> kKnown = {
    // The template's 45-px date box is narrower than a 10-character date in any face.
    {QStringLiteral("05"), {QStringLiteral("cut: 26")}},
    // The order total sits on the page outside the bands: it prints over the rows by design.
    {QStringLiteral("13"),
     {QStringLiteral("over: Total order value ($) / 8"), QStringLiteral("over: Total order value ($) / $ 4.20"),
      QStringLiteral("over: $ 111.90 / $ 33.60")}},
    // A line with word wrap off, longer than its box in the template's own font.
    {QStringLiteral("15"), {QStringLiteral("cut: Nome Cidade-UF, dd de mmmmm de aaaa")}},
    // The template's address box overlaps its phone column.
    {QStringLiteral("18"),
     {QStringLiteral("over: с. Велика Снітинка, вул. Шкільна, 14 / (04571) 5-40-17"),
      QStringLiteral("over: смт Чабани, вул. Машинобудівників, 1 / (044) 526-11-02")}},
};

} // namespace

TEST(CorpusFidelity, EveryTemplatePrintsWholeTextWithoutOverlaps)
{
    const QStringList templates = corpusTemplates();
    ASSERT_EQ(21, templates.size());
    for (const QString &name : templates) {
        const CorpusRun run = renderCorpus(name);
        ASSERT_TRUE(run.error.isEmpty()) << qPrintable(name) << ": " << qPrintable(run.error);
        EXPECT_FALSE(run.report.hasErrors()) << qPrintable(name) << "\n" << qPrintable(diagnosticsText(run.report));
        EXPECT_FALSE(run.report.pages.empty()) << qPrintable(name);
        QStringList found;
        for (size_t p = 0; p < run.report.pages.size(); ++p) {
            const std::vector<Line> lines = textLines(run.report.pages[p]);
            for (size_t i = 0; i < lines.size(); ++i) {
                const Line &a = lines[i];
                if (!a.clip.isEmpty() && !a.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a.box))
                    found << QStringLiteral("cut: %1").arg(a.text);
                for (size_t j = i + 1; j < lines.size(); ++j) {
                    const QRectF overlap = a.box.intersected(lines[j].box);
                    // Line boxes include the font's leading: lines over each other share
                    // more than a sliver of their height.
                    const double lower = std::min(a.box.height(), lines[j].box.height());
                    if (overlap.width() > 1.5 && overlap.height() > 0.4 * lower)
                        found << QStringLiteral("over: %1 / %2").arg(a.text, lines[j].text);
                }
            }
        }
        found.removeDuplicates();
        const auto known = kKnown.find(name.left(2));
        const QStringList expected = known == kKnown.end() ? QStringList() : known->second;
        EXPECT_EQ(expected, found) << qPrintable(name) << "\n  " << qPrintable(found.join(QStringLiteral("\n  ")));
    }
}

// Totals that the templates compute from the data, as each prints them (the sums of the
// data files' columns, in the template's format).
TEST(CorpusFidelity, TotalsAreTheSumsOfTheData)
{
    const struct {
        const char *number;
        QStringList texts;
    } cases[] = {
        {"04", {QStringLiteral("498.00"), QStringLiteral("522 752.83"), QStringLiteral("123 370.67")}},
        {"05", {QStringLiteral("6.452,97"), QStringLiteral("336,76")}},
        {"16", {QStringLiteral("R$ 1.526.949,53")}},
    };
    for (const auto &c : cases) {
        QString name;
        for (const QString &t : corpusTemplates()) {
            if (t.startsWith(QLatin1String(c.number)))
                name = t;
        }
        const CorpusRun run = renderCorpus(name);
        QString all;
        for (const PreparedPage &page : run.report.pages) {
            for (const Line &line : textLines(page))
                all += line.text + u'\n';
        }
        // Locales group digits and set currency signs off with no-break spaces.
        all.replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
        for (const QString &text : c.texts)
            EXPECT_TRUE(all.contains(text)) << c.number << ": " << qPrintable(text);
    }
}
