/*
 * Registers with PaneSwitch a lambda for each of three pages, which builds the pane under the
 * parent it is handed, and leaves the network and card panes to their own installers.
 */
#include "app/pane_makers.h"

#include "authenticator/authenticator_pane.h"
#include "authenticator/card_panels.h"
#include "history_views/history_item_pane.h"
#include "history_views/history_pane.h"
#include "model/app_model.h"
#include "networks/network_panes.h"
#include "shell/pane_switch.h"

void installPaneMakers() {
    PaneSwitch::setMaker(PaneSwitch::Page::history,
                         [](AppModel &model, QWidget *parent) { return new HistoryPane(model, parent); });
    PaneSwitch::setMaker(PaneSwitch::Page::historyItem, [](AppModel &model, QWidget *parent) {
        // The save callback keeps a reference to the model, so the model must outlive it.
        return new HistoryItemPane(
            model, [&model] { model.saveDiagnostics(); }, parent);
    });
    PaneSwitch::setMaker(PaneSwitch::Page::authenticator, [](AppModel &model, QWidget *parent) {
        return new AuthenticatorPane(model, parent);
    });
    installNetworkPanes();
    installCardPanels();
}
