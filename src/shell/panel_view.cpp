#include "shell/panel_view.h"

#include "platform/color_scheme.h"
#include "shell/back_button.h"
#include "shell/focus_ring.h"
#include "shell/header_bar.h"
#include "shell/kit_font.h"
#include "shell/network_flyout.h"
#include "shell/pane_switch.h"
#include "shell/panel_metrics.h"
#include "shell/tab_bar.h"
#include "shell/theme.h"
#include "shell/window_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How much of the lower of two neighbours' heights they must share to count as one line.
constexpr qreal kSameLineShare = 0.5;
// Room kept above and below a control that Tab scrolls into view: the pane's own inset.
constexpr int kScrollMargin = 16;

bool isTabStop(const QWidget *widget) {
    if (!widget) return false;
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->focusProxy();
}

// The widget's visible children, in reading order. A plain insertion sort: the order of neighbours
// is not transitive across lines, and a pane has a handful of children.
QList<QWidget *> childrenInReadingOrder(const QWidget *parent) {
    QList<QWidget *> ordered;
    for (QObject *object : parent->children()) {
        if (!object->isWidgetType()) continue;
        auto *child = static_cast<QWidget *>(object);
        if (child->isWindow() || !child->isVisible()) continue;
        qsizetype at = ordered.size();
        while (at > 0 && PanelView::readsBefore(child->geometry(), ordered.at(at - 1)->geometry(),
                                                parent->layoutDirection()))
            --at;
        ordered.insert(at, child);
    }
    return ordered;
}

void collectStops(const QWidget *parent, QList<QWidget *> &stops) {
    for (QWidget *child : childrenInReadingOrder(parent)) {
        if (isTabStop(child)) stops.append(child);
        collectStops(child, stops);
    }
}

QList<QWidget *> stopsIn(const QWidget *parent) {
    QList<QWidget *> stops;
    if (parent) collectStops(parent, stops);
    return stops;
}

qsizetype stopHolding(const QList<QWidget *> &stops, const QWidget *focus) {
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (focus && (stops.at(i) == focus || stops.at(i)->isAncestorOf(focus))) return i;
    return -1;
}

QScrollArea *scrollOf(const QWidget *pane) {
    return pane ? pane->findChild<QScrollArea *>() : nullptr;
}

// A list that draws its rows itself names the row under its focus ring by this property.
constexpr char kCurrentRow[] = "currentRow";

} // namespace

ClickCatcher::ClickCatcher(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    // Paints nothing: it is there for the pointer only.
    setAttribute(Qt::WA_NoSystemBackground);
}

void ClickCatcher::mousePressEvent(QMouseEvent *event) {
    event->accept();
    m_model.setNetMenuOpen(false);
}

void ClickCatcher::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
}

bool PanelView::showsTabBar(AppModel::Pane pane, bool serviceOk, bool hasNetworks) {
    switch (pane) {
    case AppModel::Pane::enroll:
    case AppModel::Pane::manual:
    case AppModel::Pane::editNetwork:
    case AppModel::Pane::trust:
    case AppModel::Pane::login:
        return false;
    default:
        return !(serviceOk && !hasNetworks);
    }
}

PanelView::PanelView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    // Before the header and the panes hear of a change, while the control that has the focus is still
    // there to be remembered.
    QObject::connect(&m_model, &AppModel::changed, this, &PanelView::noteComingChange);
    setFixedSize(kPanelWidth, panelHeight());
    setFont(systemFont(13));
    setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderBar(model, this);
    m_panes = new PaneSwitch(model, this);
    m_tabs = new TabBar(model, this);
    column->addWidget(m_header);
    column->addWidget(m_panes, 1);
    column->addWidget(m_tabs);

    applyAppearance();
    if (const ColorScheme *scheme = model.colorScheme())
        QObject::connect(scheme, &ColorScheme::changed, this, &PanelView::applyAppearance);
    QObject::connect(&m_model, &AppModel::changed, this, &PanelView::refresh);
    refresh();
}

void PanelView::applyAppearance() {
    Theme::install(this, m_model.isDarkAppearance() ? Theme::Scheme::dark : Theme::Scheme::light);
}

void PanelView::noteComingChange() {
    const PaneSwitch::Page to = PaneSwitch::pageFor(m_model.pane(), m_model.formAsk().has_value());
    const PaneSwitch::Page from = m_panes->page();
    if (to == from) return;
    QWidget *focus = window()->focusWidget();
    m_memory.insert(from, remember(focus));
    // The tab bar and the window buttons stay; every other control of the panel may go with the pane.
    const bool staying = !focus || !isAncestorOf(focus) || m_tabs->isAncestorOf(focus) ||
                         focus == static_cast<QWidget *>(m_header->closeButton()) ||
                         focus == static_cast<QWidget *>(m_header->minimizeButton());
    if (staying) return;
    m_move = PaneMove{from, to, focusOrigin(focus) == FocusOrigin::keyboard};
}

PanelView::PaneMemory PanelView::remember(QWidget *focus) const {
    PaneMemory memory;
    QWidget *pane = m_panes->current();
    const QList<QWidget *> stops = stopsIn(pane);
    memory.stop = stopHolding(stops, focus);
    if (memory.stop >= 0) memory.row = stops.at(memory.stop)->property(kCurrentRow);
    if (QScrollArea *scroll = scrollOf(pane)) memory.scroll = scroll->verticalScrollBar()->value();
    return memory;
}

void PanelView::placeFocusAfter(const PaneMove &move) {
    const bool back = m_cameFrom.contains(move.from) && m_cameFrom.value(move.from) == move.to;
    if (!back) m_cameFrom.insert(move.to, move.from);
    QWidget *pane = m_panes->current();
    // The new pane and the header's new button come on screen now, not on the next turn of the event
    // loop: the focus goes into them.
    pane->show();
    if (QWidget *lead = m_header->leadWidget(); lead && !lead->isVisible() && m_header->isVisible())
        lead->show();
    const QList<QWidget *> stops = stopsIn(pane);
    const PaneMemory memory = back ? m_memory.value(move.to) : PaneMemory();
    QWidget *target = nullptr;
    if (memory.stop >= 0 && memory.stop < stops.size())
        target = stops.at(memory.stop);
    else if (!stops.isEmpty())
        target = stops.first();
    else if (isTabStop(m_header->leadWidget()))
        target = m_header->leadWidget();
    if (!target) return;
    target->setFocus(move.keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    // After the focus: a list that takes it by Tab starts at its first row.
    if (memory.row.isValid()) target->setProperty(kCurrentRow, memory.row);
    if (!back) return;
    // The pane is laid out on the next turn; then it scrolls back to where it was.
    const QPointer<QWidget> shown(pane);
    const QPointer<QWidget> focused(target);
    const int scroll = memory.scroll;
    QTimer::singleShot(0, this, [shown, focused, scroll] {
        QScrollArea *area = shown ? scrollOf(shown) : nullptr;
        if (!area) return;
        area->verticalScrollBar()->setValue(scroll);
        if (focused && area->isAncestorOf(focused)) area->ensureWidgetVisible(focused, 0, kScrollMargin);
    });
}

void PanelView::placeOpeningFocus() {
    if (m_flyout || !isVisible()) return;
    QWidget *focus = window()->focusWidget();
    const bool onWindowButton = focus == static_cast<QWidget *>(m_header->closeButton()) ||
                                focus == static_cast<QWidget *>(m_header->minimizeButton());
    QWidget *target = focus;
    if (!focus || onWindowButton) {
        const QList<QWidget *> stops = stopsIn(m_panes->current());
        target = stops.isEmpty() ? m_header->leadWidget() : stops.first();
    }
    if (!isTabStop(target) || target == QApplication::focusWidget()) return;
    // A control that had the focus gets it back as it had it; the pane's first control without a ring.
    target->setFocus(target == focus ? Qt::ActiveWindowFocusReason : Qt::OtherFocusReason);
}

bool PanelView::event(QEvent *event) {
    // The window gives the focus back to where it was (or to its first control) after it is told that
    // it became active; the window passes the news on to its children.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &PanelView::placeOpeningFocus);
    return QWidget::event(event);
}

void PanelView::refresh() {
    if (const std::optional<PaneMove> move = std::exchange(m_move, std::nullopt)) placeFocusAfter(*move);
    m_tabs->setVisible(showsTabBar(m_model.pane(), m_model.serviceOk(), !m_model.networks().isEmpty()));

    const bool open = m_model.netMenuOpen();
    if (open && !m_flyout) {
        m_catcher = new ClickCatcher(m_model, this);
        m_flyout = new NetworkFlyout(m_model, this);
        layOverlay();
        m_catcher->show();
        m_flyout->show();
        m_catcher->raise();
        m_flyout->raise();
        // Opened from the keyboard, the list takes the focus, starting at the network in view.
        if (showsFocusRing(m_header->leadWidget())) {
            const QList<FlyoutRow *> rows = static_cast<NetworkFlyout *>(m_flyout)->rows();
            const auto selected = std::find_if(rows.cbegin(), rows.cend(),
                                               [](const FlyoutRow *row) { return row->data().selected; });
            if (selected != rows.cend())
                (*selected)->setFocus(Qt::TabFocusReason);
            else if (!rows.isEmpty())
                rows.first()->setFocus(Qt::TabFocusReason);
        }
    } else if (!open && m_flyout) {
        QWidget *focused = QApplication::focusWidget();
        const bool hadFocus = focused && m_flyout->isAncestorOf(focused);
        const bool keyboard = focusOrigin(focused) == FocusOrigin::keyboard;
        QWidget *layers[] = {m_catcher, m_flyout};
        m_catcher = nullptr;
        m_flyout = nullptr;
        // The focus goes back to the network button that opened the list.
        if (hadFocus) m_header->leadWidget()->setFocus(keyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        // Either may be the sender of the click that closed the flyout: they go on the next turn.
        for (QWidget *layer : layers) {
            layer->hide();
            layer->deleteLater();
        }
    }
}

bool PanelView::readsBefore(const QRect &a, const QRect &b, Qt::LayoutDirection direction) {
    const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    const bool sameLine = shared > kSameLineShare * std::min(a.height(), b.height());
    if (!sameLine) return a.top() < b.top();
    return direction == Qt::RightToLeft ? a.right() > b.right() : a.left() < b.left();
}

QList<QWidget *> PanelView::tabStops() const {
    QList<QWidget *> stops;
    // The flyout is modal: the click catcher keeps the pointer in it, and the keyboard stays too.
    collectStops(m_flyout ? m_flyout : this, stops);
    return stops;
}

bool PanelView::moveFocus(bool next) {
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty()) return true;
    QWidget *current = QApplication::focusWidget();
    qsizetype index = -1;
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (current && (stops.at(i) == current || stops.at(i)->isAncestorOf(current))) index = i;
    const qsizetype count = stops.size();
    qsizetype to = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
    // Focus the program placed (a pane's first control when the pane or the panel opened) shows no
    // ring yet: the first Tab rings that control itself.
    if (index >= 0 && current->isVisible() && focusOrigin(current) == FocusOrigin::none) to = index;
    QWidget *target = stops.at(to);
    // Focus leaving a control that is being hidden (its pane closed) goes on with its own origin: a
    // click that closed the pane rings nothing.
    const bool leavingHidden = current && !current->isVisible();
    Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (leavingHidden && focusOrigin(current) != FocusOrigin::keyboard) reason = Qt::OtherFocusReason;
    // The same control again (the only stop, or the top one the program had focused) must hear of
    // the keyboard too: focus set where it already is sends no event.
    if (target == current) target->clearFocus();
    target->setFocus(reason);
    for (QWidget *up = target->parentWidget(); up && up != this; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            scroll->ensureWidgetVisible(target, 0, kScrollMargin);
    return true;
}

bool PanelView::focusNextPrevChild(bool next) {
    return moveFocus(next);
}

bool PanelView::escape() {
    if (m_model.netMenuOpen()) {
        m_model.setNetMenuOpen(false);
        return true;
    }
    auto *back = qobject_cast<BackButton *>(m_header->leadWidget());
    if (!back || back->titleOnly()) return false;
    back->click();
    return true;
}

void PanelView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && escape()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelView::layOverlay() {
    if (!m_flyout) return;
    m_catcher->setGeometry(rect());
    m_flyout->adjustSize();
    m_flyout->move(titleBarInset() + kFlyoutLeading, kFlyoutTop);
}

void PanelView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layOverlay();
}

void PanelView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::of(this).bg);
}
