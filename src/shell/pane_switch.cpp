/*
 * Keeps one child view in step with the model: the constructor makes the first, and each model
 * change runs refresh, which replaces it only when pageFor gives another page. Makers sit in one
 * table for the whole process and are looked up when a page is made, so a maker set later leaves
 * the view on display as it is.
 */
#include "shell/pane_switch.h"

#include "shell/status_pane.h"

#include <QHash>
#include <QVBoxLayout>

namespace {

// The table is built on first use, so a maker can be installed however early the call comes.
QHash<PaneSwitch::Page, PaneSwitch::Maker> &makers() {
    static QHash<PaneSwitch::Page, PaneSwitch::Maker> table;
    return table;
}

} // namespace

PaneSwitch::Page PaneSwitch::pageFor(AppModel::Pane pane, bool formPending) {
    switch (pane) {
    case AppModel::Pane::status:
        return Page::status;
    case AppModel::Pane::history:
        return Page::history;
    case AppModel::Pane::historyItem:
        return Page::historyItem;
    case AppModel::Pane::enroll:
        return Page::enroll;
    case AppModel::Pane::manual:
        return Page::manual;
    case AppModel::Pane::editNetwork:
        return Page::editNetwork;
    case AppModel::Pane::trust:
        return Page::trust;
    case AppModel::Pane::login:
        // A form that appears or goes while the pane stays at login changes the page, so refresh
        // swaps the view then too.
        return formPending ? Page::loginForm : Page::loginWeb;
    case AppModel::Pane::authenticator:
        return Page::authenticator;
    case AppModel::Pane::settings:
        return Page::settings;
    }
    return Page::status;
}

PaneSwitch::PaneSwitch(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_page = pageFor(m_model.pane(), m_model.formAsk().has_value());
    m_current = make(m_page);
    layout->addWidget(m_current);
    QObject::connect(&m_model, &AppModel::changed, this, &PaneSwitch::refresh);
}

void PaneSwitch::refresh() {
    const Page page = pageFor(m_model.pane(), m_model.formAsk().has_value());
    if (page == m_page) return;
    m_page = page;
    // The pane left may be the sender of the change that got here: it goes on the next turn.
    layout()->removeWidget(m_current);
    // Deletion waits for the event loop; until then the old view would still be visible.
    m_current->hide();
    m_current->deleteLater();
    m_current = make(page);
    layout()->addWidget(m_current);
}

void PaneSwitch::setMaker(Page page, Maker maker) {
    makers().insert(page, std::move(maker));
}

QWidget *PaneSwitch::make(Page page) {
    // An empty maker counts as none, since calling an empty std::function throws.
    if (const auto it = makers().constFind(page); it != makers().cend() && *it) return (*it)(m_model, this);
    if (page == Page::status) return new StatusPane(m_model, this);
    return new QWidget(this);
}
