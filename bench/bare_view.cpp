// The yardstick of the start-up benchmark: the least a Qt program needs to show a web
// page, a QWebEngineView in a window loading one address. It reports the end of the first
// successful load the way the client does ("startup: first page shown (ADDRESS) after N ms",
// counted from the start of main) and keeps running until it is stopped.
//
//   bare_view ADDRESS
#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_view ADDRESS\n");
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // QtWebEngine asks for it
    const bool trace = !qEnvironmentVariableIsEmpty("KOVRA_STARTUP_TRACE");
    auto milestone = [&](const char *what) {
        if (trace)
            std::fprintf(stderr, "startup: %s after %lld ms\n", what, static_cast<long long>(clock.elapsed()));
    };
    QApplication app(argc, argv);
    milestone("application object created");
    QWebEngineView view;
    milestone("browser: view created");
    bool shown = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        if (!ok || shown)
            return;
        shown = true;
        std::fprintf(stderr, "startup: first page shown (%s) after %lld ms\n",
                     qPrintable(view.url().toString()), static_cast<long long>(clock.elapsed()));
        std::fflush(stderr);
    });
    QObject::connect(&view, &QWebEngineView::loadStarted, [&] { milestone("browser: load started"); });
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    milestone("browser: loading");
    view.resize(988, 624);
    view.show();
    milestone("window shown");
    return QApplication::exec();
}
