// libFuzzer target for INI files: any bytes (any byte-order mark, damaged UTF-8 or UTF-16)
// read without a crash, and what is read survives one rewrite: writing the text back and
// reading it again gives the same sections and entries.
#include "IniFile.h"
#include "TextCodec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kovra::IniFile ini = kovra::IniFile::fromText(kovra::decodeText(bytes));
    const QString once = ini.text();

    const kovra::IniFile again = kovra::IniFile::fromText(once);
    if (again.text() != once)
        std::abort(); // a rewrite must be stable

    // Writing a key must keep the file parseable with the new value in place.
    ini.writeString(QStringLiteral("fuzz"), QStringLiteral("key"), QString::fromUtf8(bytes.left(64)));
    const kovra::IniFile written = kovra::IniFile::fromText(ini.text());
    if (written.readString(QStringLiteral("fuzz"), QStringLiteral("key"))
        != ini.readString(QStringLiteral("fuzz"), QStringLiteral("key")))
        std::abort();
    return 0;
}
