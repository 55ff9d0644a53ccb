/*
 * Stacks child widgets in a vertical layout over a themed frame. The frame is painted by a static
 * function that needs no Card, so self-drawn widgets can share the look.
 */
#include "shell/card.h"

#include "shell/kit_font.h"
#include "shell/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Card::Card(bool padded, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_content(new QVBoxLayout(this)) {
    const int inset = padded ? kPadding : 0;
    m_content->setContentsMargins(inset, inset, inset, inset);
    m_content->setSpacing(spacing);
    setFont(systemFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::addWidget(QWidget *widget) {
    m_content->addWidget(widget);
}

QRectF Card::outlineRect(const QRect &bounds) {
    return QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5);
}

void Card::paintFrame(QPainter &painter, const QRect &bounds, const Theme &theme) {
    // The painter may belong to another widget's paint code, so its pen, brush and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surface);
    painter.drawRoundedRect(QRectF(bounds), kRadius, kRadius);
    painter.setPen(QPen(theme.line, 1));
    painter.setBrush(Qt::NoBrush);
    // The outline is inset by 0.5, so its radius drops from 12 to 11.5 to keep the corners
    // concentric with the fill.
    painter.drawRoundedRect(outlineRect(bounds), kRadius - 0.5, kRadius - 0.5);
    painter.restore();
}

void Card::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintFrame(painter, rect(), Theme::of(this));
}
