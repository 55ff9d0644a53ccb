#pragma once

#include "model/confirm_dialog.h"

class QWidget;

// The desktop's destructive question: a modal warning alert whose first button is the destructive one
// and whose second is Cancel (also the Escape key), brought to the front before it runs.
class MessageBoxConfirm final : public ConfirmDialog {
public:
    explicit MessageBoxConfirm(QWidget *parent = nullptr)
        : m_parent(parent) {}
    [[nodiscard]] bool confirmDestructive(const DestructiveQuestion &question) override;

private:
    QWidget *m_parent;
};
