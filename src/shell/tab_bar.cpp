/*
 * Draws the row of tabs and keeps it in step with the model. A click only calls an action on
 * AppModel; the active mark moves when the model emits changed and refresh reads its pane again.
 * The items, their symbols, their titles and the Tab enum share one order, and the code indexes by
 * it throughout.
 */
#include "shell/tab_bar.h"

#include "shell/focus_ring.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"
#include "support/localization.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// sizeHint and paintEvent both take the font from here, so the measured width belongs to the text
// that is drawn.
QFont tabFont() {
    return systemFont(TabItem::kTitlePx, QFont::Medium);
}

} // namespace

TabItem::TabItem(QString symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeKeyboardControl(this);
}

void TabItem::setActive(bool active) {
    // refresh calls this for every tab on each model change, so an unchanged tab must not repaint.
    if (active == m_active) return;
    m_active = active;
    update();
}

QSize TabItem::sizeHint() const {
    return {qCeil(QFontMetricsF(tabFont()).horizontalAdvance(text())), kHeight};
}

void TabItem::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    const QColor color = m_active ? theme.accent : theme.headMuted;
    const QFont font = tabFont();
    const QFontMetricsF metrics(font);
    const qreal stack = kSymbolPt + kSpacing + metrics.height();
    // Symbol, gap and title are centred as one block. A title 12 high makes a stack of 18 + 3 + 12
    // = 33, so in a tab 44 high the symbol starts at 5.5 and the title at 26.5.
    const qreal top = (height() - stack) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(kFocusInsetX, 0, -kFocusInsetX, 0), kFocusRadius,
                       theme);
    drawSymbol(painter, m_symbol, QPointF(width() / 2.0, top + kSymbolPt / 2.0), kSymbolPt,
               SymbolWeight::medium, color);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, top + kSymbolPt + kSpacing, width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(text(), Qt::ElideRight, width()));
}

TabBar::Tab TabBar::activeTabFor(AppModel::Pane pane) {
    switch (pane) {
    case AppModel::Pane::authenticator:
        return authenticator;
    case AppModel::Pane::settings:
        return settings;
    default:
        return connection;
    }
}

TabBar::TabBar(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline(this));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, kPadTop, 0, kPadBottom);
    row->setSpacing(0);
    column->addLayout(row);
    // The order must match the Tab enum, since item(), the connections below and refresh all use a
    // Tab value as an index into m_items.
    for (const char *symbol : {"power", "shield", "gearshape"}) {
        auto *item = new TabItem(QString::fromLatin1(symbol), this);
        // Equal stretch gives the tabs equal widths whatever their titles; a title too long for
        // its share is elided when painted.
        row->addWidget(item, 1);
        m_items << item;
    }
    // The 1 is the hairline's row; with the paddings and the tab height the bar comes to 1 + 6 +
    // 44 + 8 = 59.
    setFixedHeight(1 + kPadTop + TabItem::kHeight + kPadBottom);

    QObject::connect(m_items.at(connection), &QAbstractButton::clicked, &m_model, &AppModel::showStatusTab);
    QObject::connect(m_items.at(authenticator), &QAbstractButton::clicked, &m_model,
                     &AppModel::openAuthenticator);
    QObject::connect(m_items.at(settings), &QAbstractButton::clicked, &m_model, &AppModel::showSettingsTab);
    QObject::connect(&m_model, &AppModel::changed, this, &TabBar::refresh);
    // The items are created without titles, so the first fill cannot wait for a change in the
    // model.
    refresh();
}

void TabBar::refresh() {
    // Titles are read again on every change, so a new UI language shows at once.
    const QString titles[] = {localized(QStringLiteral("tab.connection")),
                              localized(QStringLiteral("tab.authenticator")),
                              localized(QStringLiteral("tab.settings"))};
    m_active = activeTabFor(m_model.pane());
    for (int i = 0; i < m_items.size(); ++i) {
        TabItem *item = m_items.at(i);
        if (item->text() != titles[i]) {
            item->setText(titles[i]);
            // The tooltip holds the whole title, which paintEvent may have cut with an ellipsis.
            item->setToolTip(titles[i]);
        }
        item->setActive(i == m_active);
    }
}

void TabBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::of(this).headBg);
}
