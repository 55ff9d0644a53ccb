#pragma once

// The panel on the model, laid out and drawn as if on screen (never a window on the desktop).

#include "fuzz_check.h"
#include "model/app_model.h"
#include "shell/panel_view.h"

#include <QCoreApplication>
#include <QImage>

struct FuzzPanel {
    explicit FuzzPanel(AppModel &model)
        : view(model) {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QCoreApplication::processEvents();
    }

    void draw() {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        FUZZ_CHECK(!image.isNull());
        view.render(&image);
    }

    PanelView view;
};
