/*
 * Paints a text on a capsule tinted with the text's own colour. The tint is resolved against the
 * theme at each paint, so no resolved colour is stored.
 */
#include "shell/chip.h"

#include "shell/kit_font.h"

#include <QPainter>

Chip::Chip(const QString &text, Tint color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color) {
    setFont(systemFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setText(const QString &text) {
    // The width follows the text, so the layout has to ask for sizeHint again.
    m_text = text;
    updateGeometry();
    update();
}

Chip::Colors Chip::colorsFor(Tint color, const Theme &theme) {
    const QColor text = color.resolve(theme);
    QColor background = text;
    background.setAlphaF(kBackgroundOpacity);
    return {text, background};
}

QSize Chip::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text 40 wide and 15 high gives 60 by 25.
    return {metrics.horizontalAdvance(m_text) + 2 * kInsetX, metrics.height() + 2 * kInsetY};
}

void Chip::paintEvent(QPaintEvent *) {
    const Colors c = colorsFor(m_color, Theme::of(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.background);
    // Half the height as the radius makes both ends full half circles.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(c.text);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
