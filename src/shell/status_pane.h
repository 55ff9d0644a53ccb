#pragma once

#include "shell/state_ring.h"

#include <QWidget>

class AccentCard;
class AppModel;
class Chip;
class HelpCard;
class KitLabel;
class LinkButton;
class MainButton;
class PeekBody;
class QStackedLayout;
class QVBoxLayout;
class ShrinkingLabel;
class TapLabel;

// The pane shown for the status tab: the state ring with the headline and the sub-line, the main
// button, the warning blocks (no usable fingerprint reader, a network its organisation removed, an
// active traffic block), the approval cards of this pane, one main card chosen by the connection state
// and the help card. While the user looks at another network the peek body replaces all of it. It
// keeps no state of its own: every published change of the model redraws it.
class StatusPane : public QWidget {
    Q_OBJECT
public:
    enum class MainCard { none, steps, summary, error, captive, idle };

    explicit StatusPane(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] static StateRing::Look ringLook(const AppModel &model);
    [[nodiscard]] static MainCard mainCardFor(const AppModel &model);
    // The organisation refused this device and nothing else went wrong: the headline says it all.
    [[nodiscard]] static bool deniedAndIdle(const AppModel &model);

    // What the pane shows now, for tests and the screenshot checks.
    [[nodiscard]] bool showsPeek() const;
    [[nodiscard]] MainCard mainCard() const { return m_mainCardKind; }
    [[nodiscard]] QWidget *mainCardWidget() const { return m_mainCard; }
    [[nodiscard]] StateRing *ring() const { return m_ring; }
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString subLine() const;
    [[nodiscard]] KitLabel *subLabel() const;
    [[nodiscard]] MainButton *mainButton() const { return m_main; }
    [[nodiscard]] PeekBody *peekBody() const { return m_peek; }
    [[nodiscard]] HelpCard *helpCard() const { return m_help; }
    [[nodiscard]] QWidget *biometricBlock() const;
    [[nodiscard]] QWidget *removedBlock() const;
    [[nodiscard]] LinkButton *killSwitchLink() const { return m_liftBlock; }
    [[nodiscard]] Chip *warningChip() const { return m_chip; }
    // The places of the approval cards (made through CardPanelMakers).
    [[nodiscard]] QWidget *cardsPanel() const { return m_cards; }
    [[nodiscard]] QWidget *ownCardPanel() const { return m_ownCards; }

private:
    void refresh();
    void refreshHeadline();
    void refreshMainCard();

    AppModel &m_model;
    QStackedLayout *m_bodies;
    KitLabel *m_note;
    StateRing *m_ring;
    ShrinkingLabel *m_headline;
    TapLabel *m_sub;
    Chip *m_chip;
    MainButton *m_main;
    AccentCard *m_biometric;
    KitLabel *m_biometricText;
    AccentCard *m_removed;
    KitLabel *m_removedText;
    LinkButton *m_liftBlock;
    QWidget *m_ownCards;
    QWidget *m_cards;
    QVBoxLayout *m_mainCardSlot;
    QWidget *m_mainCardBox;
    QWidget *m_mainCard = nullptr;
    MainCard m_mainCardKind = MainCard::none;
    HelpCard *m_help;
    PeekBody *m_peek;
    // Whether the sub-line showed the update notice when it was last drawn (a tap opens the download).
    bool m_subShowsUpdate = false;
};
