/*
 * Paints a text-only button as a full-width card row, leaving clicks and keys to QAbstractButton
 * and drawing only title and focus ring.
 */
#include "networks/title_row_button.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"

#include <QPainter>

TitleRowButton::TitleRowButton(const QString &title, Tint tint, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_tint(tint) {
    setText(title);
    setFont(systemFont(kFontPx, QFont::DemiBold));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    // An empty function is not connected, as calling it would throw.
    if (action)
        QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void TitleRowButton::setTint(Tint tint) {
    // An unchanged tint costs no repaint, so callers may set it at every refresh.
    if (tint == m_tint) return;
    m_tint = tint;
    update();
}

QSize TitleRowButton::sizeHint() const {
    // A title 100 wide asks for 124.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * kInset, kHeight};
}

void TitleRowButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_tint.resolve(theme));
    const QRect text = rect().adjusted(kInset, 0, -kInset, 0);
    // Too long a title is cut with an ellipsis to the width between the insets.
    painter.drawText(text, Qt::AlignLeading | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(this->text(), Qt::ElideRight, text.width()));
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kFocusRadius, theme);
}
