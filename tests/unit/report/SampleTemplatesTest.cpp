// The demo ERP server's sample templates: each loads, prepares with its sample data without
// an error, and its PDF holds the words it is made for, on the template's own paper.
#include "ReportTestLanguage.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// The Thai font draws tone marks with glyphs that pdftotext reads back as private-use
// characters, and sara am comes back split; compare letters only: compatibility
// decomposition, then without combining marks, private-use characters and white space.
QString letters(const QString &text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (!c.isMark() && !c.isSpace() && c.category() != QChar::Other_PrivateUse)
            out += c;
    }
    return out;
}

struct Sample {
    const char *id;
    double widthMm;
    double heightMm; // 0: an endless page, as long as its content (no longer than the paper)
    double paperHeightMm;
    int pages;
    std::vector<const char *> words;
};

TEST(SampleTemplates, RenderWithTheirDataOnTheirPaper)
{
    // The invoice's amount in words is written with the strings of the Chinese language.
    const QByteArray langDir = qgetenv("KOVRA_LANG_DIR");
    const QString selection = QString::fromLocal8Bit(qgetenv("KOVRA_PROGRAM_DIR")) + QStringLiteral("Lang/Lang.ini");
    const QByteArray selectionBefore = QFile::exists(selection) ? kovra::test::readFile(selection) : QByteArray();
    kovra::test::installChineseLanguage();
    const auto restore = qScopeGuard([&] {
        if (langDir.isEmpty())
            qunsetenv("KOVRA_LANG_DIR");
        else
            qputenv("KOVRA_LANG_DIR", langDir);
        if (selectionBefore.isEmpty())
            QFile::remove(selection);
        else
            kovra::test::writeFile(selection, selectionBefore);
        kovra::InitLanguage();
    });

    const Sample samples[] = {
        {"1001", 210, 297, 297, 1, {"金额大写：伍仟贰佰壹拾贰元整", "亿千百十万千百十元角分", "伍贰壹贰零零"}},
        {"2001", 80, 0, 160, 1, {"RC-2026-000417", "(สองร้อยเก้าสิบห้าบาทห้าสิบสตางค์)", "295.50"}},
        {"3001", 210, 95, 95, 1,
         {"Bellbrook Office Supplies Ltd", "$ 4,250.75", "SAY FOUR THOUSAND TWO HUNDRED FIFTY DOLLARS AND SEVENTY-FIVE CENTS ONLY"}},
        {"4001", 210, 297, 297, 6, {"Page 1 of 6", "Page 6 of 6", "Total 300 items: 15,819,636.20"}},
    };
    const QString folder = kovra::test::sourceDir() + QStringLiteral("tools/demo-erp/templates/");
    for (const Sample &s : samples) {
        const QString id = QString::fromLatin1(s.id);
        auto tpl = Template::fromFile(folder + id + QStringLiteral(".fr3"));
        ASSERT_TRUE(tpl) << s.id;
        QFile json(folder + id + QStringLiteral(".data.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly)) << s.id;
        auto data = dataFromJson(QString::fromUtf8(json.readAll()));
        const Rendered r = render(*tpl, data.get(), QStringLiteral("sample-") + id);
        EXPECT_EQ(0, errorCount(r.report)) << s.id << "\n" << qPrintable(diagnosticsText(r.report));
        ASSERT_EQ(size_t(s.pages), r.pdf.pages.size()) << s.id;

        const QString text = letters(r.pdf.allText());
        for (const char *word : s.words)
            EXPECT_TRUE(text.contains(letters(QString::fromUtf8(word)))) << s.id << ": " << word << "\n" << qPrintable(r.pdf.allText());

        for (const PdfPageSize &page : r.pdf.pages) {
            EXPECT_NEAR(s.widthMm * kPtPerMm, page.width, 1) << s.id;
            if (s.heightMm > 0) {
                EXPECT_NEAR(s.heightMm * kPtPerMm, page.height, 1) << s.id;
            } else {
                EXPECT_GT(page.height, 50 * kPtPerMm) << s.id;
                EXPECT_LT(page.height, s.paperHeightMm * kPtPerMm) << s.id;
            }
        }
    }
}

} // namespace
