/*
 * Turns a status snapshot into the model's fields. A reply that holds a JSON object goes to
 * applyStatus, which drops it if m_order refuses it and otherwise rewrites the fields step by
 * step. The order matters because the helpers take their input from members: applyLoginURL reads
 * m_state and m_status, while applyPeek and applyEditTarget search the rebuilt m_networks.
 * Reactions to a changed state come after those steps, and publish() ends each accepted snapshot.
 */
#include "model/app_model.h"

#include "approvals/cards_model.h"
#include "model/status_snapshot.h"
#include "support/json_number.h"
#include "support/ui_log.h"

#include <QJsonArray>

void AppModel::statusReply(const RpcOutcome &outcome) {
    // Errors have to leave here, since std::get throws when the outcome holds something other than
    // a QJsonValue. A reply that is not an object changes nothing.
    if (rpcError(outcome)) return;
    const QJsonValue value = std::get<QJsonValue>(outcome);
    if (value.isObject()) applyStatus(value.toObject());
}

void AppModel::applyStatus(const StatusSnapshot &snapshot) {
    // The check stands before the first assignment, so a refused snapshot is logged and leaves the
    // fields below, m_snapshotAt included, as they were.
    if (!m_order.accept(snapshot)) {
        const QJsonValue seq = snapshot.value(QStringLiteral("seq"));
        const std::optional<quint64> seqNumber = jsonUInt64(seq);
        const QJsonValue state = snapshot.value(QStringLiteral("state"));
        uiLog(QStringLiteral("ui"),
              QStringLiteral("older status dropped (seq ") +
                  (seqNumber ? QString::number(*seqNumber) : QStringLiteral("-")) +
                  QStringLiteral(", applied ") + QString::number(m_order.seq()) + QStringLiteral(", state ") +
                  (state.isString() ? logSafe(state.toString()) : QStringLiteral("-")) + QStringLiteral(")"));
        return;
    }

    // One clock reading serves both fields, so after a state change m_stepSince equals
    // m_snapshotAt exactly.
    const MonotonicTime at = monotonicNow();
    m_snapshotAt = at;
    const QJsonValue stateValue = snapshot.value(QStringLiteral("state"));
    const QString newState = stateValue.isString() ? stateValue.toString() : QStringLiteral("disconnected");
    // Compared while m_state still holds the previous state. Repeated snapshots of one state leave
    // m_stepSince at the moment that state began.
    if (newState != m_state) m_stepSince = at;

    const std::optional<QJsonObject> branding = jsonObject(snapshot, QStringLiteral("branding"));
    const qint64 version =
        branding ? jsonInt64(branding->value(QStringLiteral("profile_version"))).value_or(0) : 0;
    const QJsonValue profile = snapshot.value(QStringLiteral("profile_id"));
    if (profile.isString()) {
        const QString profileID = profile.toString();
        // Settings are fetched again when the profile or its branding version changes: "a" at 3
        // followed by "a" at 4 calls settings.get. The first profile seen is only remembered,
        // because previous is still empty.
        if (profileID != m_lastProfileID || version != m_lastProfileVersion) {
            const QString previous = m_lastProfileID;
            m_lastProfileID = profileID;
            m_lastProfileVersion = version;
            if (!previous.isEmpty() && !m_reviewMode)
                call(QStringLiteral("settings.get"), {},
                     [](AppModel *m, const RpcOutcome &out) { m->settingsReply(out); });
        }
    }

    const QString oldState = m_state;
    // Stored before the helpers run, as applyLoginURL takes "login_url" from m_status and not from
    // a parameter.
    m_status = snapshot;
    const std::optional<QJsonObject> update = jsonObject(snapshot, QStringLiteral("client_update"));
    m_clientUpdate = update ? ClientUpdate::parse(*update) : std::nullopt;
    if (!m_reviewMode) recordSessionTotals(snapshot);
    m_state = newState;

    static const QStringList kAttemptStates{QStringLiteral("posture_checking"),
                                            QStringLiteral("authenticating"), QStringLiteral("connecting"),
                                            QStringLiteral("reconnecting")};
    // Tests the state before this snapshot: "disconnected" to "connecting" starts with the flag
    // cleared, "authenticating" to "connecting" keeps it. On reaching "connected" it survives that
    // one snapshot and is cleared by the next, unless a login is still present.
    if (!kAttemptStates.contains(oldState)) m_sawLogin = false;
    // m_loginURL is still the link from before this snapshot here; applyLoginURL repeats the test
    // once the new one is stored.
    if (!m_loginURL.isEmpty() || m_formAsk) m_sawLogin = true;

    applyLastError(snapshot);
    applyLoginURL();

    if (m_state != QLatin1String("disconnected")) m_captiveURL.clear();
    const std::optional<QJsonObject> killSwitch = jsonObject(snapshot, QStringLiteral("kill_switch"));
    m_killSwitchActive = killSwitch && jsonTrue(*killSwitch, QStringLiteral("active"));
    m_otherVpnActive = jsonTrue(snapshot, QStringLiteral("other_vpn_active"));

    applyBranding(branding);

    m_networks.clear();
    const QJsonValue networks = snapshot.value(QStringLiteral("networks"));
    if (networks.isArray()) {
        const QJsonArray list = networks.toArray();
        // The list is taken whole or not at all: three entries of which one is a string give no
        // networks, not two.
        const bool allObjects =
            std::all_of(list.begin(), list.end(), [](const QJsonValue &entry) { return entry.isObject(); });
        if (allObjects) {
            m_networks.reserve(list.size());
            for (const QJsonValue &entry : list)
                m_networks.append(entry.toObject());
        }
    }

    const QString selectedName = networkDisplayName(selectedNetwork());
    // The selected network's name only replaces an m_orgName that is already set; an empty one
    // stays empty.
    if (!selectedName.isEmpty() && !m_orgName.isEmpty()) m_orgName = selectedName;

    const std::optional<QJsonObject> device = jsonObject(snapshot, QStringLiteral("device"));
    const QJsonValue enrolled = device ? device->value(QStringLiteral("enrolled")) : QJsonValue();
    // Without a boolean "enrolled", having at least one network counts as enrolled.
    m_enrolled = enrolled.isBool() ? enrolled.toBool() : !m_networks.isEmpty();
    m_hwKey = device && jsonTrue(*device, QStringLiteral("hw_key"));

    // A snapshot without "posture" keeps the earlier decision, whereas a posture without a text
    // decision resets it to "none".
    if (const std::optional<QJsonObject> posture = jsonObject(snapshot, QStringLiteral("posture"))) {
        const QJsonValue decision = posture->value(QStringLiteral("decision"));
        m_decision = decision.isString() ? decision.toString() : QStringLiteral("none");
    }

    applyPeek();
    applyEditTarget();

    // Runs after the fields are filled, so onStateChange sees the new snapshot's values and not a
    // mixture.
    if (m_state != oldState) {
        forgetAbandonedSwitch();
        uiLog(QStringLiteral("ui"),
              QStringLiteral("state ") + logSafe(oldState) + QStringLiteral(" -> ") + logSafe(m_state));
        if (onStateChange) onStateChange(oldState, m_state);
        restartTimers();
        restartTrafficPoll();
    }

    if (m_serviceOk && m_networks.isEmpty() && m_pane == Pane::status) setPane(Pane::enroll);

    publish();
}

void AppModel::applyLastError(const QJsonObject &snapshot) {
    const std::optional<QJsonObject> error = jsonObject(snapshot, QStringLiteral("last_error"));
    const QJsonValue code = error ? error->value(QStringLiteral("code")) : QJsonValue();
    // A cancelled login is treated like no error at all and falls through to the clearing below.
    if (code.isString() && code.toString() != QLatin1String("SVC-LOGIN-CANCELLED")) {
        const std::optional<QDateTime> at = parseISODate(jsonText(*error, QStringLiteral("at")));
        // The press counts to its whole second, as the service's times carry none.
        const bool earlierAttempt =
            at && m_attemptPressed &&
            at->toMSecsSinceEpoch() < (m_attemptPressed->toMSecsSinceEpoch() / 1000) * 1000;
        // A press at 12:00:05.700 counts as 12:00:05.000, so an error stamped 12:00:05 is shown
        // and one stamped 12:00:04 is not. If either time is missing, the error is shown.
        if (!earlierAttempt) {
            m_lastError =
                code.toString() + QStringLiteral(" \u2014 ") + jsonText(*error, QStringLiteral("text"));
            // An error without a time keeps the time already held, so repeated snapshots do not
            // make it look newer; now() serves only the first.
            m_lastErrorAt = at ? at : (m_lastErrorAt ? m_lastErrorAt : std::optional(now()));
            return;
        }
    }
    m_lastError.clear();
    m_lastErrorAt.reset();
}

void AppModel::clearLoginState() {
    m_loginReady = false;
    m_loginInSystemWindow = false;
    m_embeddedLoginUnavailable = false;
    m_tokenDelivered = false;
    m_pageStep.clear();
}

void AppModel::applyLoginURL() {
    QString url;
    if (m_state == QLatin1String("authenticating")) {
        const QJsonValue given = m_status.value(QStringLiteral("login_url"));
        // While authenticating, a snapshot without a text "login_url" keeps the current link. In
        // other states url stays empty, which ends the login.
        url = given.isString() ? given.toString() : m_loginURL;
    }
    // Only a changed link resets the login progress; a repeated snapshot with the same link must
    // not disturb a page in use.
    if (url != m_loginURL) {
        clearLoginState();
        if (url.isEmpty()) {
            m_eventLoginSurface.reset();
            cards().dropLoginCards(QStringLiteral("sign-in over (") + m_state + QStringLiteral(")"));
        } else {
            cards().dropLoginCards(QStringLiteral("new sign-in link"));
        }
    }
    m_loginURL = url;
    if (!url.isEmpty() || m_formAsk) m_sawLogin = true;
    syncLoginSurface();
    if (m_loginURL.isEmpty()) m_announcedLoginURL.clear();
    announceLoginURL();
}

// The network being edited follows the service's record of it, so a name the service changes shows in the
// edit pane while it is open. A record no longer listed stays as it was.
void AppModel::applyEditTarget() {
    if (!m_editTarget) return;
    const QJsonValue id = m_editTarget->value(QStringLiteral("profile_id"));
    if (!id.isString()) return;
    const auto listed =
        std::find_if(m_networks.cbegin(), m_networks.cend(), [&id](const NetworkRecord &network) {
            return network.value(QStringLiteral("profile_id")) == id;
        });
    if (listed != m_networks.cend()) m_editTarget = *listed;
}

void AppModel::applyPeek() {
    // A peeked network that is no longer listed is dropped together with the pending switch. If it
    // is still listed and the state is "disconnected", it becomes the selected network, except in
    // review mode.
    if (!m_peek) return;
    const QJsonValue peekID = m_peek->value(QStringLiteral("profile_id"));
    if (!peekID.isString()) return;
    // A copy of its own, so the id is still valid for selectNetwork after m_peek has been reset.
    const QString id = peekID.toString();
    const bool listed =
        std::any_of(m_networks.cbegin(), m_networks.cend(), [&id](const NetworkRecord &network) {
            const QJsonValue value = network.value(QStringLiteral("profile_id"));
            return value.isString() && value.toString() == id;
        });
    if (!listed) {
        m_peek.reset();
        m_pendingSwitch.reset();
        return;
    }
    if (m_state == QLatin1String("disconnected") && !m_reviewMode) {
        m_peek.reset();
        m_pendingSwitch.reset();
        selectNetwork(id, false);
    }
}
