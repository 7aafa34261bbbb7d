// The settings values settings_writer writes and crash_kill checks: each address names its
// own number and is padded to a length derived from it, so a file cut short or mixed from
// two writes cannot pass for a whole one.
#pragma once

#include <QString>

namespace kovra::load {

inline QString lastUrlFor(quint64 n)
{
    const int pad = int((n * 7919) % 3000);
    return QStringLiteral("http://127.0.0.1:7080/ac/main.html?n=%1&pad=%2").arg(n).arg(QString(pad, QLatin1Char('x')));
}

inline QString languageFor(quint64 n)
{
    static const char *const kNames[] = {"ENGLISH", "CHINESE_SIMPLIFIED", "THAI", "CHINESE_TRADITIONAL"};
    return QString::fromLatin1(kNames[n % 4]);
}

} // namespace kovra::load
