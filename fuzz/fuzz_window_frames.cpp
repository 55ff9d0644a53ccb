// Any bytes as window-frames.ini, read the way the panel reads its saved place.

#include "fuzz_model.h"
#include "shell/panel_controller.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

FuzzModel *g_rig = nullptr;
PanelController *g_panel = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzModelInit();
    // One panel for the run: it reads the file anew each time it is asked for its saved place.
    g_rig = new FuzzModel;
    g_panel = new PanelController(g_rig->model, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        QFile file(fuzzEnv().dataDir() + QStringLiteral("/window-frames.ini"));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    if (const std::optional<QRect> frame = g_panel->savedFrame()) {
        // A frame is only given back when it can be shown: not empty, and on a screen.
        FUZZ_CHECK(!frame->isEmpty());
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(*frame);
        FUZZ_CHECK(onScreen);
    }
    return 0;
}
