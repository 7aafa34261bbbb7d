#include "Hyphenation.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>

#include <hyphen.h>
#include <iconv.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace kovra::engine {

namespace {

// One dictionary as read: the patterns, and for dictionaries in a one-byte character set
// the byte of every character it has above ASCII.
struct Dictionary {
    HyphenDict *patterns = nullptr;
    bool utf8 = false;
    QHash<char16_t, char> bytes;

    ~Dictionary()
    {
        if (patterns)
            hnj_hyphen_free(patterns);
    }
};

struct Dictionaries {
    QMutex mutex;
    QString directory = QStringLiteral("/usr/share/hyphen");
    // By file name; null when the file cannot be used.
    std::map<QString, std::unique_ptr<Dictionary>> byFile;
    // By language; an empty file name when the language has none.
    QHash<QString, QString> fileByLanguage;
};

Dictionaries &dictionaries()
{
    static Dictionaries d;
    return d;
}

std::unique_ptr<Dictionary> load(const QString &file)
{
    auto d = std::make_unique<Dictionary>();
    d->patterns = hnj_hyphen_load(QFile::encodeName(file).constData());
    if (!d->patterns)
        return nullptr;
    d->utf8 = d->patterns->utf8 != 0;
    if (d->utf8)
        return d;
    // The upper half of a one-byte character set, read once through iconv.
    iconv_t cd = iconv_open("UTF-8", d->patterns->cset);
    if (cd == iconv_t(-1))
        return nullptr;
    for (int b = 0x80; b <= 0xff; ++b) {
        char in[1] = {char(b)};
        char out[8];
        char *inp = in;
        char *outp = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1))
            continue;
        const QString c = QString::fromUtf8(out, qsizetype(outp - out));
        if (c.size() == 1)
            d->bytes.insert(c[0].unicode(), char(b));
    }
    iconv_close(cd);
    return d;
}

// The dictionary file of a language: hyph_pt_BR.dic, else hyph_pt.dic, else the first
// hyph_pt_*.dic; empty when there is none.
QString fileFor(const QString &directory, const QString &language)
{
    const QDir dir(directory);
    const QString lang = language.section(u'_', 0, 0);
    for (const QString &name : {language, lang}) {
        const QString file = QStringLiteral("hyph_%1.dic").arg(name);
        if (!name.isEmpty() && dir.exists(file))
            return dir.filePath(file);
    }
    const QStringList others = dir.entryList({QStringLiteral("hyph_%1_*.dic").arg(lang)}, QDir::Files, QDir::Name);
    return others.isEmpty() ? QString() : dir.filePath(others.first());
}

// Under the lock: the dictionary of a language, read on first use.
const Dictionary *dictionaryLocked(Dictionaries &all, const QString &language)
{
    auto it = all.fileByLanguage.find(language);
    if (it == all.fileByLanguage.end())
        it = all.fileByLanguage.insert(language, fileFor(all.directory, language));
    if (it->isEmpty())
        return nullptr;
    auto found = all.byFile.find(*it);
    if (found == all.byFile.end())
        found = all.byFile.emplace(*it, load(*it)).first;
    return found->second.get();
}

std::vector<int> pointsIn(const Dictionary &d, QStringView word)
{
    const QString lower = word.toString().toLower();
    if (lower.size() != word.size())
        return {};
    QByteArray bytes;
    if (d.utf8) {
        for (QChar c : lower) {
            if (c.isSurrogate())
                return {}; // the patterns count characters, this text UTF-16 units
        }
        bytes = lower.toUtf8();
    } else {
        bytes.reserve(lower.size());
        for (QChar c : lower) {
            if (c.unicode() < 0x80) {
                bytes += char(c.unicode());
            } else {
                const auto b = d.bytes.constFind(c.unicode());
                if (b == d.bytes.constEnd())
                    return {}; // a letter the dictionary's language does not write
                bytes += *b;
            }
        }
    }
    std::vector<char> hyphens(size_t(bytes.size()) + 5, 0);
    char **rep = nullptr;
    int *pos = nullptr;
    int *cut = nullptr;
    const HyphenDict *p = d.patterns;
    // At least two letters stay on either side of a break, more where the language asks.
    hnj_hyphen_hyphenate3(d.patterns, bytes.constData(), int(bytes.size()), hyphens.data(), nullptr, &rep, &pos,
                          &cut, std::max<int>(p->lhmin, 2), std::max<int>(p->rhmin, 2), std::max<int>(p->clhmin, 2),
                          std::max<int>(p->crhmin, 2));
    // The marks are by character (UTF-8 dictionaries report characters, not bytes): an odd
    // mark after a character is a place to break. Breaks that change the spelling around
    // them (rep) are left out: the word prints as it is written.
    std::vector<int> points;
    for (qsizetype i = 0; i + 1 < lower.size(); ++i) {
        if ((hyphens[size_t(i)] & 1) && !(rep && rep[i]))
            points.push_back(int(i) + 1);
    }
    if (rep) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
    return points;
}

bool latinLanguage(const QString &language)
{
    const QLocale locale(language);
    return locale.language() != QLocale::C && locale.script() == QLocale::LatinScript;
}

} // namespace

bool hasUkrainianLetters(QStringView text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'і': case u'ї': case u'є': case u'ґ':
        case u'І': case u'Ї': case u'Є': case u'Ґ':
            return true;
        default:
            break;
        }
    }
    return false;
}

QString hyphenationLanguage(QStringView word, bool ukrainianText, const QString &localeName)
{
    for (QChar c : word) {
        if (!c.isLetter())
            continue;
        switch (c.script()) {
        case QChar::Script_Cyrillic:
            return ukrainianText ? QStringLiteral("uk_UA") : QStringLiteral("ru_RU");
        case QChar::Script_Latin:
            return latinLanguage(localeName) ? QLocale(localeName).name() : QStringLiteral("en_US");
        default:
            return {};
        }
    }
    return {};
}

std::vector<int> hyphenationPoints(QStringView word, const QString &language)
{
    if (word.size() < 4 || language.isEmpty())
        return {};
    Dictionaries &all = dictionaries();
    QMutexLocker lock(&all.mutex);
    const Dictionary *d = dictionaryLocked(all, language);
    if (!d && latinLanguage(language))
        d = dictionaryLocked(all, QStringLiteral("en_US"));
    return d ? pointsIn(*d, word) : std::vector<int>{};
}

QString hyphenationDirectory()
{
    Dictionaries &all = dictionaries();
    QMutexLocker lock(&all.mutex);
    return all.directory;
}

void setHyphenationDirectory(const QString &directory)
{
    Dictionaries &all = dictionaries();
    QMutexLocker lock(&all.mutex);
    all.directory = directory;
    all.fileByLanguage.clear();
}

} // namespace kovra::engine
