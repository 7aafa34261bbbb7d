// Set-up shared by the translator tests: each test gets its own program folder and
// language-file folder (from the language tests' fixture), the language ENGLISH chosen,
// and a debugger check it controls.
#pragma once

#include "I18nTestSupport.h"
#include "LanguageFileGen.h"
#include "TextCodec.h"

#include <QDialog>
#include <QFileInfo>
#include <QString>

namespace kovra::test {

class TranslatorTest : public LanguageTest
{
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        selectLanguage(QStringLiteral("ENGLISH"));
        m_previousCheck = SetDebuggerCheck([this] { return debuggerAttached; });
    }
    void TearDown() override { SetDebuggerCheck(m_previousCheck); }

    // Writes the selection file naming the language.
    void selectLanguage(const QString &name)
    {
        writeIni(selectionFile(), QStringLiteral("[Default]\nLanguage=") + name + QStringLiteral("\n"));
    }
    QString languageFile(const QString &name = QStringLiteral("ENGLISH")) const
    {
        return langDir + name + QStringLiteral(".ini");
    }
    QString customizeFile(const QString &name = QStringLiteral("ENGLISH")) const
    {
        return programDir + name + QStringLiteral(".ini");
    }
    // An INI file in UTF-8 with byte-order mark and CR LF line ends, as translators keep them.
    static void writeIni(const QString &path, QString text)
    {
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        writeFile(path, encodeText(text, TextEncoding::Utf8Bom));
    }
    static QString readIni(const QString &path) { return decodeText(readFile(path)); }

    bool debuggerAttached = false;

private:
    DebuggerCheck m_previousCheck;
};

} // namespace kovra::test
