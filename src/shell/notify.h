#pragma once

#include "platform/desktop_notifications.h"

#include <QObject>
#include <QString>

#include <optional>

class AppModel;
class CardEntry;

// The program's user notifications: the connection's state changes, the automatic connection needing
// the user and the sign-in cards that wait for an answer; it withdraws a card's notification when the
// card ends. Every post obeys the UI setting "notifications"; withdrawing does not. Main thread only.
// The model and the backend are the caller's and must outlive the notifier.
class Notify : public QObject {
    Q_OBJECT
public:
    struct ToastKeys {
        QString title;
        QString body; // empty: no body; "deny": the posture refusal's text
        bool operator==(const ToastKeys &) const = default;
    };

    Notify(AppModel &model, DesktopNotifications &backend, QObject *parent = nullptr);

    // The notification a state change calls for, if any; keeps `wasUp` (the connection has been up since
    // the last drop) in step whether or not one is posted.
    [[nodiscard]] static std::optional<ToastKeys> toastKeys(const QString &oldState, const QString &newState,
                                                            bool &wasUp, const QString &decision);

    void stateToast(const QString &oldState, const QString &newState);
    void autoConnectToast();
    void cardToast(const CardEntry &entry);
    void withdrawCard(const QString &cardID);
    [[nodiscard]] static bool isCardResponse(const DesktopNotificationResponse &response);
    [[nodiscard]] bool canNotify() const;
    void post(const QString &title, const QString &body, bool card, const QString &identifier = {});
    // Asks the backend whether notifications can be shown; the answer goes to authorizationResult.
    void requestAuthorization();
    void authorizationResult(bool granted, const QString &error = {});

    [[nodiscard]] bool granted() const { return m_granted; }
    [[nodiscard]] bool wasUp() const { return m_wasUp; }

Q_SIGNALS:
    // The user clicked one of our notifications.
    void responseReceived(const DesktopNotificationResponse &response);

private:
    AppModel &m_model;
    DesktopNotifications &m_backend;
    bool m_granted = false;
    bool m_wasUp = false;
};
