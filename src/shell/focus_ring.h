#pragma once

#include <QRectF>

class QPainter;
struct Theme;

// The keyboard focus ring of the kit's custom-painted controls: a 2-point accent outline just inside
// the control's rectangle, rounded like the control.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme);
