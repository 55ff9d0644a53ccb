/*
 * Draws the application icon, a gradient plate with a mark on it, as an image of a requested pixel
 * size or as an SVG document. Both take the plate, the glyph and the colours from the same
 * functions, laid out in a square of kGrid units, so a change of shape reaches both. Small images
 * replace the glyph with a padlock that has its own grid; the SVG always carries the glyph.
 */
#include "shell/app_icon.h"

#include "shell/drawn_icon_engine.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

namespace AppIcon {

namespace {

const QString kGlyphName = QStringLiteral("lock.shield.fill");

// 100.000 becomes 100 and 12.500 becomes 12.5. The fixed decimals protect whole numbers: without
// the point, the pattern would strip the zeros of 100 itself.
QString number(qreal value) {
    return QString::number(value, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// SVG path data of a Qt path: moves, lines and cubic curves, as QPainterPath keeps them.
QString pathData(const QPainterPath &path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString point = number(e.x) + QLatin1Char(' ') + number(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            data += QStringLiteral("M") + point;
            break;
        case QPainterPath::LineToElement:
            data += QStringLiteral("L") + point;
            break;
        // Qt keeps a cubic as this element, the first control point, followed by two data
        // elements, the second control point and the end; together they make one "C" with three
        // points.
        case QPainterPath::CurveToElement:
            data += QStringLiteral("C") + point;
            break;
        case QPainterPath::CurveToDataElement:
            data += QLatin1Char(' ') + point;
            break;
        }
    }
    return data;
}

QString hex(const QColor &color) {
    return color.name(QColor::HexRgb);
}

} // namespace

// The two ends of the gradient come from fixed themes, so the icon does not change with the theme
// in use.
QColor topColor() {
    return Theme::dark().accent;
}

QColor bottomColor() {
    return Theme::light().accent;
}

QColor glyphColor() {
    return QColor(Qt::white);
}

QPainterPath plate() {
    QPainterPath path;
    path.addRoundedRect(QRectF(kMargin, kMargin, kGrid - 2 * kMargin, kGrid - 2 * kMargin), kCornerRadius,
                        kCornerRadius);
    return path;
}

QPainterPath glyph() {
    // Half of the space left over goes on each side, which centres the glyph's square in the grid.
    const qreal offset = (kGrid - kGlyphSize) / 2;
    return QTransform::fromTranslate(offset, offset)
        .map(symbolPath(kGlyphName, kGlyphSize, SymbolWeight::regular));
}

namespace {

// Below this size the shield's outline and the lock inside it are a pixel or less apart and blur into
// one blot: the small icons carry a plain padlock drawn on their own pixel grid instead.
constexpr int kSmallUpTo = 24;
// The padlock on a 16-pixel grid: the body on whole pixels, the shackle a 1.5-pixel stroke above it.
constexpr qreal kSmallGrid = 16;
const QRectF kBody(4, 7, 8, 6);
constexpr qreal kBodyRadius = 1;
constexpr qreal kShackleWidth = 1.5;
constexpr qreal kShackleLeft = 5.75;
constexpr qreal kShackleRight = 10.25;
constexpr qreal kShackleTop = 3.25;

void paintSmallLock(QPainter &painter, int pixelSize) {
    painter.save();
    // At 16 pixels one unit is one pixel; at 24 the factor is 1.5 and the body spans 6 to 18
    // across.
    painter.scale(pixelSize / kSmallGrid, pixelSize / kSmallGrid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glyphColor());
    painter.drawRoundedRect(kBody, kBodyRadius, kBodyRadius);
    QPainterPath shackle;
    const qreal radius = (kShackleRight - kShackleLeft) / 2;
    // Each leg ends half a unit inside the body, so no gap shows between them.
    shackle.moveTo(kShackleLeft, kBody.top() + 0.5);
    shackle.lineTo(kShackleLeft, kShackleTop + radius);
    // Starts at the left end and sweeps clockwise over the top; a positive sweep would pass
    // underneath.
    shackle.arcTo(QRectF(kShackleLeft, kShackleTop, 2 * radius, 2 * radius), 180, -180);
    shackle.lineTo(kShackleRight, kBody.top() + 0.5);
    // With a brush set, the opening of the shackle would be filled in.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(glyphColor(), kShackleWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(shackle);
    painter.restore();
}

} // namespace

QImage image(int pixelSize) {
    QImage result(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the margin around the plate is never painted.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // The limit is inclusive: 24 gets the padlock, 25 the glyph.
    if (pixelSize <= kSmallUpTo) {
        paintPlate(painter, pixelSize);
        paintSmallLock(painter, pixelSize);
        return result;
    }
    paintPlate(painter, pixelSize);
    // paintPlate restored the painter, so this scale does not multiply with its own.
    painter.scale(pixelSize / kGrid, pixelSize / kGrid);
    painter.setBrush(glyphColor());
    painter.drawPath(glyph());
    return result;
}

void paintPlate(QPainter &painter, int pixelSize) {
    painter.save();
    painter.scale(pixelSize / kGrid, pixelSize / kGrid);
    QLinearGradient shading(QPointF(kMargin, kMargin), QPointF(kGrid - kMargin, kGrid - kMargin));
    shading.setColorAt(0, topColor());
    shading.setColorAt(1, bottomColor());
    painter.setPen(Qt::NoPen);
    painter.setBrush(shading);
    painter.drawPath(plate());
    painter.restore();
}

QIcon icon() {
    return drawnIcon(image, kWindowPixelSizes);
}

QByteArray svg() {
    const QString edge = number(kGrid);
    const QPainterPath mark = glyph();
    // Path data carries no fill rule and SVG assumes nonzero, so the glyph's own rule is written
    // out to keep its holes.
    const QString rule =
        mark.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
    QString text;
    text += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                           "viewBox=\"0 0 %1 %1\">\n")
                .arg(edge);
    text += QStringLiteral("  <defs>\n    <linearGradient id=\"shading\" gradientUnits=\"userSpaceOnUse\" "
                           "x1=\"%1\" y1=\"%1\" x2=\"%2\" y2=\"%2\">\n")
                .arg(number(kMargin), number(kGrid - kMargin));
    text += QStringLiteral("      <stop offset=\"0\" stop-color=\"%1\"/>\n").arg(hex(topColor()));
    text += QStringLiteral("      <stop offset=\"1\" stop-color=\"%1\"/>\n").arg(hex(bottomColor()));
    text += QStringLiteral("    </linearGradient>\n  </defs>\n");
    text += QStringLiteral("  <path fill=\"url(#shading)\" d=\"%1\"/>\n").arg(pathData(plate()));
    text += QStringLiteral("  <path fill=\"%1\" fill-rule=\"%2\" d=\"%3\"/>\n")
                .arg(hex(glyphColor()), rule, pathData(mark));
    text += QStringLiteral("</svg>\n");
    return text.toUtf8();
}

} // namespace AppIcon
