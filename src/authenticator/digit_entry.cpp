/*
 * Shows typed digits as a row of outlined boxes, with a child field centred on the row that holds
 * the keyboard focus. showState is the one entry for new content: it splits the text into slots,
 * passes it on to the field, and starts or stops the shake. The paint then works only from the
 * stored slots, typed length and mismatch flag.
 */
#include "authenticator/digit_entry.h"

#include "approvals/card_wording.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"

#include <QPainter>

#include <cmath>
#include <numbers>

ThemeRole DigitEntry::boxOutline(bool mismatch, bool filled, bool next) {
    // A mismatch comes first, so it colours all boxes alike, filled or not.
    if (mismatch) return &Theme::bad;
    if (filled || next) return &Theme::accent;
    return &Theme::line;
}

qreal DigitEntry::shakeOffset(qreal t) {
    // Over t from 0 to 1 the sine makes two full swings. It starts and ends at 0, so the row comes
    // back to its place; t = 0.125 gives the full amplitude.
    return kShakeAmplitude * std::sin(t * std::numbers::pi * 4);
}

DigitEntry::DigitEntry(QWidget *parent)
    : QWidget(parent)
    , m_field(new DigitField(this))
    , m_slots(digitSlots(QString(), 2)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field is all but invisible; the boxes show what it holds.
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    m_shake.setDuration(kShakeMs);
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void DigitEntry::showState(const QString &typed, int digitCount, bool mismatch, const QString &promptLabel) {
    const QStringList slots = digitSlots(typed, digitCount);
    const int typedLength = int(typed.size());
    const bool resized = slots.size() != m_slots.size();
    const bool changed =
        resized || slots != m_slots || typedLength != m_typedLength || mismatch != m_mismatch;
    // The shake starts only when a mismatch begins. Later calls with the flag still set, such as
    // periodic refreshes, do not start it again.
    if (mismatch && !m_mismatch) m_shake.start();
    if (!mismatch) m_shake.stop();
    m_slots = slots;
    m_typedLength = typedLength;
    m_mismatch = mismatch;
    m_field->showTyped(typed);
    if (m_field->accessibleName() != promptLabel) m_field->setAccessibleName(promptLabel);
    if (resized) {
        updateGeometry();
        placeField();
    }
    if (changed) update();
}

ThemeRole DigitEntry::outlineOf(int slot) const {
    // Slots count from 0, so the typed length is the index of the next box to fill: after one
    // digit it is slot 1. Once all digits are typed no slot matches.
    return boxOutline(m_mismatch, !m_slots.value(slot).isEmpty(), slot == m_typedLength);
}

qreal DigitEntry::currentOffset() const {
    return m_mismatch ? shakeOffset(m_shake.currentValue().toReal()) : 0;
}

QSize DigitEntry::sizeHint() const {
    const int boxes = int(m_slots.size());
    // Gaps lie only between boxes, so three boxes have two; the max keeps an empty row from
    // getting a negative width.
    const int width = boxes * m().box.width() + std::max(0, boxes - 1) * m().spacing;
    return {std::max(width, m().fieldWidth), std::max(m().box.height(), kFieldHeight) + 2 * kPadY};
}

QRectF DigitEntry::rowRect() const {
    const int boxes = int(m_slots.size());
    const qreal width = boxes * m().box.width() + std::max(0, boxes - 1) * m().spacing;
    return {(this->width() - width) / 2.0, (height() - m().box.height()) / 2.0, width,
            qreal(m().box.height())};
}

QRectF DigitEntry::boxRect(int slot) const {
    const QRectF row = rowRect();
    return {row.left() + slot * (m().box.width() + m().spacing), row.top(), qreal(m().box.width()),
            qreal(m().box.height())};
}

void DigitEntry::placeField() {
    const int width = m().fieldWidth;
    m_field->setGeometry((this->width() - width) / 2, (height() - kFieldHeight) / 2, width, kFieldHeight);
}

void DigitEntry::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeField();
}

void DigitEntry::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This shifts the boxes and the focus ring together, while the child field keeps its geometry
    // during the shake.
    painter.translate(currentOffset(), 0);
    painter.setFont(systemFont(m().fontPx, QFont::Bold));
    const qreal half = kBoxLine / 2;
    for (int slot = 0; slot < m_slots.size(); ++slot) {
        const QRectF box = boxRect(slot);
        painter.setPen(QPen(theme.*outlineOf(slot), kBoxLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), m().radius - half, m().radius - half);
        painter.setPen(theme.ink);
        painter.drawText(box, Qt::AlignCenter, m_slots.at(slot));
    }
    // The focus sits in the child field, but the ring is painted here so that it encloses the
    // whole row of boxes.
    if (showsFocusRing(m_field))
        paintFocusRing(painter, rowRect().adjusted(-kFocusGap, -kFocusGap, kFocusGap, kFocusGap),
                       kFocusRadius, theme);
}
