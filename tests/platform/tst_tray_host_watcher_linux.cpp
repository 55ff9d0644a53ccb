#include "doubles/test_home.h"
#include "platform/private_bus.h"
#include "platform/tray_host_watcher_linux.h"

#include <QSignalSpy>

// The StatusNotifierWatcher as tray hosts run it: a service that announces hosts registering and leaving.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
Q_SIGNALS:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

class tst_TrayHostWatcherLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheWatcherAndItsHosts();
};

void tst_TrayHostWatcherLinux::followsTheWatcherAndItsHosts() {
    PrivateBus bus;
    QVERIFY2(bus.isUp(), "dbus-daemon did not start");
    LinuxTrayHostWatcher watcher(bus.connect(QStringLiteral("client")));
    QSignalSpy changed(&watcher, &TrayHostWatcher::mayHaveChanged);

    // The desktop's watcher starts: a host may be there now.
    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    FakeStatusNotifierWatcher fake;
    QVERIFY(desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), &fake,
                                   QDBusConnection::ExportAllSignals));
    QVERIFY(desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    QTRY_COMPARE(changed.count(), 1);

    Q_EMIT fake.StatusNotifierHostRegistered();
    QTRY_COMPARE(changed.count(), 2);
    Q_EMIT fake.StatusNotifierHostUnregistered();
    QTRY_COMPARE(changed.count(), 3);

    // The watcher goes away with the desktop's panel.
    QVERIFY(desktop.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    QTRY_COMPARE(changed.count(), 4);
}

ZK4_TEST_GUILESS_MAIN(tst_TrayHostWatcherLinux)
#include "tst_tray_host_watcher_linux.moc"
