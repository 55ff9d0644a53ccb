#pragma once

#include "platform/user_verifier_linux.h"

#include <QPointer>

class QDialog;
class QLabel;

// The confirmation prompt of approvals and consent requests: a small window above others with the
// reason ("approval.reason"), the fingerprint reader's line while a finger is asked for, the hidden
// password field with OK where the password is offered, and Cancel. The typed text goes to the answer
// only, never to a log, and the field is cleared when the window goes.
class PasswordPromptDialog final : public PasswordPrompt {
public:
    PasswordPromptDialog() = default;
    ~PasswordPromptDialog() override;
    PasswordPromptDialog(const PasswordPromptDialog &) = delete;
    PasswordPromptDialog &operator=(const PasswordPromptDialog &) = delete;

    void ask(const QString &reason, PromptOffer offer,
             std::function<void(std::optional<QString>)> answer) override;
    void showFingerState(const QString &text) override;
    void close() override;

private:
    QPointer<QDialog> m_dialog;
    QPointer<QLabel> m_finger;
};
