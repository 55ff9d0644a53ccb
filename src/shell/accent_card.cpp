/*
 * Stacks child widgets in a vertical layout and paints the card behind them; the colour is
 * resolved against the theme at each paint, so changing it needs only a repaint.
 */
#include "shell/accent_card.h"

#include "shell/card.h"
#include "shell/kit_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

AccentCard::AccentCard(Tint color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_content(new QVBoxLayout(this)) {
    // The left margin is 4 + 14 = 18, so the content keeps the full inset from the bar.
    m_content->setContentsMargins(kBarWidth + kInset, kInset, kInset, kInset);
    m_content->setSpacing(kSpacing);
    setFont(systemFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AccentCard::addWidget(QWidget *widget) {
    m_content->addWidget(widget);
}

void AccentCard::setColor(Tint color) {
    m_color = color;
    update();
}

void AccentCard::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The clip rounds the bar's square corners; it is lifted before the outline so that the stroke
    // is not cut.
    painter.setClipPath(shape);
    painter.fillRect(rect(), theme.surface);
    painter.fillRect(QRectF(0, 0, kBarWidth, height()), m_color.resolve(theme));
    painter.setClipping(false);
    painter.setPen(QPen(theme.line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(Card::outlineRect(rect()), kRadius - 0.5, kRadius - 0.5);
}
