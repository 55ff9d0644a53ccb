/*
 * Runs one sign-in at a time: an accepted address replaces the earlier sign-in, then the default
 * browser is identified, and its name decides between the system window and a plain link. The
 * window's result goes back through the callbacks stored by the open call. These steps are
 * asynchronous, so each carries the number of its attempt, which is compared with the current one
 * to spot late answers.
 */
#include "signin/browser_login.h"

#include "model/sign_in_links.h"
#include "platform/default_browser.h"
#include "signin/sign_in_address.h"
#include "support/ui_log.h"

#include <QPointer>
#include <QUrlQuery>

namespace {

const QString kWeb = QStringLiteral("web");

// The first item of that name decides, even when empty: "theme=&theme=dark" gives a dash, as does
// a missing item.
QString firstItemOrDash(const QUrl &url, const QString &name) {
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        if (key == name) return value.isEmpty() ? QStringLiteral("-") : value;
    return QStringLiteral("-");
}

} // namespace

BrowserLogin::BrowserLogin(DefaultBrowser &browser, SystemSignInWindow &window,
                           std::function<void(const QUrl &)> openLink, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_window(window)
    , m_openLink(std::move(openLink)) {}

void BrowserLogin::open(const QString &url, TokenCallback onToken, CancelCallback onCancel,
                        EndCallback onEnd) {
    // A repeated address keeps the callbacks of the first call. The address also stays set after
    // the window ends or a link is opened, so opening it again takes a cancel() or another address
    // in between.
    if (url == m_url || url == m_refused) return;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return;
    if (const QString refusal = signInAddressRefusal(parsed); !refusal.isEmpty()) {
        // Logged once per address: the model asks again with every status it gets.
        m_refused = url;
        uiLog(kWeb, QStringLiteral("sign-in not opened: the address is not a sign-in page (") + refusal +
                        QStringLiteral(") ") + logSafe(loginAddressForLog(url)));
        return;
    }
    m_refused.clear();
    // Must come before the new address is stored, because cancel() clears it.
    cancel();
    m_url = url;
    m_onToken = std::move(onToken);
    m_onCancel = std::move(onCancel);
    m_onEnd = std::move(onEnd);
    // Taken after cancel(), which also counts up: from 4, cancel() makes 5 and this attempt is 6,
    // so answers for 4 no longer match.
    const quint64 attempt = ++m_attempt;
    const QPointer<BrowserLogin> weak(this);
    m_browser.identify([weak, attempt](const QString &identifier) {
        if (weak) weak->browserKnown(attempt, identifier);
    });
}

void BrowserLogin::browserKnown(quint64 attempt, const QString &identifier) {
    if (attempt != m_attempt || m_url.isEmpty()) return; // cancelled or replaced meanwhile
    if (!m_window.pairsWith(identifier)) {
        openAsLink(QStringLiteral("sign-in opened in the default browser ") +
                   (identifier.isEmpty() ? QStringLiteral("unknown") : logSafe(identifier)) +
                   QStringLiteral(" as a link (no system sign-in window pairs with it)"));
        return;
    }
    const QUrl url(m_url, QUrl::StrictMode);
    uiLog(kWeb, QStringLiteral("sign-in opened in the system sign-in window (theme=") +
                    logSafe(firstItemOrDash(url, QStringLiteral("theme"))) + QStringLiteral(" lang=") +
                    logSafe(firstItemOrDash(url, QStringLiteral("lang"))) + QStringLiteral(")"));
    const QPointer<BrowserLogin> weak(this);
    m_windowRunning =
        m_window.start(url, QStringLiteral("zk4vpn"), [weak, attempt](const SystemSignInWindow::Result &r) {
            if (weak) weak->windowEnded(attempt, r);
        });
    // A window that fails to start falls back to the link, with the address still set.
    if (!m_windowRunning)
        openAsLink(QStringLiteral(
            "system sign-in window could not start: the page opens in the default browser as a link"));
}

// No window runs on this road, so windowRunning() stays false while url() still names the sign-in.
void BrowserLogin::openAsLink(const QString &line) {
    uiLog(kWeb, line);
    m_openLink(QUrl(m_url, QUrl::StrictMode));
}

void BrowserLogin::windowEnded(quint64 attempt, const SystemSignInWindow::Result &result) {
    const bool cancelling = m_cancelling;
    // A late report from an older attempt must not mark a newer window as ended.
    if (attempt == m_attempt) m_windowRunning = false;
    if (result.callback) {
        const std::optional<HandOff> handOff = parseHandOffURL(result.callback->toString(QUrl::FullyEncoded));
        // A token wins over an end reason; a hand-off with an empty token falls through to the
        // reason below.
        if (handOff && !handOff->token.isEmpty()) {
            uiLog(kWeb, QStringLiteral("system sign-in window handed over the token") +
                            (handOff->stepupTx ? QStringLiteral(" with a step-up grant") : QString()));
            if (m_onToken) m_onToken(handOff->token, handOff->stepupTx);
            return;
        }
        const QString end = loginEndReason(*result.callback);
        if (!end.isEmpty()) {
            uiLog(kWeb,
                  QStringLiteral("system sign-in window returned without a token: end ") + logSafe(end));
            // Copied now and called from the event loop, after the window's report has returned,
            // so an open() in between cannot swap the callback. With this object as context, the
            // call is dropped if the object is deleted first.
            const EndCallback onEnd = m_onEnd;
            QMetaObject::invokeMethod(
                this,
                [onEnd, end] {
                    if (onEnd) onEnd(end);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (result.failure == SystemSignInWindow::Failure::none) return;
    uiLog(kWeb,
          QStringLiteral("system sign-in window closed: ") + logSafe(redactLoginSecrets(result.description)));
    // Other failures end in the log; the cancel callback is for a window the user closed, not one
    // stopped by cancel().
    if (cancelling || result.failure != SystemSignInWindow::Failure::cancelledByUser) return;
    const CancelCallback onCancel = m_onCancel;
    QMetaObject::invokeMethod(
        this,
        [onCancel] {
            if (onCancel) onCancel();
        },
        Qt::QueuedConnection);
}

void BrowserLogin::cancel() {
    // Held while the window is told to stop, so a report made from inside that call does not reach
    // the cancel callback.
    m_cancelling = true;
    if (m_windowRunning) m_window.cancel();
    m_windowRunning = false;
    m_url.clear();
    ++m_attempt; // a browser answer still on its way belongs to a sign-in that is gone
    m_cancelling = false;
}
