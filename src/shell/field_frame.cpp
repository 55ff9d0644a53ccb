/*
 * Paints the outline and focus ring around a line edit that has no frame of its own. An event
 * filter on the field tells the frame when to repaint, and the theme's colours are pushed into the
 * field at construction and again when the frame's palette or parent changes.
 */
#include "shell/field_frame.h"

#include "shell/focus_ring.h"
#include "shell/form_field.h"
#include "shell/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

FieldFrame::FieldFrame(QLineEdit *field, Metrics metrics, QWidget *parent)
    : QWidget(parent)
    , m_field(field)
    , m_row(new QHBoxLayout(this))
    , m_radius(metrics.radius) {
    setFixedHeight(metrics.height);
    m_row->setContentsMargins(metrics.inset, 0, metrics.inset, 0);
    m_row->setSpacing(kSpacing);
    m_row->addWidget(m_field, 1);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    applyColors();
}

bool FieldFrame::showsFocusRing() const {
    return m_field->hasFocus();
}

bool FieldFrame::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
    return handled;
}

bool FieldFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the ring is the frame's
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.line, 1));
    painter.setBrush(theme.surface);
    // Half a unit in, the 1-wide pen centred on the path stays inside the frame: at height 24 the
    // path runs from 0.5 to 23.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    // Painted after the outline, so that the ring covers it.
    if (showsFocusRing()) paintFocusRing(painter, rect(), m_radius, theme);
}

void FieldFrame::applyColors() {
    colorBorderlessField(m_field, Theme::of(this).ink, Theme::of(this));
}
