/*
 * Turns a symbol's name, weight and size into a vector outline, and that outline into painting,
 * pixmaps and icons. A table pairs each name with a builder that composes the shape on a Glyph,
 * whose pen width comes from the weight. gridPath() runs a builder on first use and caches the
 * outline, symbolPath() scales it, and the public drawing functions go through symbolPath(), so
 * they show the same shape. An unknown name is no error: it gives an empty path, a null pixmap or
 * an empty icon.
 */
#include "shell/symbol_catalogue.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>

#include <functional>

namespace {

// Every symbol is drawn on a 24 × 24 grid that stands for one em of the font size it is shown at.
constexpr qreal kGrid = 24.0;

// Widths are in grid units and scale with the symbol: regular, 1.9 on the grid, becomes 0.95 at a
// size of 12.
qreal strokeWidth(SymbolWeight weight) {
    switch (weight) {
    case SymbolWeight::regular:
        return 1.9;
    case SymbolWeight::medium:
        return 2.2;
    case SymbolWeight::semibold:
        return 2.5;
    case SymbolWeight::bold:
        return 2.9;
    }
    // Reached only by a value outside the enumerators, which is drawn as regular.
    return 1.9;
}

// Builds one outline from strokes (round caps and joins, at the weight's width), filled areas and cut-outs,
// applied in order, so a filled variant can carve its mark out of a solid shape.
class Glyph {
public:
    explicit Glyph(qreal width)
        : m_width(width) {}

    [[nodiscard]] qreal width() const { return m_width; }
    [[nodiscard]] QPainterPath result() const { return m_shape; }

    // widthScale multiplies the weight's width and does not replace it, so a finer inner mark
    // still grows with the weight: 0.9 gives 1.71 at regular and 2.61 at bold.
    void stroke(const QPainterPath &centreline, qreal widthScale = 1.0) {
        m_shape = m_shape.united(outline(centreline, widthScale));
    }
    void fill(const QPainterPath &area) { m_shape = m_shape.united(area.simplified()); }
    // A cut removes only what has been added so far; a later stroke or fill may cover the same
    // place again. The order of calls in a builder is therefore part of the drawing.
    void cut(const QPainterPath &area) { m_shape = m_shape.subtracted(area.simplified()); }
    void cutStroke(const QPainterPath &centreline, qreal widthScale = 1.0) {
        m_shape = m_shape.subtracted(outline(centreline, widthScale));
    }

private:
    // Turns a centreline into the area the pen would cover. Simplifying merges the overlaps where
    // a line crosses itself, so the boolean steps get a plain outline.
    [[nodiscard]] QPainterPath outline(const QPainterPath &centreline, qreal widthScale) const {
        QPainterPathStroker stroker;
        stroker.setWidth(m_width * widthScale);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(centreline).simplified();
    }

    qreal m_width;
    QPainterPath m_shape;
};

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF &p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

// Closing the path makes the stroker put a join at the first point, where an open path would get
// two caps.
QPainterPath closedPolygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// An open arc; angles in degrees, counter-clockwise from three o'clock, a negative span runs clockwise.
QPainterPath arc(QPointF centre, qreal radius, qreal startDegrees, qreal spanDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Starts the path on the arc itself; without it arcTo() would first draw a line from the
    // origin to the arc.
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, spanDegrees);
    return path;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Symmetrical about x = 12, reaching from 4 to 20 across and from 2.5 to 21.5 down. A stroke adds
// half its width outside these bounds.
QPainterPath shieldOutline() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.cubicTo(15, 4.2, 17.5, 4.8, 20, 5);
    path.lineTo(20, 11.5);
    path.cubicTo(20, 16.5, 16.5, 19.8, 12, 21.5);
    path.cubicTo(7.5, 19.8, 4, 16.5, 4, 11.5);
    path.lineTo(4, 5);
    path.cubicTo(6.5, 4.8, 9, 4.2, 12, 2.5);
    path.closeSubpath();
    return path;
}

// A solid shield as wide as the outlined one.
void solidShield(Glyph &g) {
    // The fill alone would end at the centreline; the stroke adds the outer half of the pen, so
    // filled and outlined shields have the same silhouette.
    g.fill(shieldOutline());
    g.stroke(shieldOutline());
}

// A disc as wide as an outlined circle of radius 9.5 would be.
void solidDisc(Glyph &g) {
    // At regular weight the radius is 9.5 + 0.95 = 10.45, the outer edge of the stroked circle.
    g.fill(circle({12, 12}, 9.5 + g.width() / 2));
}

QPainterPath checkmarkInCircle() {
    return polyline({{7.6, 12.4}, {10.6, 15.4}, {16.4, 8.8}});
}
QPainterPath xmarkInCircle() {
    QPainterPath path = polyline({{8.8, 8.8}, {15.2, 15.2}});
    // The second bar is added as a subpath of its own, so no line joins the end of the first bar
    // to its start.
    path.addPath(polyline({{15.2, 8.8}, {8.8, 15.2}}));
    return path;
}

// A filled arrowhead at the end of a clockwise arc, pointing along it.
QPainterPath arcArrowhead(QPointF centre, qreal radius, qreal endDegrees, qreal halfWidth) {
    const qreal a = qDegreesToRadians(endDegrees);
    // The sine is subtracted because y grows downwards on screen while the angles run
    // counter-clockwise. At 0 degrees the end lies to the right of the centre, along is (0, 1),
    // straight down, and across is (1, 0), pointing outwards.
    const QPointF end(centre.x() + radius * qCos(a), centre.y() - radius * qSin(a));
    const QPointF along(qSin(a), qCos(a)); // clockwise tangent on screen
    const QPointF across(qCos(a), -qSin(a));
    // The tip lies 3 units past the arc's end and the base 0.8 before it, so the head overlaps the
    // stroke and leaves no gap.
    return closedPolygon(
        {end + along * 3.0, end - along * 0.8 + across * halfWidth, end - along * 0.8 - across * halfWidth});
}

QPainterPath gearOutline() {
    constexpr int kTeeth = 8;
    constexpr qreal kOuter = 10.0, kRoot = 7.7;
    constexpr qreal kTipHalf = 9.0, kRootHalf = 14.0; // degrees either side of a tooth's middle
    QPainterPath path;
    // Each tooth adds four corners: root, tip, tip, root. The teeth are 45 degrees apart; the
    // first ends at 14 degrees and the second starts at 45 - 14 = 31, so a straight line across 17
    // degrees forms the valley between them.
    for (int i = 0; i < kTeeth; ++i) {
        const qreal middle = i * 360.0 / kTeeth;
        const qreal angles[] = {middle - kRootHalf, middle - kTipHalf, middle + kTipHalf, middle + kRootHalf};
        const qreal radii[] = {kRoot, kOuter, kOuter, kRoot};
        for (int k = 0; k < 4; ++k) {
            const qreal a = qDegreesToRadians(angles[k]);
            const QPointF p(12 + radii[k] * qCos(a), 12 - radii[k] * qSin(a));
            if (i == 0 && k == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

using Builder = std::function<void(Glyph &)>;

// Built on the first call and constant afterwards, so builderFor() can hand out pointers into it.
// Its order is also the order of symbolNames(). Builders keep no state; they see only the Glyph
// they are given.
const QList<QPair<QString, Builder>> &builders() {
    static const QList<QPair<QString, Builder>> table = {
        {QStringLiteral("power"),
         [](Glyph &g) {
             // The arc runs clockwise from 62 degrees through 304 and ends at 118, which leaves a
             // gap of 56 degrees centred on the top, where the bar goes.
             g.stroke(arc({12, 13}, 8, 62, -304));
             g.stroke(polyline({{12, 2.8}, {12, 11.6}}));
         }},
        {QStringLiteral("checkmark"),
         [](Glyph &g) {
             g.stroke(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}));
         }},
        {QStringLiteral("xmark"),
         [](Glyph &g) {
             g.stroke(polyline({{5.5, 5.5}, {18.5, 18.5}}));
             g.stroke(polyline({{18.5, 5.5}, {5.5, 18.5}}));
         }},
        {QStringLiteral("exclamationmark"),
         [](Glyph &g) {
             g.stroke(polyline({{12, 3.5}, {12, 15.2}}), 1.15);
             // The dot is sized from the pen so that it stays wider than the bar at every weight:
             // at regular its diameter is 2.85 against a bar of 1.9 * 1.15, about 2.19.
             g.fill(circle({12, 20}, g.width() * 0.75));
         }},
        {QStringLiteral("shield"), [](Glyph &g) { g.stroke(shieldOutline()); }},
        {QStringLiteral("checkmark.shield"),
         [](Glyph &g) {
             g.stroke(shieldOutline());
             g.stroke(polyline({{8.4, 12.1}, {11, 14.7}, {15.7, 9.3}}), 0.9);
         }},
        {QStringLiteral("shield.slash"),
         [](Glyph &g) {
             g.stroke(shieldOutline());
             // The cut is three pen widths wide and the slash drawn into it only one, so a gap of
             // one width stays clear on both sides. Drawing the slash before the cut would erase
             // it.
             g.cutStroke(polyline({{3.2, 3.2}, {20.8, 20.8}}), 3.0);
             g.stroke(polyline({{3.2, 3.2}, {20.8, 20.8}}));
         }},
        {QStringLiteral("lock.shield.fill"),
         [](Glyph &g) {
             solidShield(g);
             g.cut(roundedRect(QRectF(8.6, 11.2, 6.8, 5.6), 1.2));
             QPainterPath shackle;
             shackle.moveTo(9.9, 11.6);
             shackle.lineTo(9.9, 10.1);
             // The arc starts at the left middle of its box, (9.9, 10.1), and goes over the top to
             // (14.1, 10.1). The legs run down to 11.6, past the body's top edge at 11.2, so both
             // cut-outs join into one lock.
             shackle.arcTo(QRectF(9.9, 8.0, 4.2, 4.2), 180, -180);
             shackle.lineTo(14.1, 11.6);
             g.cutStroke(shackle, 0.7);
         }},
        {QStringLiteral("exclamationmark.shield.fill"),
         [](Glyph &g) {
             solidShield(g);
             g.cutStroke(polyline({{12, 7.2}, {12, 12.8}}), 0.95);
             g.cut(circle({12, 16.4}, g.width() * 0.6));
         }},
        {QStringLiteral("lock.open"),
         [](Glyph &g) {
             g.stroke(roundedRect(QRectF(3.5, 11, 12, 10), 2));
             QPainterPath shackle;
             shackle.moveTo(12.5, 11);
             shackle.lineTo(12.5, 7);
             // The shackle stands over the right end of the body: its left leg starts on the top
             // edge, while the right one hangs free at x = 20.5, beyond the body's side at 15.5,
             // and stops at 8.5.
             shackle.arcTo(QRectF(12.5, 3, 8, 8), 180, -180);
             shackle.lineTo(20.5, 8.5);
             g.stroke(shackle);
             g.fill(circle({9.5, 16}, 1.3));
         }},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         [](Glyph &g) {
             // The half-width has a fixed part and one that follows the pen, so the head stays
             // wider than its arc: 2.74 at regular, 3.34 at bold.
             const qreal head = 1.6 + g.width() * 0.6;
             // The arc stops at 165 - 112 = 53 degrees and its head sits at 50, just beyond. The
             // second pair has the same angles plus 180, which makes it the first turned by half a
             // circle.
             g.stroke(arc({12, 12}, 7.5, 165, -112));
             g.fill(arcArrowhead({12, 12}, 7.5, 50, head));
             g.stroke(arc({12, 12}, 7.5, 345, -112));
             g.fill(arcArrowhead({12, 12}, 7.5, 230, head));
         }},
        {QStringLiteral("chevron.right"),
         [](Glyph &g) {
             g.stroke(polyline({{9, 4.5}, {15.5, 12}, {9, 19.5}}));
         }},
        {QStringLiteral("chevron.left"),
         [](Glyph &g) {
             g.stroke(polyline({{15, 4.5}, {8.5, 12}, {15, 19.5}}));
         }},
        {QStringLiteral("chevron.down"),
         [](Glyph &g) {
             g.stroke(polyline({{4.5, 9}, {12, 15.5}, {19.5, 9}}));
         }},
        {QStringLiteral("chevron.up"),
         [](Glyph &g) {
             g.stroke(polyline({{4.5, 15}, {12, 8.5}, {19.5, 15}}));
         }},
        {QStringLiteral("chevron.up.chevron.down"),
         [](Glyph &g) {
             g.stroke(polyline({{7, 9.2}, {12, 4.6}, {17, 9.2}}));
             g.stroke(polyline({{7, 14.8}, {12, 19.4}, {17, 14.8}}));
         }},
        {QStringLiteral("gearshape"),
         [](Glyph &g) {
             g.stroke(gearOutline());
             g.stroke(circle({12, 12}, 3.2));
         }},
        {QStringLiteral("qrcode"),
         [](Glyph &g) {
             // Three corners get a framed square with an eye centred in it: 2.1 + 1.8 + 2.1 fills
             // the frame's 6 units. The fourth corner is left for the loose modules below.
             for (const QPointF corner : {QPointF(3.5, 3.5), QPointF(14.5, 3.5), QPointF(3.5, 14.5)}) {
                 g.stroke(roundedRect(QRectF(corner, QSizeF(6, 6)), 0.6), 0.8);
                 QPainterPath eye;
                 eye.addRect(QRectF(corner + QPointF(2.1, 2.1), QSizeF(1.8, 1.8)));
                 g.fill(eye);
             }
             // The modules are 2.2 wide and placed 2.2 apart, filling the corners and the middle
             // of a three by three block from 14 to 20.6.
             for (const QPointF module : {QPointF(14, 14), QPointF(18.4, 14), QPointF(16.2, 16.2),
                                          QPointF(14, 18.4), QPointF(18.4, 18.4)}) {
                 QPainterPath square;
                 square.addRect(QRectF(module, QSizeF(2.2, 2.2)));
                 g.fill(square);
             }
         }},
        {QStringLiteral("checkmark.circle"),
         [](Glyph &g) {
             g.stroke(circle({12, 12}, 9.5));
             g.stroke(checkmarkInCircle(), 0.9);
         }},
        {QStringLiteral("xmark.circle"),
         [](Glyph &g) {
             g.stroke(circle({12, 12}, 9.5));
             g.stroke(xmarkInCircle(), 0.9);
         }},
        {QStringLiteral("clock"),
         [](Glyph &g) {
             g.stroke(circle({12, 12}, 9.5));
             g.stroke(polyline({{12, 6.8}, {12, 12}, {15.8, 14.3}}), 0.9);
         }},
        {QStringLiteral("info.circle"),
         [](Glyph &g) {
             g.stroke(circle({12, 12}, 9.5));
             g.stroke(polyline({{12, 10.8}, {12, 16.8}}), 0.95);
             g.fill(circle({12, 7.6}, 0.3 + g.width() * 0.55));
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](Glyph &g) {
             // The disc has to be there before the mark can be cut out of it. The mark uses the
             // same centreline as the outlined symbol, so both variants line up.
             solidDisc(g);
             g.cutStroke(checkmarkInCircle(), 0.95);
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](Glyph &g) {
             solidDisc(g);
             g.cutStroke(xmarkInCircle(), 0.95);
         }},
        {QStringLiteral("exclamationmark.circle.fill"),
         [](Glyph &g) {
             solidDisc(g);
             g.cutStroke(polyline({{12, 6.6}, {12, 12.8}}), 0.95);
             g.cut(circle({12, 16.8}, g.width() * 0.6));
         }},
        {QStringLiteral("arrow.up.right"),
         [](Glyph &g) {
             g.stroke(polyline({{6, 18}, {18, 6}}));
             g.stroke(polyline({{8.5, 6}, {18, 6}, {18, 15.5}}));
         }},
        // A solid bolt lying on its side: an outline of it blurs into two triangles at row sizes.
        {QStringLiteral("bolt.horizontal"),
         [](Glyph &g) {
             const QPainterPath bolt =
                 closedPolygon({{1.5, 9}, {13.5, 19.5}, {13.5, 13}, {22.5, 15}, {10, 4.5}, {10, 11}});
             // The filled area is the same at every weight; the thin stroke over it rounds the
             // corners and lets the weight show slightly, by about 0.33 units on each side at
             // regular.
             g.fill(bolt);
             g.stroke(bolt, 0.35);
         }},
    };
    return table;
}

// Compares names one after another and returns null for an unknown one. gridPath() comes here only
// when its cache has no entry.
const Builder *builderFor(const QString &name) {
    for (const auto &entry : builders())
        if (entry.first == name) return &entry.second;
    return nullptr;
}

// The outline on the design grid, built once per name and weight.
QPainterPath gridPath(const QString &name, SymbolWeight weight) {
    // Entries are never dropped, but unknown names return before the insert, so the cache is
    // bounded by the table's names times the weights. Nothing locks it, so calls must not run in
    // parallel.
    static QHash<QString, QPainterPath> cache;
    const QString key = name + QLatin1Char('/') + QString::number(static_cast<int>(weight));
    const auto found = cache.constFind(key);
    if (found != cache.cend()) return *found;
    const Builder *build = builderFor(name);
    if (!build) return {};
    Glyph glyph(strokeWidth(weight));
    (*build)(glyph);
    QPainterPath path = glyph.result();
    // The boolean operations may wind a carved hole the same way as its outline; only the odd-even rule
    // keeps such holes open.
    path.setFillRule(Qt::OddEvenFill);
    cache.insert(key, path);
    return path;
}

} // namespace

const QStringList &symbolNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const auto &entry : builders())
            list << entry.first;
        return list;
    }();
    return names;
}

bool hasSymbol(const QString &name) {
    return builderFor(name) != nullptr;
}

// The result lies in a square with sides of pointSize and its origin at the top left, not around
// the centre. At a size of 12 the scale is 12 / 24 = 0.5.
QPainterPath symbolPath(const QString &name, qreal pointSize, SymbolWeight weight) {
    const QPainterPath grid = gridPath(name, weight);
    if (grid.isEmpty()) return {};
    const qreal scale = pointSize / kGrid;
    return QTransform::fromScale(scale, scale).map(grid);
}

// The rectangle encloses the shape, not the whole em square. For a regular chevron.right at size
// 24 it is about 8.4 by 16.9, since the centreline's 6.5 by 15 gains half a pen width on each
// side.
QRectF symbolInkRect(const QString &name, qreal pointSize, SymbolWeight weight) {
    return symbolPath(name, pointSize, weight).boundingRect();
}

void drawSymbol(QPainter &painter, const QString &name, const QPointF &centre, qreal pointSize,
                SymbolWeight weight, const QColor &color) {
    const QPainterPath path = symbolPath(name, pointSize, weight);
    if (path.isEmpty()) return;
    // Hint, translation, pen and brush are changed below; saving and restoring gives the caller's
    // painter back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre given is that of the em square, not of the ink, so a symbol drawn off the grid's
    // middle keeps that offset.
    painter.translate(centre - QPointF(pointSize / 2, pointSize / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

QPixmap symbolPixmap(const QString &name, qreal pointSize, SymbolWeight weight, const QColor &color,
                     qreal devicePixelRatio) {
    if (!hasSymbol(name)) return {};
    // Rounded up so that a fractional size is not clipped: 13 at a ratio of 1.5 needs 19.5 pixels
    // and gets 20.
    const int side = qCeil(pointSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    // Set before the painter opens, so that painting is in logical units and the centre below is
    // pointSize / 2 at any ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSymbol(painter, name, QPointF(pointSize / 2, pointSize / 2), pointSize, weight, color);
    return pixmap;
}

QIcon symbolIcon(const QString &name, qreal pointSize, SymbolWeight weight, const QColor &color) {
    if (!hasSymbol(name)) return {};
    QIcon icon;
    // One rendering for ordinary screens and one for double density, from which QIcon picks. At
    // size 13 they are 13 and 26 pixels wide.
    icon.addPixmap(symbolPixmap(name, pointSize, weight, color, 1.0));
    icon.addPixmap(symbolPixmap(name, pointSize, weight, color, 2.0));
    return icon;
}
