#pragma once

#include "approvals/card_entry.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <chrono>

class AppModel;
class CardView;
class KitLabel;
class QVBoxLayout;

// A column of card views, one per card of a list, centred, spacing 8. A card keeps its view across
// rebuilds by its "card_id", so what the user is doing in it (keyboard focus, hover, typed digits) stays;
// a card that left the list loses its view, a new one gets a view in its list position.
class CardList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;

    CardList(AppModel &model, QWidget *parent = nullptr);

    // Shows these cards, each as of `now` (the service's clock).
    void showCards(const QList<CardEntryPtr> &cards, const QDateTime &now);
    [[nodiscard]] QList<CardView *> views() const { return m_order; }

private:
    AppModel &m_model;
    QVBoxLayout *m_stack;
    QHash<QString, CardView *> m_views; // by card id (and its repeat number, for a repeated id)
    QList<CardView *> m_order;
};

// What both card panels share: they show their list again at every change of the model, at every second
// of the cards model's tick that changed nothing else, and, while they are on screen and list a card,
// once a second of their own, so countdowns and request times move on by themselves.
// Each rebuild reads the list and the service's clock (local time plus the cards model's skew) afresh.
class CardsPanelBase : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRebuildInterval{1000};

    // The timer's work: the list and the clock read again, every card view shown again.
    void rebuild();
    [[nodiscard]] bool ticking() const { return m_tick.isActive(); }
    [[nodiscard]] QList<CardView *> views() const { return m_list->views(); }

protected:
    CardsPanelBase(AppModel &model, QWidget *parent);
    [[nodiscard]] virtual QList<CardEntryPtr> listed() const = 0;
    virtual void rebuildAround() {}
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    AppModel &m_model;
    CardList *m_list;

private:
    void followTick();

    QTimer m_tick;
};

// The approval cards of one place under the panel's title: every card that is not a sign-in on the status
// pane, other devices' sign-ins in the authenticator. While the service cannot be reached and any card is
// held, a note says the cards cannot be answered now.
class CardsPanel : public CardsPanelBase {
    Q_OBJECT
public:
    enum class Place { status, authenticator };
    static constexpr int kTopPadding = 6;
    static constexpr int kTitleFontPx = 11;

    CardsPanel(AppModel &model, Place place, QWidget *parent = nullptr);

    [[nodiscard]] Place place() const { return m_place; }
    [[nodiscard]] KitLabel *title() const { return m_title; }
    [[nodiscard]] bool showsUnreachableNote() const;

protected:
    [[nodiscard]] QList<CardEntryPtr> listed() const override;
    void rebuildAround() override;

private:
    Place m_place;
    KitLabel *m_title;
    KitLabel *m_note;
};

// This computer's own sign-in cards, in the embedded sign-in and on the status pane while the sign-in
// runs in the browser: the cards alone, without a title or padding.
class OwnCardPanel : public CardsPanelBase {
    Q_OBJECT
public:
    explicit OwnCardPanel(AppModel &model, QWidget *parent = nullptr);

protected:
    [[nodiscard]] QList<CardEntryPtr> listed() const override;
};
