#pragma once

#include "model/app_model.h"

#include <QWidget>

class KitLabel;
class TitleRowButton;

// The remove button of a network with its explanation: "Remove network…" in `bad` when the network
// may be removed, greyed in `off` and inert with the "disconnect first" hint when it is the active one.
// Removing asks the model, which asks the user; a confirmed removal closes the editor.
class RemoveNetworkBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopInset = 8;
    static constexpr int kSpacing = 6;
    static constexpr int kHintInset = 4;

    RemoveNetworkBlock(AppModel &model, NetworkRecord network, QWidget *parent = nullptr);

    // Reads whether the network may be removed and the texts again.
    void refresh();
    [[nodiscard]] TitleRowButton *button() const { return m_button; }
    [[nodiscard]] KitLabel *hint() const { return m_hint; }

private:
    AppModel &m_model;
    NetworkRecord m_network;
    TitleRowButton *m_button;
    KitLabel *m_hint;
};
