// Report engine figures:
//   report  a stock list (20 categories with subtotals, a grand total, "Page x of y", so two
//           passes) of 1,000, 10,000 and 100,000 rows: wall time of prepare + PDF export and
//           the peak memory of the process (each size runs in a process of its own);
//   load    loading a template of about 1 MB.
//
//   engine_bench [report|load|all] [--rows N]...
#include "Engine.h"
#include "PageQueue.h"
#include "Render.h"
#include "ReportData.h"
#include "Template.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kovra;
using namespace kovra::engine;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the compile-time KOVRA_SOURCE_DIR, so runOne reads the template from the source tree
// whatever the working directory is.
QString sourceDir()
{
    return QStringLiteral(KOVRA_SOURCE_DIR);
}

// Builds report data with five columns and one array per row, reserving about 90 characters per
// row plus 400 for the framing. Rows are grouped by i / perCategory: 1,000 rows give 50 per
// category, so categories 0 to 19. A count that is not a multiple of 20 adds one more, such as
// 1,010 rows reaching category 20. Fewer than 20 rows clamp to 1, giving one category per row. Row
// 7 reads ["Category 0","A000007","Item 7 零件 spare part",8,8.07].
QString stockListJson(int rows)
{
    QString json;
    json.reserve(rows * 90 + 400);
    json += QStringLiteral("{\"MasterData\":{\"columns\":["
                           "{\"caption\":\"category\",\"field\":\"category\",\"type\":\"text\"},"
                           "{\"caption\":\"code\",\"field\":\"code\",\"type\":\"text\"},"
                           "{\"caption\":\"name\",\"field\":\"name\",\"type\":\"text\"},"
                           "{\"caption\":\"qty\",\"field\":\"qty\",\"type\":\"number\"},"
                           "{\"caption\":\"price\",\"field\":\"price\",\"type\":\"number\"}],\"dataSet\":[");
    const int perCategory = std::max(1, rows / 20);
    for (int i = 0; i < rows; ++i) {
        if (i)
            json += u',';
        json += QStringLiteral("[\"Category %1\",\"A%2\",\"Item %3 零件 spare part\",%4,%5.%6]")
                    .arg(i / perCategory)
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(1 + i % 97)
                    .arg(1 + i % 999)
                    .arg(i % 100, 2, 10, QLatin1Char('0'));
    }
    json += QStringLiteral("]}}");
    return json;
}

// Converts a steady-clock duration to floating-point seconds.
double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Child: prepares the stock list of `rows` rows into a PDF; prints "pages seconds".
int runOne(int rows, const QString &pdfPath)
{
    auto tpl = Template::fromFile(sourceDir() + QStringLiteral("/bench/engine_stock_list.fr3"));
    // Returning 1 makes the parent print "failed" for this size.
    if (!tpl) {
        std::fprintf(stderr, "cannot load the stock list template\n");
        return 1;
    }
    ReportData data;
    data.parseReportData(stockListJson(rows));

    // The clock starts after the JSON is built and parsed, so the printed seconds cover engine
    // construction, prepare and export only. Parsing shows only in the CPU column the parent takes
    // from rusage.
    const auto start = Clock::now();
    ReportEngine engine(*tpl, data.dataSets());
    PreparedReport report;
    QString error;
    // A run also fails when the export succeeds but the report carries error diagnostics. Those go
    // to stderr, which the parent does not capture.
    if (!prepareToPdf(engine, {}, pdfPath, QStringLiteral("Stock list"), &report, &error) || report.hasErrors()) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(error));
        for (const Diagnostic &d : report.diagnostics)
            std::fprintf(stderr, "%s\n", qPrintable(d.toString()));
        return 1;
    }
    const int pages = report.pageCount;
    const double elapsed = seconds(Clock::now() - start);
    // This "pages seconds" line is all the parent parses; its sscanf needs both numbers.
    std::printf("%d %.3f\n", pages, elapsed);
    return 0;
}

// For each size, re-executes this binary as "--child N PATH" in a forked process, reads its stdout
// through a pipe, and takes that child's own resource usage from wait4.
void report(const std::vector<int> &sizes)
{
    QTemporaryDir dir;
    std::printf("%-10s %8s %12s %12s %12s %10s\n", "rows", "pages", "wall s", "cpu s", "peak MiB", "PDF MiB");
    for (int rows : sizes) {
        const QString pdf = dir.path() + QStringLiteral("/stock-%1.pdf").arg(rows);
        int fds[2];
        // A pipe failure ends the whole table, not just this size.
        if (pipe(fds) != 0)
            return;
        const pid_t pid = fork();
        if (pid == 0) {
            // A fresh process, so the peak memory is this size's alone.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
            const QByteArray n = QByteArray::number(rows);
            const QByteArray out = pdf.toLocal8Bit();
            // If execl returns, _exit(127) leaves without running the copied Qt state's
            // destructors, and the nonzero status makes the parent print "failed".
            execl(self.constData(), self.constData(), "--child", n.constData(), out.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent must drop its write end. Otherwise read never sees end of file, because a
        // writer would still be open.
        close(fds[1]);
        QByteArray output;
        char buffer[256];
        ssize_t got;
        while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, got);
        close(fds[0]);
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        int pages = 0;
        double secs = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
            || std::sscanf(output.constData(), "%d %lf", &pages, &secs) != 2) {
            std::printf("%-10d failed\n", rows);
            continue;
        }
        // CPU time of the whole child (data binding included): the wall time of a shared
        // machine varies with its load.
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // On Linux ru_maxrss is in KiB, so 524,288 prints as 512.0 MiB. The PDF size comes from
        // the file left in the temporary directory.
        std::printf("%-10d %8d %12.3f %12.3f %12.1f %10.1f\n", rows, pages, secs, cpu, usage.ru_maxrss / 1024.0,
                    QFile(pdf).size() / 1048576.0);
        // Flushed so each row appears as soon as its child finishes, even when stdout is a pipe.
        std::fflush(stdout);
    }
}

// A template of about 1 MB: a page of bands with many memos.
QByteArray bigTemplate()
{
    // The loop checks the size before each band, so the text ends past 1 MiB by at most one band.
    // Memo names keep counting across bands, and each band sits 40 units below the previous one.
    QByteArray t = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<TfrxReport Version=\"6.0\">\n"
                   "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">\n";
    int memo = 0;
    for (int band = 0; t.size() < 1024 * 1024; ++band) {
        t += "    <TfrxMasterData Name=\"MasterData" + QByteArray::number(band) + "\" Left=\"0\" Top=\""
           + QByteArray::number(band * 40) + "\" Width=\"718,1107\" Height=\"37,7953\" RowCount=\"1\">\n";
        for (int i = 0; i < 10; ++i, ++memo) {
            t += "      <TfrxMemoView Name=\"Memo" + QByteArray::number(memo) + "\" Left=\"" + QByteArray::number(i * 70)
               + ",5\" Top=\"3,77953\" Width=\"68,03154\" Height=\"18,89765\" Font.Charset=\"134\" Font.Color=\"0\" "
                 "Font.Height=\"-13\" Font.Name=\"宋体\" Font.Style=\"0\" Frame.Typ=\"15\" HAlign=\"haRight\" "
                 "ParentFont=\"False\" Text=\"[MasterData.&#34;field"
               + QByteArray::number(i) + "&#34;] 单位\"/>\n";
        }
        t += "    </TfrxMasterData>\n";
    }
    t += "  </TfrxReportPage>\n</TfrxReport>\n";
    return t;
}

// Parses the same text 11 times. After sorting, index 5 is the median. It then times one more
// parse plus ReportEngine construction as "load + compile". A failed parse stops before anything
// is printed.
void load()
{
    const QByteArray text = bigTemplate();
    std::vector<double> times;
    for (int i = 0; i < 11; ++i) {
        const auto start = Clock::now();
        auto t = Template::fromText(text);
        times.push_back(seconds(Clock::now() - start));
        if (!t) {
            std::printf("load failed\n");
            return;
        }
    }
    std::sort(times.begin(), times.end());
    const auto start = Clock::now();
    auto t = Template::fromText(text);
    ReportEngine engine(*t, {});
    const double compile = seconds(Clock::now() - start);
    std::printf("template of %.2f MB: load %.1f ms (median of 11), load + compile %.1f ms\n", text.size() / 1048576.0,
                times[times.size() / 2] * 1000, compile * 1000);
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults to the offscreen platform so no display is needed; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Exactly "--child N PATH" selects child mode, the form report() executes.
    if (args.size() == 4 && args[1] == u"--child")
        return runOne(args[2].toInt(), args[3]);

    QString mode = QStringLiteral("all");
    std::vector<int> sizes;
    // Each "--rows N" adds a size, and any other argument becomes the mode, the last one winning.
    // "report --rows 500 --rows 5000" runs report for 500 and 5,000 rows. An unknown mode runs
    // nothing and exits 0.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--rows" && i + 1 < args.size())
            sizes.push_back(args[++i].toInt());
        else
            mode = args[i];
    }
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    if (mode == u"report" || mode == u"all")
        report(sizes);
    if (mode == u"load" || mode == u"all")
        load();
    return 0;
}
