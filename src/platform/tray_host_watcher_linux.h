#pragma once

#include "platform/tray_host_watcher.h"

#include <QDBusConnection>

class QDBusServiceWatcher;

// Tray hosts of current desktops register with the StatusNotifierWatcher service on the session bus
// (org.kde.StatusNotifierWatcher): the watcher's coming and going and its StatusNotifierHostRegistered
// and StatusNotifierHostUnregistered signals are what changes whether a tray icon can be shown.
// Nothing is asked on the bus; only its signals are followed.
class LinuxTrayHostWatcher final : public TrayHostWatcher {
    Q_OBJECT
public:
    explicit LinuxTrayHostWatcher(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

private Q_SLOTS:
    void hostChanged();

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
};
