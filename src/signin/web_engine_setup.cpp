#include "signin/web_engine_setup.h"

#include <QByteArray>

#include <unistd.h>

void prepareWebEngine() {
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
