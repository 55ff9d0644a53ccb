/*
 * Paints a rounded square with one letter, which setName() derives from the name.
 */
#include "authenticator/org_badge.h"

#include "shell/kit_font.h"

#include <QPainter>
#include <QPainterPath>

QString OrgBadge::letterOf(const QString &name) {
    if (name.isEmpty()) return {};
    // A code point beyond the basic plane takes two UTF-16 units, and cutting after the first
    // would leave half a character.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

OrgBadge::OrgBadge(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(kSide, kSide);
}

void OrgBadge::setName(const QString &name) {
    const QString letter = letterOf(name);
    // Two names with the same initial look alike, so no repaint is needed.
    if (letter == m_letter) return;
    m_letter = letter;
    update();
}

void OrgBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setFont(systemFont(kFontPx, QFont::Bold));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_letter);
}
