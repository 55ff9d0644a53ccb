/*
 * Draws a title as a clickable line of text and sizes itself to exactly that text, with a fixed
 * policy so that a layout does not stretch it.
 */
#include "shell/link_button.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/theme.h"

#include <QPainter>

LinkButton::LinkButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent) {
    setText(title);
    setFont(systemFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    // The title reaches the button's edges: the ring goes around it.
    ringOutside(this, kFocusRadius);
    // Without an action nothing is connected, since calling an empty std::function throws; owners
    // can still connect to clicked themselves.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

void LinkButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(Theme::of(this).accent);
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter, text());
}
