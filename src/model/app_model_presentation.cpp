/*
 * Turns the model's raw state into what the views show: titles, headline, connection steps,
 * session clock, traffic rates, icon and error wording. Apart from opening the update page, these
 * methods only read; they derive each answer on demand from m_status, m_state and the other
 * members, so nothing here needs to be kept in step. Many are chains of conditions in which the
 * first match wins, so the order of the checks carries the priority. A few helpers, such as
 * selectedNetwork and consentWaiting, feed several answers and keep them consistent with one
 * another.
 */
#include "model/app_model.h"

#include "approvals/biometric_gate.h"
#include "history/internet_date_time.h"
#include "model/error_message.h"
#include "model/status_snapshot.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

namespace {

// A missing result gives an empty string, which matches none of the outcomes it is compared with.
QString consentOutcome(const std::optional<QJsonObject> &result) {
    return result ? jsonText(*result, QStringLiteral("outcome")) : QString();
}

} // namespace

// --- the network in view ---

std::optional<NetworkRecord> AppModel::selectedNetwork() const {
    // The first record flagged "selected" wins. With no flag set the first in the list stands in,
    // so the result is none only for an empty list.
    for (const NetworkRecord &network : m_networks) {
        if (jsonTrue(network, QStringLiteral("selected"))) return network;
    }
    if (m_networks.isEmpty()) return std::nullopt;
    return m_networks.first();
}

// A network being peeked at covers the selected one for display; the selection itself does not
// change.
std::optional<NetworkRecord> AppModel::networkInView() const {
    return m_peek ? m_peek : selectedNetwork();
}

// Asks about the selection even while another network is peeked at.
bool AppModel::selectedNetworkRemoved() const {
    const std::optional<NetworkRecord> selected = selectedNetwork();
    return selected && jsonTrue(*selected, QStringLiteral("removed"));
}

// A manual network is never enrolled, so having it selected is enough to count as usable.
bool AppModel::hasUsableNetwork() const {
    if (m_enrolled) return true;
    const std::optional<NetworkRecord> selected = selectedNetwork();
    return selected && jsonText(*selected, QStringLiteral("source")) == QLatin1String("manual");
}

// The profile of the network in view comes first. The one in the status is used when there is no
// network or its record holds no text under "profile_id".
QString AppModel::currentProfileID() const {
    const std::optional<NetworkRecord> network = networkInView();
    if (network && network->value(QStringLiteral("profile_id")).isString())
        return network->value(QStringLiteral("profile_id")).toString();
    return jsonText(m_status, QStringLiteral("profile_id"));
}

// Unlike currentProfileID this ignores the peek and speaks only of the connection. While
// disconnected it is none, even if the status still names a profile.
std::optional<QString> AppModel::activeProfileID() const {
    if (m_state == QLatin1String("disconnected")) return std::nullopt;
    const QJsonValue profile = m_status.value(QStringLiteral("profile_id"));
    return profile.isString() ? std::optional(profile.toString()) : std::nullopt;
}

QString AppModel::orgLabel() const {
    return m_orgName.isEmpty() ? localized(QStringLiteral("label.your_org")) : m_orgName;
}

QString AppModel::displayOrgName() const {
    return m_peek ? networkDisplayName(m_peek) : orgLabel();
}

QString AppModel::displayLogoSrc() const {
    return m_peek ? jsonText(*m_peek, QStringLiteral("logo")) : m_logoSrc;
}

// The returned function may outlive the model: it holds a weak pointer and gives an empty name
// once the model is gone.
std::function<QString()> AppModel::orgNameProvider() const {
    const QPointer<const AppModel> weak(this);
    return [weak] { return weak ? weak->orgName() : QString(); };
}

// --- biometric requirement and confirmation ---

bool AppModel::biometricReaderPresent() const {
    // The service's answer wins: "unavailable" means no reader, and any other text except
    // "unknown" means there is one. Only a missing or unknown answer falls back to the local
    // check, and without that hook the result is false.
    const QJsonValue reader = m_status.value(QStringLiteral("biometric_reader"));
    if (reader.isString() && reader.toString() != QLatin1String("unknown"))
        return reader.toString() != QLatin1String("unavailable");
    return localBiometricReader && localBiometricReader();
}

// The policy in the status overrides the stored setting. Only the plain "on" can make a missing
// reader a problem; a policy such as "on_or_passcode" leaves another way to confirm.
bool AppModel::biometricRequiredUnavailable() const {
    const QJsonValue policy = m_status.value(QStringLiteral("biometric_policy"));
    const QString requirement = policy.isString() ? policy.toString() : biometricPolicySetting();
    return requirement == QLatin1String("on") && !biometricReaderPresent();
}

std::optional<QJsonObject> AppModel::consentResult() const {
    return jsonObject(m_status, QStringLiteral("consent_result"));
}

bool AppModel::consentAllowsPasscode() const {
    const std::optional<QJsonObject> result = consentResult();
    return result && jsonTrue(*result, QStringLiteral("allow_passcode"));
}

// Either the local gate is asking right now, or the service reports a pending consent. The latter
// counts only in a transitional state, so a result left over in the status does not bring the
// prompt back.
bool AppModel::consentWaiting() const {
    if (m_gate && m_gate->askingID) return true;
    return isTransitionalState(m_state) && consentOutcome(consentResult()) == QLatin1String("pending");
}

namespace {

// The headline, the detail line and the step list all take their keys from here, so they describe
// the same kind of confirmation.
BiometricStepKeys confirmationKeys(const AppModel &model) {
    return biometricStepKeys(model.consentAllowsPasscode() ? QStringLiteral("on_or_passcode")
                                                           : QStringLiteral("on"),
                             model.biometricReaderPresent());
}

LocalizedArgs methodArgs() {
    return {{QStringLiteral("method"), localized(QStringLiteral("bio.method.touch_id"))}};
}

} // namespace

// --- headline, sub-line and steps ---

QString AppModel::switchQuestion() const {
    // Empty when no switch is pending. Without an organisation name there is nothing to put in
    // "from", so a different text is used.
    if (!m_pendingSwitch) return {};
    const QString to = networkDisplayName(m_pendingSwitch);
    if (m_orgName.isEmpty())
        return localized(QStringLiteral("label.switch_ask.your_org"), {{QStringLiteral("to"), to}});
    return localized(QStringLiteral("label.switch_ask"),
                     {{QStringLiteral("from"), m_orgName}, {QStringLiteral("to"), to}});
}

QString AppModel::stateHeadline() const {
    // A confirmation the user must act on comes before the state, which would only say that a
    // connection is under way.
    if (consentWaiting())
        return localized(confirmationKeys(*this).stepKey, methodArgs()) + QStringLiteral("\u2026");
    const LocalizedArgs org{{QStringLiteral("org"), m_orgName}};
    // Authenticating with neither a login page nor a form means the user has nothing to do yet, so
    // it reads as connecting.
    if (m_state == QLatin1String("authenticating") && m_loginURL.isEmpty() && !m_formAsk)
        return localized(QStringLiteral("state.connecting"), org);
    // The key is built from the state, for example "state.reconnecting". A new state therefore
    // needs its own text here and under "state.sub." as well.
    return localized(QStringLiteral("state.") + m_state, org);
}

// The first match wins, from the most pressing to the most general. A service that does not answer
// comes first, because the rest of the state may be out of date then.
QString AppModel::stateDetail() const {
    if (!m_serviceOk) return localized(QStringLiteral("state.sub.no_service"));
    if (consentWaiting()) {
        const BiometricStepKeys keys = confirmationKeys(*this);
        QStringList parts;
        if (keys.fingerHint) parts.append(localized(QStringLiteral("state.sub.bio_finger")));
        if (keys.subKey) parts.append(localized(*keys.subKey));
        // A text that is empty in the current language would otherwise leave a stray space in the
        // joined line.
        parts.removeAll(QString());
        return parts.join(QLatin1Char(' '));
    }
    const LocalizedArgs org{{QStringLiteral("org"), m_orgName}};
    const bool authenticating = m_state == QLatin1String("authenticating");
    if (authenticating && m_loginURL.isEmpty() && !m_formAsk)
        return localized(QStringLiteral("state.sub.server_wait"), org);
    // The sign-in runs in another window, so the line tells the user where to look, with a
    // different text when the embedded view could not be used.
    if (!m_loginURL.isEmpty() && m_loginInSystemWindow && authenticating)
        return localized(m_embeddedLoginUnavailable ? QStringLiteral("label.signin_hint_no_embedded")
                                                    : QStringLiteral("label.signin_hint"));
    if (!hasUsableNetwork() && m_state == QLatin1String("disconnected"))
        return localized(QStringLiteral("state.sub.not_enrolled"));
    const bool connected = m_state == QLatin1String("connected");
    if (connected) {
        // A trusted connection with an end time shows that time, ahead of the kill switch and the
        // tunnel mode.
        const QString until = trustedUntil();
        if (!until.isEmpty())
            return localized(QStringLiteral("state.sub.connected_trusted"),
                             {{QStringLiteral("org"), m_orgName}, {QStringLiteral("time"), until}});
    }
    // Only these three states use a "_ks" text, such as "state.sub.connected_ks". Another state
    // with the kill switch active falls through to its usual line.
    if (m_killSwitchActive &&
        (connected || m_state == QLatin1String("reconnecting") || m_state == QLatin1String("disconnected")))
        return localized(QStringLiteral("state.sub.") + m_state + QStringLiteral("_ks"), org);
    if (connected) {
        const QString mode = statusTunnelMode();
        if (mode == QLatin1String("full")) return localized(QStringLiteral("state.sub.connected_full"), org);
        // Both spellings mean the same mode here. An unknown or empty mode gets the plain
        // connected text.
        if (mode == QLatin1String("full-except") || mode == QLatin1String("full_exclude"))
            return localized(QStringLiteral("state.sub.connected_fullx"), org);
        return localized(QStringLiteral("state.sub.connected"), org);
    }
    return localized(QStringLiteral("state.sub.") + m_state, org);
}

QList<AppModel::ConnectionStep> AppModel::connectionSteps() const {
    QList<ConnectionStep> steps;
    const bool waiting = consentWaiting();
    const std::optional<QJsonObject> consent = consentResult();
    if (waiting) {
        steps.append({localized(confirmationKeys(*this).stepKey, methodArgs()), QStringLiteral("now")});
    } else if (isTransitionalState(m_state) && consentOutcome(consent) == QLatin1String("passed")) {
        // Dereferencing consent is fine here: the outcome can equal "passed" only if there is a
        // result.
        const QString method = jsonText(*consent, QStringLiteral("method"));
        const QString key = method == QLatin1String("biometric")  ? QStringLiteral("step.biometric")
                            : method == QLatin1String("passcode") ? QStringLiteral("step.passcode")
                                                                  : QStringLiteral("step.identity");
        steps.append({localized(key, methodArgs()), QStringLiteral("done")});
    }

    const std::optional<NetworkRecord> selected = selectedNetwork();
    // Manual networks get no posture step.
    const bool manual = selected && jsonText(*selected, QStringLiteral("source")) == QLatin1String("manual");
    if (!manual) {
        if (waiting)
            steps.append({localized(QStringLiteral("step.posture")), QStringLiteral("todo")});
        else if (m_state == QLatin1String("posture_checking"))
            steps.append({localized(QStringLiteral("step.posture_now")), QStringLiteral("now")});
        else if (m_decision == QLatin1String("warn"))
            steps.append({localized(QStringLiteral("step.posture_warn")), QStringLiteral("done")});
        else
            steps.append({localized(QStringLiteral("step.posture_pass")), QStringLiteral("done")});
    }

    // Nothing after the confirmation has begun, so the list ends with the tunnel and no sign-in
    // step is shown.
    if (waiting) {
        steps.append({localized(QStringLiteral("step.tunnel")), QStringLiteral("todo")});
        return steps;
    }
    if (!m_loginURL.isEmpty() || m_formAsk)
        steps.append({localized(QStringLiteral("step.login_now")), QStringLiteral("now")});
    else if (m_sawLogin)
        steps.append({localized(QStringLiteral("step.login_done")), QStringLiteral("done")});

    if (m_state == QLatin1String("connecting") || m_state == QLatin1String("reconnecting"))
        steps.append({localized(QStringLiteral("step.tunnel_now")), QStringLiteral("now")});
    else
        steps.append({localized(QStringLiteral("step.tunnel")), QStringLiteral("todo")});
    return steps;
}

// --- session time and rates ---

std::optional<QDateTime> AppModel::sessionStart() const {
    // None when there is no tunnel, when "since" is not text, or when it does not parse. The clock
    // and the tip are then empty.
    const std::optional<QJsonObject> tunnel = jsonObject(m_status, QStringLiteral("tunnel"));
    if (!tunnel || !tunnel->value(QStringLiteral("since")).isString()) return std::nullopt;
    return parseInternetDateTime(tunnel->value(QStringLiteral("since")).toString());
}

QString AppModel::sessionClock(const QDateTime &now) const {
    const std::optional<QDateTime> start = sessionStart();
    if (!start) return {};
    qint64 seconds = start->msecsTo(now) / 1000;
    // A start later than now, as after a clock change, shows 00:00:00 instead of negative numbers.
    if (seconds < 1) seconds = 0;
    // 3725 seconds give 01:02:05. The width of two is a minimum and hours do not roll over into
    // days, so 100 hours read 100:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AppModel::sessionSinceTip() const {
    const std::optional<QDateTime> start = sessionStart();
    if (!start) return {};
    // The date follows the language chosen in the application, which may differ from the system's.
    const QLocale locale(uiLanguage());
    const QDateTime local = start->toLocalTime();
    const QString time = locale.toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                         locale.toString(local.time(), QLocale::ShortFormat);
    return localized(QStringLiteral("det.since_tip"), {{QStringLiteral("time"), time}});
}

namespace {

// The rate per second between the last two samples, for whichever counter is passed. With t going
// from 1000 to 3000 and the counter from 5000 to 9000, dt is 2 and the rate 2000. Fewer than two
// samples give 0.
double rateOf(const QList<AppModel::Sample> &samples, qint64 AppModel::Sample::*counter) {
    if (samples.size() < 2) return 0;
    const AppModel::Sample &last = samples.last();
    const AppModel::Sample &before = samples.at(samples.size() - 2);
    const double dt = (last.t - before.t) / 1000.0;
    // Two samples at the same time, or a clock set back, would divide by zero or turn the sign
    // around.
    if (!(dt > 0)) return 0;
    const double rate = (double(last.*counter) - double(before.*counter)) / dt;
    // A counter that starts again from zero, as with a new tunnel, would give a negative rate; it
    // shows as 0 until the next sample.
    return rate > 0 ? rate : 0;
}

} // namespace

double AppModel::downRate() const {
    return rateOf(m_samples, &Sample::rx);
}

double AppModel::upRate() const {
    return rateOf(m_samples, &Sample::tx);
}

// Only the local time of day is given, without a date. It is empty when the status has no end time
// or one that does not parse, and stateDetail relies on that to skip the trusted text.
QString AppModel::trustedUntil() const {
    const std::optional<QJsonObject> trusted = jsonObject(m_status, QStringLiteral("trusted_network"));
    if (!trusted) return {};
    const std::optional<QDateTime> until = parseISODate(jsonText(*trusted, QStringLiteral("forced_until")));
    return until ? until->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QString AppModel::statusTunnelMode() const {
    const std::optional<QJsonObject> tunnel = jsonObject(m_status, QStringLiteral("tunnel"));
    return tunnel ? jsonText(*tunnel, QStringLiteral("mode")) : QString();
}

// --- icon and titles ---

QString AppModel::iconMode() const {
    // An unreachable service overrides any state. A posture decision then shifts the icon:
    // connected with "warn" shows "busy" instead of "on", and disconnected with "deny" shows "err"
    // instead of "off". States not named here, such as "connecting", end as "busy".
    if (!m_serviceOk) return QStringLiteral("err");
    if (m_state == QLatin1String("connected"))
        return m_decision == QLatin1String("warn") ? QStringLiteral("busy") : QStringLiteral("on");
    if (m_state == QLatin1String("disconnected") || m_state == QLatin1String("trusted_network"))
        return m_decision == QLatin1String("deny") ? QStringLiteral("err") : QStringLiteral("off");
    if (m_state == QLatin1String("blocked")) return QStringLiteral("err");
    return QStringLiteral("busy");
}

QString AppModel::connectTitle() const {
    // In a trusted network connecting is optional, so this wording comes before the one with the
    // organisation's name.
    if (m_state == QLatin1String("trusted_network")) return localized(QStringLiteral("btn.connect_anyway"));
    if (!m_orgName.isEmpty())
        return localized(QStringLiteral("btn.connect_org"), {{QStringLiteral("org"), m_orgName}});
    return localized(QStringLiteral("btn.connect"));
}

QString AppModel::productTitle() const {
    if (m_orgName.isEmpty()) return QStringLiteral("ZK4 Veyra");
    return localized(QStringLiteral("label.product_for"), {{QStringLiteral("org"), m_orgName}});
}

QString AppModel::paneTitle() const {
    // There is no default case, so a compiler that checks enum switches can point out a Pane value
    // added later. The return after the switch covers a value outside the enum.
    switch (m_pane) {
    case Pane::status:
        return {};
    case Pane::history:
        return localized(QStringLiteral("label.history"));
    case Pane::historyItem:
        // Only a record of kind "connected" is titled as a session; other kinds, or no record at
        // all, read as an attempt.
        return m_historyPick && m_historyPick->kind == QLatin1String("connected")
                   ? localized(QStringLiteral("hist.session"))
                   : localized(QStringLiteral("hist.attempt"));
    case Pane::enroll:
        // The same condition under which goBack refuses to leave this pane: the service answers
        // and has no network yet, so this is the first one.
        return m_serviceOk && m_networks.isEmpty() ? localized(QStringLiteral("label.welcome"))
                                                   : localized(QStringLiteral("nav.add_network"));
    case Pane::manual:
        return m_manualEditID.isEmpty() ? localized(QStringLiteral("label.add_manual"))
                                        : localized(QStringLiteral("btn.edit_network"));
    case Pane::editNetwork:
        return localized(QStringLiteral("btn.edit_network"));
    case Pane::trust:
        return m_trustAsk ? m_trustAsk->name : QString();
    case Pane::login: {
        // The form knows which network asks, so its name comes before the organisation's. The
        // generic sign-in title is used only when both names and the "your organisation" text are
        // empty.
        if (m_formAsk) return m_formAsk->networkName;
        if (!m_orgName.isEmpty()) return m_orgName;
        const QString yourOrg = localized(QStringLiteral("label.your_org"));
        return yourOrg.isEmpty() ? localized(QStringLiteral("label.sign_in")) : yourOrg;
    }
    case Pane::authenticator:
        return localized(QStringLiteral("tab.authenticator"));
    case Pane::settings:
        return localized(QStringLiteral("nav.settings"));
    }
    return {};
}

QString AppModel::TrustAsk::groupedFingerprint() const {
    QStringList groups;
    // Groups of four characters are easier to compare by eye: 64 digits become 16 groups. If the
    // length is not a multiple of four, mid() stops at the end and the last group is shorter.
    for (qsizetype at = 0; at < fingerprint.size(); at += 4)
        groups.append(fingerprint.mid(at, 4));
    return groups.join(QLatin1Char(' '));
}

bool AppModel::TrustAsk::canTrust() const {
    // A SHA-256 digest is 32 bytes, so 64 hex digits. A shorter fingerprint, or one with colons in
    // it, cannot be trusted from this pane.
    static const QRegularExpression kSha256Hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return kSha256Hex.match(fingerprint).hasMatch();
}

// --- client update notice ---

QString AppModel::updateNotice() const {
    // A restart comes first: the new version is already in place, so talk of an available update
    // would mislead.
    if (m_uiRestart) return localized(QStringLiteral("update.restart"));
    if (!m_clientUpdate) return {};
    const ClientUpdate &update = *m_clientUpdate;
    if (update.state == QLatin1String("update_available")) {
        // The newest version is named if known, otherwise the minimum one. With neither, the text
        // without a number is used.
        const QString version = update.latest.isEmpty() ? update.minVersion : update.latest;
        if (!version.isEmpty())
            return localized(QStringLiteral("update.available"), {{QStringLiteral("version"), version}});
        return localized(QStringLiteral("update.warn"));
    }
    if (update.state == QLatin1String("warn") || update.state == QLatin1String("blocked")) {
        const QString base =
            update.message.isEmpty() ? localized(QStringLiteral("update.warn")) : update.message;
        const QString date = formatBlockAt(update.blockAt, uiLanguage(), QTimeZone::systemTimeZone());
        // A block date that is missing or cannot be formatted leaves the message alone, without
        // the sentence about the deadline.
        if (date.isEmpty()) return base;
        return joinSentences(
            base, localized(QStringLiteral("update.warn_until"), {{QStringLiteral("date"), date}}));
    }
    return {};
}

bool AppModel::showsUpdateNotice() const {
    // The question about switching networks takes the place of the notice.
    if (updateNotice().isEmpty() || m_pendingSwitch) return false;
    // A refusal with no connect error of its own needs the room for its explanation, so the notice
    // steps aside while disconnected.
    if (m_decision == QLatin1String("deny") && !hasConnectError() && m_state == QLatin1String("disconnected"))
        return false;
    if (selectedNetworkRemoved()) return false;
    // The notice appears only in settled states and stays away while a connection is being made.
    return m_state == QLatin1String("disconnected") || m_state == QLatin1String("trusted_network") ||
           m_state == QLatin1String("connected");
}

bool AppModel::offersUpdateDownload() const {
    // With a restart pending there is nothing left to download.
    if (m_uiRestart || !m_clientUpdate) return false;
    const QString &state = m_clientUpdate->state;
    return (state == QLatin1String("update_available") || state == QLatin1String("warn") ||
            state == QLatin1String("blocked")) &&
           !m_clientUpdate->downloadUrl.isEmpty();
}

void AppModel::openUpdateDownload() {
    if (!m_clientUpdate || m_clientUpdate->downloadUrl.isEmpty()) return;
    // StrictMode refuses a malformed address, where the default mode would try to repair it and
    // might open something else.
    const QUrl url(m_clientUpdate->downloadUrl, QUrl::StrictMode);
    if (!url.isValid()) return;
    uiLog(QStringLiteral("ui"), QStringLiteral("update download page opened by the user"));
    if (openExternalURL) openExternalURL(url);
}

// --- failure wording ---

QString AppModel::lastErrorCode() const {
    return errorCodeOf(m_lastError);
}

// The text for an outdated client is put together from what happened, why, and what to do. The
// update's own message, when there is one, replaces the general reason, since it is more specific.
// Other codes take the common wording.
QString AppModel::errorCardText() const {
    const QString code = lastErrorCode();
    if (code == QLatin1String("ZK4-E-CLIENT-TOO-OLD")) {
        const QString why = m_clientUpdate && !m_clientUpdate->message.isEmpty()
                                ? m_clientUpdate->message
                                : localized(QStringLiteral("why.ZK4-E-CLIENT-TOO-OLD"));
        return joinSentences(joinSentences(localized(QStringLiteral("svc.ZK4-E-CLIENT-TOO-OLD")), why),
                             localized(QStringLiteral("do.ZK4-E-CLIENT-TOO-OLD")));
    }
    return errorMessage(code, m_orgName);
}

// Empty when there is no code or no text for it, so the view can leave the line out. The key is
// the code with a prefix: "why." here and "do." in enrollErrorDo.
QString AppModel::enrollErrorWhy() const {
    if (m_enrollErrorCode.isEmpty()) return {};
    const QString key = QStringLiteral("why.") + m_enrollErrorCode;
    return hasLocalizedKey(key) ? localized(key) : QString();
}

QString AppModel::enrollErrorDo() const {
    if (m_enrollErrorCode.isEmpty()) return {};
    const QString key = QStringLiteral("do.") + m_enrollErrorCode;
    return hasLocalizedKey(key) ? localized(key) : QString();
}

// Advice accompanies a visible error only. Either half is enough, since a code may have a reason
// but no remedy, or the reverse.
bool AppModel::hasEnrollErrorAdvice() const {
    return !m_enrollError.isEmpty() && (!enrollErrorWhy().isEmpty() || !enrollErrorDo().isEmpty());
}
