/*
 * Moves the user between panes and undoes whatever the pane being left had started. Most moves set
 * m_pane and publish; leaving a trust question, a form or a sign-in also drops its pending state,
 * and the last two disconnect. Opening the authenticator or the settings asks the service for
 * fresh data.
 */
#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "model/sign_in_surfaces.h"
#include "support/ui_log.h"

namespace {

void logPane(const QString &text) {
    uiLog(QStringLiteral("ui"), text);
}

} // namespace

// Most panes lead back to status. Trust and login go through their own cancel methods, since
// changing the pane alone would leave the question or the connection attempt pending.
void AppModel::goBack() {
    switch (m_pane) {
    case Pane::enroll:
        // The first enrolment has nothing to go back to.
        if (m_serviceOk && m_networks.isEmpty()) return;
        break;
    case Pane::historyItem:
        m_pane = m_recordFrom;
        publish();
        return;
    case Pane::manual:
        // A new draft was reached from the enrolment pane and returns there; an edit goes to
        // status.
        if (m_manualEditID.isEmpty()) {
            logPane(QStringLiteral("pane enroll"));
            m_pane = Pane::enroll;
            publish();
            return;
        }
        break;
    case Pane::trust:
        declineTrust();
        return;
    case Pane::login:
        if (m_formAsk)
            cancelForm();
        else
            cancelLogin();
        return;
    default:
        break;
    }
    logPane(QStringLiteral("pane status"));
    m_pane = Pane::status;
    publish();
}

void AppModel::openHistoryItem(const HistoryItem &item, Pane from) {
    m_historyPick = item;
    // Remembered so that goBack can return to the pane the record was opened from.
    m_recordFrom = from;
    logPane(QStringLiteral("pane history item"));
    m_pane = Pane::historyItem;
    publish();
}

void AppModel::declineTrust() {
    logPane(QStringLiteral("trust declined"));
    m_trustAsk.reset();
    m_trustBusy = false; // a trust reply still on its way connects nothing now
    m_pane = Pane::status;
    publish();
}

void AppModel::cancelForm() {
    logPane(QStringLiteral("form cancelled"));
    m_formAsk.reset();
    m_pane = Pane::status;
    publish();
    // Published first, so the form is already gone from view when the disconnect starts.
    disconnect();
}

void AppModel::cancelLogin() {
    if (signInSurfaces) signInSurfaces->resetEmbeddedLogin();
    m_loginReady = false;
    cards().dropLoginCards(QStringLiteral("cancelled here"));
    // The pane changes only if the login is in view; a cancel from elsewhere leaves the user in
    // place.
    if (m_pane == Pane::login) m_pane = Pane::status;
    publish();
    disconnect();
}

void AppModel::openManual() {
    logPane(QStringLiteral("pane manual"));
    m_manual = ManualDraft();
    m_manualError.clear();
    m_manualEditID.clear();
    m_pane = Pane::manual;
    publish();
}

void AppModel::openAuthenticator() {
    logPane(QStringLiteral("pane authenticator"));
    m_pane = Pane::authenticator;
    ensureCardsTimer();
    // With the service down the pane still opens, but nothing is requested.
    if (m_serviceOk) {
        m_rpc.call(QStringLiteral("approval_key.status"), {}, cards().approvalStatusCompletion());
        cards().refresh(true);
    }
    publish();
}

void AppModel::showStatusTab() {
    m_pane = Pane::status;
    publish();
}

void AppModel::showSettingsTab() {
    m_pane = Pane::settings;
    // Asked each time, whether or not the link is up: a failure keeps the settings last known.
    call(QStringLiteral("settings.get"), {},
         [](AppModel *m, const RpcOutcome &out) { m->settingsReply(out); });
    publish();
}

bool AppModel::showsEmbeddedSignIn() const {
    // The surface named by an event is wrapped like a status object, so loginSurface can read both
    // by the same key.
    const std::optional<QJsonObject> override =
        m_eventLoginSurface
            ? std::optional(QJsonObject{{QStringLiteral("login_surface"), *m_eventLoginSurface}})
            : std::nullopt;
    return loginSurface(override, m_status) == QLatin1String("embedded") && !m_loginURL.isEmpty() &&
           m_state == QLatin1String("authenticating") && !m_formAsk && m_loginReady && !m_loginInSystemWindow;
}
