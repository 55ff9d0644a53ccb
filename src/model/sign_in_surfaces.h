#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// "system" or "embedded": the notice's surface when it named one as text, else the snapshot's
// "login_surface" text; "system" only for exactly "system". Pure.
[[nodiscard]] QString loginSurface(const std::optional<QJsonObject> &override, const QJsonObject &status);

// The two places a sign-in page can be shown: the system sign-in window (or the default browser) and the
// page embedded in the panel. The model decides which one a sign-in uses; the sign-in screens implement
// this and hand tokens, cancels and ends back through the model's sign-in operations. Main thread.
class SignInSurfaces {
public:
    virtual ~SignInSurfaces() = default;

    // The address the system window runs now; empty when none.
    [[nodiscard]] virtual QString systemLoginURL() const = 0;
    // Opens `url` (already decorated for the browser) in the system window or the browser; nothing when
    // it already runs that address. A token, a cancel or an end comes back through the model's
    // sendLoginToken, systemLoginClosed and reportLoginEnd.
    virtual void openSystemLogin(const QString &url) = 0;
    // Stops the system window without reporting a cancel.
    virtual void cancelSystemLogin() = 0;
    // Loads the embedded page for the service's `url` (nothing when it is already loaded); the page
    // reports back through the model's loginPageShown, loginPageStep, reportLoginEnd, sendLoginToken
    // and closeLoginPage.
    virtual void loadEmbeddedLogin(const QString &url, bool dark) = 0;
    // Drops the embedded page and everything it remembered.
    virtual void resetEmbeddedLogin() = 0;
};
