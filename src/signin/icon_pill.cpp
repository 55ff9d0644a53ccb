/*
 * Draws a pill-shaped button with a line glyph before its text and runs the given action on a
 * click. The size hint and the painting share the same padding, glyph size and spacing, so a
 * change to one layout must be made in the other. Hover is tracked by the enter and leave events
 * and changes the fill.
 */
#include "signin/icon_pill.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/theme.h"

#include <QFontMetrics>
#include <QPainter>

IconPill::IconPill(Icon icon, const QString &text, const QString &help, std::function<void()> action,
                   QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon) {
    setText(text);
    setToolTip(help);
    setFont(systemFont(kFontPx));
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty action is allowed; the click then does nothing.
        if (action) action();
    });
}

// Maps a 24-unit grid onto the rectangle: at a width of 12 a unit is 0.5, so (6, 6) lies 3 points
// in from the left and top. The width sets the unit for both axes, so the rectangle should be
// square.
QPainterPath IconPill::glyphPath(Icon icon, const QRectF &rect) {
    const qreal u = rect.width() / 24;
    const auto at = [&rect, u](qreal x, qreal y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };
    // A quarter arc of one grid unit around (cx, cy); Qt's angles grow anticlockwise on screen, so the
    // path's clockwise-off quarter turns (y growing downward) are negative sweeps here.
    const auto arc = [&rect, u](QPainterPath &path, qreal cx, qreal cy, qreal startDegrees) {
        path.arcTo(QRectF(rect.left() + (cx - 1) * u, rect.top() + (cy - 1) * u, 2 * u, 2 * u), startDegrees,
                   -90);
    };
    QPainterPath path;
    switch (icon) {
    case Icon::close:
        path.moveTo(at(6, 6));
        path.lineTo(at(18, 18));
        path.moveTo(at(18, 6));
        path.lineTo(at(6, 18));
        break;
    // The arrow's head and shaft come first, then the box, left open at its upper right where the
    // arrow leaves it.
    case Icon::external:
        path.moveTo(at(14, 4));
        path.lineTo(at(20, 4));
        path.lineTo(at(20, 10));
        path.moveTo(at(20, 4));
        path.lineTo(at(11, 13));
        path.moveTo(at(18, 14));
        path.lineTo(at(18, 19));
        // Each arc starts where the line before it ended, or arcTo would add a joining line. Here
        // it runs from (18, 19) to (17, 20); the next two end at (4, 19) and (5, 6).
        arc(path, 17, 19, 0);
        path.lineTo(at(5, 20));
        arc(path, 5, 19, -90);
        path.lineTo(at(4, 7));
        arc(path, 5, 7, 180);
        path.lineTo(at(10, 6));
        break;
    }
    return path;
}

QSize IconPill::sizeHint() const {
    // Measured with the button's own font, which the painting uses too.
    const QFontMetrics metrics(font());
    const int content = kGlyphSize + kSpacing + metrics.horizontalAdvance(text());
    return {kPadding.left() + content + kPadding.right(),
            kPadding.top() + std::max(kGlyphSize, metrics.height()) + kPadding.bottom()};
}

void IconPill::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconPill::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconPill::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-point outline is centred on its path, so half a point of inset keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(kRadius, box.height() / 2);
    p.setPen(QPen(theme.glassEdge, 1));
    p.setBrush(m_hover ? theme.line : theme.glass);
    p.drawRoundedRect(box, radius, radius);

    const QRect inner = rect().marginsRemoved(kPadding);
    // QRect's centre is a whole number: for rows 0 to 14 it is 7, and the added half gives the
    // true middle, 7.5.
    const QRectF glyph(inner.left(), inner.center().y() - kGlyphSize / 2.0 + 0.5, kGlyphSize, kGlyphSize);
    QPen stroke(theme.muted, kGlyphLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    // Without this the pill's fill brush would also fill the glyph's open box.
    p.setBrush(Qt::NoBrush);
    p.drawPath(glyphPath(m_icon, glyph));

    p.setPen(theme.ink);
    p.setFont(font());
    const QRect title = inner.adjusted(kGlyphSize + kSpacing, 0, 0, 0);
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), radius, theme);
}
