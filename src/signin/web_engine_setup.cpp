#include "signin/web_engine_setup.h"

#include <QByteArray>

#include <unistd.h>

void prepareWebEngine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray ours = " --in-process-gpu --enable-features=NetworkServiceInProcess";
    if (flags.contains(ours.trimmed())) return; // set already, by whoever started this process
    // The GPU and network work run inside the page's process, so the only other engine process is the
    // page's own renderer, which ends with the page.
    flags += ours;
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        flags += " --no-zygote";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}
