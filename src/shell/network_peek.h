#pragma once

#include <QWidget>

class AppModel;
class HelpCard;
class KitLabel;
class MainButton;
class PrimaryButton;
class RowCard;
class StateRing;

// What the status pane shows instead of itself while the user looks at another network than the one in
// use: that network as it would be once connected, and a button that asks to switch to it. The switch
// is confirmed through the main button's pair; the details and the help card stay meanwhile.
class PeekBody : public QWidget {
    Q_OBJECT
public:
    explicit PeekBody(AppModel &model, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subLine() const;
    [[nodiscard]] PrimaryButton *connectButton() const { return m_connect; }
    [[nodiscard]] MainButton *mainButton() const { return m_main; }
    [[nodiscard]] RowCard *details() const { return m_details; }
    [[nodiscard]] HelpCard *helpCard() const { return m_help; }

private:
    AppModel &m_model;
    StateRing *m_ring;
    KitLabel *m_title;
    KitLabel *m_sub;
    PrimaryButton *m_connect;
    MainButton *m_main;
    RowCard *m_details;
    HelpCard *m_help;
};
