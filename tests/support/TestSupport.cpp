/*
 * Implements the shared test helpers: a temporary sandbox folder for the process, fresh named
 * folders inside it, reading and writing files, running outside programs with a time limit,
 * picking a loopback port, and reading PDFs and the CUPS state through command-line tools.
 * sandbox() makes its folder on the first call, and later calls return the same path. freshFolder
 * builds under it, so everything a test makes with it is removed at exit. pdfText, printQueueReady
 * and printOutputFolder all go through run(), so they follow its timeout and exit-code rules.
 */
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::test {

namespace {
QTemporaryDir &sandboxDir()
{
    // A function-local static, so the folder is made on the first call and removed by
    // QTemporaryDir's destructor when the process ends. The XXXXXX part is replaced with random
    // characters, so test binaries running in parallel get different folders.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovra-test-XXXXXX"));
    return dir;
}
} // namespace

QString sandbox()
{
    return sandboxDir().path() + QLatin1Char('/');
}

QString freshFolder(const QString &name)
{
    const QString path = sandbox() + name + QLatin1Char('/');
    // Removing the folder first means a name used twice in one run starts empty, instead of
    // holding the earlier test's files.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so callers cannot tell it from an empty
    // file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a path several levels below a fresh folder can be written
    // in one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file " + path.toStdString());
    f.write(bytes);
}

QStringList allFiles(const QString &folder)
{
    QStringList files;
    // QDir::Hidden adds the dot files that Files alone skips. The results are made relative and
    // sorted so tests can compare them with a fixed list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QString run(const QString &program, const QStringList &args, int *exitCode, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // On timeout the child is killed and reaped, and the caller sees exit code -1 and empty
    // output, the same as for a crash.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

int freePort()
{
    // Binding to port 0 lets the kernel pick an unused port, and getsockname reads which one it
    // picked. The socket is then closed so the caller can bind that port. The result is 0 if bind
    // or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

QString pdfText(const QString &path, bool layout)
{
    QStringList args{path, QStringLiteral("-")};
    // -layout must come before the file name. The "-" target sends the text to standard output,
    // which run() returns.
    if (layout)
        args.prepend(QStringLiteral("-layout"));
    return run(QStringLiteral("pdftotext"), args);
}

bool printQueueReady(const QString &queue)
{
    // lpstat -r exits 0 even when the scheduler is down: read its text.
    if (!run(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains(QStringLiteral("is running")))
        return false;
    int code = 1;
    run(QStringLiteral("lpstat"), {QStringLiteral("-p"), queue}, &code);
    return code == 0;
}

QString printOutputFolder()
{
    // The script's outdir command prints the folder. trimmed() drops the trailing newline.
    return run(sourceDir() + QStringLiteral("scripts/cups.sh"), {QStringLiteral("outdir")}).trimmed();
}

QSet<QString> pdfFilesIn(const QString &folder)
{
    QSet<QString> files;
    for (const QString &f : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        files.insert(folder + u'/' + f);
    return files;
}

QString sourceDir()
{
    // The environment variable wins over the path compiled in, so built tests can run against a
    // source tree in another place.
    const QByteArray env = qgetenv("KOVRA_SOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env) + QLatin1Char('/');
    return QStringLiteral(KOVRA_TEST_SOURCE_DIR "/");
}

QString sharedDir()
{
    // The folder "shared" beside the source tree, as an absolute path ending in "/".
    return QDir(sourceDir() + QStringLiteral("../shared")).absolutePath() + QLatin1Char('/');
}

} // namespace kovra::test
