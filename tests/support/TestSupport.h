// Helpers shared by the tests: the per-run sandbox folders and small file helpers.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// Readable QString and QVariant values in GoogleTest failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    *os << "QVariant(" << (v.isValid() ? v.typeName() : "invalid") << ", \"" << v.toString().toStdString() << "\")";
}

namespace kovra::test {

// A folder private to this test process (removed at exit). The test main points
// KOVRA_DATA_DIR at sandbox()+"data/" and KOVRA_PROGRAM_DIR at sandbox()+"program/"
// before any test runs, so no test touches the user's own files.
QString sandbox();

// A new empty folder under the sandbox, with a trailing "/".
QString freshFolder(const QString &name);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// Every file under `folder` (hidden ones and those in subfolders too), relative to it, sorted.
QStringList allFiles(const QString &folder);

// Runs a program to its end (at most `timeoutMs`) and returns its standard output; the
// exit code (-1 when it did not finish normally) goes to `exitCode`.
QString run(const QString &program, const QStringList &args, int *exitCode = nullptr, int timeoutMs = 60000);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();

// The text of a PDF file (pdftotext; with `layout`, laid out as on the page).
QString pdfText(const QString &path, bool layout = true);

// Whether the CUPS scheduler runs with the queue (scripts/cups.sh starts both), where
// the KovraPDF queues write their PDFs, and the PDF files in a folder.
bool printQueueReady(const QString &queue = QStringLiteral("KovraPDF"));
QString printOutputFolder();
QSet<QString> pdfFilesIn(const QString &folder);

// The project's source tree and the shared reference folder beside it.
QString sourceDir();
QString sharedDir();

} // namespace kovra::test
