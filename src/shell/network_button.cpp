/*
 * Shows the current network's logo and name, and with two or more networks also a chevron that
 * opens or closes the network menu. The number of networks decides which parts appear, and the
 * size hints and paintEvent() ask the same small predicates, so the space reserved matches what is
 * drawn. The logo is a child widget; name, plate, chevron and focus ring are painted here. The
 * open state of the menu lives in the model, whose change signal brings refresh().
 */
#include "shell/network_button.h"

#include "model/app_model.h"
#include "shell/branding_logo.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/org_logo.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QString kProductName = QStringLiteral("ZK4 Veyra");
const QString kChevron = QStringLiteral("chevron.down");

QFont titleFont() {
    return systemFont(NetworkButton::kTitlePx, QFont::Bold);
}

} // namespace

NetworkButton::NetworkButton(AppModel &model, QWidget *parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_logo(new OrgLogo(QString(), std::nullopt, kLogoSize, this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    connect(&m_model, &AppModel::changed, this, &NetworkButton::refresh);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (networkCount() >= 2) m_model.setNetMenuOpen(!m_model.netMenuOpen());
    });
    refresh();
}

int NetworkButton::networkCount() const {
    return int(m_model.networks().size());
}

QString NetworkButton::title() const {
    return networkCount() > 0 ? m_model.displayOrgName() : kProductName;
}

bool NetworkButton::showsLogo() const {
    return networkCount() > 0;
}

bool NetworkButton::showsChevron() const {
    return networkCount() >= 2;
}

// The plate marks a button that can be pressed, so a single network gets none even under the
// pointer. With several it stays while the menu is open, wherever the pointer is.
bool NetworkButton::showsPlate() const {
    return showsChevron() && (m_hover || m_model.netMenuOpen());
}

// Rounded up so the ink never loses a fraction of a pixel: a width of 7.2 reserves 8.
int NetworkButton::chevronWidth() const {
    return int(std::ceil(symbolInkRect(kChevron, kChevronPt, SymbolWeight::semibold).width()));
}

int NetworkButton::contentHeight() const {
    int height = QFontMetrics(titleFont()).height();
    if (showsLogo()) height = std::max(height, kLogoSize);
    if (showsChevron()) height = std::max(height, int(kChevronPt) + kChevronTopPad);
    return height;
}

// Adds up the same parts, in the same widths, that paintEvent() lays out from left to right; a
// change to one must be made in the other.
QSize NetworkButton::sizeHint() const {
    // Text measured on the screen can come out a pixel or two wider when painted into a 2x picture;
    // the slack keeps a name that fits from being cut there.
    constexpr int kMeasureSlack = 3;
    int width = 2 * kInsetX + kMeasureSlack + QFontMetrics(titleFont()).horizontalAdvance(title());
    if (showsLogo()) width += kLogoSize + kSpacing;
    if (showsChevron()) width += kSpacing + chevronWidth();
    return {width, 2 * kInsetY + contentHeight()};
}

// Counts no width for the title, so a narrow header can squeeze the button down to logo and
// chevron while paintEvent() elides the name.
QSize NetworkButton::minimumSizeHint() const {
    int width = 2 * kInsetX;
    if (showsLogo()) width += kLogoSize + kSpacing;
    if (showsChevron()) width += kSpacing + chevronWidth();
    return {width, 2 * kInsetY + contentHeight()};
}

void NetworkButton::refresh() {
    const bool several = networkCount() >= 2;
    setEnabled(several);
    const QString name = title();
    setAccessibleName(name);
    m_logo->setVisible(showsLogo());
    m_logo->setName(name);
    const QString source = m_model.displayLogoSrc();
    // refresh() runs on every model change, so the logo is built again only when its source
    // differs.
    if (source != m_logoSource) {
        m_logoSource = source;
        m_logo->setLogo(brandingLogo(source));
    }
    // A hover left over from before would show the plate again as soon as a second network
    // appeared.
    if (!several) m_hover = false;
    // The model changes often (every status and traffic reply); the header lays out again only when
    // the button's size does, and the button repaints only when what it draws does.
    const QSize hint = sizeHint();
    if (hint != m_laidOutHint) {
        m_laidOutHint = hint;
        updateGeometry();
    }
    const Look look{name, several, showsLogo(), showsPlate()};
    if (look == m_drawn) return;
    m_drawn = look;
    update();
}

void NetworkButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // Centres the logo vertically; its left edge is the inset from which paintEvent() starts
    // counting.
    m_logo->move(kInsetX, (height() - kLogoSize) / 2);
}

void NetworkButton::enterEvent(QEnterEvent *) {
    m_hover = true;
    update();
}

void NetworkButton::leaveEvent(QEvent *) {
    m_hover = false;
    update();
}

void NetworkButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (showsPlate()) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(plate, theme.headHover);
    }
    if (showsFocusRing(this)) paintFocusRing(p, rect(), kRadius, theme);

    int x = kInsetX;
    if (showsLogo()) x += kLogoSize + kSpacing;
    const int chevron = showsChevron() ? kSpacing + chevronWidth() : 0;
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    // What is left for the name once the inset, logo and chevron have their share. If the button
    // is 120 wide, the inset 8, x 34 and the chevron part 16, the name gets 62. The lower bound of
    // 0 covers a button narrower than its fixed parts.
    const int available = std::max(0, width() - kInsetX - x - chevron);
    const QString text = metrics.elidedText(title(), Qt::ElideRight, available);
    const int textWidth = metrics.horizontalAdvance(text);
    p.setFont(font);
    p.setPen(theme.headInk);
    p.drawText(QRect(x, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter, text);

    if (showsChevron()) {
        const QRectF ink = symbolInkRect(kChevron, kChevronPt, SymbolWeight::semibold);
        // Measured from the end of the elided text, so the chevron follows the name and not the
        // button's right edge. Subtracting ink.left() below takes out the symbol's own blank
        // margin: with inkLeft 100, a margin of 1 and a size of 10, the centre lies at 104 and the
        // visible stroke starts at 100.
        const qreal inkLeft = x + textWidth + kSpacing;
        // The symbol sits under its 2-point top padding, so it is centred half of that lower.
        const QPointF centre(inkLeft - ink.left() + kChevronPt / 2, height() / 2.0 + kChevronTopPad / 2.0);
        drawSymbol(p, kChevron, centre, kChevronPt, SymbolWeight::semibold, theme.headMuted);
    }
}
