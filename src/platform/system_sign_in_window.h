#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The system's own web sign-in window: it shows a sign-in page apart from the program and ends with a
// callback address of the program's scheme, or with an error.
class SystemSignInWindow {
public:
    enum class Failure { none, cancelledByUser, other };
    // How the window ended: a callback address, or a failure with its description.
    struct Result {
        std::optional<QUrl> callback;
        Failure failure = Failure::none;
        QString description;
    };

    virtual ~SystemSignInWindow() = default;
    // Whether the window works together with this default browser (it shares its cookies).
    [[nodiscard]] virtual bool pairsWith(const QString &browserIdentifier) const = 0;
    // Shows `url`; false when the window cannot start. `done` is called once, on the caller's thread.
    [[nodiscard]] virtual bool start(const QUrl &url, const QString &callbackScheme,
                                     std::function<void(const Result &)> done) = 0;
    // Closes a running window; its `done` may still come (with a failure).
    virtual void cancel() = 0;
};

// This desktop has no such window: it pairs with no browser and never starts, so sign-ins that leave
// the panel go to the default browser as a link and come back as a zk4vpn://login link.
class LinuxSystemSignInWindow final : public SystemSignInWindow {
public:
    [[nodiscard]] bool pairsWith(const QString &) const override { return false; }
    [[nodiscard]] bool start(const QUrl &, const QString &, std::function<void(const Result &)>) override {
        return false;
    }
    void cancel() override {}
};
