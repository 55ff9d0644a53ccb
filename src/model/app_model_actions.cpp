/*
 * Turns user actions on an AppModel into service calls and folds the replies back into its fields.
 * A typical action goes through call(), whose lambda hands the outcome to a reply method that
 * updates state and then runs publish(). Traffic and history replies are instead parsed on the RPC
 * thread, from copies only, and the finished result is posted to the main thread. Looking at
 * another network (m_peek), asking to switch to it (m_pendingSwitch) and actually switching are
 * separate steps, so a live connection is not dropped by a mere pick. Request counters let late
 * trust and history replies be told apart from current ones.
 */
#include "model/app_model.h"

#include "approvals/cards_model.h"
#include "history/history_parser.h"
#include "history/history_wording.h"
#include "model/credential_answers.h"
#include "model/error_message.h"
#include "model/main_thread.h"
#include "model/manual_secret.h"
#include "model/poll_round.h"
#include "model/sign_in_surfaces.h"
#include "model/status_snapshot.h"
#include "platform/secret_queue.h"
#include "support/json_number.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace {

bool settingFlag(const ServiceSettings &settings, const QString &key) {
    return jsonTrue(settings, key);
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// --- service settings ---

bool AppModel::autoconnect() const {
    return settingFlag(m_serviceSettings, QStringLiteral("autoconnect"));
}

bool AppModel::alwaysOn() const {
    return settingFlag(m_serviceSettings, QStringLiteral("always_on"));
}

bool AppModel::biometricOnConnect() const {
    return settingFlag(m_serviceSettings, QStringLiteral("biometric_on_connect"));
}

// Falls back to "user" when the policy is absent or not a string; any string the service sends,
// even one unknown here, is passed on as it is.
QString AppModel::biometricPolicySetting() const {
    const QJsonValue policy = m_serviceSettings.value(QStringLiteral("biometric_policy"));
    return policy.isString() ? policy.toString() : QStringLiteral("user");
}

// Has three outcomes: nullopt means no posture decision applies, while true or false is the kill
// switch value of a real decision. For example, {"decision":"none","kill_switch":true} gives
// nullopt, so the flag is not consulted without a decision.
std::optional<bool> AppModel::postureKillSwitch() const {
    const std::optional<QJsonObject> posture = jsonObject(m_status, QStringLiteral("posture"));
    if (!posture) return std::nullopt;
    const QString decision = jsonText(*posture, QStringLiteral("decision"));
    if (decision.isEmpty() || decision == QLatin1String("none")) return std::nullopt;
    return jsonTrue(*posture, QStringLiteral("kill_switch"));
}

// The new value is not written to m_serviceSettings here; autoconnect() keeps returning the old
// one until settingsSetReply stores what the service answered.
void AppModel::setAutoconnect(bool on) {
    uiLog(QStringLiteral("ui"), QStringLiteral("autoconnect ") + boolText(on));
    call(QStringLiteral("settings.set"), {{QStringLiteral("autoconnect"), on}},
         [](AppModel *m, const RpcOutcome &out) { m->settingsSetReply(out); });
}

void AppModel::setBiometricOnConnect(bool on) {
    uiLog(QStringLiteral("ui"), QStringLiteral("biometric on connect ") + boolText(on));
    call(QStringLiteral("settings.set"), {{QStringLiteral("biometric_on_connect"), on}},
         [](AppModel *m, const RpcOutcome &out) { m->settingsSetReply(out); });
}

// An object in the reply is taken as the complete new settings and replaces the cache whole. An
// error or any other shape leaves the cache alone and asks for the settings again, so the model
// follows what the service holds rather than what was requested.
void AppModel::settingsSetReply(const RpcOutcome &outcome) {
    const QJsonValue *value = std::get_if<QJsonValue>(&outcome);
    if (value && value->isObject())
        m_serviceSettings = value->toObject();
    else
        call(QStringLiteral("settings.get"), {},
             [](AppModel *m, const RpcOutcome &out) { m->settingsReply(out); });
    publish();
}

// --- branding and sign-in hand-off ---

void AppModel::applyBranding(const std::optional<QJsonObject> &branding) {
    // Missing branding clears all three fields, so one organisation's name, title and logo do not
    // linger after its branding is gone.
    m_orgName = branding ? jsonText(*branding, QStringLiteral("org_name")) : QString();
    m_brandTitle = branding ? jsonText(*branding, QStringLiteral("title")) : QString();
    const QString source = branding ? jsonText(*branding, QStringLiteral("logo")) : QString();
    m_logoSrc = source;
}

// Runs the callback once for a URL that stays the same over many calls. Only the last announced
// URL is compared, so the sequence A, A, B, A is announced as A, B, A.
void AppModel::announceLoginURL() {
    if (m_loginURL.isEmpty() || m_loginURL == m_announcedLoginURL) return;
    // Recorded before the callback runs, so a callback that leads back into this method finds the
    // URL already announced and does not loop.
    m_announcedLoginURL = m_loginURL;
    if (onLoginURL) onLoginURL(m_loginURL);
}

// --- choosing and switching networks ---

void AppModel::selectNetwork(const QString &profileID, bool connectAfter) {
    if (forgetAbandonedSwitch()) publish();
    // connectAfter travels inside the reply lambda, so each request keeps its own flag even when
    // selections overlap.
    call(QStringLiteral("networks.select"), {{QStringLiteral("profile_id"), profileID}},
         [connectAfter](AppModel *m, const RpcOutcome &out) { m->selectReply(out, connectAfter); });
}

// Has three effects depending on state: picking the selected network ends a peek, picking another
// while connected or in transition only peeks at it, and otherwise the pick becomes a real
// selection through selectNetwork.
void AppModel::pickNetwork(const QString &profileID) {
    if (forgetAbandonedSwitch()) publish();
    const std::optional<NetworkRecord> selected = selectedNetwork();
    // The isString check demands a real text id in the record, so whatever jsonText returns for an
    // absent id cannot count as a match.
    if (selected && jsonText(*selected, QStringLiteral("profile_id")) == profileID &&
        selected->value(QStringLiteral("profile_id")).isString() && m_peek) {
        m_peek.reset();
        m_pendingSwitch.reset();
        publish();
        loadHistory();
        return;
    }
    const auto entry =
        std::find_if(m_networks.cbegin(), m_networks.cend(), [&profileID](const NetworkRecord &n) {
            const QJsonValue id = n.value(QStringLiteral("profile_id"));
            return id.isString() && id.toString() == profileID;
        });
    // An id that is not in the list, or a network already marked selected, needs no request.
    if (entry == m_networks.cend() || jsonTrue(*entry, QStringLiteral("selected"))) return;
    uiLog(QStringLiteral("ui"), QStringLiteral("select network ") + logSafe(profileID.left(8)));
    // Picking the network already being peeked at returns before the reset below, so a pending
    // switch question is kept.
    if (m_peek && jsonText(*m_peek, QStringLiteral("profile_id")) == profileID &&
        m_peek->value(QStringLiteral("profile_id")).isString())
        return;
    // The service is not told to select anything here, which leaves the running tunnel alone. The
    // real switch happens only through askSwitchToPeek and then confirmSwitch.
    if (m_state == QLatin1String("connected") || isTransitionalState(m_state)) {
        m_peek = *entry;
        m_pendingSwitch.reset();
        if (m_pane != Pane::status) setPane(Pane::status);
        publish();
        loadHistory();
        return;
    }
    selectNetwork(profileID, false);
}

// Only raises the question: the peeked record is copied to m_pendingSwitch and nothing is sent.
// The peek itself stays until confirmSwitch.
void AppModel::askSwitchToPeek() {
    if (!m_peek) return;
    forgetAbandonedSwitch();
    uiLog(QStringLiteral("ui"), QStringLiteral("connect asked on another network"));
    m_pendingSwitch = m_peek;
    publish();
}

void AppModel::confirmSwitch() {
    if (!m_pendingSwitch || !m_pendingSwitch->value(QStringLiteral("profile_id")).isString()) return;
    // The id is copied out first because the resets below discard the record it comes from.
    const QString id = m_pendingSwitch->value(QStringLiteral("profile_id")).toString();
    m_pendingSwitch.reset();
    m_peek.reset();
    publish();
    disconnectThenSelect(id);
}

// --- traffic ---

void AppModel::restartTrafficPoll() {
    // Stopped first whatever the state, so leaving "connected" ends polling and a repeated call
    // restarts the timer cleanly. When connected, one poll goes out at once instead of waiting a
    // full interval for the first samples.
    m_trafficTimer.stop();
    if (m_state == QLatin1String("connected")) {
        trafficPollTick();
        startOnTheSecond(m_trafficTimer, kTrafficPollInterval);
    } else {
        m_samples.clear();
    }
}

// With a round, the result is handed to it, and a failed read is reported as nullptr; without one,
// good samples are posted straight to the main thread and a failed read leaves the list as it was.
void AppModel::trafficPollTick(const std::shared_ptr<PollRound> &round) {
    // The model may be gone when the reply arrives, so the callback holds a QPointer instead of
    // this and only passes it on.
    const QPointer<AppModel> weak(this);
    m_rpc.call(QStringLiteral("traffic.get"), {}, [weak, round](const RpcOutcome &outcome) {
        // Parsed here on the RPC thread; only the finished list crosses to the main thread.
        const std::optional<QList<Sample>> samples = parseTrafficSamples(outcome);
        if (round)
            round->add(samples ? std::function<void(AppModel *)>(
                                     [list = *samples](AppModel *m) { m->applyTraffic(list); })
                               : nullptr);
        else if (samples)
            onMain(weak, [list = *samples](AppModel *m) { m->applyTraffic(list); });
    });
}

// Separates a malformed reply (nullopt, old samples stay) from a valid empty list, which clears
// them. One entry that is not an object rejects the whole reply, but a bad field costs only its
// own entry: [{t:1,tx:5,rx:7},{t:2,tx:-1,rx:0},{t:"3"}] yields the single sample (1, 5, 7).
std::optional<QList<AppModel::Sample>> AppModel::parseTrafficSamples(const RpcOutcome &outcome) {
    const QJsonValue *value = std::get_if<QJsonValue>(&outcome);
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonValue list = value->toObject().value(QStringLiteral("samples"));
    if (!list.isArray()) return std::nullopt;
    const QJsonArray entries = list.toArray();
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue &e) { return e.isObject(); }))
        return std::nullopt;
    QList<Sample> samples;
    samples.reserve(entries.size());
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const QJsonValue t = object.value(QStringLiteral("t"));
        if (!t.isDouble()) continue;
        // A counter that jsonInt64 cannot read becomes 0 and the sample is kept, unlike a negative
        // one.
        const qint64 tx = jsonInt64(object.value(QStringLiteral("tx"))).value_or(0);
        const qint64 rx = jsonInt64(object.value(QStringLiteral("rx"))).value_or(0);
        // Byte counters only grow from 0: a negative one is no reading, and taken as 0 it would
        // draw a jump over the whole counter at the next sample. The sample is refused.
        if (tx < 0 || rx < 0) continue;
        samples.append({t.toDouble(), tx, rx});
    }
    return samples;
}

// Each reply replaces the list rather than adding to it, so samples missing from the newest reply
// disappear.
void AppModel::applyTraffic(const QList<Sample> &samples) {
    m_samples = samples;
    publish();
}

// --- server trust ---

std::optional<AppModel::TrustAsk> AppModel::trustTarget(const std::optional<NetworkRecord> &network) const {
    // Without an id neither the probe nor the trust call could name a network, so there is no
    // target. The fingerprint and the changed flag are filled in later, by probeReply and
    // probeServer.
    if (!network) return std::nullopt;
    const QString id = jsonText(*network, QStringLiteral("profile_id"));
    if (id.isEmpty()) return std::nullopt;
    TrustAsk target;
    target.id = id;
    target.name = networkDisplayName(network);
    const std::optional<QJsonObject> manual = jsonObject(*network, QStringLiteral("manual"));
    // A string host in the "manual" object wins, even an empty one; server_host is used only when
    // there is none.
    if (manual && manual->value(QStringLiteral("host")).isString())
        target.host = manual->value(QStringLiteral("host")).toString();
    else
        target.host = jsonText(*network, QStringLiteral("server_host"));
    return target;
}

// Starts the trust sequence: the probe fetches a fingerprint, probeReply shows it in the trust
// pane, trustServer sends the user's consent, and trustReply connects.
void AppModel::probeServer(bool changed) {
    const std::optional<NetworkRecord> selected = selectedNetwork();
    std::optional<TrustAsk> target = trustTarget(selected);
    if (!target) {
        // Only the key names of the record are logged, enough to see its shape without writing its
        // values to the log.
        QStringList keys = selected ? selected->keys() : QStringList();
        keys.sort();
        QStringList quoted;
        for (const QString &key : std::as_const(keys))
            quoted.append(QLatin1Char('"') + logSafe(key) + QLatin1Char('"'));
        uiLog(QStringLiteral("rpc"), QStringLiteral("trust: no selected network with an id (keys [") +
                                         quoted.join(QStringLiteral(", ")) + QStringLiteral("])"));
        m_lastError = QStringLiteral("SVC-ERROR \u2014 ") + localized(QStringLiteral("svc.SVC-ERROR"));
        publish();
        return;
    }
    target->changed = changed;
    uiLog(QStringLiteral("rpc"),
          QStringLiteral("\u2192 networks.probe_manual ") + logSafe(target->id.left(8)) +
              QStringLiteral(" (") +
              (changed ? QStringLiteral("certificate changed") : QStringLiteral("first contact")) +
              QStringLiteral(")"));
    // The target is captured by value, so the reply is matched to the network that was probed even
    // if the selection changes meanwhile.
    call(QStringLiteral("networks.probe_manual"), {{QStringLiteral("id"), target->id}},
         [target = *target](AppModel *m, const RpcOutcome &out) { m->probeReply(out, target); });
}

void AppModel::probeReply(const RpcOutcome &outcome, const TrustAsk &target) {
    if (const RpcError *error = rpcError(outcome)) {
        m_lastError = replyErrorText(*error);
        publish();
        return;
    }
    const QJsonValue value = std::get<QJsonValue>(outcome);
    TrustAsk ask = target;
    // A reply without a fingerprint still opens the pane with an empty one; trustServer then sends
    // nothing unless canTrust() accepts it.
    ask.fingerprint =
        value.isObject() ? jsonText(value.toObject(), QStringLiteral("fingerprint")) : QString();
    m_trustAsk = ask;
    uiLog(QStringLiteral("ui"), QStringLiteral("pane trust"));
    setPane(Pane::trust);
    publish();
}

void AppModel::trustServer() {
    // m_trustBusy blocks a second request while one is waiting for its reply.
    if (!m_trustAsk || m_trustBusy) return;
    // Trusting anything but a whole SHA-256 digest would pin nothing: the pane keeps its button off then.
    if (!m_trustAsk->canTrust()) {
        uiLog(QStringLiteral("rpc"),
              QStringLiteral("trust refused: the fingerprint is not a SHA-256 digest (") +
                  QString::number(m_trustAsk->fingerprint.size()) + QStringLiteral(" characters)"));
        return;
    }
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 networks.trust_manual"));
    m_trustBusy = true;
    // The number ties the reply to this attempt; trustReply compares it with the latest one.
    const quint64 request = ++m_trustRequest;
    call(QStringLiteral("networks.trust_manual"),
         {{QStringLiteral("id"), m_trustAsk->id}, {QStringLiteral("fingerprint"), m_trustAsk->fingerprint}},
         [request](AppModel *m, const RpcOutcome &out) { m->trustReply(out, request); });
    publish();
}

// Both tests are needed. If request 1 is abandoned and request 2 is already waiting, m_trustBusy
// is true again, and only 1 != 2 keeps the late reply from connecting.
void AppModel::trustReply(const RpcOutcome &outcome, quint64 request) {
    if (request != m_trustRequest || !m_trustBusy) {
        uiLog(QStringLiteral("rpc"),
              QStringLiteral("\u2190 networks.trust_manual after the user gave up: no connect"));
        return;
    }
    // The ask is cleared and the pane closed before the outcome is examined, so a failure also
    // ends this attempt and a retry begins with a new probe.
    m_trustBusy = false;
    m_trustAsk.reset();
    setPane(Pane::status);
    if (const RpcError *error = rpcError(outcome)) {
        m_lastError = replyErrorText(*error);
        publish();
        return;
    }
    connect();
}

// --- credentials forms ---

void AppModel::submitForm() {
    if (!m_formAsk) return;
    const FormAsk &form = *m_formAsk;
    // Works on a copy and adds an empty string for each declared field the user left untouched, so
    // the service gets an answer for every field name.
    QHash<QString, QString> values = form.values;
    for (const QJsonObject &field : form.fields) {
        const QString name = jsonText(field, QStringLiteral("name"));
        if (!values.contains(name)) values.insert(name, QString());
    }
    if (form.kind == QLatin1String("credentials")) {
        // The first field of type "password" is the one that can be remembered; later ones are
        // sent but not stored.
        std::optional<QString> password;
        for (const QJsonObject &field : form.fields) {
            if (jsonText(field, QStringLiteral("type")) == QLatin1String("password")) {
                password = values.value(jsonText(field, QStringLiteral("name")));
                break;
            }
        }
        // The keyring works on its own thread: the reply goes out without waiting for it, and a
        // failed store is logged there.
        if (m_keychain) {
            // Copied for the keyring thread, since formReply may reset m_formAsk before the job
            // runs.
            const QString networkID = form.networkID;
            // Anything short of a ticked remember and a non-empty password deletes the stored
            // secret, so clearing the choice also removes what an earlier submit saved.
            if (form.remember && password && !password->isEmpty())
                m_keychain->post([networkID, password = *password](SecretStore &store) {
                    saveManualSecret(store, networkID, password);
                });
            else
                m_keychain->post([networkID](SecretStore &store) { deleteManualSecret(store, networkID); });
        }
    }
    // Only the method name is logged, because the values may hold a password.
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 form.reply"));
    QJsonObject answers;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        answers.insert(it.key(), it.value());
    call(QStringLiteral("form.reply"),
         {{QStringLiteral("form_id"), form.formID}, {QStringLiteral("values"), answers}},
         [](AppModel *m, const RpcOutcome &out) { m->formReply(out); });
}

// The form closes on failure too; the error remains in m_lastError for the status pane.
void AppModel::formReply(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) m_lastError = replyErrorText(*error);
    m_formAsk.reset();
    setPane(Pane::status);
    publish();
}

// Handles the reply to answers sent without showing the form. Success needs nothing here; on
// failure the form is opened with the error as its message, so the user can answer by hand.
void AppModel::autoFormReply(const RpcOutcome &outcome, const FormAsk &form,
                             const QHash<QString, QString> &answers) {
    const RpcError *error = rpcError(outcome);
    if (!error) return;
    // The error text could repeat an answer that was sent, so the line goes through
    // withoutSecureAnswers before it is logged.
    uiLog(QStringLiteral("rpc"),
          withoutSecureAnswers(failureLogLine(QStringLiteral("form.reply"), *error), form.fields, answers));
    FormAsk shown = form;
    shown.message = replyErrorText(*error);
    m_formAsk = shown;
    m_sawLogin = true;
    uiLog(QStringLiteral("ui"),
          QStringLiteral("pane login (") + logSafe(form.kind) + QStringLiteral(", reply failed)"));
    setPane(Pane::login);
    publish();
}

// --- history ---

void AppModel::loadHistory() {
    if (m_reviewMode) return;
    const QString profileID = currentProfileID();
    const QJsonObject params =
        profileID.isEmpty() ? QJsonObject() : QJsonObject{{QStringLiteral("profile_id"), profileID}};
    // Numbered when sent, not when answered, so historyLoaded can order replies that come back out
    // of turn.
    const quint64 request = ++m_historyRequest;
    // The parse runs on the RPC thread: it gets copies taken here, never the live model or settings.
    const QJsonObject status = m_status;
    const QMap<QString, SessionTotals> totals =
        UiSettings::shared().sessionTotals.value_or(QMap<QString, SessionTotals>{});
    const QPointer<AppModel> weak(this);
    m_rpc.call(
        QStringLiteral("history.get"), params, [weak, request, status, totals](const RpcOutcome &outcome) {
            const QJsonValue *value = std::get_if<QJsonValue>(&outcome);
            // A failed or malformed reply is dropped without a trace in the model: the list on
            // screen stays, and m_historyShown does not advance.
            if (!value || !value->isObject()) return;
            const QJsonValue eventsValue = value->toObject().value(QStringLiteral("events"));
            if (!eventsValue.isArray()) return;
            const QJsonArray events = eventsValue.toArray();
            if (!std::all_of(events.begin(), events.end(), [](const QJsonValue &e) { return e.isObject(); }))
                return;
            // The index is built once in the lambda's capture, so the lookup for each event reuses
            // it.
            const HistoryItems items = parseHistoryEvents(
                events, status, [index = SessionTotalsIndex(totals)](const QDateTime &start) {
                    return index.nearest(start);
                });
            onMain(weak, [request, events, items](AppModel *m) { m->historyLoaded(request, events, items); });
        });
}

// With 3 shown and 4 and 5 under way, reply 5 is taken and a later 4 is dropped; if 5 fails, 4 is
// still taken because it is above 3.
void AppModel::historyLoaded(quint64 request, const QJsonArray &events, const HistoryItems &items) {
    // Replies are taken newest request first: one older than the list shown would bring back an old list
    // (another network, an earlier state), while any newer good one refreshes it, so a failed latest reply
    // or requests sent faster than replies come back never leave the list unrefreshed.
    if (request <= m_historyShown) return;
    m_historyShown = request;
    m_historyEvents = events;
    m_history = items;
    publish();
}

HistoryItems AppModel::historyForProfile() const {
    QString org = m_orgName;
    // m_orgName comes from the applied branding, so during a peek the organisation is read from
    // the peeked record instead.
    if (m_peek) org = jsonText(*m_peek, QStringLiteral("org_name"));
    return recordsForProfile(m_history, currentProfileID(), org);
}

std::optional<QString> AppModel::currentTunnelMode() const {
    return tunnelModeInView(networkInView(), m_status, historyForProfile(), currentProfileID());
}

// The last argument is false during a peek, when the network in view is not the one the connection
// was made with.
QString AppModel::protocolShortLabel() const {
    return protocolShortLabelFor(serverInfo(m_status, networkInView(), !m_peek));
}
