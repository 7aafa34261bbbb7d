/*
 * Table-driven checks of three startup rules: how the client's command line splits into a
 * service-only switch, one start address and the options passed on to the local service; which
 * flags are added to a browser flag string; and where the browser's folders sit under the data
 * folder.
 */
#include "StartupRules.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra;

TEST(ClientArguments, Cases)
{
    // One command line and what ParseClientArguments must make of it; service defaults to empty so
    // cases without service options can leave it out.
    struct Case {
        QStringList args;
        bool serviceOnly;
        bool hasAddress;
        const char *address;
        QStringList service = {};
    };
    const Case cases[] = {
        {{}, false, false, ""},
        {{QStringLiteral("https://h/ac")}, false, true, "https://h/ac"},
        {{QStringLiteral("--service-only")}, true, false, ""},
        {{QStringLiteral("--service-only"), QStringLiteral("x"), QStringLiteral("y")}, true, true, "x"},
        {{QString()}, false, true, ""}, // an empty first argument is still an argument
        // The local service's options and their values are not the start address.
        {{QStringLiteral("--port"), QStringLiteral("7010"), QStringLiteral("https://h/ac")}, false, true, "https://h/ac",
         {QStringLiteral("--port"), QStringLiteral("7010")}},
        {{QStringLiteral("--bind=0.0.0.0"), QStringLiteral("--service-only"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")},
         true, false, "", {QStringLiteral("--bind=0.0.0.0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")}},
    };
    for (const Case &c : cases) {
        const ClientOptions o = ParseClientArguments(c.args);
        EXPECT_EQ(c.serviceOnly, o.serviceOnly);
        EXPECT_EQ(c.hasAddress, o.hasStartAddress);
        EXPECT_EQ(QString::fromLatin1(c.address), o.startAddress);
        EXPECT_EQ(c.service, o.serviceArguments);
    }
}

// The GPU switches and --lang are appended after the given flags, each only when absent: a given
// --disable-gpu is not repeated, a given --lang=th wins over the locale argument, and the double
// space is collapsed.
TEST(BrowserRuntimeFlags, AddsGpuOffAndLocaleOnce)
{
    EXPECT_EQ(QStringLiteral("--disable-gpu --disable-gpu-compositing --lang=zh-CN"),
              BrowserRuntimeFlags(QString(), QStringLiteral("zh-CN")));
    EXPECT_EQ(QStringLiteral("--no-sandbox --disable-gpu --disable-gpu-compositing --lang=en-US"),
              BrowserRuntimeFlags(QStringLiteral("--no-sandbox  --disable-gpu"), QStringLiteral("en-US")));
    EXPECT_EQ(QStringLiteral("--lang=th --disable-gpu --disable-gpu-compositing"),
              BrowserRuntimeFlags(QStringLiteral("--lang=th"), QStringLiteral("en-US")));
}

TEST(BrowserFolders, UnderTheDataFolder)
{
    // The data folder's trailing slash is not doubled: /d/ gives /d/browser.
    EXPECT_EQ(QStringLiteral("/d/browser"), BrowserStorageFolder(QStringLiteral("/d/")));
    EXPECT_EQ(QStringLiteral("/d/browser/cache"), BrowserCacheFolder(QStringLiteral("/d/")));
}
