/*
 * Draws a fraction as an arc over a full circle. setFraction stores the value as given and asks
 * for a repaint only on a change; the paint turns it into angles through arcFor, which does the
 * clamping.
 */
#include "authenticator/countdown_ring.h"

#include "shell/theme.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr qreal kTop = 90;
constexpr qreal kFullTurn = 360;

} // namespace

CountdownRing::CountdownRing(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(kSide, kSide);
}

CountdownRing::Arc CountdownRing::arcFor(double fraction) {
    // A negative span runs clockwise in Qt: 0.25 gives -90, from the top to 3 o'clock, and 1.5 is
    // clamped to a full -360.
    return {kTop, -std::clamp(fraction, 0.0, 1.0) * kFullTurn};
}

void CountdownRing::setFraction(double fraction) {
    if (fraction == m_fraction) return;
    m_fraction = fraction;
    update();
}

void CountdownRing::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = kLineWidth / 2;
    const QRectF circle = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.line, kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const Arc arc = arcFor(m_fraction);
    if (arc.spanDegrees == 0) return;
    painter.setPen(QPen(theme.accent, kLineWidth, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree.
    painter.drawArc(circle, qRound(arc.startDegrees * 16), qRound(arc.spanDegrees * 16));
}
