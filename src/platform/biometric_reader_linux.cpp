#include "platform/biometric_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// The reader is asked on the RPC thread while the hello waits: a hung daemon must not hold it long.
constexpr int kCallTimeoutMs = 1500;

QString currentUserName() {
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

bool fprintdReachable(const QDBusConnection &bus) {
    QDBusConnectionInterface *names = bus.interface();
    if (!names) return false;
    if (names->isServiceRegistered(kFprintService).value()) return true;
    return names->activatableServiceNames().value().contains(kFprintService);
}

} // namespace

bool hasBiometricReader(const QDBusConnection &systemBus) {
    if (!systemBus.isConnected() || !fprintdReachable(systemBus)) return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(kFprintService, kManagerPath, kManagerInterface,
                                                      QStringLiteral("GetDefaultDevice"));
    const QDBusReply<QDBusObjectPath> device = systemBus.call(ask, QDBus::Block, kCallTimeoutMs);
    if (!device.isValid()) return false;
    QDBusMessage fingers = QDBusMessage::createMethodCall(
        kFprintService, device.value().path(), kDeviceInterface, QStringLiteral("ListEnrolledFingers"));
    fingers << currentUserName();
    const QDBusReply<QStringList> enrolled = systemBus.call(fingers, QDBus::Block, kCallTimeoutMs);
    return enrolled.isValid() && !enrolled.value().isEmpty();
}

bool hasBiometricReader() {
    return hasBiometricReader(QDBusConnection::systemBus());
}
