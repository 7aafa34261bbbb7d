// Process start: the settings that must be in place before the application object
// exists, the single-instance check, and the run of the main window or of the service
// alone with its tray icon.
#pragma once

#include "SingleInstance.h"
#include "StartupRules.h"

#include <QString>

#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

namespace kovra {

class ReportRunner;

// Before QApplication: the three process-wide values, the language tables, the browser
// runtime's switches (GPU off, locale) and the shared GL contexts the browser needs.
void PrepareProcess();

// Milliseconds since PrepareProcess ran (or since the first call when it did not).
qint64 MillisecondsSinceStart();

// With KOVRA_STARTUP_TRACE set to a non-empty value other than "0", writes
// "startup: " + `what` + " after N ms" to the standard error output (the start-up
// benchmark reads it); otherwise does nothing.
void TraceStartup(const QString &what);

// The refusal of a second copy: "Run on copy only!/只能运行一份实例!", caption "Kovra ERP",
// OK only, no icon.
void ShowSecondCopyMessage();

struct ClientRun {
    ClientOptions options;
    // The lock that keeps a second client out; taken here when it is not yet held.
    SingleInstanceLock *lock = nullptr;
    // The lock file's path (its doorbell socket lies beside it).
    QString lockPath = SingleInstanceLockPath();
    std::shared_ptr<ReportRunner> reports;
};

// With the application object in place: refuses a second copy (message, result 0), else
// creates the main window (or the service alone with a tray icon) and runs the event loop
// until the window has closed or Quit was chosen.
int RunClient(const ClientRun &run);

} // namespace kovra
