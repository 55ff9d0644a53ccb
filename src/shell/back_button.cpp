/*
 * Draws the header's button by hand and keeps it in step with AppModel: each changed signal runs
 * refresh, which copies the pane's title and mode into the members that sizing, hover and painting
 * read. sizeHint and paintEvent add up the same paddings and measure in the same font, so a change
 * to one needs the other. The hover level moves through one animation, started by fadeTo.
 */
#include "shell/back_button.h"

#include "model/app_model.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/primary_button.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"
#include "support/localization.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtMath>

namespace {

QFont titleFont() {
    return systemFont(BackButton::kTitlePx, QFont::Bold);
}

} // namespace

// Any pane other than these two gets the chevron and the click, so a pane newly added to the tab
// bar has to be listed here too.
bool BackButton::titleOnlyFor(AppModel::Pane pane) {
    return pane == AppModel::Pane::authenticator || pane == AppModel::Pane::settings;
}

BackButton::BackButton(AppModel &model, QWidget *parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_fade(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    m_fade->setDuration(kHoverFadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverLevel = value.toReal();
        update();
    });
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // The mouse attribute set in refresh does not stop a click made through
        // QAbstractButton::click, so the mode is checked here as well.
        if (!m_titleOnly) m_model.goBack();
    });
    QObject::connect(&m_model, &AppModel::changed, this, &BackButton::refresh);
    // Fills in title, tooltip and mode before the first signal. m_titleOnly starts false, so a
    // button built on the settings pane goes through the mode switch at once.
    refresh();
}

void BackButton::refresh() {
    const bool titleOnly = titleOnlyFor(m_model.pane());
    const QString title = m_model.paneTitle();
    if (titleOnly != m_titleOnly) {
        m_titleOnly = titleOnly;
        // Plain text takes no pointer at all, so it shows no plate and answers no click.
        setAttribute(Qt::WA_TransparentForMouseEvents, titleOnly);
        // Nor is it a keyboard stop.
        setFocusPolicy(titleOnly ? Qt::NoFocus : Qt::StrongFocus);
        setToolTip(titleOnly ? QString() : localized(QStringLiteral("nav.status")));
        if (titleOnly) {
            // leaveEvent does not fade in title mode, so a plate still showing would stay behind
            // the text if it were not cleared here.
            m_fade->stop();
            m_hoverLevel = 0;
        }
    } else if (!titleOnly) {
        setToolTip(localized(QStringLiteral("nav.status")));
    }
    // A pane without a title (the sign-in form) still names where the button goes.
    setAccessibleName(title.isEmpty() ? localized(QStringLiteral("nav.status")) : title);
    if (title != m_title) {
        m_title = title;
        updateGeometry();
    }
    update();
}

QSize BackButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const qreal text = metrics.horizontalAdvance(m_title);
    const int height = qCeil(metrics.height()) + 2 * kPadTop;
    if (m_titleOnly) return {kTitleOnlyPadLeading + qCeil(text), height};
    const qreal chevron =
        symbolInkRect(QStringLiteral("chevron.left"), kChevronPt, SymbolWeight::semibold).width();
    // With a chevron 7.5 wide and a text 60.4 wide this is 8 + 7.5 + 10 + 60.4 + 10 = 95.9,
    // rounded up to 96 so the title does not lack a fraction.
    return {qCeil(kPadLeading + chevron + kSpacing + text + kPadTrailing), height};
}

QSize BackButton::minimumSizeHint() const {
    // A long title is cut off with an ellipsis rather than pushing the header's other controls out.
    const QSize hint = sizeHint();
    return {std::min(hint.width(), 80), hint.height()};
}

void BackButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    if (!m_titleOnly) fadeTo(1);
}

void BackButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    if (!m_titleOnly) fadeTo(0);
}

void BackButton::hideEvent(QHideEvent *event) {
    // Nothing fades on a hidden panel; the pointer is gone from it anyway.
    QAbstractButton::hideEvent(event);
    m_fade->stop();
    m_hoverLevel = 0;
}

void BackButton::fadeTo(qreal level) {
    m_fade->stop();
    // Starting from the level now shown avoids a jump: a pointer that leaves at 0.4 fades from 0.4
    // to 0, not from 1.
    m_fade->setStartValue(m_hoverLevel);
    m_fade->setEndValue(level);
    m_fade->start();
}

void BackButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hoverLevel > 0) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.setOpacity(m_hoverLevel);
        painter.fillPath(plate, theme.headHover);
        // The plate's opacity must not carry over to the ring, the chevron and the title.
        painter.setOpacity(1);
    }
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kRadius, theme);
    qreal x = m_titleOnly ? kTitleOnlyPadLeading : kPadLeading;
    if (!m_titleOnly) {
        const QRectF ink = symbolInkRect(QStringLiteral("chevron.left"), kChevronPt, SymbolWeight::semibold);
        drawSymbol(painter, QStringLiteral("chevron.left"),
                   QPointF(x - ink.left() + kChevronPt / 2.0, height() / 2.0), kChevronPt,
                   SymbolWeight::semibold, theme.headInk);
        x += ink.width() + kSpacing;
    }
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const qreal room = width() - x - (m_titleOnly ? 0 : kPadTrailing);
    painter.setFont(font);
    painter.setPen(theme.headInk);
    // A title a little too long (German ones) shrinks as the main button's does before it is cut off.
    const PrimaryButton::TitleFit fit =
        PrimaryButton::fitTitle(metrics.horizontalAdvance(m_title), room, kTitleMinScale);
    // The metrics are unscaled, so the room is divided by the scale: 85 at scale 0.85 holds 100
    // units of text.
    const QString shown =
        fit.elided ? metrics.elidedText(m_title, Qt::ElideRight, room / fit.scale) : m_title;
    if (fit.scale < 1) {
        painter.translate(x, height() / 2.0);
        painter.scale(fit.scale, fit.scale);
        // The origin is now the vertical centre. At height 28 and scale 0.85 the rectangle runs
        // from about -16.5 to 16.5, which scales back to -14 to 14, the button's full height.
        painter.drawText(QRectF(0, -height() / (2 * fit.scale), room / fit.scale, height() / fit.scale),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        return;
    }
    painter.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
