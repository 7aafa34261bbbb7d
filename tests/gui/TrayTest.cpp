// The service-only client's tray icon on a desktop that has a tray: the client runs as
// its own program on an X display, the test plays the desktop's tray (the status
// notifier watcher on a private session bus), finds the icon's menu and chooses Quit.
#include "GuiSupport.h"
#include "UiText.h"
#include "StartupRules.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovra::gui;

namespace {

// The desktop side of the tray: icons register here with their bus name.
class FakeTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Answering true tells the client a tray host is present; RegisterStatusNotifierHost does
    // nothing because the test is the only host.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
    // Items are kept as sent and in order; the test reads only the first.
    QStringList registered;
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered << service; }
    void RegisterStatusNotifierHost(const QString &) {}
};

// id is what the Event call needs; label is as the menu gives it, shortcut ampersand included.
struct MenuEntry {
    int id = 0;
    QString label;
};

// One node of a menu layout, (ia{sv}av), and its children, depth first.
void readLayout(const QDBusArgument &node, QList<MenuEntry> &entries)
{
    // The struct holds the item id, its property map and an array of children, each child a
    // variant wrapping the same struct; the parent is appended before its children, giving
    // depth-first order from the root.
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    // A node without a label property, such as the root, is recorded with an empty label.
    entries.append({id, properties.value(QStringLiteral("label")).toString()});
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), entries);
    }
    node.endArray();
    node.endStructure();
}

// An X server of its own on a free display; empty when Xvfb is not installed.
QString startXvfb(QProcess &server)
{
    // -displayfd 1 makes Xvfb choose a free display and write its number on standard output once
    // ready; -nolisten tcp keeps the server local.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24")});
    if (!server.waitForStarted(5000))
        return {};
    // The predicate blocks up to 50 ms per try and the whole wait ends after 15 s, returning empty
    // as for a missing Xvfb.
    if (!waitFor([&] { return server.canReadLine() || server.waitForReadyRead(50); }, 15000))
        return {};
    const QString number = QString::fromUtf8(server.readLine()).trimmed();
    // A number such as 5 becomes ":5", the form DISPLAY takes.
    return number.isEmpty() ? QString() : QStringLiteral(":") + number;
}

} // namespace

TEST(Service, ServiceOnlyTrayIconQuitsTheClient)
{
    QProcess x;
    const QString display = startXvfb(x);
    // Without an X server the test is skipped rather than failed.
    if (display.isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    QProcess bus;
    // A private session bus; --print-address=1 writes its address on standard output, read as the
    // first line below.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(50); }, 10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    // The client's data folder exists only for this test.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcess client;
    {
        // A named connection to the private bus; the inner block ends it and the watcher before
        // disconnectFromBus drops the name.
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("fake-tray"));
        ASSERT_TRUE(desktop.isConnected());
        FakeTrayWatcher watcher;
        // Exporting slots and properties publishes RegisterStatusNotifierItem and the three
        // properties; claiming the well-known name next is what lets the client find the tray.
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The client runs on the private display and bus; settings of the desktop running the test
        // are removed so they do not reach it.
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("KOVRA_DATA_DIR"), data.path());
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        client.setProcessEnvironment(env);
        // Merged channels let readAll() in failure messages show everything the client printed.
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(KOVRA_CLIENT_BINARY),
                     {QStringLiteral("--service-only"), QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(client.waitForStarted(10000));

        // The icon registers with the tray and carries the client's title and a menu.
        ASSERT_TRUE(waitFor([&] { return !watcher.registered.isEmpty() || client.state() == QProcess::NotRunning; }, 30000))
            << client.readAll().toStdString();
        ASSERT_EQ(QProcess::Running, client.state()) << client.readAll().toStdString();
        const QString item = watcher.registered.first();
        // The text before the first slash is the bus name, whether the item registered a bare bus
        // name or a bus name followed by a path.
        const QString service = item.section(u'/', 0, 0);
        // Reads one item property through org.freedesktop.DBus.Properties.Get and unwraps the
        // variant the reply carries; a failed call yields an invalid QVariant.
        auto property = [&](const QString &name) {
            QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierItem") << name;
            const QDBusMessage reply = desktop.call(get, QDBus::Block, 10000);
            return reply.arguments().value(0).value<QDBusVariant>().variant();
        };
        // ToolTip is (icon name, icon images, title, text).
        const QDBusArgument tip = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, text;
        // Read in wire order: icon name, an array of (width, height, pixels) images, then title
        // and text; the images are read only to step past them.
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        while (!tip.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            tip.beginStructure();
            tip >> width >> height >> pixels;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        EXPECT_TRUE(title == kovra::ApplicationTitle() || text == kovra::ApplicationTitle())
            << title.toStdString() << " / " << text.toStdString();
        // The Menu property is the object path where the item exports its dbusmenu.
        const QString menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        ASSERT_FALSE(menuPath.isEmpty());

        QDBusMessage layoutCall = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                                 QStringLiteral("GetLayout"));
        // GetLayout from the root item 0, to any depth (-1), with every property (empty list); the
        // reply carries the revision first and the layout second, hence argument 1.
        layoutCall << 0 << -1 << QStringList();
        const QDBusMessage layout = desktop.call(layoutCall, QDBus::Block, 10000);
        ASSERT_EQ(QDBusMessage::ReplyMessage, layout.type()) << layout.errorMessage().toStdString();
        QList<MenuEntry> entries;
        readLayout(layout.arguments().value(1).value<QDBusArgument>(), entries);
        int quitId = -1;
        int languageId = -1;
        for (const MenuEntry &e : entries) {
            // The ampersand marking the shortcut letter is dropped before comparing, so "&Quit"
            // matches.
            if (QString(e.label).remove(u'&') == QStringLiteral("Quit"))
                quitId = e.id;
            // The Language choice, named in the client's language.
            if (e.label == kovra::ui::uiText("language", QStringLiteral("Language")))
                languageId = e.id;
        }
        // Quit is required; a missing Language entry is reported without stopping the test.
        ASSERT_GE(quitId, 0) << "no Quit in the tray menu";
        EXPECT_GE(languageId, 0) << "no Language choice in the tray menu";

        // Choosing Quit ends the client normally.
        QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        // Event takes the item id, the event name, a variant of data and a timestamp; its reply is
        // waited for but not checked.
        click << quitId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        desktop.call(click, QDBus::Block, 10000);
        EXPECT_TRUE(client.waitForFinished(20000)) << "the client did not end after Quit";
        // A normal exit with code 0 tells choosing Quit apart from a crash or a kill.
        EXPECT_EQ(QProcess::NormalExit, client.exitStatus());
        EXPECT_EQ(0, client.exitCode());
        desktop.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-tray"));
    // Once the checks are done, a client still running is killed, then the bus and the X server
    // are stopped.
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished(5000);
    }
    bus.terminate();
    bus.waitForFinished(5000);
    x.terminate();
    x.waitForFinished(5000);
}

#include "TrayTest.moc"
