#include "signin/web_engine_setup.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include <unistd.h>

void prepareWebEngine() {
    QWebEngineUrlScheme scheme("zk4vpn");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No local-scheme flag: a web page must be able to navigate to it, so that the hand-off reaches us.
    QWebEngineUrlScheme::registerScheme(scheme);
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
