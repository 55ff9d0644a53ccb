/*
 * Keeps columns of approval cards in step with the cards model. A rebuild updates what surrounds
 * the list, asks the subclass which cards to list, hands them to CardList with the service's
 * clock, and then starts or stops the timer. The model's signals, the timer and the show event all
 * lead to this one rebuild. CardList matches cards to the views it already has, so a rebuild
 * changes views in place where it can.
 */
#include "authenticator/cards_panel.h"

#include "approvals/cards_model.h"
#include "authenticator/card_view.h"
#include "model/app_model.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QVBoxLayout>

CardList::CardList(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_stack(new QVBoxLayout(this)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kSpacing);
}

void CardList::showCards(const QList<CardEntryPtr> &cards, const QDateTime &now) {
    QHash<QString, CardView *> kept;
    QList<CardView *> order;
    QHash<QString, int> repeats;
    for (const CardEntryPtr &card : cards) {
        const QString id = card->cardID();
        // Cards that share an id are told apart by their order of appearance: two cards with id
        // "a" get the keys "a#0" and "a#1", so each has its own view.
        const QString key = id + QLatin1Char('#') + QString::number(repeats[id]++);
        // Taking the view out of the old map matters: what remains in m_views after the loop is
        // exactly the views whose cards left, and those are deleted below.
        CardView *view = m_views.take(key);
        if (!view) view = new CardView(m_model, card, this);
        view->showEntry(card, now);
        kept.insert(key, view);
        order.append(view);
    }
    // Cards that left: their view may hold the button whose press led here, so it goes on the next turn.
    for (CardView *gone : std::as_const(m_views)) {
        m_stack->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_views = kept;
    // An unchanged order leaves the layout alone. Otherwise positions are settled from the front,
    // and only misplaced views move: going from A, B to C, A, B inserts C at 0, after which A and
    // B already stand at 1 and 2.
    if (order != m_order) {
        for (int i = 0; i < order.size(); ++i) {
            if (m_stack->indexOf(order.at(i)) != i) {
                m_stack->removeWidget(order.at(i));
                m_stack->insertWidget(i, order.at(i));
            }
            order.at(i)->show();
        }
        m_order = order;
    }
    setVisible(!m_order.isEmpty());
}

CardsPanelBase::CardsPanelBase(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new CardList(model, this)) {
    m_tick.setInterval(kRebuildInterval);
    connect(&m_tick, &QTimer::timeout, this, &CardsPanelBase::rebuild);
    connect(&m_model, &AppModel::changed, this, &CardsPanelBase::rebuild);
    connect(&m_model, &AppModel::cardsSecond, this, &CardsPanelBase::rebuild);
}

void CardsPanelBase::rebuild() {
    CardsModel &cards = m_model.cards();
    rebuildAround();
    m_list->showCards(listed(), cards.gateNow());
    followTick();
}

void CardsPanelBase::followTick() {
    // Every rebuild starts the second afresh, so a model that changes each second is not drawn twice.
    if (isVisible() && !m_list->views().isEmpty())
        m_tick.start();
    else
        m_tick.stop();
}

void CardsPanelBase::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Signals also rebuild a hidden panel, but its timer is stopped, so the times may be old by
    // now. This refreshes them and restarts the timer if a card is listed.
    rebuild();
}

void CardsPanelBase::hideEvent(QHideEvent *event) {
    m_tick.stop();
    QWidget::hideEvent(event);
}

CardsPanel::CardsPanel(AppModel &model, Place place, QWidget *parent)
    : CardsPanelBase(model, parent)
    , m_place(place)
    , m_title(plainLabel(QString(), systemFont(kTitleFontPx, QFont::DemiBold), &Theme::muted, false, this))
    , m_note(plainLabel(QString(), systemFont(kTitleFontPx), &Theme::muted, true, this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, kTopPadding, 0, 0);
    stack->setSpacing(CardList::kSpacing);
    stack->addWidget(m_title);
    stack->addWidget(m_note);
    stack->addWidget(m_list);
    // The first rebuild belongs here and not in the base constructor, where listed() is still pure
    // virtual and the labels do not exist yet.
    rebuild();
}

QList<CardEntryPtr> CardsPanel::listed() const {
    CardsModel &cards = m_model.cards();
    return m_place == Place::status ? cards.nonLoginCards() : cards.loginCards();
}

void CardsPanel::rebuildAround() {
    const CardsModel &cards = m_model.cards();
    m_title->setText(localized(QStringLiteral("card.panel.title")));
    m_note->setText(localized(QStringLiteral("card.msg.unreachable")));
    // All cards count, not only this place's: the note may stand above an empty list.
    m_note->setVisible(!cards.reachable && !cards.items.isEmpty());
}

bool CardsPanel::showsUnreachableNote() const {
    // Asks whether the note would show within this panel, so the answer holds even while the panel
    // itself is hidden.
    return m_note->isVisibleTo(this);
}

OwnCardPanel::OwnCardPanel(AppModel &model, QWidget *parent)
    : CardsPanelBase(model, parent) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_list);
    rebuild();
}

QList<CardEntryPtr> OwnCardPanel::listed() const {
    return m_model.cards().ownSignInCards();
}
