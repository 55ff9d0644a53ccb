#pragma once

#include "model/sign_in_surfaces.h"

#include <QObject>

class AppModel;
class BrowserLogin;
class LoginWeb;

// The model's sign-in surfaces on this desktop: the embedded page (LoginWeb) and the browser road
// (BrowserLogin), wired back to the model's sign-in operations, each callback holding the model weakly.
class DesktopSignInSurfaces final : public QObject, public SignInSurfaces {
    Q_OBJECT
public:
    // Both are the caller's and must outlive this object.
    DesktopSignInSurfaces(AppModel &model, LoginWeb &web, BrowserLogin &browser, QObject *parent = nullptr);

    [[nodiscard]] QString systemLoginURL() const override;
    void openSystemLogin(const QString &url) override;
    void cancelSystemLogin() override;
    void loadEmbeddedLogin(const QString &url, bool dark) override;
    void resetEmbeddedLogin() override;

private:
    AppModel &m_model;
    LoginWeb &m_web;
    BrowserLogin &m_browser;
};
