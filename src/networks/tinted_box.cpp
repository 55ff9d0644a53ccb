/*
 * Paints a rounded background behind a column layout that callers fill through content(). Colours
 * are resolved at each paint, so they follow the widget's theme.
 */
#include "networks/tinted_box.h"

#include <QPainter>
#include <QVBoxLayout>

TintedBox::TintedBox(const Look &look, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_content(new QVBoxLayout(this)) {
    m_content->setContentsMargins(look.inset, look.inset, look.inset, look.inset);
    m_content->setSpacing(spacing);
}

void TintedBox::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_look.fill.resolve(theme);
    // Opacities multiply: a role with alpha 0.5 at opacity 0.2 is painted at 0.1.
    fill.setAlphaF(fill.alphaF() * m_look.fillOpacity);
    painter.setBrush(fill);
    if (m_look.outline) {
        QColor line = m_look.outline->resolve(theme);
        line.setAlphaF(line.alphaF() * m_look.outlineOpacity);
        painter.setPen(QPen(line, 1));
    } else {
        painter.setPen(Qt::NoPen);
    }
    // Half a pixel in on each side keeps the 1-wide outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_look.radius, m_look.radius);
}
