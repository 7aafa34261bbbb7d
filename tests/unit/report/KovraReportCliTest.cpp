// The kovra-report command line: render, eval, functions, convert, and its exit codes.
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

QString tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kovra-report");
}

// runTool starts the tool with the given environment, which defaults to a fresh copy of the test
// process's own environment, so variables set with qputenv before the call reach the child. The
// run may take up to 120000 ms (two minutes).
Result runTool(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool(), args);
    Result r;
    // On timeout the Result keeps exitCode -1 and empty outputs. A crash also gives -1 further
    // down, so a test expecting 0, 1 or 2 fails instead of matching by chance.
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Each test gets its own folder from freshFolder. File names are appended straight to dir, so the
// folder path is used as a prefix for every input and output.
class KovraReportCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Built beside the tests by the project's build (not by a build of this test alone).
        if (!QFileInfo(tool()).isExecutable())
            GTEST_SKIP() << "kovra-report is not built beside the tests";
        dir = kovra::test::freshFolder(QStringLiteral("cli"));
    }
    QString dir;
};

// Writes one row (Quinces, 3), renders it to PDF and checks that a warning printed on standard
// error still leaves the exit code at 0.
TEST_F(KovraReportCli, RendersAPdfWithTheDataAndWarnsOnStandardError)
{
    const QString data = dir + QStringLiteral("data.json");
    kovra::test::writeFile(data, masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                                {{QStringLiteral("Quinces"), QStringLiteral("3")}}, {QStringLiteral("qty")})
                                     .toUtf8());
    const QString pdf = dir + QStringLiteral("list.pdf");
    // The render arguments are positional: template, then data file, then -o with the output path.
    const Result r = runTool({QStringLiteral("render"), fixturePath(QStringLiteral("list-header-footer-summary.fr3")), data,
                              QStringLiteral("-o"), pdf});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    const PdfContent content = readPdf(pdf);
    EXPECT_TRUE(content.allText().contains(QStringLiteral("Quinces"))) << qPrintable(content.allText());
    // The Head dataset has no "warehouse" field in this data: a warning, not an error.
    EXPECT_TRUE(r.err.contains(QStringLiteral("warehouse"))) << qPrintable(r.err);
}

// A template written for another program names its own dataset; --alias binds that name
// to one of the five datasets without editing the file.
TEST_F(KovraReportCli, AliasBindsTheTemplatesDatasetName)
{
    const QString data = dir + QStringLiteral("clients.json");
    kovra::test::writeFile(data, masterDataJson({QStringLiteral("RAZAOSOCIAL"), QStringLiteral("CEP")},
                                                {{QStringLiteral("Quintal Ltda"), QStringLiteral("01001-000")}})
                                     .toUtf8());
    const QString corpus = corpusPath(QStringLiteral("01-simple-list-header-footer.fr3"));
    const QString pdf = dir + QStringLiteral("clients.pdf");
    // --alias takes templateName=datasetName, here mapping the corpus template's dsClientes onto
    // the data file's MasterData.
    const Result bound = runTool({QStringLiteral("render"), corpus, data, QStringLiteral("-o"), pdf,
                                  QStringLiteral("--alias"), QStringLiteral("dsClientes=MasterData")});
    EXPECT_EQ(0, bound.exitCode) << qPrintable(bound.err);
    EXPECT_TRUE(readPdf(pdf).allText().contains(QStringLiteral("Quintal"))) << qPrintable(bound.err);

    // Without the alias the exit code is not checked; only the missing text and the named dataset
    // on standard error are.
    const Result unbound = runTool({QStringLiteral("render"), corpus, data, QStringLiteral("-o"), pdf});
    // The same pdf path is reused. If this run wrote nothing, the earlier file with Quintal would
    // remain and this check would fail, so the unbound run must still write its output.
    EXPECT_FALSE(readPdf(pdf).allText().contains(QStringLiteral("Quintal")));
    EXPECT_TRUE(unbound.err.contains(QStringLiteral("dsClientes"))) << qPrintable(unbound.err);

    // Aliasing to a dataset the data file does not have is a command-line error (exit 2), and the
    // message names MasterData, the dataset that is there.
    const Result wrong = runTool({QStringLiteral("render"), corpus, data, QStringLiteral("-o"), pdf,
                                  QStringLiteral("--alias"), QStringLiteral("dsClientes=Orders")});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("MasterData"))) << qPrintable(wrong.err);
}

// The command line shows no dialogs: a template's dialog page is skipped with a warning and
// its answers come with --var.
TEST_F(KovraReportCli, DialogPagesAreSkippedAndTheirValuesComeWithVar)
{
    const QString pdf = dir + QStringLiteral("dialog.pdf");
    // --var may be repeated, once per name=value pair.
    const Result r = runTool({QStringLiteral("render"), fixturePath(QStringLiteral("dialog-page.fr3")), QStringLiteral("-o"),
                              pdf, QStringLiteral("--var"), QStringLiteral("customer=Gamma SA"), QStringLiteral("--var"),
                              QStringLiteral("region=West")});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DialogPage1: the dialog page was skipped"))) << qPrintable(r.err);
    const QString text = readPdf(pdf).allText();
    EXPECT_TRUE(text.contains(QStringLiteral("Customer: Gamma SA"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Region: West (-1)"))) << qPrintable(text);
}

TEST_F(KovraReportCli, LocaleChoosesTheDisplayFormats)
{
    // The expression mixes a month name from a date with a money format, so one call checks both
    // the date and the currency parts of the locale.
    const QString expression = QStringLiteral("FormatDateTime('mmmm yyyy', StrToDate('2026-03-01')) + ' ' + Format('%m', [1234.5])");
    const Result ru = runTool({QStringLiteral("eval"), expression, QStringLiteral("--locale"), QStringLiteral("ru_RU")});
    EXPECT_EQ(0, ru.exitCode) << qPrintable(ru.err);
    EXPECT_TRUE(ru.out.startsWith(QStringLiteral("март 2026 "))) << qPrintable(ru.out);
    EXPECT_TRUE(ru.out.contains(u'₽')) << qPrintable(ru.out);
    // An unknown locale name is a command-line error (exit 2), reported with the name as given.
    const Result wrong = runTool({QStringLiteral("eval"), QStringLiteral("1"), QStringLiteral("--locale"), QStringLiteral("nonsense")});
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("nonsense"))) << qPrintable(wrong.err);
}

TEST_F(KovraReportCli, RendersOnePngPerPage)
{
    const QString png = dir + QStringLiteral("corpus.png");
    const Result one = runTool({QStringLiteral("render"), corpusPath(QStringLiteral("20-label-positive-font-height-code128.fr3")),
                                QStringLiteral("-o"), png, QStringLiteral("--dpi"), QStringLiteral("96")});
    EXPECT_EQ(0, one.exitCode) << qPrintable(one.err);
    // A single-page PNG is written under exactly the name passed to -o.
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // At 96 dots per inch a millimetre is 96/25.4 ≈ 3.78 px, so 107 mm ≈ 404.4 px and 84 mm ≈
    // 317.5 px. The 1.5 px slack covers rounding to whole pixels.
    EXPECT_NEAR(107 * kPixelsPerMm, image.width(), 1.5); // a 107 x 84 mm label at 96 per inch
    EXPECT_NEAR(84 * kPixelsPerMm, image.height(), 1.5);

    // A multi-page report numbers its images: rows.png becomes rows-1.png, rows-2.png and so on.
    // The low dpi keeps the files small.
    const Result many = runTool({QStringLiteral("render"), corpusPath(QStringLiteral("02-chinese-fixed-rows-script-child-band.fr3")),
                                 QStringLiteral("-o"), dir + QStringLiteral("rows.png"), QStringLiteral("--dpi"), QStringLiteral("30")});
    EXPECT_EQ(0, many.exitCode) << qPrintable(many.err);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("rows-1.png")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("rows-2.png")));
}

// Exit code 1 means the template failed, whether through a bad expression or unreadable XML. Exit
// code 2 means the command line is wrong, such as missing arguments or an unknown command.
TEST_F(KovraReportCli, ErrorsOfTheTemplateFailTheRun)
{
    const Result bad = runTool({QStringLiteral("render"), fixturePath(QStringLiteral("bad-expression.fr3")), QStringLiteral("-o"),
                                dir + QStringLiteral("bad.pdf")});
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Page1.MasterData1.Unknown"))) << qPrintable(bad.err);

    const QString broken = dir + QStringLiteral("broken.fr3");
    // The TfrxReportPage element is never closed, and the error message names that element.
    kovra::test::writeFile(broken, "<TfrxReport><TfrxReportPage Name=\"P\"></TfrxReport>");
    const Result unreadable = runTool({QStringLiteral("render"), broken, QStringLiteral("-o"), dir + QStringLiteral("x.pdf")});
    EXPECT_EQ(1, unreadable.exitCode);
    EXPECT_TRUE(unreadable.err.contains(QStringLiteral("TfrxReportPage"))) << qPrintable(unreadable.err);

    EXPECT_EQ(2, runTool({QStringLiteral("render")}).exitCode);
    EXPECT_EQ(2, runTool({QStringLiteral("frobnicate")}).exitCode);
}

TEST_F(KovraReportCli, ThePageLimitComesFromTheSettingOrTheCommandLine)
{
    // A script that starts pages without end: the run keeps the pages up to the limit and fails.
    struct Case {
        QStringList options;
        QString setting; // KOVRA_REPORT_MAX_PAGES
        int pages;
    };
    // The third case sets both sources, and the command-line value of 3 wins over the setting of
    // 2.
    const Case cases[] = {
        {{QStringLiteral("--max-pages"), QStringLiteral("3")}, {}, 3},
        {{}, QStringLiteral("2"), 2},
        {{QStringLiteral("--max-pages"), QStringLiteral("3")}, QStringLiteral("2"), 3},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOVRA_DATA_DIR"), dir); // no KovraERP.ini of the build's
        // The inherited setting is removed so that the case without one is not changed by the
        // environment the tests run in.
        env.remove(QStringLiteral("KOVRA_REPORT_MAX_PAGES"));
        if (!c.setting.isEmpty())
            env.insert(QStringLiteral("KOVRA_REPORT_MAX_PAGES"), c.setting);
        const QString pdf = dir + QStringLiteral("forever.pdf");
        // The old output is deleted so the page count below reads this run's file. This also shows
        // that the pages up to the limit are written even though the run fails.
        QFile::remove(pdf);
        const Result r = runTool(QStringList{QStringLiteral("render"), fixturePath(QStringLiteral("script-new-page-forever.fr3")),
                                             QStringLiteral("-o"), pdf}
                                     + c.options,
                                 env);
        EXPECT_EQ(1, r.exitCode) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("page limit of %1 pages").arg(c.pages))) << qPrintable(r.err);
        EXPECT_EQ(size_t(c.pages), readPdf(pdf).pages.size()) << qPrintable(c.options.join(u' ') + u' ' + c.setting);
    }
    // A limit of 0 is rejected as a command-line error rather than run.
    EXPECT_EQ(2, runTool({QStringLiteral("render"), fixturePath(QStringLiteral("script-new-page-forever.fr3")),
                          QStringLiteral("-o"), dir + QStringLiteral("x.pdf"), QStringLiteral("--max-pages"), QStringLiteral("0")})
                     .exitCode);
}

// A success prints the value and a newline on standard output. A failure exits with 1 and leaves
// standard output empty.
TEST_F(KovraReportCli, EvalPrintsTheValueOrTheError)
{
    struct Case {
        QString expression;
        int exitCode;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("1 + 2 * 3"), 0, QStringLiteral("7\n")},
        {QStringLiteral("'a' + 'b'"), 0, QStringLiteral("ab\n")},
        {QStringLiteral("IIF(2 > 1, 'yes', 'no')"), 0, QStringLiteral("yes\n")},
        {QStringLiteral("1 +"), 1, QString()},
        {QStringLiteral("NoSuchFunction(1)"), 1, QString()},
    };
    for (const Case &c : cases) {
        const Result r = runTool({QStringLiteral("eval"), c.expression});
        EXPECT_EQ(c.exitCode, r.exitCode) << qPrintable(c.expression);
        EXPECT_EQ(c.out, r.out) << qPrintable(c.expression);
        // Standard error must be empty exactly when the evaluation succeeds, so a good expression
        // prints no warnings.
        EXPECT_EQ(c.exitCode != 0, !r.err.isEmpty()) << qPrintable(c.expression);
    }
    const QString data = dir + QStringLiteral("eval.json");
    kovra::test::writeFile(data, masterDataJson({QStringLiteral("item")}, {{QStringLiteral("Figs")}}).toUtf8());
    // --data makes the file's datasets available, so the expression can read the field of its
    // first row.
    const Result field = runTool({QStringLiteral("eval"), QStringLiteral("<MasterData.\"item\"> + '!'"), QStringLiteral("--data"), data});
    EXPECT_EQ(0, field.exitCode) << qPrintable(field.err);
    EXPECT_EQ(QStringLiteral("Figs!\n"), field.out);
}

// Categories print in square brackets, followed by each function's declaration.
TEST_F(KovraReportCli, FunctionsListsTheLibraryWithCategories)
{
    const Result r = runTool({QStringLiteral("functions")});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("[ctString]")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("function Copy(")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("[ctConv]")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("function MoneyToCNCapital")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("function BAHTTEXT")));
}

TEST_F(KovraReportCli, ConvertSavesTheTemplateBackUnchanged)
{
    const QString source = corpusPath(QStringLiteral("14-chinese-page-columns-pictures-shape.fr3"));
    const QString out = dir + QStringLiteral("converted.fr3");
    const Result r = runTool({QStringLiteral("convert"), source, QStringLiteral("-o"), out});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    // Both files are parsed and saved again before comparing, so layout differences in the
    // converted file itself do not count; only the template's content must survive.
    auto original = Template::fromFile(source);
    auto converted = Template::fromFile(out);
    ASSERT_TRUE(original && converted);
    EXPECT_EQ(original->toText(), converted->toText());
}

TEST_F(KovraReportCli, PrintGoesToTheNamedPrinterOrFailsClearly)
{
#ifndef KOVRA_TESTS_PRINT
    // GTEST_SKIP returns from the test, so without the macro none of the code below runs.
    GTEST_SKIP() << "this build has no printer module (built without windows)";
#endif
    // A queue that does not exist must fail with exit 1 and name the queue. This part needs no
    // printer, so it runs before the queue check.
    const Result missing = runTool({QStringLiteral("print"), fixturePath(QStringLiteral("paper-landscape-margins.fr3")),
                                    QStringLiteral("--printer"), QStringLiteral("NoSuchQueue-kovra")});
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("NoSuchQueue-kovra"))) << qPrintable(missing.err);
    EXPECT_FALSE(missing.out.contains(QStringLiteral("printed")));

    QProcess lpstat;
    // Asks CUPS whether the KovraPDF queue exists. A timeout of 10 s or a non-zero exit skips the
    // real print.
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("KovraPDF")});
    if (!lpstat.waitForFinished(10000) || lpstat.exitCode() != 0)
        GTEST_SKIP() << "the KovraPDF queue is not there (scripts/cups.sh sets it up)";
    const Result printed = runTool({QStringLiteral("print"), fixturePath(QStringLiteral("paper-landscape-margins.fr3")),
                                    QStringLiteral("--printer"), QStringLiteral("KovraPDF")});
    EXPECT_EQ(0, printed.exitCode) << qPrintable(printed.err);
    EXPECT_EQ(QStringLiteral("printed 1 page on KovraPDF\n"), printed.out);
}

} // namespace

TEST_F(KovraReportCli, ExportsByFileSuffixInTheChosenLanguage)
{
    // The demo server's Chinese invoice: its amount in words comes from the language files
    // that --language chooses for this run (the selection file is left alone).
    const QString templates = kovra::test::sourceDir() + QStringLiteral("tools/demo-erp/templates/");
    // The current value is kept so the guard can restore it. A null value means the variable was
    // unset, which is different from an empty one.
    const QByteArray langDir = qgetenv("KOVRA_LANG_DIR");
    qputenv("KOVRA_LANG_DIR", (kovra::test::sourceDir() + QStringLiteral("lang/")).toLocal8Bit());
    // The guard runs when the test returns, including after a failed ASSERT, so later tests see
    // the original KOVRA_LANG_DIR.
    const auto restore = qScopeGuard([&] {
        if (langDir.isNull())
            qunsetenv("KOVRA_LANG_DIR");
        else
            qputenv("KOVRA_LANG_DIR", langDir);
    });
    const QString csv = dir + QStringLiteral("invoice.csv");
    // The .csv suffix of the output chooses the CSV export, and semicolons are expected as
    // separators.
    const Result r = runTool({QStringLiteral("render"), templates + QStringLiteral("1001.fr3"),
                              templates + QStringLiteral("1001.data.json"), QStringLiteral("-o"), csv,
                              QStringLiteral("--language"), QStringLiteral("CHINESE_SIMPLIFIED")});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    const QString text = QString::fromUtf8(kovra::test::readFile(csv));
    EXPECT_TRUE(text.contains(QStringLiteral("伍仟贰佰壹拾贰元整"))) << qPrintable(text.left(400));
    EXPECT_TRUE(text.contains(QStringLiteral(";"))) << qPrintable(text.left(400));

    // An output suffix with no exporter is a command-line error (exit 2), and no file is created.
    const Result unknown = runTool({QStringLiteral("render"), templates + QStringLiteral("1001.fr3"), QStringLiteral("-o"),
                                    dir + QStringLiteral("invoice.docx")});
    EXPECT_EQ(2, unknown.exitCode);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no export format"))) << qPrintable(unknown.err);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("invoice.docx")));
}

// A prepared report written by render is rendered again from its file alone (no template,
// no data), with the same text and pages; a damaged one fails with the reason.
TEST_F(KovraReportCli, RendersAPreparedReportAgainFromItsFile)
{
    const QString data = dir + QStringLiteral("data.json");
    kovra::test::writeFile(data, masterDataJson({QStringLiteral("item"), QStringLiteral("qty")},
                                                {{QStringLiteral("Quinces"), QStringLiteral("3")}}, {QStringLiteral("qty")})
                                     .toUtf8());
    const QString prepared = dir + QStringLiteral("list.kovrarep");
    // The .kovrarep suffix writes the prepared report instead of a PDF.
    Result r = runTool({QStringLiteral("render"), fixturePath(QStringLiteral("list-header-footer-summary.fr3")), data,
                        QStringLiteral("-o"), prepared});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    const QString direct = dir + QStringLiteral("direct.pdf");
    r = runTool({QStringLiteral("render"), fixturePath(QStringLiteral("list-header-footer-summary.fr3")), data,
                 QStringLiteral("-o"), direct});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    const QString again = dir + QStringLiteral("again.pdf");
    // The prepared report is given alone, as the only positional argument.
    r = runTool({QStringLiteral("render"), prepared, QStringLiteral("-o"), again});
    EXPECT_EQ(0, r.exitCode) << qPrintable(r.err);
    EXPECT_EQ(r.err, QString()) << "no template, so no template warnings";
    const PdfContent before = readPdf(direct);
    const PdfContent after = readPdf(again);
    EXPECT_TRUE(after.allText().contains(QStringLiteral("Quinces"))) << qPrintable(after.allText());
    // Only the extracted text is compared with the direct render; the page objects are not.
    EXPECT_EQ(before.allText(), after.allText());

    // Data beside a prepared report is a wrong command line; a damaged file fails.
    r = runTool({QStringLiteral("render"), prepared, data, QStringLiteral("-o"), again});
    EXPECT_EQ(2, r.exitCode);
    const QString damaged = dir + QStringLiteral("damaged.kovrarep");
    // Keeping only the first 40 bytes truncates the file. Reading it fails with exit 1, the reason
    // names it damaged, and no PDF is left behind.
    kovra::test::writeFile(damaged, kovra::test::readFile(prepared).left(40));
    r = runTool({QStringLiteral("render"), damaged, QStringLiteral("-o"), dir + QStringLiteral("damaged.pdf")});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(r.err.contains(QStringLiteral("damaged"))) << qPrintable(r.err);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("damaged.pdf")));
}
