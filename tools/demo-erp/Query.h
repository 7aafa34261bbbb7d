// Query strings as the client writes and reads them: "&" separates the items, "+" is a
// blank, percent escapes (also "%uXXXX") stand for bytes read as UTF-8, and each item is
// one "name=value" text split at its first "=" only after decoding.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::demo {

// The decoded items of a query string, in order, duplicates and empty items kept (a
// trailing "&" adds nothing). Malformed escapes are dropped, never an error.
QStringList DecodeQuery(const QByteArray &query);

// The value of the first item whose name equals `name`; nothing when no item has that
// name. An item without "=" has no name.
std::optional<QString> QueryValue(const QStringList &items, QStringView name,
                                  Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace kovra::demo
