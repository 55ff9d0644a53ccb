#pragma once

#include <QDBusConnection>
#include <QObject>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

// Whether this machine has a fingerprint reader the desktop can use for the current user: the fprintd
// service has a default device and the user has enrolled fingers on it.
//
// The bus is never asked while someone waits for the answer. The probe asks fprintd asynchronously,
// each call with a short time-out, and keeps the answer; it asks again when fprintd appears on the bus
// or leaves it and when a device reports the end of an enrolment. Readers take the kept answer.
//
// The probe lives on the thread that made it (the main thread in the program), which must run an event
// loop; available() and hasBiometricReader() may be read from any thread.
class BiometricReaderProbe : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCallTimeout{1000};

    // Starts the first probe at once.
    explicit BiometricReaderProbe(const QDBusConnection &bus, QObject *parent = nullptr);
    ~BiometricReaderProbe() override;

    // The last answer; false until the first probe has answered.
    [[nodiscard]] bool available() const { return m_available.load(std::memory_order_acquire); }
    // Asks fprintd again; an answer of a probe still under way is then dropped.
    void refresh();

    // The probe hasBiometricReader() reads; none (nullptr) until the program installs one. The caller
    // keeps ownership and installs nullptr before destroying it.
    static void installShared(BiometricReaderProbe *probe);

Q_SIGNALS:
    // After every probe that finished, on the probe's thread.
    void answered(bool available);
    // After a probe whose answer differs from the one before (the first "true" included).
    void changed(bool available);

private:
    Q_SLOT void enrollStatus(const QString &result, bool done);
    void finish(bool available);

    QDBusConnection m_bus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::atomic<bool> m_available{false};
    quint64 m_round = 0; // the probe under way; answers of older rounds are dropped
};

// The shared probe's answer; false without one. Never blocks; any thread.
[[nodiscard]] bool hasBiometricReader();

// Asks fprintd which fingers this user enrolled on its default device: their names, sorted; the empty
// list when there are none; none when there is no fprintd or device, or no answer within `timeout`.
// `done` comes later on `context`'s thread, and not once `context` is gone.
void askEnrolledFingers(const QDBusConnection &bus, QObject *context, std::chrono::milliseconds timeout,
                        std::function<void(std::optional<QStringList>)> done);
