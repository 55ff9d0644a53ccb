#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainterPath>

class QPainter;

// The program's own icon: a rounded square shaded between the two palettes' accent blues, carrying the
// white shield-and-lock that the tray shows while connected. It is drawn by code, so the window icon, the
// theme files that `cmake --install` puts in the hicolor theme and the notifications show one picture.
namespace AppIcon {

// The theme name the desktop entry and the notifications use.
inline constexpr const char *kName = "zk4vpn";
// The edge of the drawing's grid; every measure below is in these units.
inline constexpr qreal kGrid = 64;
inline constexpr qreal kMargin = 4; // transparent edge round the square, as theme icons leave
inline constexpr qreal kCornerRadius = 14;
inline constexpr qreal kGlyphSize = 40; // the symbol's square, centred
// The pixel sizes installed in the hicolor theme.
inline const QList<int> kPixelSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};
// The sizes the window icon offers (a window manager takes each one it is offered); the large ones are
// the theme files' business.
inline const QList<int> kWindowPixelSizes{16, 22, 24, 32, 48, 64, 128};

[[nodiscard]] QColor topColor();    // top-leading corner of the shading
[[nodiscard]] QColor bottomColor(); // bottom-trailing corner
[[nodiscard]] QColor glyphColor();

// The square and the glyph on the kGrid × kGrid grid.
[[nodiscard]] QPainterPath plate();
[[nodiscard]] QPainterPath glyph();

// The icon drawn at pixelSize × pixelSize. Up to 24 pixels the glyph is a plain padlock on whole pixels:
// the shield's detail is lost at that size.
[[nodiscard]] QImage image(int pixelSize);
// The shaded square alone, at pixelSize.
void paintPlate(QPainter &painter, int pixelSize);
// The icon, drawn at whichever size is asked for (kWindowPixelSizes offered).
[[nodiscard]] QIcon icon();
// The same drawing as a scalable SVG document (for share/icons/hicolor/scalable/apps).
[[nodiscard]] QByteArray svg();

} // namespace AppIcon
