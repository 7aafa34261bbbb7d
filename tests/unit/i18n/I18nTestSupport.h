// Environment set-up shared by the language tests: each test gets its own program folder
// and language-file folder and its own locale variables, restored afterwards.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

namespace kovra::test {

// Sets environment variables for the lifetime of the object; "unset" for a null value.
class ScopedEnv {
public:
    ~ScopedEnv()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            restore(it->first, it->second);
    }
    void set(const char *name, const QString &value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        restore(name, value.isNull() ? QByteArray() : value.toLocal8Bit());
    }

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QList<QPair<const char *, QByteArray>> m_saved;
};

// A fresh program folder (selection file and customization files) and language-file
// folder, with the locale variables cleared.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        programDir = freshFolder(QStringLiteral("program-") + name);
        langDir = freshFolder(QStringLiteral("lang-") + name);
        env.set("KOVRA_PROGRAM_DIR", programDir);
        env.set("KOVRA_LANG_DIR", langDir);
        setLocale(QStringLiteral("C"));
    }
    void setLocale(const QString &locale)
    {
        env.set("LC_ALL", locale);
        env.set("LC_MESSAGES", QString());
        env.set("LANG", QString());
    }
    QString selectionFile() const { return programDir + QStringLiteral("Lang/Lang.ini"); }

    ScopedEnv env;
    QString programDir;
    QString langDir;
};

} // namespace kovra::test
