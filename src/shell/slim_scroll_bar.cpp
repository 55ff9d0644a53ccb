/*
 * Replaces the drawing and mouse handling of a vertical scroll bar with a thin thumb worked out
 * from the bar's range, page step and value. thumbFor holds the arithmetic, thumbRect turns its
 * result into widget coordinates, and painting and the mouse handlers work from that rectangle. A
 * press on the thumb stores where it was taken, moves turn the pointer back into a slider
 * position, and the release ends the drag.
 */
#include "shell/slim_scroll_bar.h"

#include "shell/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>

namespace {

// The bar lies over the viewport instead of beside it, so a scrolling pane keeps its width.
class OverlayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        if (metric == PM_ScrollView_ScrollBarOverlap) return SlimScrollBar::kWidth;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

// On a track of 200 with range 300 and page 100, the length is 200 * 100 / 400 = 50; an offset of
// 150 is half the range, so the thumb starts at (200 - 50) * 0.5 = 75.
std::optional<SlimScrollBar::Thumb> SlimScrollBar::thumbFor(qreal track, int range, int page, int offset) {
    if (range <= 0 || track <= 0) return std::nullopt;
    // Converted before the addition, so a large range plus page cannot overflow int.
    const qreal whole = qreal(range) + std::max(page, 0);
    // The lower bound is capped at the track because std::clamp needs its low bound no greater
    // than its high one: on a track of 10 both are 10, not 24 and 10.
    const qreal length =
        std::clamp(track * std::max(page, 0) / whole, std::min(kMinThumbLength, track), track);
    const qreal share = std::clamp(qreal(offset) / range, 0.0, 1.0);
    return Thumb{(track - length) * share, length};
}

SlimScrollBar::SlimScrollBar(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent) {
    auto *style = new OverlayStyle;
    // setStyle does not take ownership, so the bar is made the style's parent and frees it.
    style->setParent(this);
    setStyle(style);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

qreal SlimScrollBar::track() const {
    return height() - 2 * kEdgeInset;
}

QRectF SlimScrollBar::thumbRect() const {
    const std::optional<Thumb> thumb =
        thumbFor(track(), maximum() - minimum(), pageStep(), value() - minimum());
    if (!thumb) return {};
    const qreal width = m_hover || m_grab ? kHoverThumbWidth : kThumbWidth;
    const qreal x = isRightToLeft() ? kEdgeInset : this->width() - kEdgeInset - width;
    return {x, kEdgeInset + thumb->start, width, thumb->length};
}

void SlimScrollBar::paintEvent(QPaintEvent *) {
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = Theme::of(this).muted;
    color.setAlphaF(m_hover || m_grab ? kHoverOpacity : kOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal radius = thumb.width() / 2;
    painter.drawRoundedRect(thumb, radius, radius);
}

void SlimScrollBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) return;
    const qreal y = event->position().y();
    if (y >= thumb.top() && y <= thumb.bottom()) {
        // An offset of 0 still counts as a grab, because the later checks ask whether the optional
        // holds a value.
        m_grab = y - thumb.top();
        setSliderDown(true);
        update();
        return;
    }
    // A press beside the thumb pages toward it, as on any scroll bar.
    triggerAction(y < thumb.top() ? SliderPageStepSub : SliderPageStepAdd);
}

void SlimScrollBar::mouseMoveEvent(QMouseEvent *event) {
    if (!m_grab) {
        event->ignore();
        return;
    }
    event->accept();
    const QRectF thumb = thumbRect();
    const qreal room = track() - thumb.height();
    // A thumb that fills the track has nowhere to go, and the division below would be by zero.
    if (room <= 0) return;
    // The inverse of thumbFor: with room 150 and range 300, a start of 75 gives 75 / 150 * 300 =
    // 150 steps.
    const qreal start = std::clamp(event->position().y() - *m_grab - kEdgeInset, 0.0, room);
    setSliderPosition(minimum() + qRound(start / room * (maximum() - minimum())));
}

void SlimScrollBar::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!m_grab) return;
    m_grab.reset();
    setSliderDown(false);
    update();
}

void SlimScrollBar::enterEvent(QEnterEvent *event) {
    QScrollBar::enterEvent(event);
    m_hover = true;
    update();
}

void SlimScrollBar::leaveEvent(QEvent *event) {
    QScrollBar::leaveEvent(event);
    m_hover = false;
    update();
}
