#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// One notification to show: delivered at once, without sound. `identifier` names it for replacing and
// withdrawing; posting again with the same identifier replaces the earlier one.
struct DesktopNotification {
    QString identifier;
    QString title;
    QString body;
    QVariantMap userInfo;
};

// The user clicked a notification this process posted: its identifier and the user info it was
// posted with.
struct DesktopNotificationResponse {
    QString identifier;
    QVariantMap userInfo;
};
Q_DECLARE_METATYPE(DesktopNotificationResponse)

// The desktop's notification centre. Main thread only; completions and signals come on it.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False once it is known that no notification centre exists; true while that is not known yet.
    [[nodiscard]] virtual bool available() const = 0;
    // Finds out whether a notification centre exists and answers `done` with granted and, when
    // refused, why. Showing notifications needs no further permission.
    virtual void requestAuthorization(std::function<void(bool granted, const QString &error)> done) = 0;
    // Hands one notification over; `done` gets the empty text on success, else the failure's text.
    virtual void post(const DesktopNotification &notification,
                      std::function<void(const QString &error)> done) = 0;
    // Removes the shown (or still being posted) notification with this identifier; unknown ones are
    // ignored.
    virtual void withdraw(const QString &identifier) = 0;

Q_SIGNALS:
    void responseReceived(const DesktopNotificationResponse &response);
};
