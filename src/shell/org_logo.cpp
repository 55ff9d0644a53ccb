/*
 * Paints an organisation's tile: paintEvent draws the logo if there is one, else the name's
 * initial over the tint. The setters only store their value and schedule a repaint, so the choice
 * between the two is made anew at each paint, while the size stays as constructed.
 */
#include "shell/org_logo.h"

#include "shell/branding_logo.h"
#include "shell/kit_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

QString OrgLogo::initial(const QString &name) {
    if (name.isEmpty()) return {};
    // A character outside the basic plane is two UTF-16 units.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return name.left(length).toUpper();
}

Tint OrgLogo::tileTint(const QString &name) {
    return name.isEmpty() ? Tint(&Theme::accent) : Tint(brickRed());
}

OrgLogo::OrgLogo(const QString &name, const std::optional<QImage> &logo, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_logo(logo.value_or(QImage()))
    , m_size(size) {
    setFixedSize(sizeHint());
}

void OrgLogo::setName(const QString &name) {
    if (name == m_name) return;
    m_name = name;
    update();
}

void OrgLogo::setLogo(const std::optional<QImage> &logo) {
    m_logo = logo.value_or(QImage());
    update();
}

QSize OrgLogo::sizeHint() const {
    // Rounded up so that a fractional size is not cut: 22.5 gives a 23-pixel widget, painted over
    // 22.5.
    const int side = qCeil(m_size);
    return {side, side};
}

void OrgLogo::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, kRadiusShare * m_size, kRadiusShare * m_size);
    painter.setClipPath(clip);

    if (!m_logo.isNull()) {
        const QImage scaled = scaledLogo(m_logo, m_size, devicePixelRatioF());
        const QSizeF logical = scaledLogoSize(m_logo.size(), m_size);
        // A logo wider than the square gets a negative x: 80 wide in a square of 40 starts at -20,
        // and the clip cuts 20 from each side.
        painter.drawImage(QPointF((m_size - logical.width()) / 2, 0), scaled);
        return;
    }
    painter.fillRect(square, tileTint(m_name).resolve(Theme::of(this)));
    painter.setFont(systemFont(qRound(kInitialShare * m_size), QFont::Bold));
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, initial(m_name));
}
