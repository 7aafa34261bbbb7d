// The data of one report request: the report data JSON a page sends turned into the five
// datasets templates read (Head, MasterData, SlaveData, Summary, Foot), and image fields
// resolved to local files.
#pragma once

#include "PublicU.h"
#include "Curl.h"
#include "ReportDataSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class THashMap;

// A JSON number as the datasets store it: general form with up to 15 significant digits
// and the given decimal separator ("1.5", "100", "1E15", "1.5E-7").
QString FormatDataNumber(double value, QChar decimalSeparator);

// Turns image addresses from report data into local files.
//
// The part of the address from the last "/" of its first "/file/" (or from its fifth
// character when it has none), at most 255 characters, is looked for under the upload
// folder, then by its file name alone in the data folder (files already there); a part
// holding "..", NUL or an absolute path, or one that would lead outside those folders,
// gives no file. Then comes the data folder's "images/<digest>.<ext>": <digest> is the
// SHA-256 of the address's UTF-8 in lower-case hexadecimal, <ext> an image type's ending,
// so a picture is downloaded once. Only then, while downloads are allowed, the address is
// downloaded (HTTPGetFile) into that name; a reply that is not a picture is discarded.
// Nothing is ever written under a name the address gives, nor outside "images/".
class ImageResolver {
public:
    // `downloads`: size limit and time-outs of the downloads; none: nothing is downloaded.
    ImageResolver(QString uploadFolder, QString dataFolder, std::optional<HTTPGetFileOptions> downloads = std::nullopt);

    // The local file for `address`, or an empty text. May run on any thread.
    QString getImageFile(const QString &address) const;

    // Resolves each address, downloading what is not here yet (addresses given twice are
    // resolved once).
    void prefetch(const QStringList &addresses) const;

    // From now on nothing is downloaded: getImageFile only finds files. A report's images
    // are fetched before it is handed over, so that preparing it never waits on a server.
    void stopDownloads() { m_downloading.store(false); }

    // The two places getImageFile looks (upload folder, data folder), or false when the
    // address is refused. Exposed for tests.
    bool candidates(const QString &address, QString *inUploadFolder, QString *inDataFolder) const;
    // The file name, without its ending, that a download of `address` gets, and the folder
    // downloads go into ("<data folder>images/").
    static QString downloadName(const QString &address);
    QString downloadFolder() const { return m_dataFolder + QStringLiteral("images/"); }

    // The image ending for a reply (".png", ".jpg", ...): from its first bytes when they
    // are those of a picture; when they say nothing (not text, no known type), from its
    // Content-Type. No value for anything else (text, HTML, JSON, an INI file, ...).
    static std::optional<QString> imageEnding(const QByteArray &contentType, const QByteArray &body);
    // Those endings without the dot ("png", "jpg", ...).
    static QStringList imageEndings();

private:
    QString downloaded(const QString &address) const;

    QString m_uploadFolder; // with a trailing "/"
    QString m_dataFolder;   // with a trailing "/"
    std::optional<HTTPGetFileOptions> m_downloads;
    std::atomic<bool> m_downloading{true};
};

// One of Head, Summary and Foot: single values by name.
class ValueDataSet final : public ReportDataSet {
public:
    ValueDataSet(QString name, const ImageResolver *images);
    ~ValueDataSet() override;

    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_fields; }
    bool enabled() const override { return !m_fields.isEmpty(); }
    bool hasCursor() const override { return false; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    void prior() override { --m_row; }
    bool eof() const override { return m_row != 0; }
    int rowCount() const override { return 1; }
    // The value stored under the name (with case), or an invalid QVariant; a name holding
    // "_image_" gives the local file of the stored address instead.
    QVariant value(const QString &fieldName) override;

    void clear();
    void put(const QString &fieldName, const QString &value);
    // The texts stored under names holding "_image_": what value() resolves to files.
    QStringList imageAddresses() const;

private:
    QString m_name;
    const ImageResolver *m_images;
    std::unique_ptr<THashMap> m_values;
    QStringList m_fields;
    int m_row = 0;
};

// MasterData or SlaveData: rows of cells with named, typed columns and a cursor.
class TableDataSet final : public ReportDataSet {
public:
    // `images` is null for a table whose image fields stay addresses (SlaveData).
    TableDataSet(QString name, const ImageResolver *images);

    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_fields; }
    bool enabled() const override { return !m_fields.isEmpty(); }
    bool hasCursor() const override { return true; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    void prior() override { --m_row; }
    bool eof() const override { return m_row == m_rowCount; }
    int rowCount() const override { return m_rowCount; }
    // The cell of the current row in the named column: a double (StringToFloatDefSkipping,
    // default 0) in a column of type "number", the text otherwise. An unknown name gives
    // an invalid QVariant; so does a cursor outside the rows. A cell missing from a short
    // row counts as empty.
    QVariant value(const QString &fieldName) override;

    int row() const { return m_row; }
    int columnIndex(const QString &fieldName) const { return m_columnsIdx.value(fieldName, -1); }
    // The text of a cell: a string's characters, a number in general form, empty for
    // anything else, for a cell the row lacks and for a row outside the table.
    QString cellText(int row, int column) const;

    // The rows as places in the parsed report data text; cells become texts when read.
    struct Rows;

    // The texts of every row in the columns named with "_image_", as value() gives them
    // (what a table that resolves images, MasterData, turns into files).
    QStringList imageAddresses() const;

    void clear();
    void setColumnCount(int count);
    void addColumn(int index, const QString &caption, const QString &field, const QString &type);
    // The rows: `rows`, which `owner` keeps alive. Rows from `filledRows` on count as empty.
    void setRows(std::shared_ptr<const void> owner, const Rows *rows, int filledRows);

private:
    QString m_name;
    const ImageResolver *m_images;
    QHash<QString, int> m_columnsIdx;
    QStringList m_columnsType;
    std::shared_ptr<const void> m_rowsOwner;
    const Rows *m_rows = nullptr;
    int m_rowCount = 0;
    int m_filledRows = 0;
    QStringList m_fields;
    int m_row = 0;
};

// The five datasets of one report request.
class ReportData {
public:
    // `images` may be null: image fields then give no file. It must outlive this object.
    explicit ReportData(const ImageResolver *images = nullptr);
    ~ReportData();
    ReportData(const ReportData &) = delete;
    ReportData &operator=(const ReportData &) = delete;

    // Rebuilds all five datasets from the report data JSON. Throws kovra::Error naming the
    // problem for a text that is not a JSON object, a member of the wrong type, or a column
    // without caption, field or type; the datasets are then left cleared or partly filled.
    void parseReportData(const QString &json);

    ValueDataSet &head() { return *m_head; }
    TableDataSet &masterData() { return *m_master; }
    TableDataSet &slaveData() { return *m_slave; }
    ValueDataSet &summary() { return *m_summary; }
    ValueDataSet &foot() { return *m_foot; }
    // Head, MasterData, SlaveData, Summary, Foot.
    QList<ReportDataSet *> dataSets() const;
    // The one of the five named `name` (letter case ignored), or nullptr.
    ReportDataSet *dataSet(const QString &name) const;

    // Every address an image field of Head, MasterData, Summary or Foot holds, each once
    // (empty texts left out): the pictures the report may draw.
    QStringList imageAddresses() const;

private:
    std::unique_ptr<ValueDataSet> m_head;
    std::unique_ptr<TableDataSet> m_master;
    std::unique_ptr<TableDataSet> m_slave;
    std::unique_ptr<ValueDataSet> m_summary;
    std::unique_ptr<ValueDataSet> m_foot;
};

// A dataset seen under another name: every call goes to the dataset it stands for.
// (Templates written for other programs name their own datasets: "frxDBDataset1".)
class AliasDataSet final : public ReportDataSet
{
public:
    AliasDataSet(QString name, ReportDataSet *target) : m_name(std::move(name)), m_target(target) {}
    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_target->fieldNames(); }
    bool enabled() const override { return m_target->enabled(); }
    bool hasCursor() const override { return m_target->hasCursor(); }
    void first() override { m_target->first(); }
    void next() override { m_target->next(); }
    void prior() override { m_target->prior(); }
    bool eof() const override { return m_target->eof(); }
    int rowCount() const override { return m_target->rowCount(); }
    QVariant value(const QString &fieldName) override { return m_target->value(fieldName); }

private:
    QString m_name;
    ReportDataSet *m_target;
};

} // namespace kovra
