/*
 * Turns three D-Bus events, a change of the watcher service's owner and its two host signals, into
 * the single signal mayHaveChanged.
 */
#include "platform/tray_host_watcher_linux.h"

#include <QDBusServiceWatcher>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

LinuxTrayHostWatcher::LinuxTrayHostWatcher(QDBusConnection bus, QObject *parent)
    : TrayHostWatcher(parent)
    , m_bus(std::move(bus)) {
    // Without a bus m_watcher stays null and the object never signals.
    if (!m_bus.isConnected()) return;
    m_watcher =
        new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &LinuxTrayHostWatcher::hostChanged);
    // QtDBus connects these by name, so hostChanged has to remain a slot without parameters.
    for (const QString &signal :
         {QStringLiteral("StatusNotifierHostRegistered"), QStringLiteral("StatusNotifierHostUnregistered")})
        m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, signal, this, SLOT(hostChanged()));
}

void LinuxTrayHostWatcher::hostChanged() {
    Q_EMIT mayHaveChanged();
}
