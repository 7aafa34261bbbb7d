/*
 * Maps a language name to a Qt translation file, from Qt's translations folder or the program's
 * resources, and keeps at most one translator from it installed, replacing the previous one on
 * each call.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace kovra {

QString QtTranslationFile(const QString &languageName)
{
    // Upper-casing lets "thai" and "Thai" reach the same file.
    const QString name = languageName.toUpper();
    auto debian = [](const char *file) {
        return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u'/' + QLatin1String(file);
    };
    if (name == QLatin1String("CHINESE_SIMPLIFIED"))
        return debian("qtbase_zh_CN.qm");
    if (name == QLatin1String("CHINESE_TRADITIONAL"))
        return debian("qtbase_zh_TW.qm");
    if (name == QLatin1String("THAI"))
        return QStringLiteral(":/kovra/qt/qt_th.qm");
    if (name == QLatin1String("INDONESIAN"))
        return QStringLiteral(":/kovra/qt/qt_id.qm");
    if (name == QLatin1String("VIETNAMESE"))
        return QStringLiteral(":/kovra/qt/qt_vi.qm");
    return {};
}

bool InstallQtTranslations(const QString &languageName)
{
    static std::unique_ptr<QTranslator> current;
    if (!QCoreApplication::instance())
        return false;
    // The old translator goes before the new file is tried, so a language without a file, or with
    // one that fails to load, falls back to Qt's English texts, not the previous language.
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const QString file = QtTranslationFile(languageName);
    if (file.isEmpty())
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The static owner keeps the translator alive while it is installed.
    current = std::move(translator);
    return true;
}

} // namespace kovra
