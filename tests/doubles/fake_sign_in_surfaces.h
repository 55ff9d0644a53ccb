#pragma once

#include "model/sign_in_surfaces.h"

#include <QStringList>

// The sign-in surfaces as the model sees them, recording every call. openSystemLogin keeps the address
// as the real browser road does (until cancelSystemLogin), so the model's "a sign-in runs in the
// browser" test reads what it would read from the real one.
class FakeSignInSurfaces final : public SignInSurfaces {
public:
    QString systemURL;
    QStringList systemOpened;  // every address opened in the browser, decorated
    QStringList embeddedLoads; // every address given to the embedded page
    int systemCancels = 0;
    int embeddedResets = 0;

    [[nodiscard]] QString systemLoginURL() const override { return systemURL; }
    void openSystemLogin(const QString &url) override {
        if (url == systemURL) return;
        systemURL = url;
        systemOpened << url;
    }
    void cancelSystemLogin() override {
        systemURL.clear();
        ++systemCancels;
    }
    void loadEmbeddedLogin(const QString &url, bool) override { embeddedLoads << url; }
    void resetEmbeddedLogin() override { ++embeddedResets; }
};
