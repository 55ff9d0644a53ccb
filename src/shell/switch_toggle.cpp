/*
 * Paints a checkable button as a pill-shaped track with a knob at one end, leaving clicks and
 * state to QAbstractButton.
 */
#include "shell/switch_toggle.h"

#include "shell/focus_ring.h"
#include "shell/theme.h"

#include <QPainter>

SwitchToggle::SwitchToggle(bool on, QWidget *parent)
    : QAbstractButton(parent) {
    // This must come first: setChecked() has no effect on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setFixedSize(kSize);
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
}

void SwitchToggle::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme.good : theme.off);
    p.drawRoundedRect(track, radius, radius);
    // At 38 by 22 the knob is 22 - 4 = 18 wide; x is 2 when off and 38 - 2 - 18 = 18 when on.
    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    if (showsFocusRing(this)) paintFocusRing(p, track, radius, theme);
}
