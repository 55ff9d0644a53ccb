/*
 * Draws a turning arc from a looping animation whose value runs from 0 to 360. Each animation step
 * asks for a repaint, and the paint reads the value back as the angle. The show event starts the
 * loop and the hide event stops it.
 */
#include "authenticator/busy_indicator.h"

#include "shell/theme.h"

#include <QPainter>

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(kSide, kSide);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(kTurnMs);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_turn.start();
}

void BusyIndicator::hideEvent(QHideEvent *event) {
    m_turn.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = kLineWidth / 2;
    const QRectF circle = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(theme.muted, kLineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles counter-clockwise from 3 o'clock, so subtracting the value turns the arc
    // clockwise: 0 starts it at the top, 90 at 3 o'clock.
    const qreal start = 90 - m_turn.currentValue().toDouble();
    painter.drawArc(circle, qRound(start * 16), qRound(-kArcDegrees * 16));
}
