#pragma once

#include "platform/user_verifier_linux.h"

#include <QPointer>

class QDialog;

// The password prompt of approvals and consent requests: a small window above others with the reason
// ("approval.reason"), a hidden field, OK and Cancel. The typed text goes to the answer only, never to
// a log, and the field is cleared when the window goes.
class PasswordPromptDialog final : public PasswordPrompt {
public:
    PasswordPromptDialog() = default;
    ~PasswordPromptDialog() override;
    PasswordPromptDialog(const PasswordPromptDialog &) = delete;
    PasswordPromptDialog &operator=(const PasswordPromptDialog &) = delete;

    void ask(const QString &reason, std::function<void(std::optional<QString>)> answer) override;
    void close() override;

private:
    QPointer<QDialog> m_dialog;
};
