#pragma once

#include <QWidget>

#include <functional>

class AppModel;

// The approval cards' panels are drawn by the authenticator screens, which are built on the shell and
// cannot be named here without pointing against the library arrows. The shell's panes (the status pane,
// the embedded sign-in) place them through these makers, which the program installs at start-up; a place
// without a maker gets an empty widget.
class CardPanelMakers {
public:
    using Maker = std::function<QWidget *(AppModel &model, QWidget *parent)>;

    // The cards the status pane lists (every card that is not a sign-in).
    static void setStatusCards(Maker maker);
    // This computer's own sign-in cards.
    static void setOwnCards(Maker maker);

    [[nodiscard]] static QWidget *statusCards(AppModel &model, QWidget *parent);
    [[nodiscard]] static QWidget *ownCards(AppModel &model, QWidget *parent);
};
