/*
 * Checks the browser's rule functions: which window dispositions are refused, when a failed load
 * shows the error page, and which keys map to reload and developer tools. Each test runs a table
 * of inputs against the expected answers and prints the input as a number on failure.
 */
#include "BrowserRules.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <Qt>

using namespace kovra;

TEST(Dispositions, OnlyTheNewWindowGroupIsRefused)
{
    using D = WindowOpenDisposition;
    // The new-tab, popup and new-window kinds are refused. Current and singleton tabs, saving to
    // disk and the remaining kinds are not.
    const std::pair<D, bool> cases[] = {
        {D::Unknown, false},         {D::CurrentTab, false},     {D::SingletonTab, false},
        {D::NewForegroundTab, true}, {D::NewBackgroundTab, true}, {D::NewPopup, true},
        {D::NewWindow, true},        {D::SaveToDisk, false},     {D::OffTheRecord, false},
        {D::IgnoreAction, false},
    };
    for (const auto &[disposition, refused] : cases)
        EXPECT_EQ(refused, RefusesDisposition(disposition)) << int(disposition);
}

TEST(Dispositions, EveryWindowAPageCanAskForIsRefused)
{
    for (RequestedWindow w : {RequestedWindow::BrowserWindow, RequestedWindow::BrowserTab, RequestedWindow::Dialog,
                              RequestedWindow::BrowserBackgroundTab})
        EXPECT_TRUE(RefusesDisposition(DispositionFor(w))) << int(w);
}

TEST(ErrorPageRule, MainFrameNetworkFailuresOnly)
{
    struct Case {
        bool mainFrame;
        bool httpStatus;
        int code;
        bool shows;
    };
    // Only a main-frame failure without an HTTP status shows the page, and an aborted load does
    // not. Code 0 does show it.
    const Case cases[] = {
        {true, false, -105, true},  // name not resolved
        {true, false, -102, true},  // connection refused
        {true, false, -3, false},   // aborted
        {false, false, -105, false},
        {true, true, 404, false},
        {true, false, 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.shows, ShowsErrorPage(c.mainFrame, c.httpStatus, c.code)) << c.code;
}

TEST(Keys, F5ReloadsF12OpensTools)
{
    EXPECT_EQ(BrowserKeyAction::Reload, KeyActionFor(Qt::Key_F5));
    EXPECT_EQ(BrowserKeyAction::DevTools, KeyActionFor(Qt::Key_F12));
    EXPECT_EQ(BrowserKeyAction::None, KeyActionFor(Qt::Key_T));
    EXPECT_EQ(BrowserKeyAction::None, KeyActionFor(Qt::Key_BraceLeft));
    EXPECT_EQ(BrowserKeyAction::None, KeyActionFor(Qt::Key_F11));
}
