#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The tray item's picture of the connection. Icon modes are "on", "busy", "err" and "off".

// The badge colour of a mode; a mode outside the four takes the colour of "off".
[[nodiscard]] QColor statusColor(const QString &mode);
// The dark ring behind the badge dot.
[[nodiscard]] QColor badgeRingColor();

// The key the tray item redraws by: the mode, "+logo" with a branding logo, "-svc" while the service is
// unreachable ("on", "busy+logo", "err-svc", "err+logo-svc").
[[nodiscard]] QString iconKey(const QString &mode, bool hasLogo, bool serviceOk);

// The symbol shown without a logo: "lock.shield.fill", "arrow.triangle.2.circlepath",
// "exclamationmark.shield.fill" or "shield.slash" for "err" by the service link, and "lock.open" otherwise.
[[nodiscard]] QString menuBarSymbolName(const QString &mode, bool serviceOk);

// Where the badged logo's parts go in a square icon of the given size (Qt's top-left origin): the logo box
// and the logo itself inside it, the ring and the dot at the bottom-trailing corner.
struct LogoBadgeGeometry {
    QRectF logoBox;
    QRectF logo;
    QRectF ring;
    QRectF dot;
};
[[nodiscard]] LogoBadgeGeometry logoBadgeGeometry(const QSizeF &iconSize, const QSize &logoSize);

// Draws the logo with the mode's badge into rect. Always succeeds (kept as a result so callers can tell a
// drawn image from a blank one should that ever change).
bool drawLogoBadge(QPainter &painter, const QImage &logo, const QString &mode, const QRectF &rect);

// The ink of a template symbol on a tray of the desktop's light or dark scheme: the palette's text
// colour of the same lightness, so it reads on the desktop's own panels.
[[nodiscard]] QColor templateTint(bool darkDesktop);

// The icon image at a pixel size: the badged logo in its own colours, or the mode's symbol in the
// template tint. A tray host does not tint template images as a menu bar does, so the caller gives the
// tint that reads on its panel.
[[nodiscard]] QImage menuBarImage(const std::optional<QImage> &logo, const QString &mode, bool serviceOk,
                                  const QColor &templateTint, int pixelSize);

// The same picture, drawn at whichever size the tray host asks for. Marked as a mask when it is the
// template symbol.
[[nodiscard]] QIcon menuBarIcon(const std::optional<QImage> &logo, const QString &mode, bool serviceOk,
                                const QColor &templateTint);
