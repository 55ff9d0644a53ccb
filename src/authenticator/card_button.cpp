/*
 * Draws the buttons of an approval card from lookups on their style: colours, metrics and opacity
 * come from static functions, and the paint combines them with the button's own state. The setters
 * store that state and skip the repaint or new layout when the value is unchanged. A chip takes
 * its size and font from setChipShape instead of the metrics, so that call has to come before the
 * chip can be laid out and drawn.
 */
#include "authenticator/card_button.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

CardButton::Colors CardButton::colorsFor(Style style, Tint text, bool shortOfDigits, const Theme &theme) {
    switch (style) {
    case Style::primary:
        return {theme.accentInk, theme.accent, QColor(), 0};
    case Style::secondary:
        return {theme.ink, theme.fill, QColor(), 0};
    case Style::outlined:
        return {text.resolve(theme), QColor(), theme.line, kOutlinedLine};
    case Style::approve:
        if (shortOfDigits) return {theme.muted, theme.line, QColor(), 0};
        return {QColor(Qt::white), theme.good, QColor(), 0};
    case Style::chip:
        return {theme.ink, theme.fill, theme.line, kChipLine};
    }
    return {};
}

const CardButton::Metrics &CardButton::metricsFor(Style style) {
    switch (style) {
    case Style::primary:
        return kPrimary;
    case Style::secondary:
        return kSecondary;
    case Style::outlined:
        return kOutlined;
    case Style::approve:
    // A chip's size, font, radius and text inset do not come from here, because the methods that
    // need them check for the chip style first. Only the focus ring set up in the constructor
    // reads this radius for a chip, until setChipShape replaces it.
    case Style::chip:
        return kApprove;
    }
    return kPrimary;
}

qreal CardButton::opacityFor(Style style, bool enabled) {
    if (enabled || style == Style::approve) return 1.0;
    return kDisabledOpacity;
}

CardButton::CardButton(const QString &title, Style style, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style) {
    setTitle(title);
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    const bool wide = style == Style::outlined || style == Style::approve;
    setSizePolicy(wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    ringOutside(this, metricsFor(style).radius);
    // An empty function is left unconnected, since calling one throws std::bad_function_call.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void CardButton::setTitle(const QString &title) {
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

void CardButton::setTextTint(Tint tint) {
    if (tint == m_textTint) return;
    m_textTint = tint;
    update();
}

void CardButton::setShortOfDigits(bool isShort) {
    // This runs before the check for an unchanged flag, so a call with false enables the button
    // even if it was disabled in another way.
    setEnabled(!isShort);
    if (isShort == m_short) return;
    m_short = isShort;
    update();
}

void CardButton::setChipShape(QSize shape, int fontPx) {
    if (shape == m_chipShape && fontPx == m_chipFontPx) return;
    m_chipShape = shape;
    m_chipFontPx = fontPx;
    // The capsule's radius is half its height, so a new shape needs a new ring: a chip 32 high
    // gets a radius of 16.
    ringOutside(this, radius());
    updateGeometry();
    update();
}

QFont CardButton::titleFont() const {
    if (m_style == Style::chip) return systemFont(m_chipFontPx, QFont::Bold);
    const Metrics &m = metricsFor(m_style);
    return systemFont(m.fontPx, m.weight);
}

qreal CardButton::radius() const {
    if (m_style == Style::chip) return m_chipShape.height() / 2.0;
    return metricsFor(m_style).radius;
}

QSize CardButton::sizeHint() const {
    if (m_style == Style::chip) return m_chipShape;
    const Metrics &m = metricsFor(m_style);
    const QFontMetricsF metrics(titleFont());
    // The minimum height gives way to a taller line of text, so a large font is not cut. For the
    // width, a primary title 60.2 wide gives 61 + 2 * 14 = 89.
    const int height = std::max(m.minHeight, qCeil(metrics.height()));
    // Rounded up: the title is drawn (and elided) at its exact width.
    return {qCeil(metrics.horizontalAdvance(text())) + 2 * m.insetX, height};
}

QSize CardButton::minimumSizeHint() const {
    // The two stretching styles may shrink to their insets alone, 2 * 8 = 16 wide, and the paint
    // then elides the title. The other styles have a fixed size policy and give their full hint as
    // the minimum.
    if (m_style == Style::outlined || m_style == Style::approve) {
        const QSize hint = sizeHint();
        return {2 * metricsFor(m_style).insetX, hint.height()};
    }
    return sizeHint();
}

void CardButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    const Colors c = colorsFor(m_style, m_textTint, m_short, theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacityFor(m_style, isEnabled()));
    const QRectF shape(rect());
    const qreal r = radius();
    if (c.fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.fill);
        painter.drawRoundedRect(shape, r, r);
    }
    if (c.outline.isValid()) {
        // The pen is centred on the path: inset by half its width, the outline stays inside the shape.
        const qreal half = c.outlineWidth / 2;
        painter.setPen(QPen(c.outline, c.outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(half, half, -half, -half), r - half, r - half);
    }
    painter.setFont(titleFont());
    painter.setPen(c.text);
    // A chip's title may use the full width, since its size is set from outside and leaves no
    // inset to subtract.
    const int inset = m_style == Style::chip ? 0 : metricsFor(m_style).insetX;
    const QRectF box = shape.adjusted(inset, 0, -inset, 0);
    const QString shown = QFontMetricsF(titleFont()).elidedText(text(), Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
