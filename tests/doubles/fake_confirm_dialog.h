#pragma once

#include "model/confirm_dialog.h"

#include <QList>

// Answers the destructive question as told and remembers what it was asked.
class FakeConfirm final : public ConfirmDialog {
public:
    bool answer = false;
    QList<DestructiveQuestion> asked;
    bool confirmDestructive(const DestructiveQuestion &question) override {
        asked.append(question);
        return answer;
    }
};
