#pragma once

#include "platform/user_verifier.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What the reader wants of the person now, for the line under the prompt's reason.
enum class FingerState {
    starting,       // the reader is being claimed
    touch,          // waiting for a finger on a press reader
    swipe,          // waiting for a finger on a swipe reader
    tryAgain,       // not recognised; another attempt is open
    retryScan,      // the sample was unreadable
    swipeTooShort,  //
    notCentered,    //
    removeAndRetry, //
    usePassword,    // the fingerprint is over (no match, reader gone); the password is still offered
};

// The string-table key of a state's line.
[[nodiscard]] QString fingerStateKey(FingerState state);

// One verification under way. cancel() stops it: the reader is released and no result follows.
class FingerprintScan {
public:
    virtual ~FingerprintScan() = default;
    virtual void cancel() = 0;
};

// The machine's fingerprint reader, confirming that the finger on it is one the user enrolled.
class FingerprintReader {
public:
    virtual ~FingerprintReader() = default;
    // Whether a reader with enrolled fingers of this user exists now. Never blocks; any thread.
    [[nodiscard]] virtual bool present() const = 0;
    // Starts verifying against any enrolled finger. `state` may come many times and `done` exactly once,
    // both on the main thread and never inside this call, unless cancel() came first. Main thread.
    [[nodiscard]] virtual std::shared_ptr<FingerprintScan> verify(std::function<void(FingerState)> state,
                                                                  std::function<void(VerifyResult)> done) = 0;
    // The fingers this user has enrolled now, asked afresh: their names, sorted (empty for none), or none
    // when the reader cannot tell. `done` comes on the main thread, inside this call or later. Main thread.
    virtual void enrolledFingers(std::function<void(std::optional<QStringList>)> done) = 0;
};

// How fprintd's "VerifyStatus" results read here: a match, a further sample wanted (with the hint to
// show), a no-match, or an end with an error number.
struct FprintStatus {
    enum class Kind { match, retry, noMatch, failed };
    Kind kind = Kind::failed;
    std::optional<FingerState> hint; // retry only
    int code = 0;                    // noMatch and failed
};
[[nodiscard]] FprintStatus fprintVerifyStatus(const QString &result, bool done);

// A failed fprintd call (Claim, VerifyStart, …, or the bus itself) as the end of a verification.
[[nodiscard]] VerifyResult fprintCallFailure(const QString &errorName, const QString &message);
