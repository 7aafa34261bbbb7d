// The Chinese amount words of the shipped example, installed as the current interface
// language in the test sandbox (never the shipped language files).
#pragma once

#include "Multilanguage.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QString>

namespace kovra::test {

inline QByteArray chineseAmountWordsIni()
{
    return QByteArray("\xEF\xBB\xBF")
           + QStringLiteral("[strings]\r\n"
                            "rmbdx=元拾佰仟万拾佰仟亿拾佰仟\r\n"
                            "szdx=壹贰叁肆伍陆柒捌玖\r\n"
                            "wy=万元\r\n"
                            "yuan=元\r\n"
                            "wan=万\r\n"
                            "lin=零\r\n"
                            "linlin=零零\r\n"
                            "jiao=角\r\n"
                            "feng=分\r\n"
                            "zheng=整\r\n"
                            "fu=负\r\n")
                 .toUtf8();
}

// Writes the language file CHINESE_SIMPLIFIED.ini (with `ini` as content) into a sandbox
// language folder, points KOVRA_LANG_DIR at it, selects the language in the program
// folder's Lang/Lang.ini and reloads the strings.
inline void installChineseLanguage(const QByteArray &ini = chineseAmountWordsIni())
{
    const QString langDir = freshFolder(QStringLiteral("report-lang"));
    writeFile(langDir + QStringLiteral("CHINESE_SIMPLIFIED.ini"), ini);
    qputenv("KOVRA_LANG_DIR", langDir.toLocal8Bit());
    const QString programDir = QString::fromLocal8Bit(qgetenv("KOVRA_PROGRAM_DIR"));
    writeFile(programDir + QStringLiteral("Lang/Lang.ini"),
              QByteArray("\xEF\xBB\xBF[Default]\r\nLanguage=CHINESE_SIMPLIFIED\r\n"));
    InitLanguage();
}

} // namespace kovra::test
