/*
 * Keeps the list of report templates read from index.json and resolves each id to its current
 * text. loadIndex must run first: find, body, save and sampleData all look ids up in the entries
 * it fills, and an unknown id gives nothing or an error. body prefers the uploaded copy at the
 * data folder's templates/<id>.fr3 over the sample named in the index, and save writes exactly
 * that path. Ids and file names are checked when the index is loaded, before any of them is joined
 * to a folder path.
 */
#include "TemplateStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <rapidjson/document.h>

namespace kovra::demo {

namespace {

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString memberText(const rapidjson::Value &object, const char *name)
{
    const auto it = object.FindMember(name);
    // A missing member, or one of another JSON type, becomes an empty string. loadIndex then
    // rejects it for id and file but accepts it for data, where empty means no sample data.
    if (it == object.MemberEnd() || !it->value.IsString())
        return {};
    return QString::fromUtf8(it->value.GetString(), it->value.GetStringLength());
}

} // namespace

bool IsPlainFileName(const QString &name)
{
    // Rejecting ".", ".." and every slash or backslash means the name can only be an entry of the
    // folder it is joined to, never the folder itself, its parent or a nested path. For example,
    // "../a.fr3" fails at the '/'.
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Both folders are made absolute and end in '/', so later code joins names by plain concatenation.
// The saved folder is not created here but on the first save.
TemplateStore::TemplateStore(const QString &templatesFolder, const QString &dataFolder)
    : m_templatesFolder(QDir(templatesFolder).absolutePath() + QLatin1Char('/')),
      m_savedFolder(QDir(dataFolder).absolutePath() + QStringLiteral("/templates/"))
{
}

bool TemplateStore::isValidId(const QString &id)
{
    // Allows 1 to 64 ASCII letters, digits, '-' or '_'. Because none of these is a dot or
    // separator, the id works directly as a file name stem in savedPath: "inv-01" passes, "inv.01"
    // fails.
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z')
            || (u >= u'A' && u <= u'Z') || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool TemplateStore::loadIndex(QString *error)
{
    const QString indexPath = m_templatesFolder + QStringLiteral("index.json");
    const std::optional<QByteArray> text = readWhole(indexPath);
    if (!text) {
        *error = QStringLiteral("cannot read %1").arg(indexPath);
        return false;
    }
    rapidjson::Document doc;
    doc.Parse(text->constData(), size_t(text->size()));
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("templates")
        || !doc["templates"].IsArray()) {
        *error = QStringLiteral("%1: expected an object with a \"templates\" array").arg(indexPath);
        return false;
    }
    // The list is rebuilt on every call, and an error stops it part-way. find below sees only the
    // entries appended so far, which is what makes the duplicate check work.
    m_entries.clear();
    for (const rapidjson::Value &item : doc["templates"].GetArray()) {
        if (!item.IsObject()) {
            *error = QStringLiteral("%1: every template entry must be an object").arg(indexPath);
            return false;
        }
        TemplateEntry entry{memberText(item, "id"), memberText(item, "name"),
                            memberText(item, "file"), memberText(item, "data")};
        if (!isValidId(entry.id) || !IsPlainFileName(entry.file)
            || (!entry.dataFile.isEmpty() && !IsPlainFileName(entry.dataFile))) {
            *error = QStringLiteral("%1: entry \"%2\" needs a plain id and plain file names")
                         .arg(indexPath, entry.id);
            return false;
        }
        // Ids are compared exactly, so "Sales" and "sales" count as two different templates.
        if (find(entry.id)) {
            *error = QStringLiteral("%1: id \"%2\" is listed twice").arg(indexPath, entry.id);
            return false;
        }
        m_entries.append(entry);
    }
    return true;
}

const TemplateEntry *TemplateStore::find(const QString &id) const
{
    // This is a linear search. The returned pointer points into m_entries and stays usable only
    // while that list is not changed by another loadIndex.
    for (const TemplateEntry &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

QString TemplateStore::savedPath(const QString &id) const
{
    // For example, id "sales" gives the data folder's "templates/sales.fr3".
    return m_savedFolder + id + QStringLiteral(".fr3");
}

std::optional<QByteArray> TemplateStore::body(const QString &id) const
{
    const TemplateEntry *entry = find(id);
    if (!entry)
        return std::nullopt;
    // Saves replace the file by renaming, so this reads either version whole.
    if (std::optional<QByteArray> saved = readWhole(savedPath(id)))
        return saved;
    // When there is no upload, or it cannot be read, the sample from the templates folder is used.
    return readWhole(m_templatesFolder + entry->file);
}

bool TemplateStore::save(const QString &id, const QByteArray &body, QString *error)
{
    if (!find(id)) {
        *error = QStringLiteral("模板不存在");
        return false;
    }
    // mkpath also succeeds when the folder already exists, so this is safe to run on every save.
    if (!QDir().mkpath(m_savedFolder)) {
        *error = QStringLiteral("无法创建目录 %1").arg(m_savedFolder);
        return false;
    }
    QSaveFile file(savedPath(id));
    // A short write and a failed commit both fail the save. Without a commit, QSaveFile discards
    // its temporary file, so the previous current version stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        *error = QStringLiteral("无法保存模板: %1").arg(file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> TemplateStore::sampleData(const QString &id) const
{
    const TemplateEntry *entry = find(id);
    if (!entry || entry->dataFile.isEmpty())
        return std::nullopt;
    return readWhole(m_templatesFolder + entry->dataFile);
}

QByteArray TemplateStore::hashOf(const QByteArray &body)
{
    // The result is always 32 lower-case hexadecimal characters, whatever the body's length.
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
}

} // namespace kovra::demo
