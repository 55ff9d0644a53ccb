#include "platform/fingerprint_reader.h"

#include <QHash>

QString fingerStateKey(FingerState state) {
    switch (state) {
    case FingerState::starting:
        return QStringLiteral("bio.finger.starting");
    case FingerState::touch:
        return QStringLiteral("bio.finger.touch");
    case FingerState::swipe:
        return QStringLiteral("bio.finger.swipe");
    case FingerState::tryAgain:
        return QStringLiteral("bio.finger.try_again");
    case FingerState::retryScan:
        return QStringLiteral("bio.finger.retry_scan");
    case FingerState::swipeTooShort:
        return QStringLiteral("bio.finger.swipe_too_short");
    case FingerState::notCentered:
        return QStringLiteral("bio.finger.not_centered");
    case FingerState::removeAndRetry:
        return QStringLiteral("bio.finger.remove_and_retry");
    case FingerState::usePassword:
        return QStringLiteral("bio.finger.use_password");
    }
    return {};
}

FprintStatus fprintVerifyStatus(const QString &result, bool done) {
    using Kind = FprintStatus::Kind;
    if (result == QLatin1String("verify-match")) return {Kind::match, std::nullopt, 0};
    if (result == QLatin1String("verify-no-match"))
        return {Kind::noMatch, std::nullopt, VerifyError::authenticationFailed};
    if (result == QLatin1String("verify-disconnected"))
        return {Kind::failed, std::nullopt, VerifyError::biometryDisconnected};
    static const QHash<QString, FingerState> kRetries{
        {QStringLiteral("verify-retry-scan"), FingerState::retryScan},
        {QStringLiteral("verify-swipe-too-short"), FingerState::swipeTooShort},
        {QStringLiteral("verify-finger-not-centered"), FingerState::notCentered},
        {QStringLiteral("verify-remove-and-retry"), FingerState::removeAndRetry},
    };
    if (const auto retry = kRetries.constFind(result); retry != kRetries.cend())
        return {Kind::retry, *retry, 0};
    // "verify-unknown-error" is the reader failing, not the finger; a result newer than this program
    // knows is read by whether fprintd still waits for a finger.
    if (!done && result != QLatin1String("verify-unknown-error"))
        return {Kind::retry, FingerState::retryScan, 0};
    return {Kind::failed, std::nullopt, VerifyError::biometryNotAvailable};
}

VerifyResult fprintCallFailure(const QString &errorName, const QString &message) {
    // Every refusal leaves the user without a usable reader for now (in use by another program, not
    // allowed by polkit, no device, fprintd gone); only "no fingers enrolled" is told apart.
    const int code = errorName == QLatin1String("net.reactivated.Fprint.Error.NoEnrolledPrints")
                         ? VerifyError::biometryNotEnrolled
                         : VerifyError::biometryNotAvailable;
    return VerifyResult::failed(code, errorName + QStringLiteral(": ") + message);
}
