#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

// The symbols the views name ("power", "checkmark", "chevron.right", …), drawn as our own vector outlines.
// A symbol of a given point size fills a square of that side the way a glyph of that font size would; the
// weight sets its line thickness. Main thread only (the outlines are cached on first use).
enum class SymbolWeight { regular, medium, semibold, bold };

// Every name the catalogue draws, in a stable order.
[[nodiscard]] const QStringList &symbolNames();
[[nodiscard]] bool hasSymbol(const QString &name);

// The outline to fill, in a pointSize × pointSize square with its top-left corner at the origin; empty for
// a name the catalogue does not know.
[[nodiscard]] QPainterPath symbolPath(const QString &name, qreal pointSize,
                                      SymbolWeight weight = SymbolWeight::regular);

// The extent of the symbol's ink, for laying it out beside text (a chevron is narrower than its square).
[[nodiscard]] QRectF symbolInkRect(const QString &name, qreal pointSize,
                                   SymbolWeight weight = SymbolWeight::regular);

// Fills the symbol's square, centred on centre, in color. Does nothing for an unknown name.
void drawSymbol(QPainter &painter, const QString &name, const QPointF &centre, qreal pointSize,
                SymbolWeight weight, const QColor &color);

// The symbol alone on a transparent square of pointSize logical pixels; null for an unknown name.
[[nodiscard]] QPixmap symbolPixmap(const QString &name, qreal pointSize, SymbolWeight weight,
                                   const QColor &color, qreal devicePixelRatio = 1.0);
[[nodiscard]] QIcon symbolIcon(const QString &name, qreal pointSize, SymbolWeight weight,
                               const QColor &color);
