#include "platform/biometric_reader.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

std::atomic<BiometricReaderProbe *> g_shared{nullptr};
std::atomic<bool> g_sharedAvailable{false};

QString currentUserName() {
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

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
    BiometricReaderProbe *self = this;
    if (g_shared.compare_exchange_strong(self, nullptr)) g_sharedAvailable.store(false);
}

void BiometricReaderProbe::installShared(BiometricReaderProbe *probe) {
    g_shared.store(probe);
    g_sharedAvailable.store(probe && probe->available());
}

void BiometricReaderProbe::refresh() {
    const quint64 round = ++m_round;
    if (!m_bus.isConnected()) {
        // Answered on the next turn like every other probe, so a caller can connect first.
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round) finish(false);
        });
        return;
    }
    askDevice();
}

void BiometricReaderProbe::enrollStatus(const QString &, bool done) {
    if (done) refresh();
}

QDBusPendingCallWatcher *BiometricReaderProbe::watch(const QDBusMessage &message) {
    return new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(kCallTimeout.count())), this);
}

void BiometricReaderProbe::askDevice() {
    const quint64 round = m_round;
    QDBusPendingCallWatcher *call = watch(QDBusMessage::createMethodCall(
        kFprintService, kManagerPath, kManagerInterface, QStringLiteral("GetDefaultDevice")));
    QObject::connect(call, &QDBusPendingCallWatcher::finished, this,
                     [this, round](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (round != m_round) return;
                         // No fprintd, no device, a time-out: no reader.
                         const QDBusPendingReply<QDBusObjectPath> device = *w;
                         if (device.isError())
                             finish(false);
                         else
                             askFingers(device.value().path());
                     });
}

void BiometricReaderProbe::askFingers(const QString &devicePath) {
    const quint64 round = m_round;
    QDBusMessage ask = QDBusMessage::createMethodCall(kFprintService, devicePath, kDeviceInterface,
                                                      QStringLiteral("ListEnrolledFingers"));
    ask << currentUserName();
    QDBusPendingCallWatcher *call = watch(ask);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, this,
                     [this, round](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (round != m_round) return;
                         // fprintd answers NoEnrolledPrints (an error) for a user without fingers; older ones
                         // an empty list.
                         const QDBusPendingReply<QStringList> fingers = *w;
                         finish(!fingers.isError() && !fingers.value().isEmpty());
                     });
}

void BiometricReaderProbe::finish(bool available) {
    const bool before = m_available.exchange(available, std::memory_order_acq_rel);
    if (g_shared.load() == this) g_sharedAvailable.store(available);
    Q_EMIT answered(available);
    if (before != available) Q_EMIT changed(available);
}

bool hasBiometricReader() {
    return g_sharedAvailable.load();
}
