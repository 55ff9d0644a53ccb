#include "shell/toggle_switch.h"

#include "shell/focus_ring.h"
#include "shell/theme.h"

#include <QPainter>

namespace {

constexpr qreal kDisabledOpacity = 0.4;
constexpr int kFocusOutset = 3;
// The off track's edge: `muted` at this opacity stands 3:1 from a white card and from the dark one,
// where the `fill` track alone (1.2:1 on white) all but vanishes.
constexpr qreal kOffEdgeAlpha = 0.9;
constexpr qreal kEdgeWidth = 1;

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
    // A disabled switch is faded and flat: no edge and no raised knob, so it does not read as an off
    // switch waiting for a click.
    const bool enabled = isEnabled();
    painter.setOpacity(enabled ? 1.0 : kDisabledOpacity);
    QColor edge = theme.muted;
    edge.setAlphaF(kOffEdgeAlpha);
    const bool edged = !m_on && enabled;
    painter.setPen(edged ? QPen(edge, kEdgeWidth) : Qt::NoPen);
    painter.setBrush(m_on ? theme.good : theme.fill);
    const qreal half = kEdgeWidth / 2;
    painter.drawRoundedRect(track.adjusted(half, half, -half, -half), kHeight / 2.0, kHeight / 2.0);
    const qreal knob = kHeight - 2 * kKnobInset;
    const qreal x = m_on ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(enabled ? QPen(QColor(0, 0, 0, 40), 0.5) : Qt::NoPen);
    painter.setBrush(enabled ? QColor(Qt::white) : theme.muted);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}
