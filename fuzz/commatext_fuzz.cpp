// libFuzzer target for comma texts (the item lists of menus, radio groups and combo boxes
// in language files): any text reads without a crash, and a list written and read again
// gives the same items.
#include "CommaText.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList items = kovra::ReadCommaText(text);
    const QString written = kovra::WriteCommaText(items);
    if (kovra::ReadCommaText(written) != items)
        std::abort();
    return 0;
}
