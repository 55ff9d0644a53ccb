/*
 * Shows one catalogue symbol or one filled circle as a fixed-size widget for a layout. Both
 * classes resolve their Tint inside paintEvent, against the palette Theme::of finds, so a new
 * palette needs only a repaint.
 */
#include "shell/symbol_view.h"

#include <QPainter>
#include <QtMath>

SymbolView::SymbolView(const QString &name, qreal pointSize, SymbolWeight weight, Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_tint(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &name) {
    if (name == m_name) return;
    m_name = name;
    // The width comes from the ink, which differs by name, so the layout must ask for sizeHint
    // again; a repaint alone would keep the old width.
    updateGeometry();
    update();
}

void SymbolView::setTint(Tint tint) {
    m_tint = tint;
    update();
}

QSize SymbolView::sizeHint() const {
    const QRectF ink = symbolInkRect(m_name, m_pointSize, m_weight);
    return {qCeil(ink.width()), qCeil(m_pointSize)};
}

void SymbolView::paintEvent(QPaintEvent *) {
    // The ink is centred across the view, the square's own centre down it, so symbols sit like glyphs.
    const QRectF ink = symbolInkRect(m_name, m_pointSize, m_weight);
    // drawSymbol centres the square, not the ink, so the centre is shifted by the difference. With
    // a 20-point square, ink centred at 8 and a view 10 wide, it lands at 5 - 8 + 10 = 7, which
    // puts the ink at 5.
    const QPointF centre(width() / 2.0 - ink.center().x() + m_pointSize / 2, height() / 2.0);
    QPainter painter(this);
    drawSymbol(painter, m_name, centre, m_pointSize, m_weight, m_tint.resolve(Theme::of(this)));
}

DotView::DotView(qreal diameter, Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_tint(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DotView::setTint(Tint tint) {
    m_tint = tint;
    update();
}

QSize DotView::sizeHint() const {
    const int side = qCeil(m_diameter);
    return {side, side};
}

void DotView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint.resolve(Theme::of(this)));
    painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter)
                            .translated((width() - m_diameter) / 2, (height() - m_diameter) / 2));
}
