#pragma once

#include "platform/default_browser.h"

#include <QTimer>

// A default browser with a scripted name, answered on the next event-loop turn as the real one is.
class FakeDefaultBrowser final : public DefaultBrowser {
public:
    QString identifier = QStringLiteral("fake-browser.desktop");
    int asked = 0;
    void identify(std::function<void(const QString &)> done) override {
        ++asked;
        QTimer::singleShot(0, [done, name = identifier] { done(name); });
    }
};
