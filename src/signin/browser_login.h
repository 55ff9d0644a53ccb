#pragma once

#include "platform/system_sign_in_window.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DefaultBrowser;

// A sign-in outside the panel. With a system sign-in window that pairs with the default browser it opens
// there and comes back through the window's callback address; otherwise (always on this desktop) it opens
// in the default browser as a plain link, and the token comes back as a zk4vpn://login link instead.
// Main thread only.
class BrowserLogin : public QObject {
    Q_OBJECT
public:
    using TokenCallback = std::function<void(const QString &token, const std::optional<QString> &stepupTx)>;
    using CancelCallback = std::function<void()>;
    using EndCallback = std::function<void(const QString &end)>;

    // All three are the caller's and must outlive this object; `openLink` hands an address to the desktop.
    BrowserLogin(DefaultBrowser &browser, SystemSignInWindow &window,
                 std::function<void(const QUrl &)> openLink, QObject *parent = nullptr);

    // The address of the sign-in it runs; empty when none.
    [[nodiscard]] QString url() const { return m_url; }
    [[nodiscard]] bool windowRunning() const { return m_windowRunning; }

    // Opens the sign-in; nothing when `url` is already the one it runs, does not parse, or is not a sign-in
    // page address (sign_in_address.h), which is logged.
    void open(const QString &url, TokenCallback onToken, CancelCallback onCancel, EndCallback onEnd);
    // Stops a running window (without a cancel report) and forgets the address.
    void cancel();

private:
    void browserKnown(quint64 attempt, const QString &identifier);
    void windowEnded(quint64 attempt, const SystemSignInWindow::Result &result);
    void openAsLink(const QString &line);

    DefaultBrowser &m_browser;
    SystemSignInWindow &m_window;
    std::function<void(const QUrl &)> m_openLink;
    QString m_url;
    QString m_refused; // the last address refused, so that asking again logs nothing more
    bool m_windowRunning = false;
    bool m_cancelling = false;
    // Each open is one attempt; an answer for an older one (the browser's name, the window's end) is stale.
    quint64 m_attempt = 0;
    TokenCallback m_onToken;
    CancelCallback m_onCancel;
    EndCallback m_onEnd;
};
