#include "shell/focus_ring.h"

#include "shell/theme.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr qreal kRingWidth = 2;

} // namespace

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.accent, kRingWidth));
    // The pen is centred on the path: inset by half its width, the ring stays inside the control.
    const qreal half = kRingWidth / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}
