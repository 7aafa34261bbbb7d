// Writes the client's settings files over and over, the way the client writes them: the
// last address the browser showed (KovraERP.ini, [common] lastURL) and the language
// selection (Lang/Lang.ini, [Default] Language), each through the INI file class. Used by
// crash_kill, which kills it with SIGKILL mid-write.
//
//   settings_writer            writes until killed; "writing" on standard output first
//   settings_writer --url N    prints the address written for N (no writing)
#include "SettingsValues.h"

#include "IniFile.h"
#include "Multilanguage.h"
#include "Paths.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString iniPath = kovra::Settings::applicationIniFile();
    const QString languagePath = kovra::LanguageSelectionFile();
    kovra::EnsureFolder(QFileInfo(iniPath).absolutePath());
    kovra::EnsureFolder(QFileInfo(languagePath).absolutePath());
    std::printf("writing %s %s\n", iniPath.toUtf8().constData(), languagePath.toUtf8().constData());
    std::fflush(stdout);
    for (quint64 n = 0;; ++n) {
        kovra::IniFile ini(iniPath);
        ini.writeString(QStringLiteral("common"), QStringLiteral("lastURL"), kovra::load::lastUrlFor(n));
        if (!ini.save())
            return 1;
        kovra::IniFile selection(languagePath);
        selection.writeString(QStringLiteral("Default"), QStringLiteral("Language"), kovra::load::languageFor(n));
        if (!selection.save())
            return 1;
    }
}
