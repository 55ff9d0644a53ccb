#pragma once

#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// The desktop's notification centre: org.freedesktop.Notifications on the session bus. Each notification
// carries the single action "default" (a click on it); the server's number for it is kept under our
// identifier, so a repost replaces it and withdraw closes it. Clicks and closings are believed only when
// they come from the unique bus name that owns the service. Nothing blocks: every call is asynchronous
// and answers on the thread that made the object.
class LinuxDesktopNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 10'000;

    // desktopEntry: the program's desktop-file id, by which the desktop groups its notifications under
    // the program (and lets the user silence it); appIcon: the icon-theme name shown with each one. Empty:
    // none is named.
    explicit LinuxDesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                       QString appName = QStringLiteral("ZK4 Veyra"),
                                       QString desktopEntry = {}, QString appIcon = {},
                                       QObject *parent = nullptr);

    // False when there is no session bus, or once the bus said that nobody owns the service and none can
    // be started for it.
    [[nodiscard]] bool available() const override;
    void requestAuthorization(std::function<void(bool granted, const QString &error)> done) override;
    void post(const DesktopNotification &notification,
              std::function<void(const QString &error)> done) override;
    void withdraw(const QString &identifier) override;

    // The server's number of a shown notification; none while it is being posted or once it is gone.
    [[nodiscard]] std::optional<uint> serverID(const QString &identifier) const;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void notificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown {
        uint id = 0;
        QVariantMap userInfo;
    };
    struct Waiting {
        DesktopNotification notification;
        std::function<void(const QString &)> done;
    };

    void probe();
    void probeAnswered();
    void ownerChanged(const QString &owner);
    void askCapabilities();
    void send(const DesktopNotification &notification, std::function<void(const QString &)> done);
    void sent(QDBusPendingCallWatcher *call, const DesktopNotification &notification, quint64 serial,
              const std::function<void(const QString &)> &done);
    void close(uint id);
    [[nodiscard]] bool fromServer(const QDBusMessage &message) const;
    [[nodiscard]] QString identifierOf(uint id) const;

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    QString m_appIcon;
    QDBusServiceWatcher *m_watcher = nullptr;
    // The unique name owning the service; empty when nobody does.
    QString m_owner;
    // The watcher reported a change: newer than the answer to the first question.
    bool m_ownerChangeSeen = false;
    bool m_activatable = false;
    int m_probesOutstanding = 0;
    QList<std::function<void(bool, const QString &)>> m_authorizationWaiting;
    // The server's capabilities; none until it answered. Posts wait for them, because the body is
    // escaped when the server reads markup in it.
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    QList<Waiting> m_waiting;
    QHash<QString, Shown> m_shown;
    // The latest post of each identifier still on its way; an older answer is superseded by it.
    QHash<QString, quint64> m_posting;
    // Withdrawn while their post was on its way: closed as soon as the server names them.
    QSet<QString> m_withdrawnEarly;
    quint64 m_serial = 0;
};
