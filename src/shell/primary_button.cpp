/*
 * Draws a rounded button whose title shrinks, then elides, to fit the width it is given. The kind
 * selects both the metrics, through m(), and the colours, through colorsFor(). On each paint
 * shownTitle() measures the text and asks fitTitle() for a scale, and paintEvent() applies that
 * scale around the middle of the title box. Nothing is cached, so a new width, text or theme takes
 * effect at the next repaint.
 */
#include "shell/primary_button.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"

#include <QPainter>
#include <QPainterPath>

PrimaryButton::Colors PrimaryButton::colorsFor(Kind kind, const Theme &theme) {
    switch (kind) {
    case Kind::primary:
        return {theme.accentInk, theme.accent};
    case Kind::secondary:
        return {theme.ink, theme.fill};
    case Kind::ghost:
        return {theme.accent, QColor()};
    }
    return {};
}

// With 200 available and a limit of 0.85, a title 220 wide is scaled to about 0.91, while one 250
// wide would need 0.8 and so stays at 0.85 and is elided. The test for zero width matters when the
// button is narrower than its insets and available is negative: it keeps the division below from
// dividing by zero.
PrimaryButton::TitleFit PrimaryButton::fitTitle(qreal naturalWidth, qreal available, qreal minScale) {
    if (naturalWidth <= available || naturalWidth <= 0) return {1.0, false};
    const qreal scale = available / naturalWidth;
    if (scale >= minScale) return {scale, false};
    return {minScale, true};
}

PrimaryButton::PrimaryButton(const QString &title, Kind kind, bool enabled, std::function<void()> action,
                             QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind) {
    setText(title);
    setEnabled(enabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m().height);
    setCursor(Qt::PointingHandCursor);
    makeKeyboardControl(this);
    // An accent ring would vanish on the accent fill: it goes around the button.
    ringOutside(this, m().radius);
    // An empty std::function throws when called, so it is not connected.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Ghost is 32 high and the other kinds 46, so the height, the ring and the layout follow the kind.
void PrimaryButton::setKind(Kind kind) {
    if (kind == m_kind) return;
    m_kind = kind;
    setFixedHeight(m().height);
    ringOutside(this, m().radius);
    updateGeometry();
    update();
}

QFont PrimaryButton::titleFont() const {
    return systemFont(m().fontPx, QFont::DemiBold);
}

QRectF PrimaryButton::titleBox() const {
    return QRectF(rect()).adjusted(kTitleInset, 0, -kTitleInset, 0);
}

PrimaryButton::ShownTitle PrimaryButton::shownTitle() const {
    const QFontMetricsF metrics(titleFont());
    const qreal available = titleBox().width();
    const TitleFit fit = fitTitle(metrics.horizontalAdvance(text()), available, m().minScale);
    if (!fit.elided) return {text(), fit.scale};
    // The text is cut in unscaled units: 200 available at 0.85 leaves room for about 235.
    return {metrics.elidedText(text(), Qt::ElideRight, available / fit.scale), fit.scale};
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    return {metrics.horizontalAdvance(text()) + 2 * kTitleInset, m().height};
}

// Lets a layout squeeze the button below its title's width, which shownTitle() then copes with.
QSize PrimaryButton::minimumSizeHint() const {
    return {2 * kTitleInset, m().height};
}

void PrimaryButton::paintEvent(QPaintEvent *) {
    const Colors c = colorsFor(m_kind, Theme::of(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacityFor(isEnabled()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m().radius, m().radius);
    // The clip is what rounds the corners of the plain rectangle filled next.
    painter.setClipPath(shape);
    if (c.fill.isValid()) painter.fillRect(rect(), c.fill);

    const ShownTitle title = shownTitle();
    const QRectF box = titleBox();
    // Shrinking scales the drawing about the centre, as a font size between whole pixels would.
    painter.translate(box.center());
    painter.scale(title.scale, title.scale);
    painter.translate(-box.center());
    // Widened by the inverse of the scale, so that it covers exactly the title box once the
    // painter has shrunk it.
    const QRectF scaledBox(box.center().x() - box.width() / (2 * title.scale), box.top(),
                           box.width() / title.scale, box.height());
    painter.setFont(titleFont());
    painter.setPen(c.title);
    painter.drawText(scaledBox, Qt::AlignCenter | Qt::TextSingleLine, title.text);
}
