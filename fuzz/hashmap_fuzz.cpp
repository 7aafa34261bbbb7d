// libFuzzer target for the string map's file form: any bytes load without a crash, and a
// map saved and loaded again holds the same entries.
#include "Error.h"
#include "HashMap.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/map.txt");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    kovra::THashMap map(1 + (size % 256));
    try {
        map.LoadFromFile(path);
    } catch (const kovra::Error &) {
        return 0;
    }
    // Keys without "=" or line breaks and values without line breaks read back as saved.
    const QString savedPath = dir.path() + QStringLiteral("/saved.txt");
    map.SaveToFile(savedPath);
    kovra::THashMap back(7);
    back.LoadFromFile(savedPath);
    for (const QString &key : map.KeySet()) {
        if (key.contains(QLatin1Char('=')) || key.isEmpty())
            continue;
        const QString value = map.Get(key).toString();
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            continue;
        // The file form has no escapes: a line starting with U+FEFF reads as a byte-order
        // mark, and text the character set cannot hold (lone surrogates) does not come back.
        const QString line = key + QLatin1Char('=') + value;
        if (line.contains(QChar(0xFEFF)) || kovra::decodeText(kovra::encodeText(line, kovra::TextEncoding::Ansi)) != line)
            continue;
        if (back.Get(key).toString() != value)
            std::abort();
    }
    return 0;
}
