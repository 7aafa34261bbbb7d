// A string-keyed map of variant values with a fixed number of hash buckets (the table
// never grows), which can write itself to a text file of "key=value" lines and read such
// a file back. The report datasets Head, Summary and Foot live in maps of 256 buckets.
// No lock: the owner serialises all access.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace kovra {

struct THashItem
{
    std::unique_ptr<THashItem> Next; // the next, older item of the same bucket
    QString Key;
    QVariant Value;
};
using PHashItem = THashItem *;

using StringArray = QList<QString>;
using VariantArray = QList<QVariant>;

class THashMap
{
public:
    // `Size` is the bucket count, fixed for the map's life; it must be at least 1
    // (std::invalid_argument otherwise).
    explicit THashMap(quint32 Size);
    virtual ~THashMap();
    THashMap(const THashMap &) = delete;
    THashMap &operator=(const THashMap &) = delete;

    // Stores a copy of `Value` under `Key`. An existing key keeps its place and gets the
    // new value; a new key goes to the head of its bucket. Sets Dirty.
    void Put(const QString &Key, const QVariant &Value);
    // The stored value, or an invalid QVariant when the key is absent.
    QVariant Get(const QString &Key) const;
    // The stored value, or `DefaultValue` when the key is absent.
    QVariant GetOrDefault(const QString &Key, const QVariant &DefaultValue) const;
    bool ContainsKey(const QString &Key) const;
    // Removes the key if present. Dirty is not changed.
    void Remove(const QString &Key);
    // Removes every entry. Dirty is not changed.
    void Clear();
    bool IsEmpty() const;
    int Size() const;

    // Keys and values in enumeration order: buckets by ascending index, and within a
    // bucket from the most recently inserted key to the oldest.
    StringArray KeySet() const;
    VariantArray Values() const;

    // Writes one "key=value" line per entry in enumeration order, each ended by CR LF, in
    // the locale's character set without byte-order mark. Keys and values are not escaped.
    // The file is replaced through a temporary file, so it is never left half written.
    // Clears Dirty first; throws kovra::Error when the file cannot be written.
    void SaveToFile(const QString &AFileName);
    // Adds the "name=value" lines of a file (UTF-8 or UTF-16 by byte-order mark, else the
    // locale's character set; CR LF, CR or LF line ends) with Put, in file order. The name
    // is the text before the first "="; a line without "=" or starting with "=" stores the
    // empty text under the empty name. A missing file changes nothing; a file that cannot
    // be read throws kovra::Error before anything is added.
    void LoadFromFile(const QString &AFileName);

    bool Dirty() const { return FDirty; }
    void SetDirty(bool value) { FDirty = value; }

protected:
    virtual quint32 HashOf(const QString &Key) const;

private:
    // The link that holds the item with `Key` (a bucket head or an item's Next), or the
    // empty link at the end of the key's bucket chain.
    const std::unique_ptr<THashItem> &Find(const QString &Key) const;
    std::unique_ptr<THashItem> &Find(const QString &Key);
    std::unique_ptr<THashItem> &BucketOf(const QString &Key);

    std::vector<std::unique_ptr<THashItem>> Buckets;
    bool FDirty = false;
};

} // namespace kovra
