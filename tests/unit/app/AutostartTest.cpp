// The login start of the local service: the user's autostart entry, its Exec quoting,
// where it goes and the command line that switches it.
#include "Autostart.h"
#include "IniFile.h"
#include "StartupRules.h"

#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kovra;

// Plain paths stay bare. A path with a space, a single or double quote, a backslash, a dollar sign
// or a backtick is put in double quotes. Inside the quotes, each escaping backslash is written as
// two, because the entry format unescapes the Exec value once more. A percent sign is doubled
// without quoting, and an empty argument becomes an empty pair of quotes.
TEST(Autostart, ExecArgumentsQuotedAndEscapedAsTheEntryFormatSays)
{
    struct Case {
        const char *argument;
        const char *written; // as it stands in the file
    };
    const Case cases[] = {
        {"/usr/bin/kovra-erp", "/usr/bin/kovra-erp"},
        {"/home/ann/Kovra ERP/KovraERP", "\"/home/ann/Kovra ERP/KovraERP\""},
        {"/opt/100%/KovraERP", "/opt/100%%/KovraERP"},
        {"/srv/$HOME/k", "\"/srv/\\\\$HOME/k\""},
        {"/srv/a\"b", "\"/srv/a\\\\\"b\""},
        {"/srv/a\\b", "\"/srv/a\\\\\\\\b\""},
        {"/srv/`x`/k", "\"/srv/\\\\`x\\\\`/k\""},
        {"/srv/it's", "\"/srv/it's\""},
        {"", "\"\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.written), DesktopExecArgument(QString::fromUtf8(c.argument))) << c.argument;
}

TEST(Autostart, OnAndOffWriteTheUsersEntryOverTheOldOne)
{
    // The autostart folder lies two levels below a fresh folder and does not exist yet, so the
    // first write must create it.
    const QString folder = test::freshFolder(QStringLiteral("autostart")) + QStringLiteral("config/autostart/");
    const QString file = folder + AutostartFileName();
    struct Step {
        bool on;
        const char *hidden;
        const char *gnomeEnabled;
    };
    // On, off, then on again over the same file. Each write must replace the previous entry, with
    // Hidden and X-GNOME-Autostart-enabled always opposite, while Exec and Icon stay the same.
    for (const Step step : {Step{true, "false", "true"}, Step{false, "true", "false"}, Step{true, "false", "true"}}) {
        SCOPED_TRACE(step.on ? "on" : "off");
        QString error;
        ASSERT_TRUE(WriteAutostartEntry(folder, QStringLiteral("/home/ann/Kovra ERP/KovraERP"), step.on, &error))
            << error.toStdString();
        const IniFile entry(file);
        const QString group = QStringLiteral("Desktop Entry");
        // The path with a space comes back quoted once and followed by --service-only, whether the
        // entry is on or off.
        EXPECT_EQ(QStringLiteral("\"/home/ann/Kovra ERP/KovraERP\" --service-only"),
                  entry.readString(group, QStringLiteral("Exec")));
        EXPECT_EQ(QString::fromLatin1(step.hidden), entry.readString(group, QStringLiteral("Hidden")));
        EXPECT_EQ(QString::fromLatin1(step.gnomeEnabled),
                  entry.readString(group, QStringLiteral("X-GNOME-Autostart-enabled")));
        EXPECT_EQ(QStringLiteral("cn.kovra.erp"), entry.readString(group, QStringLiteral("Icon")));
        // The desktop's own checker accepts it.
        int status = -1;
        // desktop-file-validate exits 0 only for an entry it accepts. Its report goes into the
        // failure message.
        const QString report = test::run(QStringLiteral("desktop-file-validate"), {file}, &status);
        EXPECT_EQ(0, status) << report.toStdString();
    }
}

TEST(Autostart, AFolderThatCannotBeMadeIsAnError)
{
    const QString base = test::freshFolder(QStringLiteral("autostart-blocked"));
    // A plain file named config stands where the folder path needs a folder, so making
    // config/autostart must fail.
    test::writeFile(base + QStringLiteral("config"), "a file where the folder would go");
    QString error;
    EXPECT_FALSE(WriteAutostartEntry(base + QStringLiteral("config/autostart/"), QStringLiteral("/usr/bin/kovra-erp"),
                                     true, &error));
    EXPECT_FALSE(error.isEmpty());
    // Nothing is left behind on failure: the autostart folder was not created.
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("config/autostart")));
}

TEST(Autostart, UsersFolderFollowsAnAbsoluteXdgConfigHome)
{
    // HOME and XDG_CONFIG_HOME are saved here and put back at the end, so later tests in the same
    // process see the original environment.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/ann");
    // Only an absolute XDG_CONFIG_HOME is used, with or without a trailing slash. A relative,
    // empty or unset one falls back to HOME plus /.config.
    const struct {
        const char *config; // nullptr: unset
        const char *folder;
    } cases[] = {
        {"/x/conf", "/x/conf/autostart/"},
        {"/x/conf/", "/x/conf/autostart/"},
        {"relative/conf", "/home/ann/.config/autostart/"},
        {"", "/home/ann/.config/autostart/"},
        {nullptr, "/home/ann/.config/autostart/"},
    };
    for (const auto &c : cases) {
        if (c.config)
            qputenv("XDG_CONFIG_HOME", c.config);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(QString::fromLatin1(c.folder), UserAutostartFolder()) << (c.config ? c.config : "(unset)");
    }
    qputenv("HOME", savedHome);
    // isNull, not isEmpty, tells an unset variable from one set to an empty string, so the
    // original state is restored exactly.
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST(Autostart, CommandLine)
{
    struct Case {
        QStringList args;
        std::optional<bool> autostart;
        bool wrong;
    };
    // Both --autostart on and --autostart=on are accepted, and the values are case-sensitive. A
    // missing or unknown value sets argumentError and leaves autostart empty. Without the option,
    // autostart stays empty and a URL argument is not an error.
    const Case cases[] = {
        {{QStringLiteral("--autostart"), QStringLiteral("on")}, true, false},
        {{QStringLiteral("--autostart"), QStringLiteral("off")}, false, false},
        {{QStringLiteral("--autostart=on")}, true, false},
        {{QStringLiteral("--autostart=off"), QStringLiteral("https://h/ac")}, false, false},
        {{QStringLiteral("--autostart")}, std::nullopt, true},
        {{QStringLiteral("--autostart"), QStringLiteral("yes")}, std::nullopt, true},
        {{QStringLiteral("--autostart=ON")}, std::nullopt, true},
        {{QStringLiteral("https://h/ac")}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const ClientOptions o = ParseClientArguments(c.args);
        EXPECT_EQ(c.autostart, o.autostart) << c.args.join(u' ').toStdString();
        EXPECT_EQ(c.wrong, !o.argumentError.isEmpty()) << c.args.join(u' ').toStdString();
    }
}
