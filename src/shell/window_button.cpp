/*
 * Paints a small round plate with a mark and applies a click to the top-level window around it.
 * Entering and leaving set the hover flag and ask for a repaint. The painting takes the plate's
 * colour from the pressed state and the mark's from the hover flag, so the two change
 * independently.
 */
#include "shell/window_button.h"

#include "shell/focus_ring.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"
#include "support/localization.h"

#include <QPainter>

WindowButton::WindowButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind) {
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::ArrowCursor);
    makeKeyboardControl(this);
    // A ring inside a 14-point plate would hide its mark: it goes around the plate.
    ringOutside(this, kDiameter / 2.0);
    const QString name = localized(kind == Kind::close ? QStringLiteral("tip.close_window")
                                                       : QStringLiteral("tip.minimize_window"));
    setAccessibleName(name);
    setToolTip(name);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // Looked up at each click, so the button acts on the window it sits in at that moment.
        QWidget *top = window();
        if (m_kind == Kind::close)
            top->close();
        else
            top->showMinimized();
    });
}

void WindowButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void WindowButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

void WindowButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? theme.headPressed : theme.headHover);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor mark = m_hover ? theme.headInk : theme.headMuted;
    // The centre of the 14-point plate as a QRectF is (7, 7); QRect's whole-number centre would be
    // (6, 6), off the middle.
    const QPointF centre = QRectF(rect()).center();
    if (m_kind == Kind::close) {
        drawSymbol(painter, QStringLiteral("xmark"), centre, 8, SymbolWeight::bold, mark);
    } else {
        // Around (7, 7) the bar runs from 3.5 to 10.5 across and from 6.25 to 7.75 down.
        painter.setBrush(mark);
        painter.drawRoundedRect(QRectF(centre.x() - 3.5, centre.y() - 0.75, 7, 1.5), 0.75, 0.75);
    }
}
