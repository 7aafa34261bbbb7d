/*
 * Parses INI text into an ordered list of sections, each with an ordered list of key/value
 * entries, and serves lookups and edits from that list until text() and save() write it back out.
 * The constructor either parses the file or sets m_readFailed, and save() checks that flag before
 * it replaces anything. Lookups go through findSection and a scan of the entries, and the first
 * case-insensitive match wins. writeString normalizes its arguments the same way the parser trims
 * lines, so edited values read back the same.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace kovra {

namespace {

// Treats C0 controls and the space (up to 0x20), DEL and the C1 controls (0x7F to 0x9F), and any
// other Unicode space as trimmable.
bool isBlankOrControl(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSpace();
}

// Strips only from both ends and keeps interior characters, controls included; " \t a b \r"
// becomes "a b".
QString trimmed(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlankOrControl(s.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// What a value, key or section name reads back as once written on a line of its own.
QString asWritten(QString s)
{
    // Replacing the breaks before trimming lets a trailing "\r\n" be trimmed away, while "a\nb"
    // becomes "a b".
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return trimmed(s);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile IniFile::fromText(const QString &text)
{
    // An empty path means nothing is read from disk, and m_readFailed stays false.
    IniFile ini{QString()};
    ini.parse(text);
    return ini;
}

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    QFile file(path);
    // A missing file leaves m_readFailed false, so save() may create it, and m_encoding keeps its
    // default.
    if (!file.exists())
        return;
    // The file exists but cannot be opened, so save() must refuse to overwrite it.
    if (!file.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_readFailed = true;
        return;
    }
    // decodeText records the detected encoding in m_encoding, which save() reuses.
    parse(decodeText(bytes, &m_encoding));
}

void IniFile::parse(const QString &text)
{
    // Stays null until the first header, so entries above it are dropped.
    Section *current = nullptr;
    for (const QString &rawLine : splitLines(text)) {
        const QString line = trimmed(rawLine);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // Both brackets are required after trimming; "[ Main ]" gives the name "Main". A repeated
        // header appends a second Section and does not merge.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            m_sections.append(Section{trimmed(line.mid(1, line.size() - 2)), {}});
            current = &m_sections.last();
            continue;
        }
        if (!current)
            continue;
        // Splits at the first "=" only, so "a=b=c" gives key "a" and value "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            current->entries.append(Entry{line, QString()});
        else
            current->entries.append(Entry{trimmed(line.left(eq)), trimmed(line.mid(eq + 1))});
    }
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections) {
        if (sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    // Shares the const lookup; the const_cast is sound because this overload runs on a non-const
    // object.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (sameName(e.key, key))
                return e.value;
        }
    }
    return defaultValue;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::keyExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && std::any_of(s->entries.begin(), s->entries.end(),
                            [&](const Entry &e) { return sameName(e.key, key); });
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
}

QStringList IniFile::sectionKeys(const QString &section) const
{
    QStringList keys;
    for (const Entry &e : readSection(section))
        keys.append(e.key);
    return keys;
}

QList<IniFile::Entry> IniFile::readSection(const QString &section) const
{
    const Section *s = findSection(section);
    // A missing section gives an empty list.
    return s ? s->entries : QList<Entry>();
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = asWritten(section);
    const QString keyName = asWritten(key);
    const QString text = asWritten(value);
    // Lookup uses the normalized name, so "Main\n" finds the section "Main".
    Section *s = findSection(sectionName);
    if (!s) {
        m_sections.append(Section{sectionName, {}});
        s = &m_sections.last();
    }
    // Only the first matching key is updated; later duplicates keep their old values.
    for (Entry &e : s->entries) {
        if (sameName(e.key, keyName)) {
            e.value = text;
            return;
        }
    }
    s->entries.append(Entry{keyName, text});
}

QString IniFile::text() const
{
    // Lines always end in CR LF, whatever endings the file was read with.
    static const QString crlf = QStringLiteral("\r\n");
    QString out;
    for (const Section &s : m_sections) {
        out += QLatin1Char('[') + s.name + QLatin1Char(']') + crlf;
        for (const Entry &e : s.entries)
            out += e.key + QLatin1Char('=') + e.value + crlf;
        // The blank line after each section is skipped by parse() on rereading.
        out += crlf;
    }
    return out;
}

bool IniFile::save(QString *error) const
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (m_readFailed)
        return fail(QStringLiteral("%1 could not be read; it is left unchanged").arg(m_path));
    // QSaveFile writes to a temporary file, and only commit() replaces the target, so a failure
    // leaves the old file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = encodeText(text(), m_encoding);
    // A short write or a failed commit both count as failure.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
    return true;
}

} // namespace kovra
