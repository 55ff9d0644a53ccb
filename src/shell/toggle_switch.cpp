#include "shell/toggle_switch.h"

#include "shell/focus_ring.h"
#include "shell/theme.h"

#include <QPainter>

namespace {

constexpr qreal kDisabledOpacity = 0.5;
constexpr int kFocusOutset = 3;

} // namespace

ToggleSwitch::ToggleSwitch(bool on, std::function<void(bool)> flip, QWidget *parent)
    : QAbstractButton(parent)
    , m_on(on)
    , m_flip(std::move(flip)) {
    setFixedSize(kWidth + 2 * kFocusOutset, kHeight + 2 * kFocusOutset);
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        const bool wanted = !m_on;
        m_on = wanted;
        update();
        if (m_flip) m_flip(wanted);
    });
}

void ToggleSwitch::setOn(bool on) {
    if (m_on == on) return;
    m_on = on;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(kFocusOutset, kFocusOutset, kWidth, kHeight);
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), (kHeight + 2 * kFocusOutset) / 2.0, theme);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    painter.setPen(m_on ? Qt::NoPen : QPen(theme.line, 1));
    painter.setBrush(m_on ? theme.good : theme.fill);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    const qreal knob = kHeight - 2 * kKnobInset;
    const qreal x = m_on ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}
