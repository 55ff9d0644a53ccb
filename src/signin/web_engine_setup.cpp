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
    // A sign-in page stands still most of the time. Drawn and composited in software, on one raster
    // thread, a frame costs a few wake-ups; through Mesa's software OpenGL each one woke a thread per core,
    // and a shown page with a blinking caret woke the processes some 320 times a second.
    flags += " --disable-gpu --disable-gpu-compositing --num-raster-threads=1";
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        flags += " --no-zygote";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}
