/*
 * Draws a row of text segments on a rounded track and reports the user's choice through a
 * callback. Painting, hit testing and the size hint all take their widths from segmentWidth, so
 * what is drawn and what can be clicked agree. A click or an arrow key does not change the value
 * here: it only calls the callback, and the raised segment moves once setValue is called with the
 * new key.
 */
#include "shell/segmented_picker.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

SegmentedPicker::SegmentedPicker(MenuOptions options, const QString &value,
                                 std::function<void(const QString &)> pick, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_value(value)
    , m_pick(std::move(pick)) {
    makeKeyboardControl(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setOptions(MenuOptions options) {
    if (options == m_options) return;
    m_options = std::move(options);
    // New titles can change the natural width, and the size policy is Fixed, so the layout must
    // ask for the size hint again; a repaint alone would keep the old width.
    updateGeometry();
    update();
}

void SegmentedPicker::setValue(const QString &value) {
    if (value == m_value) return;
    m_value = value;
    update();
}

// Measured in the same font paintEvent sets. A title 40 pixels wide gives a segment of 40 + 2 * 10
// = 60.
int SegmentedPicker::segmentWidth(qsizetype index) const {
    const QFontMetrics metrics(systemFont(kFontPx, QFont::Medium));
    return metrics.horizontalAdvance(m_options.at(index).second) + 2 * kSegmentPadding;
}

QSize SegmentedPicker::sizeHint() const {
    int width = 2 * kInset;
    for (qsizetype i = 0; i < m_options.size(); ++i)
        width += segmentWidth(i);
    return {width, kHeight};
}

// With segments 60 and 50 wide, segment 1 starts at 2 + 60 = 62.
QRect SegmentedPicker::segmentRect(qsizetype index) const {
    if (index < 0 || index >= m_options.size()) return {};
    int x = kInset;
    for (qsizetype i = 0; i < index; ++i)
        x += segmentWidth(i);
    return {x, kInset, segmentWidth(index), height() - 2 * kInset};
}

qsizetype SegmentedPicker::currentIndex() const {
    for (qsizetype i = 0; i < m_options.size(); ++i)
        if (m_options.at(i).first == m_value) return i;
    return -1;
}

void SegmentedPicker::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.fill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setFont(systemFont(kFontPx, QFont::Medium));
    const qsizetype current = currentIndex();
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const QRect segment = segmentRect(i);
        if (i == current) {
            painter.setPen(QPen(theme.line, 0.5));
            painter.setBrush(theme.surface);
            // The half-pixel inset keeps the outline inside the segment, and the radius of 7 - 2 =
            // 5 follows the curve of the track around it.
            painter.drawRoundedRect(QRectF(segment).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - kInset,
                                    kRadius - kInset);
        }
        painter.setPen(i == current ? theme.ink : theme.muted);
        painter.drawText(segment, Qt::AlignCenter, m_options.at(i).second);
    }
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kRadius, theme);
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event) {
    // The pick is made where the button comes up; a release on the inset border or outside the
    // widget picks nothing.
    if (event->button() != Qt::LeftButton) return;
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        if (!segmentRect(i).contains(event->position().toPoint())) continue;
        if (m_pick) m_pick(m_options.at(i).first);
        return;
    }
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || m_options.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const qsizetype current = currentIndex();
    // The ends do not wrap: on the last of three options, Right gives min(3, 2) = 2 and reports
    // that key again. With no matching value, either arrow picks the first option.
    const qsizetype next = current < 0 ? 0 : qBound<qsizetype>(0, current + step, m_options.size() - 1);
    if (m_pick) m_pick(m_options.at(next).first);
}
