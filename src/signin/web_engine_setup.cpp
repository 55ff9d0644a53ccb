#include "signin/web_engine_setup.h"

#include <QCoreApplication>

#include <unistd.h>

void prepareWebEngine() {
    // The engine draws through OpenGL contexts that share with the application's global one, which the
    // application makes at its start only when asked to before it exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The GPU and network work run inside the program, so the only engine process is the page's own
    // renderer, which ends with the page.
    flags += " --in-process-gpu --enable-features=NetworkServiceInProcess";
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        flags += " --no-zygote";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}
