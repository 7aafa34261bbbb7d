/*
 * Turns a suggested download name into a file name and picks a free path for it. SafeDownloadName
 * strips directories, control characters and surrounding blanks, then caps the name at
 * kMaxNameBytes UTF-8 bytes while keeping a short extension. ChooseDownloadTarget numbers the name
 * with NumberedName until the caller's `taken` reports the path free, and IsDirectlyInside checks
 * where a path lies.
 */
#include "DownloadNames.h"

#include <QDir>
#include <QFileInfo>

namespace kovra {

namespace {

constexpr qsizetype kMaxNameBytes = 200;

// Cuts `text` to at most `maxBytes` UTF-8 bytes without splitting a character.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    QString result;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and kept as one piece, so a four-byte character is never
        // split into invalid halves.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString piece = text.mid(i, pair ? 2 : 1);
        const qsizetype size = piece.toUtf8().size();
        // Cutting stops at the first piece that does not fit. Example: with maxBytes 5, "ab中文"
        // counts 1+1+3=5 bytes and gives "ab中", because 文 would make 8.
        if (bytes + size > maxBytes)
            break;
        result += piece;
        bytes += size;
        if (pair)
            ++i;
    }
    return result;
}

} // namespace

QString SafeDownloadName(const QString &suggested)
{
    QString name = suggested;
    // Each lastIndexOf gives -1 when absent, so the max is -1 only when the name has neither
    // separator.
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0)
        name = name.mid(separator + 1);
    QString clean;
    for (const QChar c : std::as_const(name)) {
        // Drops C0 control characters and DEL; every other character stays.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean.append(c);
    }
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("download");
    if (clean.toUtf8().size() <= kMaxNameBytes)
        return clean;
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // The dot must be past position 0, so ".bashrc" has no extension. An extension over 20 bytes
    // is dropped and cut together with the stem.
    QString extension = dot > 0 ? clean.mid(dot) : QString();
    if (extension.toUtf8().size() > 20)
        extension.clear();
    const QString stem = extension.isEmpty() ? clean : clean.left(dot);
    // Example: a 250-byte stem plus ".xlsx" keeps the 5-byte extension and cuts the stem to 195
    // bytes.
    return cutToUtf8Bytes(stem, kMaxNameBytes - extension.toUtf8().size()) + extension;
}

QString NumberedName(const QString &fileName, int i)
{
    if (i <= 0)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    return stem + QLatin1Char('(') + QString::number(i) + QLatin1Char(')') + extension;
}

QString ChooseDownloadTarget(const QString &folder, const QString &suggested,
                             const std::function<bool(const QString &)> &taken)
{
    const QString name = SafeDownloadName(suggested);
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // There is no upper bound: the loop ends only when `taken` returns false for some i.
    for (int i = 0;; ++i) {
        const QString candidate = base + NumberedName(name, i);
        if (!taken(candidate))
            return candidate;
    }
}

bool IsDirectlyInside(const QString &folder, const QString &path)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    // A path ending in "/" has an empty file name and is rejected.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The second comparison requires `path` itself, once cleaned, to be the folder's absolute path
    // plus the name, so a relative `path` never passes.
    return QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QDir(folder).absolutePath())
        && QDir::cleanPath(path) == QDir::cleanPath(QDir(folder).absolutePath() + QLatin1Char('/') + name);
}

} // namespace kovra
