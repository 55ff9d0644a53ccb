#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server as a desktop runs it (org.freedesktop.Notifications), on a bus the test owns:
// it numbers what it is given, keeps what is shown, closes on request and lets the test play the user
// (click, dismiss) through the protocol's signals.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QList<Received> received;
    QList<uint> closeRequests;
    QList<uint> shown;
    // Set: every Notify is answered with this error.
    QString refuseWith;

    // Registers the server under the well-known name on the connection.
    [[nodiscard]] bool publish(QDBusConnection bus) {
        m_bus = bus;
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // The user clicks the notification's body.
    void click(uint id) { Q_EMIT ActionInvoked(id, QStringLiteral("default")); }
    void dismiss(uint id) {
        shown.removeAll(id);
        Q_EMIT NotificationClosed(id, 2);
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint replacesID, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout) {
        if (!refuseWith.isEmpty()) {
            sendErrorReply(QDBusError::Failed, refuseWith);
            return 0;
        }
        const uint id = replacesID != 0 && shown.contains(replacesID) ? replacesID : ++m_lastID;
        if (!shown.contains(id)) shown.append(id);
        received.append({appName, replacesID, appIcon, summary, body, actions, hints, timeout, id});
        return id;
    }
    void CloseNotification(uint id) {
        closeRequests.append(id);
        if (!shown.removeAll(id)) return;
        Q_EMIT NotificationClosed(id, 3);
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus{QString()};
    uint m_lastID = 0;
};
