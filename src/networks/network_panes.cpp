/*
 * Gives the pane switch one maker for each of four pages, so that a pane is made from a page value
 * and not by naming its class. The makers capture nothing, and each call allocates a new pane with
 * the model and parent passed in.
 */
#include "networks/network_panes.h"

#include "model/app_model.h"
#include "networks/edit_network_pane.h"
#include "networks/enroll_pane.h"
#include "networks/manual_pane.h"
#include "networks/settings_pane.h"
#include "shell/pane_switch.h"

void installNetworkPanes() {
    PaneSwitch::setMaker(PaneSwitch::Page::enroll,
                         [](AppModel &model, QWidget *parent) { return new EnrollPane(model, parent); });
    PaneSwitch::setMaker(PaneSwitch::Page::manual,
                         [](AppModel &model, QWidget *parent) { return new ManualPane(model, parent); });
    PaneSwitch::setMaker(PaneSwitch::Page::editNetwork,
                         [](AppModel &model, QWidget *parent) { return new EditNetworkPane(model, parent); });
    PaneSwitch::setMaker(PaneSwitch::Page::settings,
                         [](AppModel &model, QWidget *parent) { return new SettingsPane(model, parent); });
}
