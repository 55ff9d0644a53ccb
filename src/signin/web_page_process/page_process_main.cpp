// The sign-in page's own process. The program starts it for each embedded sign-in page and ends it with
// the page, so the web engine's libraries, its threads and the OpenGL driver it draws with never stay in
// the program (Qt cannot unload the engine once it is loaded).
//
//   zk4vpn-sign-in-page <web engine module>
//
// Requests come on standard input and reports go out on standard output, one JSON object a line
// (page_wire.h); whatever the engine prints goes to standard error.

#include "signin/web_engine_setup.h"
#include "signin/web_page_process/page_host.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
    // The reports get their own copy of standard output; the descriptor itself now leads to standard
    // error, so nothing a library prints can break into a report.
    const int reports = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (reports < 0 || argc < 2) {
        std::fputs("usage: zk4vpn-sign-in-page <web engine module>\n", stderr);
        return 2;
    }
    prepareWebEngine();
    // The view's scene is drawn in software as well (see prepareWebEngine).
    qputenv("QT_QUICK_BACKEND", "software");
    // The engine draws through OpenGL contexts that share with the application's global one; its views
    // draw as meant only with this set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PageHost host(STDIN_FILENO, reports, QString::fromLocal8Bit(argv[1]));
    if (!host.start()) return 1;
    return QApplication::exec();
}
