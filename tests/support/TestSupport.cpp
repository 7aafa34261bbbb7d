#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace kovra::test {

namespace {
QTemporaryDir &sandboxDir()
{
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
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file " + path.toStdString());
    f.write(bytes);
}

QStringList allFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QString sourceDir()
{
    const QByteArray env = qgetenv("KOVRA_SOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env) + QLatin1Char('/');
    return QStringLiteral(KOVRA_TEST_SOURCE_DIR "/");
}

QString sharedDir()
{
    return QDir(sourceDir() + QStringLiteral("../shared")).absolutePath() + QLatin1Char('/');
}

} // namespace kovra::test
