#pragma once

#include "platform/desktop_notifications.h"

// The notification centre of a program that is not installed (run from a build folder): the desktop
// does not know it, so nothing is posted and the notifier says it cannot notify.
class UnbundledNotifications final : public DesktopNotifications {
    Q_OBJECT
public:
    using DesktopNotifications::DesktopNotifications;

    [[nodiscard]] bool available() const override { return false; }
    void requestAuthorization(std::function<void(bool, const QString &)> done) override {
        if (done) done(false, QStringLiteral("not installed"));
    }
    void post(const DesktopNotification &, std::function<void(const QString &)> done) override {
        if (done) done(QStringLiteral("not installed"));
    }
    void withdraw(const QString &) override {}
};
