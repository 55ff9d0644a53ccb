/*
 * Maps a look to its colours, symbol and weight in static functions, then paints halo, ring, arc
 * and symbol from them in that order. A looping animation supplies the arc's angle and asks for a
 * repaint whenever its value changes. Whether it runs is decided in followVisibility alone, which
 * setLook and the show and hide events call.
 */
#include "shell/state_ring.h"

#include <QPainter>

QColor StateRing::lookColor(Look look, const Theme &theme) {
    switch (look) {
    case Look::off:
        return theme.off;
    case Look::ok:
        return theme.good;
    case Look::warn:
        return theme.warn;
    case Look::bad:
        return theme.bad;
    case Look::busy:
    case Look::shield:
        return theme.accent;
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler that
    // warns about switches can point out a look that was added but not handled here.
    return theme.off;
}

// Busy alone departs from lookColor: its accent belongs to the arc painted on top, which would not
// stand out on a ring of the same colour.
QColor StateRing::ringColor(Look look, const Theme &theme) {
    return look == Look::busy ? theme.fill : lookColor(look, theme);
}

QString StateRing::symbolFor(Look look) {
    switch (look) {
    case Look::off:
    case Look::busy:
        return QStringLiteral("power");
    case Look::ok:
        return QStringLiteral("checkmark");
    case Look::warn:
        return QStringLiteral("exclamationmark");
    case Look::bad:
        return QStringLiteral("xmark");
    case Look::shield:
        return QStringLiteral("shield");
    }
    return QStringLiteral("power");
}

SymbolWeight StateRing::symbolWeight(Look look) {
    return look == Look::ok ? SymbolWeight::bold : SymbolWeight::semibold;
}

QColor StateRing::symbolColor(Look look, const Theme &theme) {
    switch (look) {
    case Look::off:
    case Look::busy:
    case Look::shield:
        return theme.ink;
    case Look::ok:
    case Look::warn:
    case Look::bad:
        return lookColor(look, theme);
    }
    return theme.ink;
}

StateRing::StateRing(Look look, QWidget *parent)
    : QWidget(parent)
    , m_look(look) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(kSide, kSide);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(kSpinMs);
    // Loops until stopped. 0 and 360 degrees are the same angle and the speed is constant, so the
    // restart shows no jump.
    m_turn.setLoopCount(-1);
    m_turn.setEasingCurve(QEasingCurve::Linear);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void StateRing::setLook(Look look) {
    if (look == m_look) return;
    m_look = look;
    // Must come after m_look is set, since followVisibility reads it to start or stop the arc.
    followVisibility();
    update();
}

qreal StateRing::arcRotation() const {
    // Once the arc has run, this keeps the angle at which the animation stopped; the next start
    // begins again from 0.
    return m_spin ? m_turn.currentValue().toReal() : 0.0;
}

void StateRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    followVisibility();
}

void StateRing::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    followVisibility();
}

// The arc turns only while it is on screen, so a hidden panel wakes nothing.
void StateRing::followVisibility() {
    const bool onScreen = m_look == Look::busy && isVisible();
    if (onScreen) {
        m_spin = true;
        if (m_turn.state() != QAbstractAnimation::Running) m_turn.start();
    } else {
        m_turn.stop();
    }
}

void StateRing::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const auto circleRect = [&centre](qreal diameter) {
        return QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    };
    painter.setBrush(Qt::NoBrush);

    // Painted before the ring because they overlap: the halo covers radii 56 to 67 (61.5 ± 5.5)
    // and the ring 53 to 59 (56 ± 3), so the ring's full colour lies on top.
    if (hasHalo(m_look)) {
        QColor halo = lookColor(m_look, theme);
        halo.setAlphaF(kHaloOpacity);
        painter.setPen(QPen(halo, kHaloWidth, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(circleRect(kHaloDiameter));
    }

    painter.setPen(QPen(ringColor(m_look, theme), kRingWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circleRect(kRingDiameter));

    if (m_look == Look::busy) {
        // The arc starts at three o'clock and runs clockwise; Qt counts angles anticlockwise in 1/16°.
        painter.setPen(QPen(theme.accent, kRingWidth, Qt::SolidLine, Qt::RoundCap));
        // A rotation of 90 degrees gives a start of -1440, and the span is -0.3 * 360 * 16 =
        // -1728; both are negative to go clockwise.
        const int start = qRound(-arcRotation() * 16);
        const int span = qRound(-kArcShare * 360 * 16);
        painter.drawArc(circleRect(kRingDiameter), start, span);
    }

    drawSymbol(painter, symbolFor(m_look), centre, kSymbolSize, symbolWeight(m_look),
               symbolColor(m_look, theme));
}
