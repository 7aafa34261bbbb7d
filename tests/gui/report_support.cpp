/*
 * Polls `folder` every 200 ms for a PDF absent from `before` whose text holds `token`, and returns
 * its path, or an empty string once `timeoutMs` has passed.
 */
#include "report_support.h"

#include "ReportFixtures.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QThread>

namespace kovra::test {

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
