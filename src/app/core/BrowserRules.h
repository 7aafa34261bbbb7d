// The client's answers to browser events that need no browser to decide: which window
// requests are refused, which load failures get the error page and which keys act.
#pragma once

namespace kovra {

// How a page asks for a new browsing context, in the browser's own numbering.
enum class WindowOpenDisposition {
    Unknown = 0,
    CurrentTab,
    SingletonTab,
    NewForegroundTab,
    NewBackgroundTab,
    NewPopup,
    NewWindow,
    SaveToDisk,
    OffTheRecord,
    IgnoreAction,
};

// New tabs, pop-ups and new windows are refused: the client is a single-page shell.
bool RefusesDisposition(WindowOpenDisposition disposition);

// The kinds of window a page can ask for (the order of QWebEnginePage::WebWindowType)
// and the disposition each stands for.
enum class RequestedWindow { BrowserWindow, BrowserTab, Dialog, BrowserBackgroundTab };
WindowOpenDisposition DispositionFor(RequestedWindow requested);

// A failed load earns the error page only for the main frame and only when it is not
// an aborted navigation (error -3, a load stopped or replaced by another); a page that
// arrived with an HTTP error status is shown as it came.
inline constexpr int kErrorAborted = -3;
bool ShowsErrorPage(bool mainFrame, bool httpStatusError, int errorCode);

enum class BrowserKeyAction { None, Reload, DevTools };
// F5 reloads, F12 opens the developer tools (Qt key codes).
BrowserKeyAction KeyActionFor(int qtKey);

} // namespace kovra
