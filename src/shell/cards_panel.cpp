/*
 * Shows the titles of one place's approval cards and rebuilds them when the model's list of titles
 * changes. refresh compares the new titles with the ones last shown, so other model changes leave
 * the card widgets alone.
 */
#include "shell/cards_panel.h"

#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "shell/card.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QVBoxLayout>

void fillCardList(QWidget *list, const QStringList &titles) {
    auto *stack = static_cast<QVBoxLayout *>(list->layout());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // The list must already have a QVBoxLayout, as the cast is unchecked.
    while (QLayoutItem *item = stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &title : titles) {
        auto *card = new Card(true, 0, list);
        card->addWidget(plainLabel(title, systemFont(13, QFont::DemiBold), &Theme::ink, true, card));
        stack->addWidget(card);
    }
}

CardsPanel::CardsPanel(AppModel &model, Place place, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_place(place)
    , m_note(
          plainLabel(localized(QStringLiteral("card.msg.unreachable")), systemFont(11), &Theme::muted, true))
    , m_list(new QWidget(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 6, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(plainLabel(localized(QStringLiteral("card.panel.title")),
                                systemFont(11, QFont::DemiBold), &Theme::muted, false));
    stack->addWidget(m_note);
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    stack->addWidget(m_list);
    // refresh returns early while the titles equal the initially empty m_titles, so an empty list
    // has to start hidden.
    m_list->setVisible(false);
    connect(&m_model, &AppModel::changed, this, &CardsPanel::refresh);
    refresh();
}

void CardsPanel::refresh() {
    CardsModel &cards = m_model.cards();
    // Set before the early return, because reachability can change while the titles stay the same.
    // It looks at all the cards, so the note can show even when this place lists none.
    m_note->setVisible(!cards.reachable && !cards.items.isEmpty());
    const QStringList titles = shownTitles();
    if (titles == m_titles) return;
    m_titles = titles;
    fillCardList(m_list, m_titles);
    m_list->setVisible(!m_titles.isEmpty());
}

QStringList CardsPanel::shownTitles() const {
    CardsModel &cards = m_model.cards();
    QStringList titles;
    const QList<CardEntryPtr> listed = m_place == Place::status ? cards.nonLoginCards() : cards.loginCards();
    for (const CardEntryPtr &card : listed)
        titles.append(card->title());
    return titles;
}

bool CardsPanel::showsUnreachableNote() const {
    // Asks relative to this panel, so the answer does not depend on whether the panel itself is on
    // screen.
    return m_note->isVisibleTo(this);
}
