/*
 * Gives a window its size and place before it shows, and saves them whenever it is hidden.
 * placeWindow restores a geometry blob stored under "<key>/geometry" in an INI file. Without one,
 * it centres the window on a chosen screen at its preferred size, capped by a share of that
 * screen's free area. It also installs a PlacementKeeper, owned by the window, that writes the
 * blob back under the same key when the window hides.
 */
#include "WindowPlacement.h"

#include "Paths.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

namespace kovra::ui {

namespace {

// Saves the window's placement when it is hidden (as a modal dialog ends, or a window
// closes).
class PlacementKeeper : public QObject
{
public:
    PlacementKeeper(QWidget *window, QString key) : QObject(window), m_key(std::move(key)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The geometry is written only for a Hide of the window the keeper belongs to, and only
        // when EnsureFolder reports the data folder usable.
        if (event->type() == QEvent::Hide && watched == parent() && EnsureFolder(PublicU::AppDataFolder())) {
            QSettings store(windowPlacementFile(), QSettings::IniFormat);
            store.setValue(m_key + QStringLiteral("/geometry"), static_cast<QWidget *>(watched)->saveGeometry());
        }
        // Returning false lets the hide event still reach the window.
        return false;
    }

private:
    QString m_key;
};

// Tries the reference (else the active window) unless it is the window itself or has no screen,
// then the window's own screen, then the primary screen.
QScreen *screenFor(QWidget *window, QWidget *reference)
{
    if (!reference)
        reference = QApplication::activeWindow();
    if (reference && reference != window && reference->screen())
        return reference->screen();
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

QString windowPlacementFile()
{
    return PublicU::AppDataFolder() + QStringLiteral("windows.ini");
}

bool placeWindow(QWidget *window, const QString &key, QSize preferred, QWidget *reference)
{
    window->installEventFilter(new PlacementKeeper(window, key));
    const QByteArray saved = QSettings(windowPlacementFile(), QSettings::IniFormat)
                                 .value(key + QStringLiteral("/geometry"))
                                 .toByteArray();
    // Restoring moves a window whose screen has gone onto one that is there.
    if (!saved.isEmpty() && window->restoreGeometry(saved))
        return true;

    QScreen *screen = screenFor(window, reference);
    if (!screen) {
        window->resize(preferred);
        return false;
    }
    const QRect available = screen->availableGeometry();
    // Example: free area 1920x1040 caps the size at 1728x936, so a preferred 1600x1000 becomes
    // 1600x936.
    const QSize size = preferred.boundedTo(QSize(int(available.width() * kFirstOpenShare),
                                                 int(available.height() * kFirstOpenShare)));
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
    return false;
}

} // namespace kovra::ui
