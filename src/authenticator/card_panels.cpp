/*
 * Registers with the shell two factories, each of which builds a new card panel for the given
 * model and parent.
 */
#include "authenticator/card_panels.h"

#include "authenticator/cards_panel.h"
#include "shell/card_panel_makers.h"

void installCardPanels() {
    CardPanelMakers::setStatusCards([](AppModel &model, QWidget *parent) {
        return new CardsPanel(model, CardsPanel::Place::status, parent);
    });
    CardPanelMakers::setOwnCards(
        [](AppModel &model, QWidget *parent) { return new OwnCardPanel(model, parent); });
}
