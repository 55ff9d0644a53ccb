/*
 * Keeps two replaceable factory functions in one table and calls them when a pane asks for its
 * cards. A maker set later does not change panels already built.
 */
#include "shell/card_panel_makers.h"

namespace {

struct Makers {
    CardPanelMakers::Maker status;
    CardPanelMakers::Maker own;
};

Makers &makers() {
    // Created on first use, so it is ready however early a maker is set.
    static Makers table;
    return table;
}

QWidget *made(const CardPanelMakers::Maker &maker, AppModel &model, QWidget *parent) {
    if (maker) return maker(model, parent);
    return new QWidget(parent);
}

} // namespace

void CardPanelMakers::setStatusCards(Maker maker) {
    makers().status = std::move(maker);
}

void CardPanelMakers::setOwnCards(Maker maker) {
    makers().own = std::move(maker);
}

QWidget *CardPanelMakers::statusCards(AppModel &model, QWidget *parent) {
    return made(makers().status, model, parent);
}

QWidget *CardPanelMakers::ownCards(AppModel &model, QWidget *parent) {
    return made(makers().own, model, parent);
}
