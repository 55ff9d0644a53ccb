/*
 * Runs the sign-in: it chooses between the system window and the embedded page, passes the
 * resulting token or end to the service, and takes in links opened from outside. Most steps hang
 * on m_loginURL and on m_state being "authenticating", and syncLoginSurface brings the surfaces in
 * line with them. The flags it reads, above all m_loginInSystemWindow, must therefore be set
 * before it is called. A token from sendLoginToken has a fallback through ReturnAddress, while one
 * from a link is accepted once per sign-in address and has none. signInSurfaces may be null, so
 * each use tests it.
 */
#include "model/app_model.h"

#include "approvals/cards_model.h"
#include "model/sign_in_links.h"
#include "model/sign_in_surfaces.h"
#include "model/status_snapshot.h"
#include "service/return_address.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString kWeb = QStringLiteral("web");
const QString kUi = QStringLiteral("ui");
const QString kRpc = QStringLiteral("rpc");

// The first "rt" item of the sign-in address; empty when it does not parse or has none.
QString returnAddressOf(const QString &loginURL) {
    // StrictMode makes a malformed address invalid instead of having it repaired, and the result
    // is then empty.
    const QUrl url(loginURL, QUrl::StrictMode);
    if (!url.isValid()) return {};
    // Values come back decoded and the first match ends the search: "rt=a%2Fb&rt=c" gives "a/b".
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        if (key == QLatin1String("rt")) return value;
    return {};
}

// A grant that fails the check is dropped without an error, so the token still goes out, just
// without stepup_tx.
std::optional<QString> validGrant(const std::optional<QString> &stepupTx) {
    return stepupTx && isStepUpGrant(*stepupTx) ? stepupTx : std::nullopt;
}

} // namespace

// Ends in one of three ways: system window, embedded page, or neither. It can be called
// repeatedly, after any change to the address, the state, the form or the flags.
void AppModel::syncLoginSurface() {
    // Without an event value there is no override, and loginSurface has only m_status to go by.
    const std::optional<QJsonObject> override =
        m_eventLoginSurface
            ? std::optional(QJsonObject{{QStringLiteral("login_surface"), *m_eventLoginSurface}})
            : std::nullopt;
    const QString surface = loginSurface(override, m_status);
    const bool signingIn = !m_loginURL.isEmpty() && m_state == QLatin1String("authenticating");
    // Holds back only the opening of pages; cancelling and resetting still happen when quiet.
    const bool quiet = m_reviewMode && !m_reviewLoginLive;

    // Tested first, so a sign-in moved to the system window stays there even while the surface
    // still says "embedded".
    if (signingIn && (surface == QLatin1String("system") || m_loginInSystemWindow)) {
        if (signInSurfaces && !quiet)
            signInSurfaces->openSystemLogin(
                decorateSystemLoginURL(m_loginURL, isDarkAppearance(), uiLanguage()));
        if (signInSurfaces) signInSurfaces->resetEmbeddedLogin();
        return;
    }
    // A waiting form keeps the embedded page from loading; control then falls through to the
    // cleanup below.
    if (signingIn && surface == QLatin1String("embedded") && !m_formAsk) {
        // The system window is cancelled before the page loads, so that one sign-in is not open in
        // two places.
        if (signInSurfaces && !signInSurfaces->systemLoginURL().isEmpty())
            signInSurfaces->cancelSystemLogin();
        if (signInSurfaces && !quiet) signInSurfaces->loadEmbeddedLogin(m_loginURL, isDarkAppearance());
        return;
    }
    if (signInSurfaces) {
        if (!signInSurfaces->systemLoginURL().isEmpty()) signInSurfaces->cancelSystemLogin();
        signInSurfaces->resetEmbeddedLogin();
    }
    // Cleared so that the next page can be reported: loginPageShown returns early while this is
    // true.
    m_loginReady = false;
    // The form uses the login pane too, so the pane is left only when no form is waiting.
    if (m_pane == Pane::login && !m_formAsk) {
        uiLog(kUi, QStringLiteral("pane status (sign-in page closed)"));
        setPane(Pane::status);
    }
}

// The gate for links from outside. It is not enough that the system surface was chosen:
// signInSurfaces must exist and hold a system address.
bool AppModel::browserSignInPending() const {
    if (m_loginURL.isEmpty() || m_state != QLatin1String("authenticating")) return false;
    const std::optional<QJsonObject> override =
        m_eventLoginSurface
            ? std::optional(QJsonObject{{QStringLiteral("login_surface"), *m_eventLoginSurface}})
            : std::nullopt;
    const bool systemSurface =
        loginSurface(override, m_status) == QLatin1String("system") || m_loginInSystemWindow;
    return systemSurface && signInSurfaces && !signInSurfaces->systemLoginURL().isEmpty();
}

// --- the token ---

void AppModel::sendLoginToken(const QString &token, const std::optional<QString> &stepupTx) {
    uiLog(kRpc,
          QStringLiteral("\u2192 login.token") + (stepupTx ? QStringLiteral(" (step-up grant)") : QString()));
    // Set before the call rather than in the reply: if the system window closes in between,
    // systemLoginClosed must see that a token was given and not start the embedded page.
    m_tokenDelivered = true;
    // Read now and captured, because m_loginURL may have changed by the time the reply arrives.
    const QString rt = returnAddressOf(m_loginURL);
    const std::optional<QString> grant = validGrant(stepupTx);
    QJsonObject params{{QStringLiteral("token"), token}};
    if (grant) params.insert(QStringLiteral("stepup_tx"), *grant);
    call(QStringLiteral("login.token"), params, [rt, token, grant](AppModel *m, const RpcOutcome &out) {
        m->loginTokenReply(out, rt, token, grant);
    });
}

void AppModel::loginTokenReply(const RpcOutcome &outcome, const QString &rt, const QString &token,
                               const std::optional<QString> &stepupTx) {
    if (const RpcError *error = rpcError(outcome)) {
        uiLog(kRpc,
              failureLogLine(QStringLiteral("login.token"), *error) + QStringLiteral("; loopback fallback"));
        // Created on the first failure and kept for later ones; the model is its QObject parent
        // and deletes it.
        if (!m_returnAddress) m_returnAddress = new ReturnAddress(this);
        m_returnAddress->deliver(rt, token, validGrant(stepupTx));
    } else {
        uiLog(kRpc, QStringLiteral("\u2190 login.token ok"));
    }
    // Runs after success and failure alike, so the outcome is taken from the service's status and
    // not assumed here.
    statusRefresh();
}

// Closes only the embedded page: m_loginURL and a system window are left as they are, and a
// waiting form keeps the login pane.
void AppModel::closeLoginPage() {
    if (signInSurfaces) signInSurfaces->resetEmbeddedLogin();
    m_loginReady = false;
    if (m_pane == Pane::login && !m_formAsk) m_pane = Pane::status;
    publish();
}

void AppModel::systemLoginClosed() {
    // Stays empty when the sign-in is over or a token was already given. Otherwise it is the
    // surface asked for by the event or status, without regard to m_loginInSystemWindow, so a
    // sign-in that was moved out of the app can come back.
    QString next;
    if (!m_loginURL.isEmpty() && m_state == QLatin1String("authenticating") && !m_tokenDelivered) {
        const std::optional<QJsonObject> override =
            m_eventLoginSurface
                ? std::optional(QJsonObject{{QStringLiteral("login_surface"), *m_eventLoginSurface}})
                : std::nullopt;
        next = loginSurface(override, m_status);
    }
    uiLog(kWeb, QStringLiteral("system sign-in window closed without a sign-in \u2192 ") +
                    (next.isEmpty() ? QStringLiteral("nothing (sign-in over)") : next));
    if (next != QLatin1String("embedded")) return;
    // Must be cleared before the sync, which would otherwise take the system branch and open again
    // the window that was just closed.
    m_loginInSystemWindow = false;
    m_embeddedLoginUnavailable = false;
    m_loginReady = false;
    syncLoginSurface();
    publish();
}

void AppModel::reportLoginEnd(int status, const QString &path, const QString &end) {
    uiLog(kUi, QStringLiteral("sign-in page answered http ") + QString::number(status) + QLatin1Char(' ') +
                   logSafe(path) + (end.isEmpty() ? QString() : QStringLiteral(" end=") + logSafe(end)));
    // The answer is logged in any state, but the service is told only while a sign-in is running.
    if (m_state != QLatin1String("authenticating")) return;
    call(QStringLiteral("login.end"),
         {{QStringLiteral("status"), status}, {QStringLiteral("path"), path}, {QStringLiteral("end"), end}},
         [](AppModel *m, const RpcOutcome &out) { m->loginEndReply(out); });
}

void AppModel::loginEndReply(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) {
        uiLog(kRpc, failureLogLine(QStringLiteral("login.end"), *error));
    } else {
        // std::get throws if the outcome holds another type; the error branch above has to come
        // first.
        const QJsonValue result = std::get<QJsonValue>(outcome);
        if (result.isObject() && result.toObject().value(QStringLiteral("ended")).toBool(false))
            uiLog(kUi, QStringLiteral("sign-in ended by the page: ") +
                           logSafe(jsonText(result.toObject(), QStringLiteral("code"))));
    }
    statusRefresh();
}

// --- the embedded page's reports ---

void AppModel::loginPageShown(bool loaded) {
    if (m_loginURL.isEmpty() || m_loginReady || (m_reviewMode && !m_reviewLoginLive)) return;
    uiLog(kWeb, loaded ? QStringLiteral("sign-in page shown")
                       : QStringLiteral("sign-in page shown after a load failure"));
    m_loginReady = true;
    // Only status and login give way to the page, so a user who is on another pane, such as
    // settings, is not pulled away.
    if (showsEmbeddedSignIn() && (m_pane == Pane::status || m_pane == Pane::login)) {
        uiLog(kUi, QStringLiteral("pane login (embedded page)"));
        m_pane = Pane::login;
    }
    publish();
}

void AppModel::loginPageStep(const QString &pageURL, const QString &step) {
    // The page may report the same step again; without this test each repeat would restart the
    // approval wait.
    if (m_loginURL.isEmpty() || step == m_pageStep) return;
    const QUrl page(pageURL, QUrl::StrictMode);
    // Only the path is logged, not the query of the page address.
    uiLog(kWeb, QStringLiteral("sign-in page step: ") +
                    (step.isEmpty() ? QStringLiteral("password") : logSafe(step)) + QLatin1Char(' ') +
                    logSafe(page.isValid() ? page.path() : QString()));
    m_pageStep = step;
    m_approveKnown = false;
    // Makes any timer still running stale, whichever step comes next.
    ++m_approveWait;
    if (step == QLatin1String("approve")) watchApproveStep();
    publish();
}

void AppModel::watchApproveStep() {
    cards().refresh(true);
    const qint64 wait = m_approveWait;
    // The timer cannot be called back, so it carries the count it started with. If approve starts
    // at count 1, another step makes it 2 and a second approve 3, the first timer brings 1 and is
    // ignored. With this as context, the timer does not fire once the model is gone.
    QTimer::singleShot(kApproveStepCheckDelay, this, [this, wait] { checkApproveStep(wait); });
}

void AppModel::checkApproveStep(qint64 wait) {
    if (wait != m_approveWait || m_pageStep != QLatin1String("approve")) return;
    // Turns the hint in loginPageHint from waiting to the phone text, whether or not a card was
    // found; an own card still takes precedence there.
    m_approveKnown = true;
    if (!cards().hasOwnSignInCard())
        uiLog(kUi,
              QStringLiteral(
                  "approval wait: no card for this device, the approval went to the user's other devices"));
    publish();
}

// An own sign-in card comes first, whatever the page step; m_cards may still be null here.
QString AppModel::loginPageHint() const {
    if (m_cards && m_cards->hasOwnSignInCard()) return localized(QStringLiteral("label.signin_approve_here"));
    if (m_pageStep == QLatin1String("approve"))
        return localized(m_approveKnown ? QStringLiteral("label.signin_approve_phone")
                                        : QStringLiteral("label.signin_approve_wait"));
    return localized(QStringLiteral("label.signin_embedded"));
}

void AppModel::moveLoginToSystemWindow() {
    if (m_loginURL.isEmpty()) return;
    // Any reported step ties the sign-in to the app, since a new window would not carry on from
    // it.
    if (!m_pageStep.isEmpty()) {
        uiLog(kUi,
              QStringLiteral(
                  "open-in-browser ignored: the password was given in the app, the sign-in finishes here"));
        return;
    }
    uiLog(kWeb, QStringLiteral("sign-in moved to the system sign-in window"));
    // The flag makes the sync take its system branch. That branch returns before it touches
    // m_loginReady or the pane, so both are set here.
    m_loginInSystemWindow = true;
    m_loginReady = false;
    if (m_pane == Pane::login) m_pane = Pane::status;
    syncLoginSurface();
    publish();
}

// Repeated reports stop at the first test once the sign-in has moved. The flag is set even if the
// move is then refused because a step was already reported; systemLoginClosed clears it on the way
// back to the embedded page.
void AppModel::embeddedLoginUnavailable() {
    if (m_loginURL.isEmpty() || m_loginInSystemWindow) return;
    m_embeddedLoginUnavailable = true;
    moveLoginToSystemWindow();
}

// --- links from outside ---

void AppModel::deliverLoginToken(const QString &token, const std::optional<QString> &stepupTx) {
    uiLog(QStringLiteral("applink"),
          QStringLiteral("login token present=") +
              (token.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")) +
              (stepupTx ? QStringLiteral(", step-up grant") : QString()));
    // Each sign-in address takes one answer from a link. The mark is shared with deliverLoginEnd,
    // so a token that follows an end for the same address is dropped, and the other way round.
    if (!browserSignInPending() || m_linkAnsweredFor == m_loginURL) {
        uiLog(QStringLiteral("applink"),
              QStringLiteral("login link dropped: no sign-in waits for it in the browser"));
        return;
    }
    m_linkAnsweredFor = m_loginURL;
    QJsonObject params{{QStringLiteral("token"), token}};
    if (const std::optional<QString> grant = validGrant(stepupTx))
        params.insert(QStringLiteral("stepup_tx"), *grant);
    // The reply only logs, on the RPC thread: the model is not touched.
    m_rpc.call(QStringLiteral("login.token"), params, &AppModel::linkTokenReply);
}

// Success is not logged, and there is no status refresh or loopback fallback as in
// loginTokenReply, since those would touch the model from the RPC thread.
void AppModel::linkTokenReply(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome))
        uiLog(kRpc, failureLogLine(QStringLiteral("login.token"), *error));
}

void AppModel::deliverLoginEnd(const QString &end) {
    if (!browserSignInPending() || m_linkAnsweredFor == m_loginURL) {
        uiLog(QStringLiteral("applink"),
              QStringLiteral("login link dropped: no sign-in waits for it in the browser"));
        return;
    }
    m_linkAnsweredFor = m_loginURL;
    // A link has no HTTP answer behind it, hence status 0 and an empty path.
    reportLoginEnd(0, QString(), end);
}

void AppModel::approveLink(const QString &link) {
    uiLog(QStringLiteral("cards"), QStringLiteral("approve link opened from outside"));
    call(QStringLiteral("local.approve"), {{QStringLiteral("link"), link.trimmed()}},
         [](AppModel *m, const RpcOutcome &out) { m->approveLinkReply(out); });
}

void AppModel::approveLinkReply(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) {
        // An error without a code still needs something to show on the cards, so it gets a fixed
        // one.
        const QString code = error->zk4Code.value_or(QStringLiteral("SVC-ERROR"));
        uiLog(QStringLiteral("cards"), QStringLiteral("approve link refused: ") + logSafe(code));
        cards().setLocalError(code);
        // The same condition as in showAuthenticatorIfCardWaits: with a working service and no
        // networks the pane stays.
        if (!m_serviceOk || !m_networks.isEmpty()) m_pane = Pane::authenticator;
        publish();
        // Called on refusal as well, after the publish, so that the callback finds the error and
        // pane already in place.
        if (onLocalClaimed) onLocalClaimed();
        return;
    }
    const QJsonValue result = std::get<QJsonValue>(outcome);
    // A result that is not an object still counts as claimed, with an empty card id.
    localCardClaimed(result.isObject() ? jsonText(result.toObject(), QStringLiteral("card_id")) : QString(),
                     QStringLiteral("link"));
}
