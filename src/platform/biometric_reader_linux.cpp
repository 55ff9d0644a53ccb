/*
 * Asks fprintd on the bus whether the current user has an enrolled finger, and keeps the latest
 * answer in the probe. A refresh runs at construction, whenever the service changes owner and when
 * an enrolment finishes; it ends in finish() unless a newer refresh has started meanwhile. One
 * probe can be installed as the shared one: its answer is then mirrored in a process-wide flag, so
 * hasBiometricReader() needs neither the bus nor the probe.
 */
#include "platform/biometric_reader.h"

#include "platform/pam_password_check.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// The pointer does not own the probe; the probe's destructor clears it. Readers use only the flag
// below and so never dereference a probe that may be going away.
std::atomic<BiometricReaderProbe *> g_shared{nullptr};
std::atomic<bool> g_sharedAvailable{false};

} // namespace

BiometricReaderProbe::BiometricReaderProbe(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus) {
    if (m_bus.isConnected()) {
        // fprintd is started on demand and may come and go: each change of its owner is a new answer.
        m_watcher = std::make_unique<QDBusServiceWatcher>(kFprintService, m_bus,
                                                          QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                         &BiometricReaderProbe::refresh);
        // A finished enrolment may be the user's first finger (any device path).
        m_bus.connect(kFprintService, QString(), kDeviceInterface, QStringLiteral("EnrollStatus"), this,
                      SLOT(enrollStatus(QString, bool)));
    }
    refresh();
}

BiometricReaderProbe::~BiometricReaderProbe() {
    // A failed exchange overwrites its first argument, so it gets a local copy of the pointer. A
    // probe that is not the shared one leaves both globals as they are.
    BiometricReaderProbe *self = this;
    if (g_shared.compare_exchange_strong(self, nullptr)) g_sharedAvailable.store(false);
}

void BiometricReaderProbe::installShared(BiometricReaderProbe *probe) {
    g_shared.store(probe);
    g_sharedAvailable.store(probe && probe->available());
}

void BiometricReaderProbe::refresh() {
    // Each answer carries the number of the refresh that asked for it. If round 2 starts while
    // round 1 is still waiting, the answer to round 1 finds m_round at 2 and is dropped, so a slow
    // old reply cannot overwrite a newer one.
    const quint64 round = ++m_round;
    if (!m_bus.isConnected()) {
        // Answered on the next turn like every other probe, so a caller can connect first.
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round) finish(false);
        });
        return;
    }
    askEnrolledFingers(m_bus, this, kCallTimeout, [this, round](const std::optional<QStringList> &fingers) {
        // No fprintd, no device, a time-out, no finger: no reader.
        if (round == m_round) finish(fingers && !fingers->isEmpty());
    });
}

// The result text is ignored: a finished enrolment, successful or not, leads to a fresh question
// instead of a guess.
void BiometricReaderProbe::enrollStatus(const QString &, bool done) {
    if (done) refresh();
}

void BiometricReaderProbe::finish(bool available) {
    const bool before = m_available.exchange(available, std::memory_order_acq_rel);
    // The flag is stored before the signals go out, so a slot that calls hasBiometricReader()
    // already sees the new answer. answered() comes for every accepted round, changed() only on a
    // flip.
    if (g_shared.load() == this) g_sharedAvailable.store(available);
    Q_EMIT answered(available);
    if (before != available) Q_EMIT changed(available);
}

bool hasBiometricReader() {
    return g_sharedAvailable.load();
}

// Chains two calls: the default device first, then that device's fingers. `done` gets no value on
// failure, an empty list for a user without fingers, else the names. The time-out applies to each
// call, so the whole may take twice as long. If `context` is destroyed first, `done` is not
// called.
void askEnrolledFingers(const QDBusConnection &bus, QObject *context, std::chrono::milliseconds timeout,
                        std::function<void(std::optional<QStringList>)> done) {
    QDBusConnection connection = bus;
    const auto watch = [connection, context, timeout](const QDBusMessage &message) {
        return new QDBusPendingCallWatcher(connection.asyncCall(message, int(timeout.count())), context);
    };
    QDBusPendingCallWatcher *device = watch(QDBusMessage::createMethodCall(
        kFprintService, kManagerPath, kManagerInterface, QStringLiteral("GetDefaultDevice")));
    QObject::connect(
        device, &QDBusPendingCallWatcher::finished, context,
        [watch, done = std::move(done), context](QDBusPendingCallWatcher *w) mutable {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> path = *w;
            if (path.isError()) return done(std::nullopt);
            QDBusMessage ask = QDBusMessage::createMethodCall(
                kFprintService, path.value().path(), kDeviceInterface, QStringLiteral("ListEnrolledFingers"));
            ask << currentUserName();
            QObject::connect(
                watch(ask), &QDBusPendingCallWatcher::finished, context,
                [done = std::move(done)](QDBusPendingCallWatcher *f) {
                    f->deleteLater();
                    const QDBusPendingReply<QStringList> fingers = *f;
                    // fprintd answers NoEnrolledPrints (an error) for a user without
                    // fingers; older ones an empty list.
                    if (fingers.isError())
                        return done(fingers.error().name() ==
                                            QLatin1String("net.reactivated.Fprint.Error.NoEnrolledPrints")
                                        ? std::optional(QStringList())
                                        : std::nullopt);
                    QStringList names = fingers.value();
                    // Sorted, so the same fingers give the same list whatever order the service
                    // names them in.
                    names.sort();
                    done(names);
                });
        });
}
