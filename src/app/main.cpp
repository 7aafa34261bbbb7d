// Kovra ERP client: the ERP web application in an embedded browser, with the local
// service pages call to print and keep data, and the downloads panel.
//
//   kovra-erp [START-ADDRESS] [--service-only] [--port N] [--bind ADDRESS[,ADDRESS...]]
//   kovra-erp --autostart on|off
#include "Autostart.h"
#include "Startup.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// Switches the service-only start at login for this user; needs neither a display nor
// the browser.
int switchAutostart(bool on)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString folder = kovra::UserAutostartFolder();
    QString error;
    if (!kovra::WriteAutostartEntry(folder, program, on, &error)) {
        std::fprintf(stderr, "kovra-erp: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("kovra-erp: the local service %s at login (%s%s)\n", on ? "starts" : "does not start",
                qPrintable(folder), qPrintable(kovra::AutostartFileName()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const kovra::ClientOptions early = kovra::ParseClientArguments(arguments);
    if (!early.argumentError.isEmpty()) {
        std::fprintf(stderr, "kovra-erp: %s\n", qPrintable(early.argumentError));
        return 2;
    }
    if (early.autostart)
        return switchAutostart(*early.autostart);

    kovra::PrepareProcess();
    QApplication app(argc, argv);
    kovra::TraceStartup(QStringLiteral("application object created"));
    kovra::ClientRun run;
    run.options = kovra::ParseClientArguments(QApplication::arguments().mid(1));
    return kovra::RunClient(run);
}
