// demo-erp: a small ERP server for trying the client and for the integration tests.
// It serves the web application, checks the client's login signature, and offers the
// template, upload and file services that the client calls.
#include "DemoServer.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Used when neither KOVRA_DEMO_PORT nor --port is given. The command line is parsed after the
// environment, so --port wins.
constexpr int kDefaultPort = 7080;

void printUsage()
{
    std::fputs(
        "usage: demo-erp [options]\n"
        "  --port N          port on 127.0.0.1 (default $KOVRA_DEMO_PORT or 7080; 0 picks a free one)\n"
        "  --templates DIR   sample templates with index.json and images/ (default: the source folder)\n"
        "  --web DIR         the pages served under /ac (default: the source folder)\n"
        "  --data DIR        writable folder for saved templates and uploads (default: a temporary folder)\n"
        "  --service URL     the client's local service the pages call (default http://127.0.0.1:7006)\n"
        "  --token T         accept T as a signed-in token (repeatable)\n"
        "The client secret comes from $KOVRA_CLIENT_SECRET (no default: without it every login\n"
        "is refused).\n",
        stdout);
}

bool parsePort(const QString &text, int *port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt fails on empty or non-numeric text. For example, "70000" parses but exceeds 65535,
    // while "0" passes and asks for any free port.
    if (!ok || value < 0 || value > 65535)
        return false;
    *port = value;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    kovra::demo::ServerOptions options;
    options.templatesFolder = QStringLiteral(KOVRA_DEMO_SOURCE_DIR "/templates");
    options.webFolder = QStringLiteral(KOVRA_DEMO_SOURCE_DIR "/web");
    options.serviceUrl = QStringLiteral("http://127.0.0.1:7006");
    // This may be empty. The server still starts, and only the warning below tells the user that
    // logins will be refused.
    options.clientSecret = qEnvironmentVariable("KOVRA_CLIENT_SECRET");
    options.port = kDefaultPort;
    if (qEnvironmentVariableIsSet("KOVRA_DEMO_PORT")
        && !parsePort(qEnvironmentVariable("KOVRA_DEMO_PORT"), &options.port)) {
        std::fprintf(stderr, "demo-erp: KOVRA_DEMO_PORT is not a port number\n");
        return 2;
    }

    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--help" || arg == u"-h") {
            printUsage();
            return 0;
        }
        // Every option except --help takes the next argument as its value. A last argument without
        // a value, whether it is a known option or not, ends with usage and status 2.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "demo-erp: unknown option or missing value: %s\n", argv[i]);
            printUsage();
            return 2;
        }
        // The ++i consumes the value, so the unknown-option message below prints argv[i - 1],
        // which is the option name.
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (arg == u"--port") {
            if (!parsePort(value, &options.port)) {
                std::fprintf(stderr, "demo-erp: --port needs a number from 0 to 65535\n");
                return 2;
            }
        } else if (arg == u"--templates") {
            options.templatesFolder = value;
        } else if (arg == u"--web") {
            options.webFolder = value;
        } else if (arg == u"--data") {
            options.dataFolder = value;
        } else if (arg == u"--service") {
            options.serviceUrl = value;
        } else if (arg == u"--token") {
            // Each --token adds one more accepted token, and earlier ones are kept.
            options.fixedTokens.append(value);
        } else {
            std::fprintf(stderr, "demo-erp: unknown option: %s\n", argv[i - 1]);
            printUsage();
            return 2;
        }
    }

    // QTemporaryDir removes the folder and its contents when it is destroyed at the end of main.
    // Declaring it before the server means it outlives the server.
    QTemporaryDir temporaryData(QDir::tempPath() + QStringLiteral("/kovra-demo-erp-XXXXXX"));
    if (options.dataFolder.isEmpty()) {
        if (!temporaryData.isValid()) {
            std::fprintf(stderr, "demo-erp: cannot create a temporary data folder\n");
            return 1;
        }
        options.dataFolder = temporaryData.path();
    }

    // The server's threads inherit this mask, so SIGINT and SIGTERM reach only the
    // sigwait below and the server stops in order (held requests released, folders removed).
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never
    // reaches sigwait: take both back to their defaults first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask must be set before the server is constructed and started, because only threads
    // created afterwards inherit it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kovra::demo::DemoServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "demo-erp: %s\n", qPrintable(error));
        return 1;
    }
    if (options.clientSecret.isEmpty())
        std::fputs("demo-erp: KOVRA_CLIENT_SECRET is not set: every login is refused\n", stderr);
    // This line goes to standard output and is flushed at once, so a process reading stdout sees
    // the bound port right away. With --port 0, this is the port the system chose, not 0.
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    std::fprintf(stderr, "demo-erp: web application at http://127.0.0.1:%d/ac, data in %s\n",
                 server.port(), qPrintable(QDir::toNativeSeparators(options.dataFolder)));

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. Which of the two it was is not used.
    sigwait(&stopSignals, &received);
    // The server is stopped before return. It is also destroyed before temporaryData, so the data
    // folder is removed only after the server is gone.
    server.stop();
    return 0;
}
