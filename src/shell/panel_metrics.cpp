/*
 * Holds the panel's two process-wide sizes; a setter notifies no view, so only later reads see the
 * value.
 */
#include "shell/panel_metrics.h"

namespace {
int g_panelHeight = kDefaultPanelHeight;
int g_titleBarInset = 0;
} // namespace

int panelHeight() {
    return g_panelHeight;
}

void setPanelHeight(int height) {
    g_panelHeight = height;
}

int titleBarInset() {
    return g_titleBarInset;
}

void setTitleBarInset(int inset) {
    g_titleBarInset = inset;
}
