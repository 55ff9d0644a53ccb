/*
 * Mirrors the titles of the model's own sign-in cards: each model change runs refresh, which
 * refills the list only when the titles or their order differ from those last shown.
 */
#include "shell/own_card_panel.h"

#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "shell/cards_panel.h"

#include <QVBoxLayout>

OwnCardPanel::OwnCardPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QWidget(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_list);
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    connect(&m_model, &AppModel::changed, this, &OwnCardPanel::refresh);
    refresh();
}

void OwnCardPanel::refresh() {
    QStringList titles;
    for (const CardEntryPtr &card : m_model.cards().ownSignInCards())
        titles.append(card->title());
    // With no cards the constructor's call already ends here, as m_titles starts empty.
    if (titles == m_titles) return;
    m_titles = titles;
    fillCardList(m_list, m_titles);
}
