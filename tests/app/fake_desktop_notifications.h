/*
 * Keeps the cards posted and the identifiers withdrawn in lists that a test reads directly.
 * Requests are answered with success inside the call, so a caller's completion has already run
 * when the call returns and a test needs no waiting.
 */
#pragma once

#include "platform/desktop_notifications.h"

#include <QList>
#include <QStringList>

// A notification centre that keeps what it was handed, for the tests of the delegate's card rules.
class FakeDesktopNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    using DesktopNotifications::DesktopNotifications;

    bool isAvailable = true;
    QList<DesktopNotification> posted;
    QStringList withdrawn;
    int authorizationRequests = 0;

    [[nodiscard]] bool available() const override { return isAvailable; }
    void requestAuthorization(std::function<void(bool, const QString &)> done) override {
        ++authorizationRequests;
        // Granted, with an empty error text; an empty function is skipped.
        if (done) done(true, QString());
    }
    void post(const DesktopNotification &notification, std::function<void(const QString &)> done) override {
        posted.append(notification);
        if (done) done(QString());
    }
    void withdraw(const QString &identifier) override { withdrawn.append(identifier); }
};
