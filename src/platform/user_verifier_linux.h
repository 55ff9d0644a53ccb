#pragma once

#include "platform/user_verifier.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Our own password prompt, shown by the desktop shell: the reason, a hidden field, OK and Cancel.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // `answer` gets the typed password, or none when the user cancelled. Main thread.
    virtual void ask(const QString &reason, std::function<void(std::optional<QString>)> answer) = 0;
    // Takes the prompt away; `answer` is not called after.
    virtual void close() = 0;
};
using PasswordPromptFactory = std::function<std::unique_ptr<PasswordPrompt>()>;

// This platform's user verification: the user's own password in our prompt, checked with PAM
// (service file "zk4vpn") on a thread of its own. Fingerprint verification through fprintd is not
// offered by this verifier, so it reports the biometrics-only policy as unavailable and the password
// stands in for "fingerprint or password".
class LinuxUserVerifier final : public UserVerifier {
public:
    explicit LinuxUserVerifier(PasswordPromptFactory prompts, QString pamService = QStringLiteral("zk4vpn"));

    [[nodiscard]] VerifyCheck canEvaluate(VerifyPolicy policy) const override;
    [[nodiscard]] std::shared_ptr<VerificationPrompt>
    evaluate(VerifyPolicy policy, const QString &reason, std::function<void(VerifyResult)> reply) override;

private:
    PasswordPromptFactory m_prompts;
    QString m_service;
};
