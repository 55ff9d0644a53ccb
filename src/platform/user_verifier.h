#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Confirming that the person at the keyboard is this computer's user: with a fingerprint, or with the
// user's own password. Results carry the error numbers the approval engine's rules are written in:
namespace VerifyError {
inline constexpr int authenticationFailed = -1; // no match, or the wrong password
inline constexpr int userCancel = -2;
inline constexpr int userFallback = -3;
inline constexpr int systemCancel = -4; // the prompt was taken away (another request, a lock screen)
inline constexpr int biometryNotAvailable = -6;
inline constexpr int biometryNotEnrolled = -7;
inline constexpr int biometryLockout = -8;
inline constexpr int appCancel = -9; // this program withdrew the prompt
inline constexpr int biometryNotPaired = -12;
inline constexpr int biometryDisconnected = -13; // the reader went away while it was asked
} // namespace VerifyError

// What to accept: a fingerprint only, or a fingerprint or the user's password.
enum class VerifyPolicy { biometrics, ownerAuthentication };

// The end of one prompt. `code` is none when the verifier gave no error number.
struct VerifyResult {
    bool ok = false;
    std::optional<int> code;
    QString message; // for the log; never holds what the user typed

    [[nodiscard]] static VerifyResult success() { return {true, std::nullopt, {}}; }
    [[nodiscard]] static VerifyResult failed(int code, QString message) {
        return {false, code, std::move(message)};
    }
};

// Whether a policy can be evaluated now, and the error number when not.
struct VerifyCheck {
    bool ok = false;
    int code = 0;
};

// One open prompt. Withdrawing it ends it with appCancel (its reply still comes, once). Dropping the
// handle does not end the prompt: it stays until the user answers or it is withdrawn.
class VerificationPrompt {
public:
    virtual ~VerificationPrompt() = default;
    virtual void invalidate() = 0;
};

class UserVerifier {
public:
    virtual ~UserVerifier() = default;
    // Main thread; never prompts.
    [[nodiscard]] virtual VerifyCheck canEvaluate(VerifyPolicy policy) const = 0;
    // Opens a prompt showing `reason`. `reply` is called exactly once, on any thread (callers hop to
    // their own). Main thread.
    [[nodiscard]] virtual std::shared_ptr<VerificationPrompt>
    evaluate(VerifyPolicy policy, const QString &reason, std::function<void(VerifyResult)> reply) = 0;
    // The fingers a fingerprint would be checked against now: their names, sorted, or none when this
    // verifier has no reader or cannot tell. `done` comes on the main thread, inside this call or later.
    // Main thread.
    virtual void enrolledFingers(std::function<void(std::optional<QStringList>)> done) { done(std::nullopt); }
};
