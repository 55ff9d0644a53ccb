/*
 * Sets up a button of fixed size whose look is painted from the theme and the enabled and pressed
 * states at each repaint, while clicks go to the action given at construction.
 */
#include "shell/bordered_button.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/theme.h"

#include <QPainter>

namespace {

constexpr qreal kDisabledOpacity = 0.5;

} // namespace

BorderedButton::BorderedButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent) {
    setText(title);
    setFont(systemFont(kFontPx));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    // An accent ring on the edge itself would read as the edge: it goes around the button.
    ringOutside(this, kRadius);
    // Calling an empty std::function throws, so without an action nothing is connected and a click
    // does nothing here.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// A title 50 wide gives 50 + 2 * 12 = 74 by 28.
QSize BorderedButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * kInsetX, kHeight};
}

void BorderedButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    painter.setPen(QPen(theme.line, 1));
    painter.setBrush(isDown() ? theme.headHover : theme.fill);
    // The half-unit inset centres the 1-wide pen inside the bounds, so the edge is not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.setPen(theme.ink);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
