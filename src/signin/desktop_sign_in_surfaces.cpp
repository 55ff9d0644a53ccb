/*
 * Passes the model's sign-in requests to the embedded page or the browser sign-in, and turns the
 * browser's outcomes into calls on the model. It keeps no sign-in state itself: the current
 * address is read from the browser sign-in.
 */
#include "signin/desktop_sign_in_surfaces.h"

#include "model/app_model.h"
#include "signin/browser_login.h"
#include "signin/login_web.h"

#include <QPointer>

DesktopSignInSurfaces::DesktopSignInSurfaces(AppModel &model, LoginWeb &web, BrowserLogin &browser,
                                             QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_web(web)
    , m_browser(browser) {}

QString DesktopSignInSurfaces::systemLoginURL() const {
    return m_browser.url();
}

void DesktopSignInSurfaces::openSystemLogin(const QString &url) {
    // The browser sign-in stores these callbacks and may still hold them after the model is gone;
    // they then do nothing.
    const QPointer<AppModel> weak(&m_model);
    m_browser.open(
        url,
        [weak](const QString &token, const std::optional<QString> &stepupTx) {
            if (weak) weak->sendLoginToken(token, stepupTx);
        },
        [weak] {
            if (weak) weak->systemLoginClosed();
        },
        [weak](const QString &end) {
            if (weak) weak->reportLoginEnd(0, QString(), end);
        });
}

void DesktopSignInSurfaces::cancelSystemLogin() {
    m_browser.cancel();
}

void DesktopSignInSurfaces::loadEmbeddedLogin(const QString &url, bool dark) {
    m_web.loadLogin(url, dark);
}

void DesktopSignInSurfaces::resetEmbeddedLogin() {
    m_web.resetWeb();
}
