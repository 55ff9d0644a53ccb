#pragma once

#include "platform/fingerprint_reader.h"

#include <QDBusConnection>
#include <QPointer>

#include <chrono>
#include <functional>

// The fingerprint reader through fprintd on the system bus. A verification claims fprintd's default
// device for this user, verifies against any enrolled finger, and stops and releases the device when
// it ends or is cancelled. fprintd ties the claim to our bus connection, so a crash releases it too.
// Every bus call is asynchronous with a time-out: nothing waits on the main thread.
class LinuxFingerprintReader final : public FingerprintReader {
public:
    // Claim may wait for polkit.
    static constexpr std::chrono::milliseconds kCallTimeout{10'000};
    // Fingers that do not match before the verification ends as a no-match, as the desktop's own
    // fingerprint login allows.
    static constexpr int kAttempts = 3;

    // `present` is the kept answer of the reader probe (hasBiometricReader in the program).
    LinuxFingerprintReader(const QDBusConnection &bus, std::function<bool()> present);

    [[nodiscard]] bool present() const override { return m_present && m_present(); }
    [[nodiscard]] std::shared_ptr<FingerprintScan> verify(std::function<void(FingerState)> state,
                                                          std::function<void(VerifyResult)> done) override;
    void enrolledFingers(std::function<void(std::optional<QStringList>)> done) override;

private:
    QDBusConnection m_bus;
    std::function<bool()> m_present;
    QPointer<QObject> m_last; // the latest verification, until it has released the device
};
