// Where the client's big windows (main window, preview, designer) open: fully on the
// screen that holds the main window, at most 90 % of its free area, centred there; or,
// once the user has moved or resized one, where and how large they left it (maximized
// included), kept per user in "windows.ini" in the data folder.
#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace kovra::ui {

// The part of a screen's free area a window may take when it opens for the first time.
inline constexpr double kFirstOpenShare = 0.9;

// Sizes and places `window` before it is shown and remembers its size, place and state
// under `key` each time it is hidden (closing hides it too). `preferred` is the size it would like
// without a remembered one; `reference` (the main window, else the application's active
// window) names the screen. Returns true when a remembered placement was restored.
bool placeWindow(QWidget *window, const QString &key, QSize preferred, QWidget *reference = nullptr);

// The file the placements are kept in.
QString windowPlacementFile();

} // namespace kovra::ui
