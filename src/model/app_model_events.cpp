/*
 * Applies the events the service pushes to the model and answers its sign-in forms. handleEvent
 * sorts events by name: snapshots go to applyStatus, and notices, forms and card claims have
 * handlers of their own. A form passes through an optional keyring lookup and is then either
 * answered with the remembered password or shown on the login pane. Signing in for the approval
 * key is a chain of waitForState polls on m_state: reach an idle state, connect, see the state
 * leave idle, then report whether it became connected.
 */
#include "model/app_model.h"

#include "approvals/biometric_gate.h"
#include "approvals/cards_model.h"
#include "model/credential_answers.h"
#include "model/error_message.h"
#include "model/status_snapshot.h"
#include "support/json_number.h"
#include "support/ui_log.h"
#include "tunnel/ikev2_driver.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

void AppModel::handleEvent(const QString &name, const QJsonObject &params) {
    // This and the consent branch come before the review mode test, so both are still served in
    // review mode while the events below are dropped.
    if (name == QLatin1String("ikev2")) {
        ikev2().handleEvent(params);
        return;
    }
    if (name == QLatin1String("consent")) {
        gate().handleConsent(params);
        return;
    }
    if (m_reviewMode) return;
    if (name != QLatin1String("tunnel")) {
        const QJsonValue code = params.value(QStringLiteral("code"));
        uiLog(QStringLiteral("rpc"),
              QStringLiteral("event ") + logSafe(name) +
                  (code.isString() ? QStringLiteral(" ") + logSafe(code.toString()) : QString()));
    }

    if (name == QLatin1String("state")) {
        const std::optional<QJsonObject> status = jsonObject(params, QStringLiteral("status"));
        if (!status) return;
        applyStatus(*status);
        // A change of state can add or end a session, so the status pane reloads the history here
        // as well; a plain history event does so only for the two history panes.
        if (m_pane == Pane::history || m_pane == Pane::historyItem || m_pane == Pane::status) loadHistory();
    } else if (name == QLatin1String("posture")) {
        const std::optional<QJsonObject> posture = jsonObject(params, QStringLiteral("posture"));
        if (!posture) return;
        const QJsonValue decision = posture->value(QStringLiteral("decision"));
        // A decision that is not text keeps the previous one.
        if (decision.isString()) m_decision = decision.toString();
        publish();
    } else if (name == QLatin1String("history")) {
        if (m_pane == Pane::history || m_pane == Pane::historyItem) loadHistory();
    } else if (name == QLatin1String("notice")) {
        handleNotice(params);
    } else if (name == QLatin1String("form")) {
        handleForm(params);
    } else if (name == QLatin1String("cards")) {
        cards().applyEvent(params);
    } else if (name == QLatin1String("local")) {
        localCardClaimed(jsonText(params, QStringLiteral("card_id")),
                         jsonText(params, QStringLiteral("via")));
    } else if (name == QLatin1String("tunnel")) {
        const std::optional<QJsonObject> tunnel = jsonObject(params, QStringLiteral("tunnel"));
        // A tunnel event that arrives after the connection has ended would put old figures back
        // into the status.
        if (!tunnel || m_state != QLatin1String("connected")) return;
        // Replaces only this member; the rest of the last snapshot stays.
        m_status.insert(QStringLiteral("tunnel"), *tunnel);
        publish();
    }
}

void AppModel::handleNotice(const QJsonObject &params) {
    const QString code = jsonText(params, QStringLiteral("code"));
    const std::optional<QJsonObject> args = jsonObject(params, QStringLiteral("args"));

    if (code == QLatin1String("SVC-LOGIN-URL")) {
        // Once connected or disconnected no sign-in is under way, so a late address must not open
        // one.
        if (m_state == QLatin1String("connected") || m_state == QLatin1String("disconnected")) return;
        if (!args || !args->value(QStringLiteral("url")).isString()) return;
        const QString url = args->value(QStringLiteral("url")).toString();
        // A new address starts the sign-in over exactly as a new address in a snapshot does: the old
        // page's state and its sign-in cards belong to the address that is gone.
        if (url != m_loginURL) {
            // Runs before the new address and surface are stored below, so that clearing cannot
            // take them away again.
            clearLoginState();
            cards().dropLoginCards(QStringLiteral("new sign-in link"));
        }
        const QJsonValue surface = args->value(QStringLiteral("login_surface"));
        // A notice without a surface resets the field, so the choice of an earlier address does
        // not carry over to this one.
        m_eventLoginSurface = surface.isString() ? std::optional(surface.toString()) : std::nullopt;
        m_loginURL = url;
        m_sawLogin = true;
        // The address, the surface and m_sawLogin are all set by now, so both calls and the
        // publish work on the complete new sign-in.
        announceLoginURL();
        syncLoginSurface();
        publish();
    } else if (code == QLatin1String("SVC-CAPTIVE-PORTAL")) {
        if (!args || !args->value(QStringLiteral("url")).isString()) return;
        // While this is set, hasConnectError reports false. The next connect() clears it.
        m_captiveURL = args->value(QStringLiteral("url")).toString();
        publish();
    } else if (code == QLatin1String("SVC-AUTOCONNECT-NEEDS-USER")) {
        uiLog(QStringLiteral("ui"), QStringLiteral("automatic connection needs the user: show the window"));
        if (onAutoNeedsUser) onAutoNeedsUser();
    } else if (args && jsonText(*args, QStringLiteral("step")) == QLatin1String("enroll_approval")) {
        uiLog(QStringLiteral("ui"),
              QStringLiteral("approval key after the enrolment failed: ") + logSafe(code));
        // Puts the code in front of the readable text, joined by a dash, so both are kept in the
        // one error string.
        m_lastError = code + QStringLiteral(" \u2014 ") + errorMessage(code, QString());
        m_lastErrorAt = now();
        publish();
    }
}

void AppModel::handleForm(const QJsonObject &params) {
    const std::optional<QJsonObject> form = jsonObject(params, QStringLiteral("form"));
    if (!form) return;
    const std::optional<NetworkRecord> net = selectedNetwork();
    // Only a selected manual network gets its forms handled here; the id, the name and the user of
    // the form are taken from that record.
    if (!net || jsonText(*net, QStringLiteral("source")) != QLatin1String("manual")) return;

    FormAsk ask;
    // JSON numbers may be fractional, and an id counts only when it is whole: 7 stays 7, while 7.5
    // or a text becomes 0.
    const QJsonValue formID = form->value(QStringLiteral("form_id"));
    ask.formID =
        formID.isDouble() && formID.toDouble() == double(formID.toInteger()) ? formID.toInteger() : 0;
    const QJsonValue kind = params.value(QStringLiteral("kind"));
    ask.kind = kind.isString() ? kind.toString() : QStringLiteral("credentials");
    const QString error = jsonText(*form, QStringLiteral("error"));
    // An error from the service takes the place of its ordinary message.
    ask.message = !error.isEmpty() ? error : jsonText(*form, QStringLiteral("message"));
    ask.networkID = jsonText(*net, QStringLiteral("profile_id"));
    ask.networkName = jsonText(*net, QStringLiteral("org_name"));
    ask.username = jsonText(*net, QStringLiteral("user"));
    const QJsonValue fields = form->value(QStringLiteral("fields"));
    if (fields.isArray()) {
        const QJsonArray list = fields.toArray();
        // All or nothing: a single entry that is not an object leaves the form without fields,
        // rather than with a gap in them.
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue &field) { return field.isObject(); })) {
            for (const QJsonValue &field : list)
                ask.fields.append(field.toObject());
        }
    }

    // With no keyring hook the form goes on at once, with no remembered password.
    if (!secret) {
        showOrAnswerForm(std::move(ask), error, std::nullopt);
        return;
    }
    // The keyring answers later, on the main thread; a later form replaces this one meanwhile.
    const quint64 lookup = ++m_formLookups;
    // If this form took number 4 and another took 5 before the keyring answered, the answer for 4
    // no longer matches and is dropped, so it cannot replace the newer form.
    secret(ask.networkID, [this, lookup, ask, error](const std::optional<QString> &remembered) {
        if (lookup == m_formLookups) showOrAnswerForm(ask, error, remembered);
    });
}

// First fills in what is known, then lets credentialAnswers decide whether that is enough to reply
// without the user. The remembered password is filled in only for a credentials form without an
// error, so a one-time code field is not given the password.
void AppModel::showOrAnswerForm(FormAsk ask, const QString &error, const std::optional<QString> &remembered) {
    for (const QJsonObject &field : std::as_const(ask.fields)) {
        const QString fieldName = jsonText(field, QStringLiteral("name"));
        if (fieldName == QLatin1String("username"))
            ask.values.insert(fieldName, ask.username);
        else if (jsonText(field, QStringLiteral("type")) == QLatin1String("select")) {
            // The service's own current choice, as the remembered answer would send it.
            if (const std::optional<QString> choice = selectDefault(field))
                ask.values.insert(fieldName, *choice);
        } else if (jsonText(field, QStringLiteral("type")) == QLatin1String("password") &&
                   ask.kind == QLatin1String("credentials") && error.isEmpty() && remembered)
            ask.values.insert(fieldName, *remembered);
    }
    ask.remember = remembered && !remembered->isEmpty();

    bool refused = false;
    // m_loginRefused covers a rejection from before the current attempt, whose error text
    // connect() has already cleared. The password is taken out again, because sending the rejected
    // one once more would only fail again.
    if (m_loginRefused || lastErrorCode() == QLatin1String("SVC-LOGIN-REJECTED")) {
        for (const QJsonObject &field : std::as_const(ask.fields)) {
            if (jsonText(field, QStringLiteral("type")) == QLatin1String("password"))
                ask.values.remove(jsonText(field, QStringLiteral("name")));
        }
        refused = true;
    }
    // The flag counts for one form only; a later form is judged by the error current at that time.
    m_loginRefused = false;

    const std::optional<QHash<QString, QString>> answers =
        credentialAnswers(ask.fields, ask.kind, error, ask.username, remembered, refused);
    if (answers) {
        uiLog(QStringLiteral("rpc"),
              QStringLiteral("\u2192 form.reply (remembered password, form not shown)"));
        QJsonObject values;
        for (auto it = answers->cbegin(); it != answers->cend(); ++it)
            values.insert(it.key(), it.value());
        // The form and the values sent travel with the reply, so autoFormReply has both at hand
        // without reading m_formAsk, which this path does not set.
        call(
            QStringLiteral("form.reply"),
            {{QStringLiteral("form_id"), ask.formID}, {QStringLiteral("values"), values}},
            [ask, sent = *answers](AppModel *m, const RpcOutcome &out) { m->autoFormReply(out, ask, sent); });
        return;
    }

    // Stored before the pane changes, so the login pane finds its form when it opens.
    m_formAsk = ask;
    m_sawLogin = true;
    uiLog(QStringLiteral("ui"), QStringLiteral("pane login (") + logSafe(ask.kind) + QStringLiteral(")"));
    setPane(Pane::login);
    publish();
}

void AppModel::signInForApprovalKey(std::function<void(bool)> done) {
    uiLog(QStringLiteral("ui"), QStringLiteral("approval key: sign-in with the second step (state ") +
                                    logSafe(m_state) + QStringLiteral(")"));
    if (m_pane != Pane::status) {
        uiLog(QStringLiteral("ui"), QStringLiteral("pane status (sign-in for the approval key)"));
        setPane(Pane::status);
        publish();
    }
    // Already idle, so there is nothing to take down and the sign-in can start at once.
    if (idleStates().contains(m_state)) {
        connectForApprovalKey(std::move(done), idleStates());
        return;
    }
    disconnect();
    const QPointer<AppModel> weak(this);
    // The callback also runs when the deadline passes with the service still busy.
    // connectForApprovalKey then finds a state that is not idle and answers false.
    waitForState([](const QString &state) { return idleStates().contains(state); },
                 monotonicNow().addMSecs(kApprovalKeyIdleWait.count()),
                 [weak, done = std::move(done)](const QString &) {
                     if (weak)
                         weak->connectForApprovalKey(done, idleStates());
                     else if (done)
                         done(false);
                 });
}

void AppModel::connectForApprovalKey(std::function<void(bool)> done, const QStringList &idle) {
    const auto answer = [done](bool connected) {
        if (done) done(connected);
    };
    // The same tests as in connect(), made here first because connect() returns without a word. A
    // refusal would otherwise show only after the wait for the state to leave idle had run out.
    if (!m_serviceOk || !hasUsableNetwork() || !idle.contains(m_state) || biometricRequiredUnavailable() ||
        selectedNetworkRemoved()) {
        uiLog(QStringLiteral("ui"), QStringLiteral("approval key: cannot sign in now (state ") +
                                        logSafe(m_state) + QStringLiteral(")"));
        answer(false);
        return;
    }
    connect();
    const QPointer<AppModel> weak(this);
    // The wait has two stages because m_state is still idle right after connect(). Looking at once
    // for connected or idle would match that old state and report a failure. So the state must
    // leave idle first, and only then does a return to idle mean the attempt failed.
    waitForState(
        [idle](const QString &state) { return !idle.contains(state); },
        monotonicNow().addMSecs(kApprovalKeyLeaveIdleWait.count()),
        [weak, idle, answer](const QString &state) {
            // Still idle at the deadline means the attempt did not get going.
            if (!weak || idle.contains(state)) {
                answer(false);
                return;
            }
            // Ends on success, on a fall back to idle or at the deadline. Only the exact state
            // "connected" gives true, so a sign-in still under way when time runs out counts as
            // false.
            weak->waitForState(
                [idle](const QString &s) { return s == QLatin1String("connected") || idle.contains(s); },
                monotonicNow().addMSecs(kApprovalKeyConnectWait.count()),
                [answer](const QString &s) { answer(s == QLatin1String("connected")); });
        });
}

// Looks at the state before it sets a timer, so then may run before this method returns. then gets
// the last state both on a match and at the deadline, so it must test that state to tell the two
// apart.
void AppModel::waitForState(std::function<bool(const QString &)> until, MonotonicTime deadline,
                            std::function<void(const QString &)> then) {
    if (until(m_state) || monotonicNow() >= deadline) {
        then(m_state);
        return;
    }
    // The same deadline is handed on with each poll, so the total wait does not grow. The timer
    // belongs to the model and ends with it.
    QTimer::singleShot(kStatePollInterval, this,
                       [this, until = std::move(until), deadline, then = std::move(then)] {
                           waitForState(until, deadline, then);
                       });
}

void AppModel::localCardClaimed(const QString &cardID, const QString &via) {
    // Only the last id is remembered: the claims A, A drop the second one, while A, B, A handle
    // all three. A claim without an id is always handled.
    if (!cardID.isEmpty() && cardID == m_lastLocalCard) {
        uiLog(QStringLiteral("cards"),
              QStringLiteral("web sign-in ") + logSafe(cardID.left(8)) + QStringLiteral(" already handled"));
        return;
    }
    m_lastLocalCard = cardID;
    uiLog(QStringLiteral("cards"), QStringLiteral("web sign-in on this Mac claimed (") + logSafe(via) +
                                       QStringLiteral("): window to the front on its card"));
    CardsModel &cardsModel = cards();
    cardsModel.setLocalError(QString());
    if (!cardID.isEmpty()) {
        const bool held =
            std::any_of(cardsModel.items.cbegin(), cardsModel.items.cend(),
                        [&cardID](const CardEntryPtr &entry) { return entry->cardID() == cardID; });
        // Asks for the cards only when the claimed one is not held yet.
        if (!held) cardsModel.refresh(false);
    }
    // With a working service and no networks the pane stays as it is. In other cases the
    // authenticator is shown, where the card is.
    if ((!m_serviceOk || !m_networks.isEmpty()) && m_pane != Pane::authenticator)
        setPane(Pane::authenticator);
    publish();
    // Called after the publish, so the window comes to the front with the right pane already set.
    if (onLocalClaimed) onLocalClaimed();
}
