#include "report_support.h"

#include "ReportFixtures.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QThread>

namespace kovra::test {

bool printQueueReady()
{
    // lpstat -r exits 0 even when the scheduler is down: read its text.
    if (!run(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains(QStringLiteral("is running")))
        return false;
    int code = 1;
    run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("KovraPDF")}, &code);
    return code == 0;
}

QString printOutputFolder()
{
    return run(sourceDir() + QStringLiteral("scripts/cups.sh"), {QStringLiteral("outdir")}).trimmed();
}

QSet<QString> pdfFilesIn(const QString &folder)
{
    QSet<QString> files;
    for (const QString &f : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        files.insert(folder + u'/' + f);
    return files;
}

QString waitForPrintedPdf(const QString &folder, const QSet<QString> &before, const QString &token, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString &f : pdfFilesIn(folder)) {
            if (!before.contains(f) && pdfText(f).contains(token))
                return f;
        }
        QThread::msleep(200);
    }
    return {};
}

} // namespace kovra::test
