#pragma once

#include "platform/default_browser.h"

#include <chrono>

// The desktop's answer to `xdg-settings get default-web-browser`, run as a child process (never on the
// caller's stack: the script may take a moment). No answer within the time-out, a failure or no
// xdg-settings at all give the empty text.
class LinuxDefaultBrowser final : public DefaultBrowser {
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};
    void identify(std::function<void(const QString &identifier)> done) override;
};
