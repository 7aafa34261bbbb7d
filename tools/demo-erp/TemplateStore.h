// The report templates the demo server offers: the sample templates listed in
// index.json of the templates folder, and the versions that the designer uploaded, kept
// in the data folder. The current version of a template is the last upload, or the
// sample when there is none.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kovra::demo {

struct TemplateEntry
{
    QString id;       // the value pages send as iEtrId or iMtrId
    QString name;     // display name for the pages
    QString file;     // template file in the templates folder
    QString dataFile; // sample report data the pages send with it (may be empty)
};

class TemplateStore
{
public:
    TemplateStore(const QString &templatesFolder, const QString &dataFolder);

    // Reads index.json; false with the reason in `error` when it is missing or malformed.
    bool loadIndex(QString *error);

    const QList<TemplateEntry> &entries() const { return m_entries; }
    const TemplateEntry *find(const QString &id) const;

    // The current template text of `id`, as stored (UTF-8); nothing for an unknown id or
    // a file that cannot be read.
    std::optional<QByteArray> body(const QString &id) const;

    // Makes `body` the current version of the known template `id`. False with the reason
    // in `error` when the id is unknown or the file cannot be written.
    bool save(const QString &id, const QByteArray &body, QString *error);

    // The sample report data of `id`, or nothing.
    std::optional<QByteArray> sampleData(const QString &id) const;

    // The version hash of a template text: lower-case hexadecimal MD5 of its bytes.
    static QByteArray hashOf(const QByteArray &body);

    // Template identifiers are short plain words, safe as file names.
    static bool isValidId(const QString &id);

private:
    QString savedPath(const QString &id) const;

    QString m_templatesFolder; // with a trailing "/"
    QString m_savedFolder;     // data folder + "templates/"
    QList<TemplateEntry> m_entries;
};

// True for a plain file name: no separators, not "." or "..", no control characters.
bool IsPlainFileName(const QString &name);

} // namespace kovra::demo
