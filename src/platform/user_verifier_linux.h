#pragma once

#include "platform/fingerprint_reader.h"
#include "platform/user_verifier.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What a prompt offers besides its reason and Cancel.
struct PromptOffer {
    bool fingerprint = false; // a line saying what the reader wants (showFingerState)
    bool password = true;     // a hidden field with OK
};

// Our own confirmation prompt, shown by the desktop shell: the reason, the fingerprint line and the
// password field as offered, and Cancel.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // `answer` gets the typed password, or none when the user cancelled. Main thread.
    virtual void ask(const QString &reason, PromptOffer offer,
                     std::function<void(std::optional<QString>)> answer) = 0;
    // The fingerprint line's text (already localised). Main thread.
    virtual void showFingerState(const QString &text) = 0;
    // Takes the prompt away; `answer` is not called after.
    virtual void close() = 0;
};
using PasswordPromptFactory = std::function<std::unique_ptr<PasswordPrompt>()>;

// This platform's user verification, in our own prompt showing the caller's reason:
// - a fingerprint through the reader (fprintd) when a reader with enrolled fingers of the user exists;
// - the user's own password, checked with PAM (service file "zk4vpn") on a thread of its own.
// "Fingerprint only" offers the reader alone and is unavailable without one. "Fingerprint or password"
// offers the password field, and the reader beside it when there is one: whichever the user gives
// first decides; a finger that does not match leaves the password to try.
class LinuxUserVerifier final : public UserVerifier {
public:
    explicit LinuxUserVerifier(PasswordPromptFactory prompts,
                               std::shared_ptr<FingerprintReader> reader = nullptr,
                               QString pamService = QStringLiteral("zk4vpn"));

    [[nodiscard]] VerifyCheck canEvaluate(VerifyPolicy policy) const override;
    [[nodiscard]] std::shared_ptr<VerificationPrompt>
    evaluate(VerifyPolicy policy, const QString &reason, std::function<void(VerifyResult)> reply) override;
    void enrolledFingers(std::function<void(std::optional<QStringList>)> done) override;

private:
    [[nodiscard]] bool readerPresent() const { return m_reader && m_reader->present(); }

    PasswordPromptFactory m_prompts;
    std::shared_ptr<FingerprintReader> m_reader;
    QString m_service;
};
