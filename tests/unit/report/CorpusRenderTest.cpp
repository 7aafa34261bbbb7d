// The third-party templates of the corpus: every one prepares with empty data without an
// error and becomes a PDF with its paper size; one of them also with sample data.
#include "ReportTestSupport.h"
#include "Render.h"
#include "ReportDataSet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// Each corpus template must load, prepare with empty data without errors, and give a PDF with one
// page per prepared page.
TEST(Corpus, EveryTemplateRendersWithEmptyDataWithoutAnError)
{
    const QStringList files = corpusTemplates();
    ASSERT_EQ(21, files.size());
    for (const QString &file : files) {
        auto tpl = Template::fromFile(corpusPath(file));
        ASSERT_TRUE(tpl) << qPrintable(file);
        auto data = dataFromJson(QString());
        QString name = file;
        // Drops the four-character ".fr3" so the output is named after the template.
        name.chop(4);
        const Rendered r = render(*tpl, data.get(), QStringLiteral("corpus-") + name);
        EXPECT_EQ(0, errorCount(r.report)) << qPrintable(file) << "\n" << qPrintable(diagnosticsText(r.report));
        ASSERT_GE(r.report.pages.size(), 1u) << qPrintable(file);
        ASSERT_EQ(r.report.pages.size(), r.pdf.pages.size()) << qPrintable(file);
        for (size_t p = 0; p < r.pdf.pages.size(); ++p) {
            const QSizeF paper = r.report.pages[p].paperMm;
            // kPtPerMm turns millimetres into points; A4's 210 mm width is about 595.3 pt, and one
            // point of slack is allowed.
            EXPECT_NEAR(paper.width() * kPtPerMm, r.pdf.pages[p].width, 1) << qPrintable(file);
            EXPECT_NEAR(paper.height() * kPtPerMm, r.pdf.pages[p].height, 1) << qPrintable(file);
        }
    }
}

// The paper size comes from the template alone: an engine with no datasets still prepares a first
// page. Sizes are as the sheet lies, so landscape cases have width above height, such as 279.4 by
// 215.9 for the letter template.
TEST(Corpus, PaperOfTheTemplatesIsRead)
{
    struct Case {
        const char *file;
        double width, height; // mm, as the sheet lies
    };
    const Case cases[] = {
        {"01-simple-list-header-footer.fr3", 210, 297},
        {"07-landscape-letter-nested-groups.fr3", 279.4, 215.9},
        {"17-chinese-landscape-payslip-detail-band.fr3", 297, 210},
        {"20-label-positive-font-height-code128.fr3", 107, 84},
    };
    for (const Case &c : cases) {
        auto tpl = Template::fromFile(corpusPath(QString::fromUtf8(c.file)));
        ASSERT_TRUE(tpl);
        ReportEngine engine(*tpl, {});
        const PreparedReport report = engine.prepare();
        ASSERT_FALSE(report.pages.empty()) << c.file;
        EXPECT_NEAR(c.width, report.pages[0].paperMm.width(), 0.5) << c.file;
        EXPECT_NEAR(c.height, report.pages[0].paperMm.height(), 0.5) << c.file;
    }
}

// A dataset of the template's own name, for corpus templates that name theirs.
class RowsDataSet : public kovra::ReportDataSet
{
public:
    // Keeps all rows in memory. The cursor starts at row 0, first() resets it, and eof() turns
    // true once it passes the last row.
    RowsDataSet(QString name, QStringList fields, std::vector<QVariantList> rows)
        : m_name(std::move(name)), m_fields(std::move(fields)), m_rows(std::move(rows))
    {
    }
    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_fields; }
    bool enabled() const override { return true; }
    bool hasCursor() const override { return true; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    void prior() override { --m_row; }
    bool eof() const override { return m_row >= int(m_rows.size()); }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(const QString &field) override
    {
        // An unknown field or a cursor outside the rows gives an invalid QVariant. A row shorter
        // than the field list also gives one, since QList::value returns a default for an index
        // out of range.
        const qsizetype column = m_fields.indexOf(field);
        if (column < 0 || m_row < 0 || m_row >= int(m_rows.size()))
            return {};
        return m_rows[size_t(m_row)].value(column);
    }

private:
    QString m_name;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    // Starting at 0 lets value() read the first row even before first() is called.
    int m_row = 0;
};

// Thirty rows go through a dataset named as the template expects: 20 Revenda then 10 Consumo, each
// with a total of 10.0. The Empresa variable is set too. The exported PDF is then searched for the
// group names, the subtotal and grand-total labels, the last product and the sums.
TEST(Corpus, GroupSubtotalTemplateWithSampleData)
{
    auto tpl = Template::fromFile(corpusPath(QStringLiteral("16-group-subtotal-summary-currency.fr3")));
    ASSERT_TRUE(tpl);
    const QStringList fields = {QStringLiteral("DESC_TIPO_REG"), QStringLiteral("REFERENCIA"), QStringLiteral("NOME_PRODUTO"),
                                QStringLiteral("clVlr_Total"), QStringLiteral("ID_PRODUTO")};
    std::vector<QVariantList> rows;
    // Rows of one group are kept together, so each group name is expected once in the PDF.
    for (int i = 0; i < 30; ++i)
        rows.push_back({i < 20 ? QStringLiteral("Revenda") : QStringLiteral("Consumo"), QStringLiteral("REF%1").arg(i),
                        QStringLiteral("Produto%1").arg(i), 10.0, i});
    RowsDataSet ds(QStringLiteral("frxBalanco"), fields, rows);
    PrepareOptions options;
    options.variables.insert(QStringLiteral("Empresa"), QStringLiteral("Kovra"));
    ReportEngine engine(*tpl, {&ds});
    const PreparedReport report = engine.prepare(options);
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    QString error;
    const QString path = kovra::test::sandbox() + QStringLiteral("corpus-16-sample-data.pdf");
    ASSERT_TRUE(exportPdf(report, path, &error)) << qPrintable(error);
    const PdfContent pdf = readPdf(path);
    const QString text = pdf.allText();
    // Two "Sub" matches, one subtotal for each of the two groups; the first 3000 characters are
    // shown on failure.
    EXPECT_EQ(2u, pdf.find(QStringLiteral("Sub")).size()) << qPrintable(text.left(3000));
    EXPECT_EQ(1u, pdf.find(QStringLiteral("Geral:")).size());
    EXPECT_EQ(1u, pdf.find(QStringLiteral("Revenda")).size());
    EXPECT_EQ(1u, pdf.find(QStringLiteral("Consumo")).size());
    EXPECT_TRUE(text.contains(QStringLiteral("Produto29")));
    EXPECT_TRUE(text.contains(QStringLiteral("Kovra")));
    // Subtotals of 20 and 10 rows of 10.00, the grand total of all 30.
    EXPECT_TRUE(text.contains(QStringLiteral("200")));
    EXPECT_TRUE(text.contains(QStringLiteral("100")));
    EXPECT_TRUE(text.contains(QStringLiteral("300")));
}

} // namespace
