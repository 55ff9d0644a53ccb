#pragma once

#include <QString>

#include <functional>

// Which program the desktop opens web pages with. Asked once per sign-in that leaves the panel.
class DefaultBrowser {
public:
    virtual ~DefaultBrowser() = default;
    // Calls `done` on the caller's thread, later, with the browser's identifier (a desktop entry name such
    // as "firefox-esr.desktop"); the empty text when the desktop does not say.
    virtual void identify(std::function<void(const QString &identifier)> done) = 0;
};
