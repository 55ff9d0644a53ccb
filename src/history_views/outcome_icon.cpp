/*
 * Chooses the symbol and colour for a history record and paints the outcome disc and the ongoing
 * capsule. The painting sits in static functions that need only a painter, a rectangle and a
 * theme, so list rows can draw the badges without creating widgets; the two widget classes call
 * the same functions from their paint events. A look holds its colour as a member of Theme,
 * resolved at each paint.
 */
#include "history_views/outcome_icon.h"

#include "shell/kit_font.h"
#include "shell/symbol_catalogue.h"
#include "support/localization.h"

#include <QPainter>

OutcomeLook outcomeLook(const HistoryItem &item) {
    // A session still running gets the check too, because only an end of "dropped" sets it apart.
    if (item.kind == QLatin1String("connected")) {
        if (item.ended == QLatin1String("dropped")) return {QStringLiteral("bolt.horizontal"), &Theme::warn};
        return {QStringLiteral("checkmark"), &Theme::good};
    }
    if (item.kind == QLatin1String("failed")) return {QStringLiteral("xmark"), &Theme::bad};
    if (item.kind == QLatin1String("dropped")) return {QStringLiteral("bolt.horizontal"), &Theme::warn};
    return {QStringLiteral("power"), &Theme::muted};
}

OutcomeIcon::OutcomeIcon(const OutcomeLook &look, qreal symbolSize, int side, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_symbolSize(symbolSize) {
    setFixedSize(side, side);
}

void OutcomeIcon::setLook(const OutcomeLook &look) {
    // An equal symbol and colour role would paint the same picture, so no repaint is asked for.
    if (look == m_look) return;
    m_look = look;
    update();
}

// Leaves its pen and brush set on the painter and does not turn on antialiasing; both are the
// caller's to handle.
void OutcomeIcon::paintBadge(QPainter &painter, const QRectF &rect, const OutcomeLook &look, qreal symbolSize,
                             const Theme &theme) {
    QColor disc = theme.*look.color;
    // Scales the colour's own alpha rather than replacing it: a role at 0.8 gives a disc at 0.12.
    disc.setAlphaF(float(disc.alphaF() * kDiscOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(rect);
    drawSymbol(painter, look.symbol, rect.center(), symbolSize, SymbolWeight::bold, theme.*look.color);
}

void OutcomeIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBadge(painter, rect(), m_look, m_symbolSize, Theme::of(this));
}

OngoingBadge::OngoingBadge(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OngoingBadge::badgeSize() {
    // Has to be the font paintBadge() draws with, or the text would not fit its padding. A text 40
    // wide and 12 high gives a badge of 50 by 14.
    const QFontMetrics metrics(systemFont(kFontPx, QFont::DemiBold));
    return {metrics.horizontalAdvance(localized(QStringLiteral("hist.ongoing"))) + 2 * kPadX,
            metrics.height() + 2 * kPadY};
}

QSize OngoingBadge::sizeHint() const {
    return badgeSize();
}

void OngoingBadge::paintBadge(QPainter &painter, const QRectF &rect, const Theme &theme) {
    QColor fill = theme.good;
    fill.setAlphaF(float(fill.alphaF() * OutcomeIcon::kDiscOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes the ends full semicircles.
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    // Text is drawn with the pen, which was switched off for the capsule's outline.
    painter.setPen(theme.good);
    painter.setFont(systemFont(kFontPx, QFont::DemiBold));
    painter.drawText(rect, Qt::AlignCenter, localized(QStringLiteral("hist.ongoing")));
}

void OngoingBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBadge(painter, rect(), Theme::of(this));
}
