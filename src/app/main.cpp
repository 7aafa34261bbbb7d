// Kovra ERP client: the ERP web application in an embedded browser, with the local
// service pages call to print and keep data, and the downloads panel.
//
//   KovraERP [START-ADDRESS] [--service-only] [--port N] [--bind ADDRESS[,ADDRESS...]]
#include "Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    kovra::PrepareProcess();
    QApplication app(argc, argv);
    kovra::TraceStartup(QStringLiteral("application object created"));
    kovra::ClientRun run;
    run.options = kovra::ParseClientArguments(QApplication::arguments().mid(1));
    return kovra::RunClient(run);
}
