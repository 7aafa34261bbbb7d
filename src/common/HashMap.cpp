/*
 * Implements THashMap as a vector of singly linked bucket chains owned through unique_ptr. Find
 * returns a reference to the link that holds a key, or to the empty link that ends its chain, so
 * Put and Remove rewrite that link in place. KeySet, Values and SaveToFile walk the buckets in
 * index order. Saving and loading go through text, so values read back are strings.
 */
#include "HashMap.h"

#include "Error.h"
#include "PublicU.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <stdexcept>

namespace kovra {

namespace {

// Numbers are written as the user would type them: shortest exact form, with the
// regional decimal separator.
QString valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Example: 0.1 gives "0.1", or "0,1" with a comma separator; 1e20 gives "1e+20".
        QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        const QChar separator = RegionalDecimalSeparator();
        if (separator != u'.')
            text.replace(u'.', separator);
        return text;
    }
    default:
        return value.toString();
    }
}

} // namespace

THashMap::THashMap(quint32 Size)
{
    // Zero buckets would make BucketOf divide by zero.
    if (Size == 0)
        throw std::invalid_argument("THashMap needs at least one bucket");
    Buckets.resize(Size);
}

THashMap::~THashMap()
{
    Clear();
}

quint32 THashMap::HashOf(const QString &Key) const
{
    quint32 h = 0;
    // Rotates left by two bits and xors in each UTF-16 unit: "ab" gives 0x61, then (0x61 << 2) ^
    // 0x62 = 0x1E6, which is bucket 230 of 256.
    for (QChar c : Key)
        h = ((h << 2) | (h >> 30)) ^ c.unicode();
    return h;
}

std::unique_ptr<THashItem> &THashMap::BucketOf(const QString &Key)
{
    return Buckets[HashOf(Key) % static_cast<quint32>(Buckets.size())];
}

std::unique_ptr<THashItem> &THashMap::Find(const QString &Key)
{
    std::unique_ptr<THashItem> *link = &BucketOf(Key);
    while (*link && (*link)->Key != Key)
        link = &(*link)->Next;
    return *link;
}

const std::unique_ptr<THashItem> &THashMap::Find(const QString &Key) const
{
    // The non-const Find changes nothing, so casting away const here only reuses its walk.
    return const_cast<THashMap *>(this)->Find(Key);
}

void THashMap::Put(const QString &Key, const QVariant &Value)
{
    FDirty = true;
    std::unique_ptr<THashItem> &link = Find(Key);
    if (link) {
        link->Value = Value;
        return;
    }
    // The key is absent, so the new item takes the old head as its Next and becomes the head.
    std::unique_ptr<THashItem> &head = BucketOf(Key);
    auto item = std::make_unique<THashItem>(THashItem{std::move(head), Key, Value});
    head = std::move(item);
}

QVariant THashMap::Get(const QString &Key) const
{
    const std::unique_ptr<THashItem> &link = Find(Key);
    return link ? link->Value : QVariant();
}

QVariant THashMap::GetOrDefault(const QString &Key, const QVariant &DefaultValue) const
{
    const std::unique_ptr<THashItem> &link = Find(Key);
    return link ? link->Value : DefaultValue;
}

bool THashMap::ContainsKey(const QString &Key) const
{
    return static_cast<bool>(Find(Key));
}

void THashMap::Remove(const QString &Key)
{
    std::unique_ptr<THashItem> &link = Find(Key);
    // unique_ptr move-assignment releases the removed item's Next before freeing the item, so the
    // rest of the chain stays linked.
    if (link)
        link = std::move(link->Next);
}

void THashMap::Clear()
{
    // Unlink one item at a time: destroying a long chain through its Next pointers would
    // recurse once per item.
    for (std::unique_ptr<THashItem> &head : Buckets) {
        while (head)
            head = std::move(head->Next);
    }
}

bool THashMap::IsEmpty() const
{
    return Size() == 0;
}

int THashMap::Size() const
{
    // Counts by walking every chain, so Size and IsEmpty take time in proportion to the number of
    // entries.
    return static_cast<int>(KeySet().size());
}

StringArray THashMap::KeySet() const
{
    StringArray keys;
    for (const std::unique_ptr<THashItem> &head : Buckets) {
        for (const THashItem *item = head.get(); item; item = item->Next.get())
            keys.append(item->Key);
    }
    return keys;
}

VariantArray THashMap::Values() const
{
    VariantArray values;
    for (const std::unique_ptr<THashItem> &head : Buckets) {
        for (const THashItem *item = head.get(); item; item = item->Next.get())
            values.append(item->Value);
    }
    return values;
}

void THashMap::SaveToFile(const QString &AFileName)
{
    FDirty = false;
    QString text;
    for (const std::unique_ptr<THashItem> &head : Buckets) {
        for (const THashItem *item = head.get(); item; item = item->Next.get()) {
            text += item->Key;
            text += u'=';
            // Put("Total", 1.5) is written as "Total=1.5" (or "Total=1,5"), and LoadFromFile reads
            // it back as that string, not as a number.
            text += valueText(item->Value);
            text += u"\r\n";
        }
    }
    const QByteArray bytes = encodeText(text, TextEncoding::Ansi);

    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
}

void THashMap::LoadFromFile(const QString &AFileName)
{
    // Returning before any Put leaves both the entries and Dirty as they were.
    if (!QFile::exists(AFileName))
        return;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(AFileName), file.errorString()));

    const QStringList lines = splitLines(decodeText(bytes));
    // Every line goes through Put, so a later duplicate key overwrites an earlier one, and any
    // line sets Dirty.
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            Put(QString(), QString());
        else
            Put(line.left(eq), line.mid(eq + 1));
    }
}

} // namespace kovra
