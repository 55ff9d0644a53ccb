/*
 * Builds the network flyout's rows from the model, paints them on a rounded card and turns clicks
 * back into model calls. NetworkFlyout::refresh() runs in the constructor, on show and on a model
 * change while visible: rowsFor() snapshots the model into plain data, rows are reused by
 * position, and the flyout fixes its own size from their size hints. A row passes its name and
 * logo to a child widget, while the state dot reads the row back when it paints. Clicks clear
 * netMenuOpen first and then use the model alone.
 */
#include "shell/network_flyout.h"
#include "shell/plain_tool_tip.h"

#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/branding_logo.h"
#include "shell/focus_ring.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/org_logo.h"
#include "shell/slim_scroll_bar.h"
#include "shell/symbol_catalogue.h"
#include "support/localization.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qreal kLightTint = 0.12;
constexpr qreal kDarkTint = 0.18;
constexpr int kNamePx = 14;
constexpr int kSubPx = 12;
constexpr int kNameSubGap = 1;
constexpr qreal kCheckmarkPt = 13;
constexpr int kAddPx = 14;
// The rows run edge to edge: their ring sits a little in from the card's sides.
constexpr QMarginsF kRowRingInset{4, 1, 4, 1};
constexpr qreal kRowRingRadius = 8;

QFont nameFont() {
    return systemFont(kNamePx);
}
QFont subFont() {
    return systemFont(kSubPx);
}

// The state dot over the logo's bottom-trailing corner: its ring takes the row's background colour, so
// the dot seems cut out of the logo.
class LiveDot : public QWidget {
public:
    explicit LiveDot(FlyoutRow *row)
        : QWidget(row)
        , m_row(row) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // One spare pixel makes room for the fraction in circleOrigin: a circle of 12 starting at
        // 0.5 ends at 12.5, inside a side of 13.
        const int side = int(std::ceil(FlyoutRow::kDotDiameter)) + 1;
        setFixedSize(side, side);
    }
    // Where the circle lies inside the widget: the widget sits on whole pixels, the dot need not.
    QPointF circleOrigin;

protected:
    void paintEvent(QPaintEvent *) override {
        const std::optional<QString> &live = m_row->data().live;
        if (!live) return;
        const Theme &theme = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(circleOrigin, QSizeF(FlyoutRow::kDotDiameter, FlyoutRow::kDotDiameter));
        p.setPen(Qt::NoPen);
        p.setBrush(theme.*FlyoutRow::dotRole(*live));
        p.drawEllipse(circle);
        // The ring lies on the circle's inside edge.
        const qreal half = FlyoutRow::kDotRing / 2;
        // A pen is centred on its path, so the path moves in by half the 1.5 width, 0.75, and the
        // stroke ends on the circle's edge.
        const QRectF ring = circle.adjusted(half, half, -half, -half);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_row->hovered() ? theme.headHover : theme.headBg, FlyoutRow::kDotRing));
        p.drawEllipse(ring);
        // The tint is translucent, so it goes over the first stroke as a second one, with the
        // alpha that background() gives a live row. A hovered row has no tint.
        if (!m_row->hovered()) {
            QColor tint = theme.accent;
            tint.setAlphaF(FlyoutRow::tintOpacity(theme));
            p.setPen(QPen(tint, FlyoutRow::kDotRing));
            p.drawEllipse(ring);
        }
    }

private:
    FlyoutRow *m_row;
};

} // namespace

// --- FlyoutRow ---

FlyoutRow::FlyoutRow(QWidget *parent)
    : QAbstractButton(parent)
    , m_logo(new OrgLogo(QString(), std::nullopt, kLogoSize, this))
    , m_dot(new LiveDot(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    m_dot->hide();
}

qreal FlyoutRow::tintOpacity(const Theme &theme) {
    return theme.isLight() ? kLightTint : kDarkTint;
}

// Hover wins over the live tint. The invalid colour for a row that is neither makes paintEvent()
// skip the fill.
QColor FlyoutRow::background(bool hover, bool live, const Theme &theme) {
    if (hover) return theme.headHover;
    if (!live) return {};
    QColor tint = theme.accent;
    tint.setAlphaF(tintOpacity(theme));
    return tint;
}

ThemeRole FlyoutRow::dotRole(const QString &live) {
    return live == QLatin1String("connected") ? &Theme::good : &Theme::warn;
}

QString FlyoutRow::stateText(const QString &live, const QString &name) {
    return localized(QStringLiteral("state.") + live, {{QStringLiteral("org"), name}});
}

void FlyoutRow::setData(const Data &data, const std::optional<QImage> &logo) {
    // The height depends on whether there is a second line, not on its words, so a new layout is
    // requested when sub turns empty or stops being empty.
    const bool resize = data.sub.isEmpty() != m_data.sub.isEmpty();
    m_data = data;
    m_logo->setName(data.name);
    m_logo->setLogo(logo);
    m_logo->setToolTip(data.live ? plainToolTip(stateText(*data.live, data.name)) : QString());
    setAccessibleName(data.live ? data.name + QStringLiteral(", ") + stateText(*data.live, data.name)
                                : data.name);
    m_dot->setVisible(data.live.has_value());
    if (resize) updateGeometry();
    placeChildren();
    update();
    m_dot->update();
}

// paintEvent() stacks the same two lines with the same gap, so the two must change together. When
// the text is no taller than the logo, the row is 2 * 8 + 28 = 44 pixels high.
QSize FlyoutRow::sizeHint() const {
    int text = QFontMetrics(nameFont()).height();
    if (!m_data.sub.isEmpty()) text += kNameSubGap + QFontMetrics(subFont()).height();
    return {NetworkFlyout::kWidth, 2 * kInsetY + std::max(kLogoSize, text)};
}

QRect FlyoutRow::logoRect() const {
    return {kInsetX, (height() - kLogoSize) / 2, kLogoSize, kLogoSize};
}

// Splits the dot's position into a whole-pixel widget position and a remainder for the painter.
// Across, the logo starts at 14, so the dot lies at 14 + 28 - 12 + 4.5 = 34.5: the widget moves to
// 34 and circleOrigin.x() becomes 0.5.
void FlyoutRow::placeChildren() {
    const QRect logo = logoRect();
    m_logo->move(logo.topLeft());
    // The dot's bottom-trailing corner on the logo's, then moved out by kDotOffset.
    const QPointF dot =
        QPointF(logo.x() + kLogoSize - kDotDiameter, logo.y() + kLogoSize - kDotDiameter) + kDotOffset;
    const QPoint cell(int(std::floor(dot.x())), int(std::floor(dot.y())));
    static_cast<LiveDot *>(m_dot)->circleOrigin = dot - QPointF(cell);
    m_dot->move(cell);
    m_dot->raise();
}

void FlyoutRow::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void FlyoutRow::setHover(bool hover) {
    if (hover == m_hover) return;
    m_hover = hover;
    update();
    m_dot->update();
}

void FlyoutRow::enterEvent(QEnterEvent *) {
    setHover(true);
}

void FlyoutRow::leaveEvent(QEvent *) {
    setHover(false);
}

void FlyoutRow::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor fill = background(m_hover, m_data.live.has_value(), theme);
    if (fill.isValid()) {
        QPainterPath shape;
        shape.addRect(rect());
        // Inside the flyout the background stays within the card's rounded outline.
        for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
            if (const auto *flyout = qobject_cast<const NetworkFlyout *>(up)) {
                // cardShape() is in the flyout's coordinates and the painter in the row's, so the
                // path moves back by the row's position: a row at (1, 4) shifts it by (-1, -4).
                // Scrolling changes that position, so it is mapped while painting.
                shape = shape.intersected(flyout->cardShape().translated(-mapTo(flyout, QPoint(0, 0))));
                break;
            }
        }
        p.fillPath(shape, fill);
    }
    if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()) - kRowRingInset, kRowRingRadius, theme);

    const QFont name = nameFont();
    const QFont sub = subFont();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics subMetrics(sub);
    const int textX = kInsetX + kLogoSize + kSpacing;
    // Space kept free on the right: the inset of 14 and the gap of 8, plus the checkmark's width
    // on a selected row. A 278-pixel row without a checkmark leaves 278 - 52 - 22 = 204 pixels for
    // the text.
    int trailing = kInsetX + kMinGap;
    QRectF check;
    if (m_data.selected) {
        check = symbolInkRect(QStringLiteral("checkmark"), kCheckmarkPt, SymbolWeight::bold);
        trailing += int(std::ceil(check.width()));
    }
    const int textWidth = std::max(0, width() - textX - trailing);
    int block = nameMetrics.height();
    if (!m_data.sub.isEmpty()) block += kNameSubGap + subMetrics.height();
    int y = (height() - block) / 2;

    p.setFont(name);
    p.setPen(theme.ink);
    p.drawText(QRect(textX, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(m_data.name, Qt::ElideRight, textWidth));
    if (!m_data.sub.isEmpty()) {
        y += nameMetrics.height() + kNameSubGap;
        p.setFont(sub);
        p.setPen(theme.muted);
        p.drawText(QRect(textX, y, textWidth, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   subMetrics.elidedText(m_data.sub, Qt::ElideRight, textWidth));
    }
    if (m_data.selected) {
        // The ink's trailing edge on the inset; drawSymbol places the symbol's square by its centre.
        const qreal inkLeft = width() - kInsetX - check.width();
        const QPointF centre(inkLeft - check.left() + kCheckmarkPt / 2, height() / 2.0);
        drawSymbol(p, QStringLiteral("checkmark"), centre, kCheckmarkPt, SymbolWeight::bold, theme.accent);
    }
}

// --- FlyoutAddRow ---

FlyoutAddRow::FlyoutAddRow(QWidget *parent)
    : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(localized(QStringLiteral("nav.add_network")) + QStringLiteral("…"));
    setAccessibleName(text());
    makeKeyboardControl(this);
}

QSize FlyoutAddRow::sizeHint() const {
    return {NetworkFlyout::kWidth, 2 * kInsetY + QFontMetrics(systemFont(kAddPx, QFont::DemiBold)).height()};
}

void FlyoutAddRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()) - kRowRingInset, kRowRingRadius, Theme::of(this));
    const QFont font = systemFont(kAddPx, QFont::DemiBold);
    p.setFont(font);
    p.setPen(Theme::of(this).accent);
    const QRect text = rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(this->text(), Qt::ElideRight, text.width()));
}

// --- NetworkFlyout ---

const QStringList &NetworkFlyout::liveStates() {
    static const QStringList states{QStringLiteral("authenticating"), QStringLiteral("connecting"),
                                    QStringLiteral("connected"), QStringLiteral("reconnecting"),
                                    QStringLiteral("disconnecting")};
    return states;
}

// The network in view and the active one are separate: selected follows currentProfileID(), live
// follows activeProfileID(). With "a" in view and "b" active while connecting, row "a" gets the
// checkmark and row "b" the dot and tint.
QList<FlyoutRow::Data> NetworkFlyout::rowsFor(const AppModel &model) {
    const QString current = model.currentProfileID();
    const std::optional<QString> active = model.activeProfileID();
    const bool live = liveStates().contains(model.state());
    QList<FlyoutRow::Data> rows;
    rows.reserve(model.networks().size());
    for (const NetworkRecord &record : model.networks()) {
        FlyoutRow::Data row;
        row.id = jsonText(record, QStringLiteral("profile_id"));
        row.selected = row.id == current;
        row.name = networkDisplayName(record);
        row.sub = jsonText(record, QStringLiteral("user"));
        row.logo = jsonText(record, QStringLiteral("logo"));
        if (live && active && *active == row.id) row.live = model.state();
        rows.append(row);
    }
    return rows;
}

NetworkFlyout::NetworkFlyout(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scroll(new QScrollArea(this))
    , m_listBody(new QWidget)
    , m_listLayout(new QVBoxLayout(m_listBody))
    , m_addRow(new FlyoutAddRow(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The stretch stays last: refresh() inserts rows by index in front of it, and it takes up
    // spare height below them.
    m_listLayout->addStretch();
    m_scroll->setVerticalScrollBar(new SlimScrollBar);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_listBody);
    // The card paints the background; the list and its rows lie on it.
    m_scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns the body's auto-fill on.
    m_listBody->setAutoFillBackground(false);

    // One pixel in from the sides, so nothing covers the outline.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, kPaddingY, 1, kPaddingY);
    layout->setSpacing(0);
    layout->addWidget(m_scroll);
    layout->addSpacing(kPaddingY);
    layout->addWidget(new Hairline(this));
    layout->addSpacing(kPaddingY);
    layout->addWidget(m_addRow);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    QColor shade(Qt::black);
    shade.setAlphaF(kShadowOpacity);
    shadow->setColor(shade);
    // Qt's blur radius spans the whole fall-off, twice the card's shadow radius.
    shadow->setBlurRadius(2 * kShadowRadius);
    shadow->setOffset(kShadowOffset);
    setGraphicsEffect(shadow);

    // A hidden flyout skips the work; showEvent() refreshes it when it is shown again.
    connect(&m_model, &AppModel::changed, this, [this] {
        if (isVisible()) refresh();
    });
    connect(m_addRow, &QAbstractButton::clicked, this, [this] {
        AppModel &model = m_model;
        model.setNetMenuOpen(false);
        model.openEnroll(QString());
    });
    refresh();
}

QPainterPath NetworkFlyout::cardShape() const {
    QPainterPath shape;
    // One pixel in on each side, with radius 12 - 1 = 11, gives the area inside the outline that
    // paintEvent() strokes, so row backgrounds leave the outline uncovered.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    return shape;
}

// An empty optional is cached as well, so a source that yields no image is not decoded again.
std::optional<QImage> NetworkFlyout::logoFor(const QString &source) {
    if (source.isEmpty()) return std::nullopt;
    auto known = m_logos.constFind(source);
    if (known == m_logos.cend()) known = m_logos.insert(source, brandingLogo(source));
    return *known;
}

void NetworkFlyout::refresh() {
    const QList<FlyoutRow::Data> data = rowsFor(m_model);
    // Surplus rows go from the end. deleteLater() keeps a row alive while its own clicked signal
    // may still be running, as when choose() changes the model.
    while (m_rows.size() > data.size())
        m_rows.takeLast()->deleteLater();
    while (m_rows.size() < data.size()) {
        auto *row = new FlyoutRow(m_listBody);
        // The captured index stays right because rows are added and removed at the end, so a row
        // keeps its position while its data changes.
        const int index = int(m_rows.size());
        connect(row, &QAbstractButton::clicked, this, [this, index] { choose(index); });
        m_listLayout->insertWidget(index, row);
        m_rows.append(row);
    }
    int listHeight = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Unchanged rows are left alone, which saves a repaint. The size hint is read afterwards
        // because it depends on the new data.
        if (m_rows[i]->data() != data[i]) m_rows[i]->setData(data[i], logoFor(data[i].logo));
        listHeight += m_rows[i]->sizeHint().height();
    }
    m_scroll->setVerticalScrollBarPolicy(data.size() > kScrollIndicatorRows ? Qt::ScrollBarAsNeeded
                                                                            : Qt::ScrollBarAlwaysOff);
    // With 44-pixel rows, eight need 352 and fit; nine need 396 and are cut to 368, so the list
    // scrolls.
    m_scroll->setFixedHeight(std::min(listHeight, kMaxListHeight));
    // Adds up the constructor's layout by hand: outer padding, the list, the padding around the
    // hairline, 1 for the hairline, and the add row. A change to one needs the same change in the
    // other.
    const int height = 2 * kPaddingY + m_scroll->height() + 2 * kPaddingY + 1 + m_addRow->sizeHint().height();
    setFixedSize(kWidth, height);
}

void NetworkFlyout::choose(int index) {
    // A row that refresh() has dropped but not yet deleted can still deliver a click.
    if (index >= m_rows.size()) return;
    // A copy, not a reference: closing the menu can run refresh(), which may overwrite the row's
    // data.
    const FlyoutRow::Data row = m_rows[index]->data();
    // The flyout closes first; the model is all the rest needs.
    AppModel &model = m_model;
    model.setNetMenuOpen(false);
    if (!row.selected) model.pickNetwork(row.id);
}

void NetworkFlyout::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme.line, 1));
    p.setBrush(theme.surface);
    p.drawRoundedRect(card, kRadius - 0.5, kRadius - 0.5);
}

void NetworkFlyout::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}
