#pragma once

#include <QString>

#include <variant>

// Why a hand-off configuration could not be turned into the system client's configuration; its code and
// text go into the failure report unchanged.
struct IKEv2DriverError {
    QString code;
    QString text;
    bool operator==(const IKEv2DriverError &) const = default;
};

// A value, or why there is none.
template<class T> using DriverOutcome = std::variant<T, IKEv2DriverError>;

inline constexpr char kIKEv2FailedCode[] = "SVC-IKEV2-FAILED";

[[nodiscard]] inline IKEv2DriverError configurationError(const QString &text) {
    return {QString::fromLatin1(kIKEv2FailedCode), text};
}
