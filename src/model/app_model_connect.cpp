/*
 * Turns the user's actions on the connection and on saved networks into service calls and folds
 * the replies back into the model. A reply method typically records an error in m_lastError or
 * m_editError, then asks for a fresh status, so the shown state comes from the service rather than
 * from the click. Actions that need the tunnel down first go through disconnectThen, which queues
 * them and polls m_state on one shared timer until it reads disconnected or the checks run out.
 * The methods that open an edit pane fill its draft or target before they switch m_pane and
 * publish.
 */
#include "model/app_model.h"

#include "history/session_net.h"
#include "model/confirm_dialog.h"
#include "model/error_message.h"
#include "model/input_text.h"
#include "model/main_thread.h"
#include "model/manual_secret.h"
#include "model/status_snapshot.h"
#include "platform/secret_queue.h"
#include "support/json_number.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "tunnel/ikev2_driver.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

// Keeps a missing or non-text id apart from an empty one, so that renameNetwork can refuse a
// record that has no id at all.
std::optional<QString> textProfileID(const NetworkRecord &network) {
    const QJsonValue id = network.value(QStringLiteral("profile_id"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

} // namespace

void AppModel::statusRefresh() {
    // Review mode sends no status request, so the reply methods that end in statusRefresh leave
    // the shown status alone there.
    if (m_reviewMode) return;
    call(QStringLiteral("status"), {}, [](AppModel *m, const RpcOutcome &out) { m->statusReply(out); });
}

// --- connect and disconnect ---

void AppModel::connect() {
    // A press that fails one of these tests is dropped without a message. connectForApprovalKey
    // repeats the same tests before it calls this method, because it has to report the refusal;
    // keep the two lists in step.
    if (!m_serviceOk || !hasUsableNetwork() || !idleStates().contains(m_state) ||
        biometricRequiredUnavailable() || selectedNetworkRemoved())
        return;
    if (forgetAbandonedSwitch()) publish();
    // Read before m_lastError is cleared on the next line. The flag carries a rejected login over
    // into this attempt, where showOrAnswerForm uses it to leave the password field empty and then
    // resets it.
    m_loginRefused = lastErrorCode() == QLatin1String("SVC-LOGIN-REJECTED");
    m_lastError.clear();
    m_lastErrorAt.reset();
    // hasConnectError reports no error while a captive portal address is held, so an address from
    // the last attempt would hide a failure of this one.
    m_captiveURL.clear();
    m_attemptPressed = now();
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 connect"));
    call(QStringLiteral("connect"),
         {{QStringLiteral("profile_id"), QString()}, {QStringLiteral("reason"), QStringLiteral("user")}},
         [](AppModel *m, const RpcOutcome &out) { m->connectReply(out); });
}

// Success shows nothing by itself and only asks for the status. The two server identity codes go
// to probeServer, with no error text and no refresh from here. Other failures are logged and
// shown, then followed by a refresh.
void AppModel::connectReply(const RpcOutcome &outcome) {
    const RpcError *error = rpcError(outcome);
    if (!error) {
        statusRefresh();
        return;
    }
    const QString code = error->zk4Code.value_or(QString());
    if (code == QLatin1String("SVC-SERVER-UNTRUSTED") || code == QLatin1String("SVC-SERVER-CHANGED")) {
        // The argument tells a changed server (true) from one that is merely not trusted yet
        // (false).
        probeServer(code == QLatin1String("SVC-SERVER-CHANGED"));
        return;
    }
    // A sign-in the user cancelled is not shown as an error; only the status is brought up to
    // date.
    if (code != QLatin1String("SVC-LOGIN-CANCELLED")) {
        uiLog(QStringLiteral("rpc"), failureLogLine(QStringLiteral("connect"), *error));
        m_lastError = replyErrorText(*error);
        publish();
    }
    statusRefresh();
}

// Has no test of the state, unlike connect(), so it can stop an attempt that is still under way.
void AppModel::disconnect() {
    if (forgetAbandonedSwitch()) publish();
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 disconnect"));
    const QPointer<AppModel> weak(this);
    m_rpc.call(QStringLiteral("disconnect"), {{QStringLiteral("reason"), QStringLiteral("user")}},
               [weak](const RpcOutcome &outcome) {
                   // Logging touches nothing of the model, so it needs no check of the weak
                   // pointer. Work on the model goes through onMain. The refresh follows a refused
                   // disconnect too, so the panel shows what the service really did.
                   if (const RpcError *error = rpcError(outcome))
                       uiLog(QStringLiteral("rpc"), failureLogLine(QStringLiteral("disconnect"), *error));
                   onMain(weak, [](AppModel *m) { m->statusRefresh(); });
               });
}

// Refuses a click only when the button's title differs from that of the last accepted click and
// the guard time has not passed. If a click on "Connect" turns the button into "Disconnect", the
// second half of a double click would otherwise undo the first. A repeated title passes at once,
// and so does the first click, whose elapsed time counts as the largest possible value.
bool AppModel::acceptMainClick(const QString &title, MonotonicTime at) {
    // Measured on the monotonic clock: a wall clock set back must not refuse every click until it
    // catches up again.
    const qint64 elapsedMs = m_mainClickAt ? m_mainClickAt->msecsTo(at) : std::numeric_limits<qint64>::max();
    if (title != m_mainClickTitle && elapsedMs < std::chrono::milliseconds(kMainClickGuard).count()) {
        uiLog(QStringLiteral("ui"), QStringLiteral("main button '") + logSafe(title) +
                                        QStringLiteral("' ignored: pressed ") + QString::number(elapsedMs) +
                                        QStringLiteral(" ms after the click on '") +
                                        logSafe(m_mainClickTitle) + QStringLiteral("' (a double click)"));
        return false;
    }
    // Only accepted clicks move the reference, so a run of refused ones cannot stretch the guard
    // time.
    m_mainClickAt = at;
    m_mainClickTitle = title;
    return true;
}

// Rule and posture refusals are not counted as connect errors, nor is an error held beside a
// captive portal address. For example, a code such as ZK4-E-RULE-X gives false, while
// SVC-LOGIN-REJECTED gives true.
bool AppModel::hasConnectError() const {
    if (m_lastError.isEmpty() || !m_captiveURL.isEmpty()) return false;
    const QString code = lastErrorCode();
    return !code.startsWith(QLatin1String("ZK4-E-RULE-")) && code != QLatin1String("ZK4-E-POSTURE-DENY");
}

void AppModel::openCaptivePortal() {
    // Strict parsing turns a malformed address into an invalid one, where Qt's tolerant mode would
    // try to repair it and open something the network did not send.
    const QUrl url(m_captiveURL, QUrl::StrictMode);
    if (m_captiveURL.isEmpty() || !url.isValid()) return;
    // The address comes from the network in the way; only a web page may be handed to the desktop.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // The scheme is text from the network, so it is cut to 32 characters and passed through
        // logSafe before it reaches the log.
        uiLog(QStringLiteral("ui"), QStringLiteral("captive portal address refused (scheme '") +
                                        logSafe(scheme.left(32)) + QStringLiteral("')"));
        return;
    }
    if (openExternalURL) openExternalURL(url);
}

void AppModel::showHistoryPane() {
    uiLog(QStringLiteral("ui"), QStringLiteral("pane history"));
    m_pane = Pane::history;
    publish();
}

void AppModel::clearPendingSwitch() {
    m_pendingSwitch.reset();
    publish();
}

// --- choosing a network ---

void AppModel::selectReply(const RpcOutcome &outcome, bool connectAfter) {
    if (const RpcError *error = rpcError(outcome)) {
        m_lastError = replyErrorText(*error);
        publish();
    }
    // Asked again after an error as well, so that the shown selection follows the service and not
    // the click.
    statusRefresh();
    call(QStringLiteral("settings.get"), {},
         [](AppModel *m, const RpcOutcome &out) { m->settingsReply(out); });
    // connect() runs its tests when the timer fires, against the state known by then. With this as
    // the context object, the timer is dropped if the model is destroyed first.
    if (connectAfter) QTimer::singleShot(kConnectAfterSelectDelay, this, [this] { connect(); });
}

// The abandoned callback only notes the time; disconnectWaitTick publishes right after it.
void AppModel::disconnectThenSelect(const QString &profileID) {
    // Not a lastError: the next snapshot rewrites that, and the user would never learn why the switch did
    // not happen.
    disconnectThen(
        QStringLiteral("switch to ") + logSafe(profileID.left(8)),
        [this, profileID] { selectNetwork(profileID, true); }, [this] { m_switchAbandonedAt = now(); });
}

// Sends the disconnect in any state and does not look at its reply: progress is judged by m_state
// alone. If that already reads disconnected, act runs before this method returns and abandoned is
// dropped. Otherwise the timer later runs one of the two.
void AppModel::disconnectThen(const QString &what, std::function<void()> act,
                              std::function<void()> abandoned) {
    m_rpc.call(QStringLiteral("disconnect"), {{QStringLiteral("reason"), QStringLiteral("user")}});
    forgetAbandonedSwitch();
    m_lastError.clear();
    m_loginURL.clear();
    if (m_state == QLatin1String("disconnected")) {
        act();
        return;
    }
    m_disconnectWaits.append({what, 0, std::move(act), std::move(abandoned)});
    // One timer, owned by the model, serves all waits. It is started only when idle, because
    // restarting a running timer would put off the next check of waits already queued.
    if (!m_disconnectWaitTimer) {
        m_disconnectWaitTimer = new QTimer(this);
        m_disconnectWaitTimer->setInterval(kStatePollInterval);
        QObject::connect(m_disconnectWaitTimer, &QTimer::timeout, this, &AppModel::disconnectWaitTick);
    }
    if (!m_disconnectWaitTimer->isActive()) m_disconnectWaitTimer->start();
}

void AppModel::disconnectWaitTick() {
    // Acting on a service that never let go would select and connect over a live tunnel, and the user
    // would see nothing of why: give up instead and say so.
    QList<DisconnectWait> due;
    // Due waits are moved out of the list before any of them runs: act may call disconnectThen
    // again, and appending to the list during this loop would invalidate the iterator.
    for (auto it = m_disconnectWaits.begin(); it != m_disconnectWaits.end();) {
        // Each wait counts its own checks, so one queued two ticks after another stands at 1 when
        // the first stands at 3, and gets its full time.
        ++it->checks;
        if (m_state == QLatin1String("disconnected") || it->checks >= kDisconnectWaitChecks) {
            due.append(std::move(*it));
            it = m_disconnectWaits.erase(it);
        } else {
            ++it;
        }
    }
    // Stopped before the callbacks run, so that a wait queued by one of them starts the timer
    // again and is not left without ticks.
    if (m_disconnectWaits.isEmpty() && m_disconnectWaitTimer) m_disconnectWaitTimer->stop();
    for (DisconnectWait &wait : due) {
        // Read afresh for each wait, since an act run earlier in this loop may have moved the
        // state, and the next one must not act over a service that is no longer disconnected.
        if (m_state == QLatin1String("disconnected")) {
            wait.act();
            continue;
        }
        uiLog(QStringLiteral("ui"), wait.what + QStringLiteral(" abandoned: the service was still ") +
                                        logSafe(m_state) + QStringLiteral(" after ") +
                                        QString::number(wait.checks) + QStringLiteral(" checks"));
        wait.abandoned();
        publish();
    }
}

// --- removing and renaming networks ---

void AppModel::confirmRemoveNetwork(const NetworkRecord &network, std::function<void()> done) {
    const QString id = textProfileID(network).value_or(QString());
    const DestructiveQuestion question{localized(QStringLiteral("label.remove_network_ask"),
                                                 {{QStringLiteral("org"), networkDisplayName(network)}}),
                                       localized(QStringLiteral("label.remove_network_sub")),
                                       localized(QStringLiteral("btn.remove")),
                                       localized(QStringLiteral("btn.cancel"))};
    // Without a way to ask, nothing is removed.
    if (!confirmDialog || !confirmDialog->confirmDestructive(question)) return;
    // Manual networks have a removal call of their own, which takes the same id under another
    // parameter name.
    if (jsonText(network, QStringLiteral("source")) == QLatin1String("manual"))
        removeManualNetwork(id);
    else
        removeNetwork(id);
    // Runs once the request is on its way, not when the service has confirmed the removal. It does
    // not run when the user declines.
    if (done) done();
}

void AppModel::removeNetwork(const QString &profileID) {
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 networks.remove"));
    call(QStringLiteral("networks.remove"), {{QStringLiteral("profile_id"), profileID}},
         [](AppModel *m, const RpcOutcome &out) { m->removeReply(out, std::nullopt); });
}

// The id travels with the reply because removeReply deletes the password stored under it.
// removeNetwork passes none, so the keychain is left alone there.
void AppModel::removeManualNetwork(const QString &profileID) {
    uiLog(QStringLiteral("rpc"), QStringLiteral("\u2192 networks.remove_manual"));
    call(QStringLiteral("networks.remove_manual"), {{QStringLiteral("id"), profileID}},
         [profileID](AppModel *m, const RpcOutcome &out) { m->removeReply(out, profileID); });
}

void AppModel::removeReply(const RpcOutcome &outcome, const std::optional<QString> &manualID) {
    if (const RpcError *error = rpcError(outcome)) {
        m_lastError = replyErrorText(*error);
        publish();
    } else if (manualID && m_keychain) {
        // Only now is the network gone: a refused removal keeps the password the network still needs.
        m_keychain->post([id = *manualID](SecretStore &store) { deleteManualSecret(store, id); });
    }
    statusRefresh();
}

// The peeked record has to go too: openEditNetwork prefers it over the selection and would open
// the network being removed.
void AppModel::closeEditAfterRemoval() {
    m_peek.reset();
    m_pane = Pane::status;
    publish();
}

bool AppModel::canRemoveNetwork(const NetworkRecord &network) const {
    return textProfileID(network) != activeProfileID();
}

void AppModel::setEditName(const QString &name) {
    if (m_editName == name) return;
    m_editName = name;
    publish();
}

void AppModel::renameNetwork() {
    if (!m_editTarget || m_editBusy) return;
    const std::optional<QString> id = textProfileID(*m_editTarget);
    if (!id) return;
    QString name = trimBlanks(m_editName);
    // Typing the record's own org_name sends an empty name rather than a copy of it. With org_name
    // "Example", the input " Example " is trimmed to "Example" and goes out as empty text.
    if (name == jsonText(*m_editTarget, QStringLiteral("org_name"))) name.clear();
    // Blocks a second rename until renameReply clears it, which that method does first, on success
    // and failure alike.
    m_editBusy = true;
    m_editError.clear();
    publish();
    call(QStringLiteral("networks.rename"),
         {{QStringLiteral("profile_id"), *id}, {QStringLiteral("name"), name}},
         [](AppModel *m, const RpcOutcome &out) { m->renameReply(out); });
}

void AppModel::renameReply(const RpcOutcome &outcome) {
    m_editBusy = false;
    if (const RpcError *error = rpcError(outcome)) {
        // -32601 is JSON-RPC's code for an unknown method: the service does not offer renaming,
        // which calls for another text than a refused name. After any error the pane stays open
        // with the typed name.
        if (error->code == -32601)
            m_editError = localized(QStringLiteral("label.manual_unsupported"));
        else
            m_editError = errorMessage(error->zk4Code.value_or(QStringLiteral("SVC-ERROR")), QString());
    } else {
        m_pane = Pane::status;
        statusRefresh();
    }
    publish();
}

// --- links of the status cards ---

void AppModel::openLiveSession() {
    // Prefers the history's own record of the running session. Only when none is marked ongoing is
    // an item put together from the current status.
    const HistoryItems records = historyForProfile();
    const auto ongoing =
        std::find_if(records.cbegin(), records.cend(), [](const HistoryItem &item) { return item.ongoing; });
    if (ongoing != records.cend()) {
        openHistoryItem(*ongoing, Pane::status);
        return;
    }
    HistoryItem item;
    item.kind = QStringLiteral("connected");
    item.at = sessionStart().value_or(now());
    item.network = orgLabel();
    item.profile = jsonText(m_status, QStringLiteral("profile_id"));
    item.server = jsonText(m_status, QStringLiteral("server_host"));
    item.proto = jsonText(m_status, QStringLiteral("server_protocol"));
    item.posture = m_decision == QLatin1String("none") ? QString() : m_decision;
    const std::optional<QJsonObject> tunnel = jsonObject(m_status, QStringLiteral("tunnel"));
    // IKEv2 is tested first, so the dtls flag counts only for other protocols. With "ssl" and dtls
    // true the transport is DTLS; without a tunnel object it is TLS.
    if (item.proto == QLatin1String("ikev2"))
        item.transport = QStringLiteral("IKEv2");
    else if (tunnel && jsonTrue(*tunnel, QStringLiteral("dtls")))
        item.transport = QStringLiteral("DTLS");
    else
        item.transport = QStringLiteral("TLS");
    item.net = sessionNetFromTunnel(tunnel);
    item.ongoing = true;
    openHistoryItem(item, Pane::status);
    loadHistory();
}

void AppModel::openEditNetwork() {
    // A peeked network wins over the selected one, so the edit applies to the network being looked
    // at.
    const std::optional<NetworkRecord> network = m_peek ? m_peek : selectedNetwork();
    if (!network) return;
    if (jsonText(*network, QStringLiteral("source")) == QLatin1String("manual")) {
        editManualNetwork(*network);
        return;
    }
    // renameNetwork works on this stored target, so a change of selection while the pane is open
    // does not redirect the rename.
    m_editTarget = network;
    m_editName = networkDisplayName(network);
    m_editError.clear();
    uiLog(QStringLiteral("ui"), QStringLiteral("pane edit network"));
    m_pane = Pane::editNetwork;
    publish();
}

void AppModel::editManualNetwork(const NetworkRecord &network) {
    // A record without a manual object still opens: its fields stay empty and the protocol and
    // sign-in method fall back to "ssl" and "password", the same defaults manualParsed uses.
    const QJsonObject manual = jsonObject(network, QStringLiteral("manual")).value_or(QJsonObject());
    ManualDraft draft;
    draft.name = networkDisplayName(network);
    draft.host = jsonText(manual, QStringLiteral("host"));
    const std::optional<qint64> port = jsonInt64(manual.value(QStringLiteral("port")));
    draft.port = port ? QString::number(*port) : QString();
    const QJsonValue protocol = manual.value(QStringLiteral("protocol"));
    draft.proto = protocol.isString() ? protocol.toString() : QStringLiteral("ssl");
    draft.remoteID = jsonText(manual, QStringLiteral("remote_id"));
    draft.username = jsonText(network, QStringLiteral("user"));
    const QJsonValue auth = manual.value(QStringLiteral("auth"));
    draft.auth = auth.isString() ? auth.toString() : QStringLiteral("password");
    draft.group = jsonText(manual, QStringLiteral("group"));
    draft.keepsSecret = draft.auth;
    m_manual = draft;
    // Marks the draft as an edit of an existing network; manualParsed clears it for an imported
    // one.
    m_manualEditID = jsonText(network, QStringLiteral("profile_id"));
    m_manualError.clear();
    uiLog(QStringLiteral("ui"), QStringLiteral("pane manual edit"));
    m_pane = Pane::manual;
    publish();
}

// The driver pointer is tested before it is read, as it may not be set even while the status names
// ikev2.
bool AppModel::ikev2TrafficUnmeasured() const {
    return !m_reviewMode && m_state == QLatin1String("connected") &&
           jsonText(m_status, QStringLiteral("server_protocol")) == QLatin1String("ikev2") && m_ikev2 &&
           m_ikev2->measured == false;
}
