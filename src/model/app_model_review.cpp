/*
 * Puts an AppModel into a chosen state from a JSON fixture, so that its panes can be shown with
 * given data. loadReview applies the status first, then lays the underscore keys over it: the
 * picked network, history, cards and the form, trust and manual drafts, with a publish at the end.
 * The helpers check the JSON types, and a value of the wrong type is passed over or read as empty.
 * The later methods choose a pane, either from the waiting cards or from a name.
 */
#include "approvals/cards_model.h"
#include "history/history_parser.h"
#include "model/app_model.h"
#include "model/credential_answers.h"
#include "model/status_snapshot.h"
#include "support/clock.h"
#include "support/ui_log.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Count times step equals span (60 * 5,000 = 300,000 ms), so changing one of the three means
// changing another to keep the samples evenly filling the span.
constexpr int kSyntheticSamples = 60;
constexpr qint64 kSyntheticSpanMs = 300'000;
constexpr qint64 kSyntheticStepMs = 5'000;

// A fixture object whose every value is a text; none otherwise (the whole object is then ignored).
std::optional<QJsonObject> textsOnly(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // all_of holds for an empty object, so {} is accepted and handed on.
    if (!std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return v.isString(); }))
        return std::nullopt;
    return object;
}

// All or nothing: one element that is not an object empties the whole list, so callers never see
// part of an array.
QList<QJsonObject> objectsOnly(const QJsonValue &value) {
    if (!value.isArray()) return {};
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject()) return {};
        objects.append(element.toObject());
    }
    return objects;
}

// Only a JSON true counts; the text "true" or the number 1 gives false.
bool isTrue(const QJsonObject &fixture, const QString &key) {
    const QJsonValue value = fixture.value(key);
    return value.isBool() && value.toBool();
}

AppModel::FormAsk reviewForm(const QJsonObject &form) {
    AppModel::FormAsk ask;
    ask.formID = 1;
    ask.kind = form.value(QStringLiteral("kind")).isString() ? form.value(QStringLiteral("kind")).toString()
                                                             : QStringLiteral("credentials");
    ask.message = jsonText(form, QStringLiteral("message"));
    ask.networkID = QStringLiteral("m1");
    ask.networkName = jsonText(form, QStringLiteral("name"));
    ask.username = jsonText(form, QStringLiteral("username"));
    ask.fields = objectsOnly(form.value(QStringLiteral("fields")));
    // Goes in before the loop, so a select field that is itself named "username" replaces this
    // value.
    ask.values.insert(QStringLiteral("username"), ask.username);
    for (const QJsonObject &field : std::as_const(ask.fields)) {
        // A choice shows the service's current one, as a form from the service does.
        if (jsonText(field, QStringLiteral("type")) != QLatin1String("select")) continue;
        if (const std::optional<QString> choice = selectDefault(field))
            ask.values.insert(jsonText(field, QStringLiteral("name")), *choice);
    }
    const QString password = jsonText(form, QStringLiteral("password"));
    // Without a password there is no "password" key at all, rather than an empty one, and remember
    // keeps its default.
    if (!password.isEmpty()) {
        ask.values.insert(QStringLiteral("password"), password);
        ask.remember = true;
    }
    return ask;
}

AppModel::ManualDraft reviewManual(const QJsonObject &manual) {
    const auto text = [&manual](const char *key) { return jsonText(manual, QString::fromLatin1(key)); };
    AppModel::ManualDraft draft;
    draft.name = text("name");
    draft.host = text("host");
    draft.port = text("port");
    // Proto and auth are set only when their key is present, so that a fixture without them keeps
    // the defaults of ManualDraft.
    if (manual.contains(QStringLiteral("proto"))) draft.proto = text("proto");
    draft.remoteID = text("remote_id");
    draft.username = text("username");
    if (manual.contains(QStringLiteral("auth"))) draft.auth = text("auth");
    draft.certPath = text("cert_path");
    draft.psk = text("psk");
    draft.group = text("group");
    return draft;
}

} // namespace

// The samples carry running totals, not rates: each step adds at least 20,000 to tx and 80,000 to
// rx, so neither ever falls. The sine only varies the size of the step, and the same nowMs gives
// the same list.
QList<AppModel::Sample> AppModel::syntheticTraffic(qint64 nowMs) {
    QList<Sample> samples;
    samples.reserve(kSyntheticSamples);
    qint64 tx = 0;
    qint64 rx = 0;
    for (int i = 0; i < kSyntheticSamples; ++i) {
        tx += static_cast<qint64>(std::abs(std::sin(i / 7.0)) * 60000 + 20000);
        rx += static_cast<qint64>(std::abs(std::sin(i / 5.0)) * 400000 + 80000);
        // The times run from nowMs - 300,000 for i = 0 to nowMs - 5,000 for i = 59; no sample
        // falls on nowMs itself.
        samples.append(Sample{double(nowMs - kSyntheticSpanMs + kSyntheticStepMs * i), tx, rx});
    }
    return samples;
}

void AppModel::loadReview(const QJsonObject &fixture, bool serviceOk) {
    m_reviewMode = true;
    m_serviceOk = serviceOk;
    // Has to run before the rest: the sample check reads m_state straight after, and the later
    // keys are meant to lie on top of the status.
    applyStatus(fixture);
    // Samples already held are kept; the made-up curve only fills an empty list.
    if (m_state == QLatin1String("connected") && m_samples.isEmpty())
        m_samples = syntheticTraffic(Clock::current().nowMs());

    const QJsonValue switchTo = fixture.value(QStringLiteral("_switch_to"));
    if (switchTo.isString()) {
        pickNetwork(switchTo.toString());
        askSwitchToPeek();
    }
    const QJsonValue peek = fixture.value(QStringLiteral("_peek"));
    // Comes after _switch_to, so when a fixture has both, this pick is the later one.
    if (peek.isString()) pickNetwork(peek.toString());
    if (isTrue(fixture, QStringLiteral("_net_menu"))) m_netMenuOpen = true;
    if (isTrue(fixture, QStringLiteral("_login_live"))) {
        // Must be set before the sync: syncLoginSurface opens no page in review mode while this
        // flag is false.
        m_reviewLoginLive = true;
        syncLoginSurface();
    }
    const QJsonValue history = fixture.value(QStringLiteral("_history"));
    // A missing or mistyped history replaces the earlier events with an empty array instead of
    // leaving them in place.
    m_historyEvents = history.isArray() ? history.toArray() : QJsonArray();
    m_history = parseHistoryEvents(m_historyEvents, fixture);

    const QJsonValue recent = fixture.value(QStringLiteral("_recent"));
    m_reviewRecent = decodeRecentRequests(recent.isArray() ? recent.toArray() : QJsonArray());
    const QJsonValue approval = fixture.value(QStringLiteral("_approval"));
    if (approval.isObject()) cards().approvalStatus = approval.toObject();
    const QJsonValue cardsState = fixture.value(QStringLiteral("_cards_state"));
    if (cardsState.isString()) cards().state = cardsState.toString();
    const QJsonValue cardsEvent = fixture.value(QStringLiteral("_cards"));
    // The event is applied last, on top of the approval status and state set just above.
    if (cardsEvent.isObject()) cards().applyEvent(cardsEvent.toObject());

    const QJsonValue form = fixture.value(QStringLiteral("_form"));
    if (form.isObject()) m_formAsk = reviewForm(form.toObject());
    if (const std::optional<QJsonObject> trust = textsOnly(fixture.value(QStringLiteral("_trust")))) {
        m_trustAsk = TrustAsk{
            jsonText(*trust, QStringLiteral("id")), jsonText(*trust, QStringLiteral("name")),
            jsonText(*trust, QStringLiteral("host")), jsonText(*trust, QStringLiteral("fingerprint")), false};
    }
    if (const std::optional<QJsonObject> manual = textsOnly(fixture.value(QStringLiteral("_manual"))))
        m_manual = reviewManual(*manual);
    publish();
}

// The test is whether a fixture list was set, not whether it has entries: an empty one still wins
// over the loaded requests.
QList<RecentRequestsRule::Entry> AppModel::recentRequests() const {
    return m_reviewRecent ? *m_reviewRecent : loadRecentRequests();
}

// Works in both directions: with a login card that is not this device's own sign-in card the
// target is the authenticator, otherwise it is status. So a call with no card waiting also leaves
// a pane such as settings for status.
void AppModel::showAuthenticatorIfCardWaits() {
    // A working service without networks leaves the pane alone; when the service is not ok, the
    // empty list does not stop the switch.
    if (m_serviceOk && m_networks.isEmpty()) return;
    CardsModel &cardsModel = cards();
    const Pane target =
        cardsModel.hasLoginCard() && !cardsModel.hasOwnSignInCard() ? Pane::authenticator : Pane::status;
    if (m_pane == target) return;
    uiLog(QStringLiteral("ui"),
          QStringLiteral("pane ") + paneName(target) + QStringLiteral(" (the waiting card is there)"));
    m_pane = target;
    publish();
}

std::optional<HistoryItem> AppModel::screenshotRecord(const HistoryItems &items, const QString &name) {
    using Rule = std::function<bool(const HistoryItem &)>;
    // Each rule is tested in list order and the first hit is taken. The rules keep near cases
    // apart: a failed item with posture "deny" is not a "history-fail", which needs an empty
    // posture, but it is a "history-deny".
    static const QHash<QString, Rule> firstOf{
        {QStringLiteral("history-fail"),
         [](const HistoryItem &i) { return i.kind == QLatin1String("failed") && i.posture.isEmpty(); }},
        {QStringLiteral("history-deny"),
         [](const HistoryItem &i) { return i.posture == QLatin1String("deny"); }},
        {QStringLiteral("history-warn"),
         [](const HistoryItem &i) {
             return i.posture == QLatin1String("warn") && i.kind == QLatin1String("connected");
         }},
        {QStringLiteral("history-pass"),
         [](const HistoryItem &i) { return i.posture == QLatin1String("pass") && !i.allChecks.isEmpty(); }},
        {QStringLiteral("history-session"),
         [](const HistoryItem &i) { return i.kind == QLatin1String("connected") && !i.ongoing; }},
    };
    if (name == QLatin1String("history-long")) {
        // This name needs the whole list compared, so it cannot be a first-match rule. A missing
        // duration counts as 0: of none, 40, 90 and 90 the first 90 is returned, and a lone item
        // without a duration is still returned.
        std::optional<HistoryItem> longest;
        for (const HistoryItem &item : items) {
            if (item.kind != QLatin1String("connected")) continue;
            // Strictly longer: of equal durations the first one stays.
            if (!longest || item.durationS.value_or(0) > longest->durationS.value_or(0)) longest = item;
        }
        return longest;
    }
    const auto rule = firstOf.constFind(name);
    if (rule == firstOf.cend()) return std::nullopt;
    const auto found = std::find_if(items.cbegin(), items.cend(), *rule);
    if (found == items.cend()) return std::nullopt;
    return *found;
}

// Names are tried in turn: the two with their own openers, the plain panes, then the history
// records. A name that matches nothing, or a record that is not in the history, changes nothing
// and emits nothing.
void AppModel::applyScreenshotPane(const QString &name) {
    static const QHash<QString, Pane> plain{
        {QStringLiteral("history"), Pane::history},   {QStringLiteral("enroll"), Pane::enroll},
        {QStringLiteral("manual"), Pane::manual},     {QStringLiteral("trust"), Pane::trust},
        {QStringLiteral("login"), Pane::login},       {QStringLiteral("authenticator"), Pane::authenticator},
        {QStringLiteral("settings"), Pane::settings},
    };
    if (name == QLatin1String("live")) {
        openLiveSession();
        return;
    }
    if (name == QLatin1String("edit")) {
        openEditNetwork();
        return;
    }
    if (const auto pane = plain.constFind(name); pane != plain.cend()) {
        m_pane = *pane;
        Q_EMIT changed();
        // The pane is announced without waiting for the service; settingsReply handles the answer
        // when it comes.
        if (*pane == Pane::settings)
            call(QStringLiteral("settings.get"), {},
                 [](AppModel *m, const RpcOutcome &outcome) { m->settingsReply(outcome); });
        return;
    }
    if (const std::optional<HistoryItem> record = screenshotRecord(historyForProfile(), name)) {
        // Set before changed() is emitted, so that whoever reacts to the signal finds the record
        // that belongs to the pane.
        m_historyPick = record;
        m_pane = Pane::historyItem;
        Q_EMIT changed();
    }
}
