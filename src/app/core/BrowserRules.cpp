/*
 * Pure functions that turn browser event data (window dispositions, requested window types, load
 * errors, Qt key codes) into the client's decisions.
 */
#include "BrowserRules.h"

#include <Qt>

namespace kovra {

bool RefusesDisposition(WindowOpenDisposition disposition)
{
    // This relies on the enum's order: the range holds NewForegroundTab, NewBackgroundTab,
    // NewPopup and NewWindow, so reordering the enum changes the result.
    const int value = int(disposition);
    return value >= int(WindowOpenDisposition::NewForegroundTab) && value <= int(WindowOpenDisposition::NewWindow);
}

WindowOpenDisposition DispositionFor(RequestedWindow requested)
{
    switch (requested) {
    case RequestedWindow::BrowserWindow:
        return WindowOpenDisposition::NewWindow;
    case RequestedWindow::BrowserTab:
        return WindowOpenDisposition::NewForegroundTab;
    case RequestedWindow::Dialog:
        return WindowOpenDisposition::NewPopup;
    case RequestedWindow::BrowserBackgroundTab:
        return WindowOpenDisposition::NewBackgroundTab;
    }
    // Reached only for a value outside the four enumerators, such as a cast integer.
    return WindowOpenDisposition::Unknown;
}

bool ShowsErrorPage(bool mainFrame, bool httpStatusError, int errorCode)
{
    // Example: a main frame with no HTTP status error and code -3 gives false, so the stopped load
    // shows no error page.
    return mainFrame && !httpStatusError && errorCode != kErrorAborted;
}

BrowserKeyAction KeyActionFor(int qtKey)
{
    if (qtKey == Qt::Key_F5)
        return BrowserKeyAction::Reload;
    if (qtKey == Qt::Key_F12)
        return BrowserKeyAction::DevTools;
    return BrowserKeyAction::None;
}

} // namespace kovra
