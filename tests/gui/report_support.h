// Helpers of the report window tests: acting on a modal window once it shows, and the
// CUPS PDF queue the print tests read their jobs back from.
#pragma once

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kovra::test {

// Calls `act` with the first visible window of type T as soon as one shows (checked
// every 20 ms for up to `timeoutMs`); `act` runs inside that window's event loop. The
// watch ends when the returned timer is destroyed.
template <class T>
[[nodiscard]] std::unique_ptr<QTimer> whenShown(std::function<void(T *)> act, int timeoutMs = 30000)
{
    auto timer = std::make_unique<QTimer>();
    QTimer *t = timer.get();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(t, &QTimer::timeout, t, [t, clock, act, timeoutMs] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<T *>(w); window && window->isVisible()) {
                t->stop();
                act(window);
                return;
            }
        }
        if (clock->elapsed() > timeoutMs)
            t->stop();
    });
    t->start(20);
    return timer;
}

// The new PDF in `folder` whose text holds `token`; empty after `timeoutMs`.
QString waitForPrintedPdf(const QString &folder, const QSet<QString> &before, const QString &token,
                          int timeoutMs = 60000);

} // namespace kovra::test
