#include "shell/panel_view.h"

#include "platform/color_scheme.h"
#include "shell/header_bar.h"
#include "shell/kit_font.h"
#include "shell/network_flyout.h"
#include "shell/pane_switch.h"
#include "shell/panel_metrics.h"
#include "shell/tab_bar.h"
#include "shell/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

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

void PanelView::refresh() {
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
    } else if (!open && m_flyout) {
        // Either may be the sender of the click that closed the flyout: they go on the next turn.
        for (QWidget *layer : {m_catcher, m_flyout}) {
            layer->hide();
            layer->deleteLater();
        }
        m_catcher = nullptr;
        m_flyout = nullptr;
    }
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
