/*
 * Turns a connection mode, the service link and an optional branding logo into the tray picture.
 * menuBarIcon hands Qt a drawing function, which calls menuBarImage for each size needed. That
 * function paints either the logo with a coloured badge, placed by logoBadgeGeometry, or the
 * mode's symbol in one tint. Nothing is kept between calls, so the caller decides when to build a
 * new icon, with iconKey as its measure of change.
 */
#include "shell/status_icon.h"

#include "shell/drawn_icon_engine.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"

#include <QHash>
#include <QPainter>

namespace {

// The symbol fills this share of the square, as a menu-bar symbol leaves a margin round its glyph.
constexpr qreal kSymbolShare = 0.9;

// Sizes tray hosts ask for (16 to 24 on panels, larger on high-density screens and in settings lists).
const QList<int> kTrayPixelSizes{16, 18, 22, 24, 32, 36, 44, 48, 64};

// An optional that holds a null image counts as no logo, so the symbol is drawn instead of a badge
// beside an empty space.
bool hasImage(const std::optional<QImage> &logo) {
    return logo && !logo->isNull();
}

} // namespace

QColor statusColor(const QString &mode) {
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("on"), QColor(0, 176, 240)},
        {QStringLiteral("busy"), QColor(68, 149, 234)},
        {QStringLiteral("err"), QColor(229, 57, 53)},
        {QStringLiteral("off"), QColor(140, 148, 158)},
    };
    return colors.value(mode, colors.value(QStringLiteral("off")));
}

QColor badgeRingColor() {
    return QColor(16, 16, 18);
}

QColor templateTint(bool darkDesktop) {
    return darkDesktop ? Theme::dark().ink : Theme::light().ink;
}

QString iconKey(const QString &mode, bool hasLogo, bool serviceOk) {
    return mode + (hasLogo ? QStringLiteral("+logo") : QString()) +
           (serviceOk ? QString() : QStringLiteral("-svc"));
}

// The service link matters only for "err"; "on" without the service still gives the filled shield.
QString menuBarSymbolName(const QString &mode, bool serviceOk) {
    if (mode == QLatin1String("on")) return QStringLiteral("lock.shield.fill");
    if (mode == QLatin1String("busy")) return QStringLiteral("arrow.triangle.2.circlepath");
    if (mode == QLatin1String("err"))
        return serviceOk ? QStringLiteral("exclamationmark.shield.fill") : QStringLiteral("shield.slash");
    return QStringLiteral("lock.open");
}

// Every length is a multiple of u, one 64th of the width, so the layout scales with the icon. At
// 64 × 64 the box is (1, 7, 50, 50); at 32 × 32 each number halves.
LogoBadgeGeometry logoBadgeGeometry(const QSizeF &iconSize, const QSize &logoSize) {
    const qreal w = iconSize.width(), h = iconSize.height(), u = w / 64;
    LogoBadgeGeometry g;
    // On a 64-unit square: 1 unit free on the left, 13 on the right, 7 above and below the logo box.
    g.logoBox = QRectF(u, h - 57 * u, 50 * u, 50 * u);
    // An empty logo skips this branch, which would otherwise divide by zero.
    if (logoSize.width() > 0 && logoSize.height() > 0) {
        // The smaller ratio fits the whole logo and keeps its proportions: at u = 1 a 200 × 100
        // logo gets min(0.5, 0.25) = 0.25, so 50 × 25, centred in the box at (1, 19.5).
        const qreal scale = qMin(50 * u / logoSize.height(), 50 * u / logoSize.width());
        QRectF logo(QPointF(0, 0), QSizeF(logoSize) * scale);
        logo.moveCenter(g.logoBox.center());
        g.logo = logo;
    } else {
        g.logo = g.logoBox;
    }
    // Ring and dot share their centre 13 units in from the bottom-trailing corner.
    g.ring = QRectF(w - 25 * u, h - 25 * u, 24 * u, 24 * u);
    // The dot is 8 units narrower than the ring's disc, which leaves a 4-unit dark band round it,
    // 1 pixel in a 16-pixel icon.
    g.dot = QRectF(w - 21 * u, h - 21 * u, 16 * u, 16 * u);
    return g;
}

bool drawLogoBadge(QPainter &painter, const QImage &logo, const QString &mode, const QRectF &rect) {
    const LogoBadgeGeometry g = logoBadgeGeometry(rect.size(), logo.size());
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(g.logo, logo);
    painter.setPen(Qt::NoPen);
    // The disc goes over the logo and the dot over the disc; another order would hide the dot or
    // lose the band that parts it from the logo.
    painter.setBrush(badgeRingColor());
    painter.drawEllipse(g.ring);
    painter.setBrush(statusColor(mode));
    painter.drawEllipse(g.dot);
    painter.restore();
    return true;
}

QImage menuBarImage(const std::optional<QImage> &logo, const QString &mode, bool serviceOk,
                    const QColor &templateTint, int pixelSize) {
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF square(0, 0, pixelSize, pixelSize);
    if (hasImage(logo)) {
        drawLogoBadge(painter, *logo, mode, square);
    } else {
        drawSymbol(painter, menuBarSymbolName(mode, serviceOk), square.center(), pixelSize * kSymbolShare,
                   SymbolWeight::regular, templateTint);
    }
    return image;
}

QIcon menuBarIcon(const std::optional<QImage> &logo, const QString &mode, bool serviceOk,
                  const QColor &templateTint) {
    // The lambda holds copies, because the icon may ask for a size long after the arguments are
    // gone.
    return drawnIcon([logo, mode, serviceOk, templateTint](
                         int size) { return menuBarImage(logo, mode, serviceOk, templateTint, size); },
                     kTrayPixelSizes, !hasImage(logo));
}
