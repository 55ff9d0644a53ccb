#pragma once

#include <QString>

// A question that ends in a destructive step: the message, the explanation under it, the title of the
// destructive button (the first one) and of the cancel button.
struct DestructiveQuestion {
    QString message;
    QString informative;
    QString confirmTitle;
    QString cancelTitle;
};

// Asks the user a destructive question and waits for the answer. The desktop asks with a modal alert
// brought to the front; tests answer it themselves. Main thread.
class ConfirmDialog {
public:
    virtual ~ConfirmDialog() = default;
    // True only when the user chose the destructive button; closing or cancelling the alert is false.
    [[nodiscard]] virtual bool confirmDestructive(const DestructiveQuestion &question) = 0;
};
