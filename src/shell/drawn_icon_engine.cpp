/*
 * Turns each request for an icon into one call of the drawing function, at the shorter side of the
 * requested size. paint() goes through pixmap(), so both add to the same counter, which clones
 * share through its pointer.
 */
#include "shell/drawn_icon_engine.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <memory>
#include <utility>

DrawnIconEngine::DrawnIconEngine(Draw draw, QList<int> offered)
    : m_draw(std::move(draw))
    , m_offered(std::move(offered))
    , m_drawn(std::make_shared<int>(0)) {}

QPixmap DrawnIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    // An empty or negative size gives a null pixmap, with nothing drawn or counted.
    if (side <= 0) return {};
    ++*m_drawn;
    return QPixmap::fromImage(m_draw(side));
}

void DrawnIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int side = std::min(rect.width(), rect.height());
    // Drawn in device pixels, then tagged with the ratio: a 20 by 16 rect at ratio 2 asks for a 32
    // px picture, shown 16 wide and 2 in from the rect's left edge.
    QPixmap picture = pixmap(QSize(side, side) * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                       side);
    painter->drawPixmap(square, picture);
}

QSize DrawnIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

QList<QSize> DrawnIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (const int side : m_offered)
        sizes.append(QSize(side, side));
    return sizes;
}

QIconEngine *DrawnIconEngine::clone() const {
    return new DrawnIconEngine(*this);
}

QString DrawnIconEngine::key() const {
    return QStringLiteral("DrawnIconEngine");
}

QIcon drawnIcon(DrawnIconEngine::Draw draw, QList<int> offered, bool mask) {
    // The icon takes ownership of the engine.
    QIcon icon(new DrawnIconEngine(std::move(draw), std::move(offered)));
    icon.setIsMask(mask);
    return icon;
}
