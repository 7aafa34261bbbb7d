// INI text files of the client (language selection, language and customization files,
// the application settings file): read once into memory, changed there, written back
// whole in the encoding they came in.
//
// Format: lines are trimmed of blanks and control characters; empty lines and lines
// starting with ";" are skipped; "[name]" opens a section; other lines are entries split
// at their first "=" (a line without "=" is a key with no value); lines before the first
// section are ignored. Names and keys match without regard to letter case, and where a
// section or a key occurs twice the first occurrence counts. Values are literal text.
#pragma once

#include "TextCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kovra {

class IniFile {
public:
    struct Entry {
        QString key;
        QString value;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Reads the file when it exists. A missing file reads as empty and is written in the
    // locale's character set; an unreadable one reads as empty too (see save()).
    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }
    TextEncoding encoding() const { return m_encoding; }

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool sectionExists(const QString &section) const;
    bool keyExists(const QString &section, const QString &key) const;

    // Section names in file order (duplicates included, as they will be written).
    QStringList sections() const;
    // Keys of the section's first occurrence, in order.
    QStringList sectionKeys(const QString &section) const;
    // Entries of the section's first occurrence, in order (duplicate keys included).
    QList<Entry> readSection(const QString &section) const;

    // Replaces the value of the key's first occurrence in place, or appends the key to the
    // end of the section's first occurrence, or appends a new section to the end.
    // Line breaks in the arguments become blanks and the ends are trimmed, so what is
    // written reads back unchanged and can never add lines of its own to the file.
    void writeString(const QString &section, const QString &key, const QString &value);

    // The whole file as it will be written: sections with their entries, an empty line
    // after each section, CR LF line ends.
    QString text() const;

    // Writes the file through a temporary file renamed over the old one, in the encoding it
    // was read in (with its byte-order mark). Refuses to overwrite a file that exists but
    // could not be read, since its contents would be lost. On failure returns false and
    // sets *error to a message.
    bool save(QString *error = nullptr) const;

    // An INI file read from text already in memory (no path; save() needs a path).
    static IniFile fromText(const QString &text);

private:
    struct Section {
        QString name;
        QList<Entry> entries;
    };

    void parse(const QString &text);
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);

    QString m_path;
    TextEncoding m_encoding = TextEncoding::Ansi;
    bool m_readFailed = false;
    QList<Section> m_sections;
};

} // namespace kovra
