#pragma once

// Pictures of the panel's widgets as the screenshot mode takes them, and the pixel checks the
// screenshot tests make of them.

#include "shell/theme.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>

// Twice the resolution, as the screenshot mode draws.
constexpr qreal kPictureRatio = 2;

// Colours within the spread of antialiasing and blending.
inline bool nearColor(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
}

// `root` drawn at kPictureRatio on a transparent ground, once the widgets added last are on screen (they
// show on the next turn of the event loop).
inline QImage pictureOf(QWidget &root) {
    QCoreApplication::processEvents();
    QImage image(root.size() * kPictureRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPictureRatio);
    image.fill(Qt::transparent);
    root.render(&image);
    return image;
}

// With ZK4_SHOT_DIR set, keeps the picture there as "<name>-<light|dark>.png", for a person to look at.
inline void keepPicture(const QImage &image, const QString &name, Theme::Scheme scheme) {
    const QString dir = qEnvironmentVariable("ZK4_SHOT_DIR");
    if (dir.isEmpty()) return;
    image.save(dir + u'/' + name +
               (scheme == Theme::Scheme::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
}

// How much of a widget's area (0 to 1) in the picture of `root` is near a colour; 0 when it is absent or
// not shown.
inline double colorShare(const QImage &image, const QWidget &root, const QWidget *widget,
                         const QColor &color) {
    if (!widget || !widget->isVisibleTo(&root)) return 0;
    const QRect area(widget->mapTo(&root, QPoint(0, 0)) * kPictureRatio, widget->size() * kPictureRatio);
    int hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (nearColor(image.pixelColor(x, y), color)) ++hits;
    return area.isEmpty() ? 0.0 : double(hits) / (area.width() * area.height());
}

// The colour at a point of a widget (its own logical coordinates) in the picture of `root`.
inline QColor colorAt(const QImage &image, const QWidget &root, const QWidget *widget, const QPointF &local) {
    const QPointF at = (QPointF(widget->mapTo(&root, QPoint(0, 0))) + local) * kPictureRatio;
    return image.pixelColor(at.toPoint());
}
