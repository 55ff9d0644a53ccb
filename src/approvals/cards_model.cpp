/*
 * Keeps the list of approval cards in step with the service and moves each card from open to ended
 * to removed. Replies and events first update the clock skew and the end words, then go through
 * reconcile, which adds, updates and ends cards; the shared second tick expires and purges them in
 * between. Both paths rely on `skew` and `ends`, so these must be applied before reconcile runs.
 * An ending writes the result on the shared entry, records it among the recent requests and calls
 * onCardEnded; changed() then tells the views.
 */
#include "approvals/cards_model.h"

#include "approvals/card_wording.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/second_tick.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Service and local clocks closer than this count as the same.
constexpr double kSkewDeadBandS = 1.5;
// A smaller move of the skew is not worth a log line.
constexpr double kSkewLogStepS = 1.0;
// A card that vanishes this close to its expiry ran out rather than being answered elsewhere.
constexpr qint64 kVanishedExpiryMarginMs = 2'000;
// Both lives count from finishedAt; expireAndPurge picks the longer one for cards of type "login",
// including this computer's own sign-in.
constexpr qint64 kFinishedCardLifeMs = 6'000;
constexpr qint64 kFinishedLoginCardLifeMs = 120'000;

const QString kLogin = QStringLiteral("login");
const QString kExpiredKey = QStringLiteral("card.msg.expired");
const QString kAnsweredElsewhereKey = QStringLiteral("card.msg.answered_elsewhere");
const QString kCardExpiredCode = QStringLiteral("ZK4-E-CARD-EXPIRED");
const QString kCardAnsweredElsewhereCode = QStringLiteral("ZK4-E-CARD-ANSWERED-ELSEWHERE");

// A JSON array whose every element is an object; anything else counts as absent.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value) {
    // An empty array gives an empty list, which is not the same as absent: applyEnded clears the
    // end words for the first and keeps them for the second. One element that is not an object
    // discards the whole array.
    if (!value.isArray()) return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject()) return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

QString text(const QJsonObject &object, const QString &key) {
    return object.value(key).toString();
}

// The service's end word for a card answered with a decision.
QString endWordOf(const QString &decision) {
    // Must stay in step with the words elsewhereKey knows, as applyList compares the two
    // vocabularies. "remeasure" has no end word, so such an answer is never matched this way.
    if (decision == QLatin1String("approve")) return QStringLiteral("approved");
    if (decision == QLatin1String("deny")) return QStringLiteral("rejected");
    if (decision == QLatin1String("report")) return QStringLiteral("reported");
    return {};
}

// The uncorrected wall clock, used for the times in the recent requests. Expiry is judged with
// gateNow(), which adds the skew.
QDateTime localNow() {
    return Clock::current().now();
}

// How long an ended card has been listed is measured on the monotonic clock: a wall clock set back
// would keep it for as long, one set forward would drop it at once.
MonotonicTime monotonicNow() {
    return Clock::current().monotonic();
}

} // namespace

CardsModel::CardsModel(RpcClient &rpc, std::unique_ptr<ApprovalKeyProvider> key, std::function<QString()> org,
                       QObject *parent)
    : QObject(parent)
    , rpc(rpc)
    , key(std::move(key))
    , org(std::move(org)) {
    // The program's one tick, so the countdowns and the session clock wake the program together.
    connect(&SecondTick::shared(), &SecondTick::ticked, this, [this] {
        // The signal is shared by the whole program and may fire while only others hold the tick,
        // so the model acts only while it holds it itself.
        if (tickRunning()) tick();
    });
}

CardsModel::~CardsModel() = default;

void CardsModel::refresh(bool force) {
    // A failed call or a reply that is not an object changes nothing, and the cards stay as they
    // were. A usable reply is copied and queued to the application object's thread; the weak
    // pointer is looked at only there, so a reply that arrives after the model is gone is dropped.
    rpc.call(QStringLiteral("cards.list"), {{QStringLiteral("refresh"), force}},
             [weak = QPointer<CardsModel>(this)](const RpcOutcome &outcome) {
                 const auto *result = std::get_if<QJsonValue>(&outcome);
                 if (!result || !result->isObject()) return;
                 QMetaObject::invokeMethod(
                     QCoreApplication::instance(),
                     [weak, reply = result->toObject()] {
                         if (weak) weak->listReply(reply);
                     },
                     Qt::QueuedConnection);
             });
}

void CardsModel::listReply(const CardsUpdate &reply) {
    applyList(reply, {});
}

// `rechecked` holds the cards whose own answer is to be compared with what the service reports; a
// plain refresh passes none. The order matters: reconcile needs the new skew to judge expiry and
// the new end words to tell how a card ended.
void CardsModel::applyList(const CardsUpdate &reply, const QList<CardEntryPtr> &rechecked) {
    const QJsonValue reachableValue = reply.value(QStringLiteral("reachable"));
    // A reply that does not say counts as reachable, so cards absent from its list are taken as
    // ended.
    reachable = reachableValue.isBool() ? reachableValue.toBool() : true;
    const QJsonValue stateValue = reply.value(QStringLiteral("cards_state"));
    state = stateValue.isString() ? stateValue.toString() : QStringLiteral("ok");
    applyServerTime(reply.value(QStringLiteral("server_time")));
    applyEnded(reply.value(QStringLiteral("ended")));
    // The service ended the card the way it was answered here: that was this answer, taken after all.
    QJsonArray ownAnswers;
    // Matches are handed to reconcile in the shape of removal notes. A card denied here whose end
    // word is "rejected" becomes an "answer" of "deny" and ends with "card.msg.rejected" instead
    // of "card.msg.rejected_elsewhere".
    for (const CardEntryPtr &entry : rechecked) {
        const QString end = ends.value(entry->cardID());
        if (!end.isEmpty() && end == endWordOf(entry->decision))
            ownAnswers.append(QJsonObject{{QStringLiteral("card_id"), entry->cardID()},
                                          {QStringLiteral("answer"), entry->decision}});
    }
    reconcile(reply.value(QStringLiteral("cards")), ownAnswers, reachable);
}

// Unlike a list reply, an event leaves `reachable` alone and keeps the previous state when it
// carries none. Its card list always counts as news, so open cards that are not in it are ended.
void CardsModel::applyEvent(const CardsUpdate &event) {
    if (const QJsonValue stateValue = event.value(QStringLiteral("cards_state")); stateValue.isString())
        state = stateValue.toString();
    applyServerTime(event.value(QStringLiteral("server_time")));
    applyEnded(event.value(QStringLiteral("ended")));
    reconcile(event.value(QStringLiteral("cards")), event.value(QStringLiteral("removed")), true);
}

// Wraps the reply handling for any call that returns the approval key status. The outcome is
// copied into the queued call because the reference is good only during the callback; the
// continuation does not run if the model has gone by then.
RpcCompletion CardsModel::approvalStatusCompletion(std::function<void()> continuation) {
    return [weak = QPointer<CardsModel>(this),
            continuation = std::move(continuation)](const RpcOutcome &outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, continuation, outcome] {
                if (weak) weak->approvalStatusReply(outcome, continuation);
            },
            Qt::QueuedConnection);
    };
}

void CardsModel::approvalStatusReply(const RpcOutcome &outcome, const std::function<void()> &continuation) {
    if (const auto *result = std::get_if<QJsonValue>(&outcome)) {
        approvalStatus = result->isObject() ? std::optional(result->toObject()) : std::nullopt;
        if (approvalStatus) settleApprovalKeys();
    } else if (rpcError(outcome)->code == -32601) {
        approvalStatus =
            ApprovalKeyStatus{{QStringLiteral("supported"), false}, {QStringLiteral("service_old"), true}};
    }
    noteStoreUnavailable();
    changed();
    // Runs last, so it sees the new status and views that have already been told, and it runs
    // after errors too.
    if (continuation) continuation();
}

void CardsModel::noteStoreUnavailable() {
    if (approvalSupported() && !key->available())
        approvalMessage = localized(QStringLiteral("approval.msg.unavailable"));
}

// Every change to the list or its cards ends here. The tick is held as long as any card is listed,
// ended ones included, because only the tick removes those when their time is up.
void CardsModel::changed() {
    withdrawPromptsOfEndedCards();
    if (items.isEmpty())
        SecondTick::shared().release(this);
    else
        SecondTick::shared().hold(this);
    if (onChange) onChange();
}

bool CardsModel::tickRunning() const {
    return SecondTick::shared().isHeldBy(this);
}

// The service's time as estimated from the last reply. With a skew of +5 s a card expires here
// when the local clock still shows five seconds before its expiry.
QDateTime CardsModel::gateNow() const {
    return localNow().addMSecs(std::llround(skew * 1000.0));
}

void CardsModel::applyServerTime(const QJsonValue &serverTime) {
    const std::optional<QDateTime> service = parseCardDate(serverTime);
    if (!service) return;
    // Positive when the service is ahead: local 12:00:00 against service 12:00:05 gives +5. An
    // offset of 1.2 s falls in the dead band and becomes 0. An unreadable time has already
    // returned above, which keeps the last skew.
    double offset = double(localNow().msecsTo(*service)) / 1000.0;
    if (std::abs(offset) < kSkewDeadBandS) offset = 0;
    if (std::abs(offset - skew) >= kSkewLogStepS) {
        const long long seconds = std::llround(offset);
        uiLog(QStringLiteral("cards"), QStringLiteral("gate clock %1%2 s from this computer")
                                           .arg(offset >= 0 ? QStringLiteral("+") : QString())
                                           .arg(seconds));
    }
    skew = offset;
}

void CardsModel::applyEnded(const QJsonValue &ended) {
    const auto elements = objectList(ended);
    if (!elements) return;
    // Built aside and swapped in whole, so words from an earlier reply do not linger. Elements
    // without a text id or with an empty end are skipped, and a repeated id keeps its last word.
    QHash<QString, QString> fresh;
    for (const QJsonObject &element : *elements) {
        const QJsonValue id = element.value(QStringLiteral("card_id"));
        const QString end = text(element, QStringLiteral("end"));
        if (id.isString() && !end.isEmpty()) fresh.insert(id.toString(), end);
    }
    ends = std::move(fresh);
}

// Works in four steps: take in the listed cards, collect what is known about endings, correct
// cards that were ended as expired, then end the open cards that are no longer listed. `vanishing`
// false leaves out the last step. Expiry and purging run at the end either way.
void CardsModel::reconcile(const QJsonValue &cards, const QJsonValue &removed, bool vanishing) {
    // Callbacks below may change `items`; walk what was there when each step began.
    QSet<QString> listed;
    for (const QJsonObject &element : objectList(cards).value_or(QList<QJsonObject>())) {
        const QJsonValue cardValue = element.value(QStringLiteral("card"));
        if (!cardValue.isObject()) continue;
        const QJsonObject card = cardValue.toObject();
        const QJsonValue idValue = card.value(QStringLiteral("card_id"));
        if (!idValue.isString()) continue;
        const QString id = idValue.toString();
        // Noted before the lookup, so a listed card does not count as vanished whether it is new,
        // known or already ended.
        listed.insert(id);
        const QJsonValue signerValue = element.value(QStringLiteral("approve_signer"));
        // Without a signer the card is shown but cannot be answered, since answerable() refuses
        // "unavailable".
        const QString signer =
            signerValue.isString() ? signerValue.toString() : QStringLiteral("unavailable");

        CardEntryPtr existing;
        // Looking in `items` itself also covers an id that comes twice in one list: the second
        // element updates the entry the first one added.
        for (const CardEntryPtr &item : std::as_const(items)) {
            if (item->cardID() == id) {
                existing = item;
                break;
            }
        }
        if (existing) {
            // A finished card is never reopened or updated.
            if (!existing->finished) {
                // Changes the shared entry in place rather than replacing it, so views and
                // callbacks keep their object, and local state such as the typed digits survives.
                existing->card = card;
                existing->signer = signer;
            }
            continue;
        }
        auto entry = std::make_shared<CardEntry>(card, signer);
        const bool login = entry->type() == kLogin;
        // Only the newest sign-in request elsewhere stays on screen once the older ones have ended.
        if (login && !entry->isOwnSignIn()) {
            items.removeIf([](const CardEntryPtr &item) {
                return item->finished && item->type() == kLogin && !item->isOwnSignIn();
            });
        }
        items.append(entry);
        if (login && onLoginArrived) onLoginArrived(entry);
    }

    QHash<QString, QString> codes;
    QHash<QString, QString> answers;
    QHash<QString, QString> endsHere;
    for (const QJsonObject &note : objectList(removed).value_or(QList<QJsonObject>())) {
        const QJsonValue idValue = note.value(QStringLiteral("card_id"));
        if (!idValue.isString()) continue;
        const QString id = idValue.toString();
        codes.insert(id, text(note, QStringLiteral("code")));
        if (const QString answer = text(note, QStringLiteral("answer")); !answer.isEmpty())
            answers.insert(id, answer);
        if (const QString end = text(note, QStringLiteral("end")); !end.isEmpty()) endsHere.insert(id, end);
    }
    // A note that came with this very message wins over the remembered end word for the same card.
    for (auto it = ends.cbegin(); it != ends.cend(); ++it) {
        if (!endsHere.contains(it.key())) endsHere.insert(it.key(), it.value());
    }

    // A card ended here as expired may turn out to have been answered elsewhere just in time.
    for (auto it = endsHere.cbegin(); it != endsHere.cend(); ++it) {
        const std::optional<QString> key = elsewhereKey(it.value());
        if (!key) continue;
        for (const CardEntryPtr &item : std::as_const(items)) {
            // Only an ending by expiry is open to correction; a card ended for another reason
            // keeps its text. finishedAt is left alone, so the correction does not prolong the
            // card's stay.
            if (item->cardID() == it.key() && item->finished && item->endKey == kExpiredKey) {
                item->message = localized(*key);
                item->endKey = *key;
                item->messageBad = false;
                item->code.clear();
                break;
            }
        }
        // Called even when the card is no longer listed, because its record among the recent
        // requests can outlast it.
        reviseExpiredRecent(it.key(), *key);
    }

    // While the service cannot reach the server its list is not news: no card vanished.
    if (!vanishing) {
        expireAndPurge();
        changed();
        return;
    }
    // Walks a copy because onCardEnded may change the list. The tests below run from the surest
    // knowledge to the weakest: an own answer, an end word, a removal code, and last the expiry
    // time.
    const QList<CardEntryPtr> before = items;
    for (const CardEntryPtr &item : before) {
        const QString id = item->cardID();
        if (listed.contains(id) || item->finished || item->busy) continue;
        // A busy card that vanishes is left to the completion of its answer.
        if (const auto answer = answers.constFind(id); answer != answers.cend()) {
            const QString key = ownAnswerKey(*answer);
            item->message = localized(key);
            item->code.clear();
            item->endKey = key;
            item->messageBad = false;
            item->finished = true;
            item->finishedAt = monotonicNow();
            recordRecent(item, key, RecentRequestsRule::outcomeForAnswer(*answer, QString()), true);
            if (onCardEnded) onCardEnded(id);
            continue;
        }
        if (const std::optional<QString> key = elsewhereKey(endsHere.value(id))) {
            finishCard(item, *key, QString(), false);
            continue;
        }
        const QString code = codes.value(id);
        if (code == kCardExpiredCode)
            finishCard(item, kExpiredKey, QString(), true);
        else if (code.isEmpty() && gateNow().msecsTo(item->expiresAt()) <= kVanishedExpiryMarginMs)
            finishCard(item, kExpiredKey, QString(), true);
        else if (code.isEmpty() || code == kCardAnsweredElsewhereCode)
            finishCard(item, kAnsweredElsewhereKey, QString(), false);
        else
            finishCard(item, QString(), code, true);
    }

    expireAndPurge();
    changed();
}

// onSecond lets the countdowns move on without the full change announcement, which is made only
// when a card ended or was removed.
void CardsModel::tick() {
    if (expireAndPurge())
        changed();
    else if (onSecond)
        onSecond();
}

// Returns whether the list or a card changed; the caller has to announce it. Purging comes first,
// so a card that expires in this pass is still listed afterwards with its message.
bool CardsModel::expireAndPurge() {
    const MonotonicTime now = monotonicNow();
    const QDateTime gate = gateNow();
    bool news = items.removeIf([&now](const CardEntryPtr &item) {
        if (!item->finished) return false;
        // A login card that ended at a monotonic reading of 10 s is removed from 130 s on, any
        // other card from 16 s on.
        const qint64 life = item->type() == kLogin ? kFinishedLoginCardLifeMs : kFinishedCardLifeMs;
        return item->finishedAt.msecsTo(now) >= life;
    }) > 0;
    const QList<CardEntryPtr> open = items;
    for (const CardEntryPtr &item : open) {
        // A card expiring exactly now is expired. One without a readable expiry ends on the first
        // pass, as expiresAt() gives the distant past.
        if (item->finished || item->expiresAt() > gate) continue;
        // A remembered end word takes precedence over plain expiry, and the message then does not
        // count as a failure.
        const QString key = elsewhereKey(ends.value(item->cardID())).value_or(kExpiredKey);
        item->message = localized(key);
        item->code.clear();
        item->endKey = key;
        item->messageBad = key == kExpiredKey;
        item->finished = true;
        item->finishedAt = now;
        recordRecent(item, key, RecentRequestsRule::outcomeForMessage(key), false);
        if (onCardEnded) onCardEnded(item->cardID());
        news = true;
    }
    return news;
}

QString CardsModel::codeText(const QString &code) const {
    return errorText ? errorText(code)
                     : localized(QStringLiteral("err.generic"), {{QStringLiteral("code"), code}});
}

// Exactly one of `key` and `code` tells the ending. A non-empty code wins: it supplies the
// message, leaves endKey empty and is recorded as "code:" plus the code. The fields are all set
// before onCardEnded, so the callback finds the card in its final state.
void CardsModel::finishCard(const CardEntryPtr &entry, const QString &key, const QString &code, bool bad) {
    entry->message = code.isEmpty() ? localized(key) : codeText(code);
    entry->code = code;
    entry->endKey = code.isEmpty() ? key : QString();
    entry->messageBad = bad;
    entry->finished = true;
    entry->finishedAt = monotonicNow();
    if (code.isEmpty())
        recordRecent(entry, key, RecentRequestsRule::outcomeForMessage(key), false);
    else
        recordRecent(entry, QStringLiteral("code:") + code,
                     RecentRequestsRule::outcomeForAnswer(QString(), code), false);
    if (onCardEnded) onCardEnded(entry->cardID());
}

// Takes the card off the list at once, ended or not, and reports it as ended. Nothing is written
// to the recent requests here.
void CardsModel::dismiss(const CardEntryPtr &entry) {
    const QString id = entry->cardID();
    items.removeIf([&id](const CardEntryPtr &item) { return item->cardID() == id; });
    if (onCardEnded) onCardEnded(id);
    if (entry->via() == QStringLiteral("link") && onLinkCardDone) onLinkCardDone(entry, true);
    changed();
}

// The silent counterpart of dismiss: neither onCardEnded nor onLinkCardDone is called.
void CardsModel::remove(const CardEntryPtr &entry) {
    const QString id = entry->cardID();
    items.removeIf([&id](const CardEntryPtr &item) { return item->cardID() == id; });
    changed();
}

// The card stays open: clearing `busy` makes it answerable again, and the message shows as a
// failure without ending it.
void CardsModel::keyNotNow(const CardEntryPtr &entry, const QString &why) {
    uiLog(QStringLiteral("cards"), QStringLiteral("approve: ") + why);
    entry->busy = false;
    entry->code.clear();
    entry->messageBad = true;
    // The method named is the one that really confirms on this computer; a key that no longer signs
    // is not worth another try.
    entry->message = approvalKeyStale ? localized(QStringLiteral("card.msg.key_fingers_changed"))
                                      : localized(QStringLiteral("card.msg.key_not_now"),
                                                  {{QStringLiteral("method"), approvalMethodText()}});
    changed();
}

void CardsModel::dropLoginCards(const QString &why) {
    // Takes in this computer's own sign-in cards as well, as only the type is tested. The separate
    // list keeps the entries alive and the loop steady while onCardEnded runs, which happens
    // before the cards leave `items`.
    QList<CardEntryPtr> dropped;
    for (const CardEntryPtr &item : std::as_const(items))
        if (item->type() == kLogin) dropped.append(item);
    if (dropped.isEmpty()) return;
    uiLog(QStringLiteral("cards"), QStringLiteral("sign-in card(s) dropped: ") + logSafe(why));
    if (onCardEnded)
        for (const CardEntryPtr &item : std::as_const(dropped))
            onCardEnded(item->cardID());
    items.removeIf([](const CardEntryPtr &item) { return item->type() == kLogin; });
    changed();
}

void CardsModel::setLocalError(const QString &text) {
    // Setting the same text again is silent. Otherwise onChange is called directly, since the
    // cards and the hold on the tick are unaffected.
    if (text == localError) return;
    localError = text;
    if (onChange) onChange();
}

// Stores string-table keys (or "code:" plus a code) rather than localised text, and the time as
// seconds since the epoch from the local clock.
void CardsModel::recordRecent(const CardEntryPtr &entry, const QString &sentence,
                              RecentRequestsRule::Outcome outcome, bool replace) {
    const QJsonObject context = entry->context();
    const RecentRequestsRule::Entry record{
        entry->cardID(),
        double(localNow().toMSecsSinceEpoch()) / 1000.0,
        outcome,
        QStringLiteral("card.title.") + entry->type(),
        context.value(QStringLiteral("app")).toString(),
        context.value(QStringLiteral("platform")).toString(),
        sentence,
    };
    saveRecentRequests(RecentRequestsRule::record(loadRecentRequests(), record, replace));
}

void CardsModel::reviseExpiredRecent(const QString &cardID, const QString &messageKey) {
    // Changes only the outcome and the sentence and keeps the recorded time. Without a matching
    // record marked expired nothing is saved.
    for (const RecentRequestsRule::Entry &recorded : loadRecentRequests()) {
        if (recorded.cardID != cardID || recorded.outcome != RecentRequestsRule::Outcome::expired) continue;
        RecentRequestsRule::Entry revised = recorded;
        revised.outcome = RecentRequestsRule::outcomeForMessage(messageKey);
        revised.sentence = messageKey;
        saveRecentRequests(RecentRequestsRule::record(loadRecentRequests(), revised, false));
        return;
    }
}

bool CardsModel::hasLoginCard() const {
    return !loginCards().isEmpty();
}

// Sign-in requests from elsewhere, ended ones that are still listed included; this computer's own
// sign-in is left to ownSignInCards().
QList<CardEntryPtr> CardsModel::loginCards() const {
    QList<CardEntryPtr> found;
    for (const CardEntryPtr &item : items)
        if (item->type() == kLogin && !item->isOwnSignIn()) found.append(item);
    return found;
}

QList<CardEntryPtr> CardsModel::ownSignInCards() const {
    QList<CardEntryPtr> found;
    for (const CardEntryPtr &item : items)
        if (item->isOwnSignIn()) found.append(item);
    return found;
}

bool CardsModel::hasOwnSignInCard() const {
    return std::any_of(items.cbegin(), items.cend(),
                       [](const CardEntryPtr &item) { return item->isOwnSignIn(); });
}

QList<CardEntryPtr> CardsModel::nonLoginCards() const {
    QList<CardEntryPtr> found;
    for (const CardEntryPtr &item : items)
        if (item->type() != kLogin) found.append(item);
    return found;
}

bool CardsModel::hasNonLoginCard() const {
    return std::any_of(items.cbegin(), items.cend(),
                       [](const CardEntryPtr &item) { return item->type() != kLogin; });
}

// In progress means an answer is on its way or digits have been typed. The given card is left out
// by id, and this computer's own sign-in counts too.
bool CardsModel::anotherLoginInProgress(const CardEntryPtr &entry) const {
    const QString id = entry->cardID();
    return std::any_of(items.cbegin(), items.cend(), [&id](const CardEntryPtr &item) {
        return item->cardID() != id && item->type() == kLogin && !item->finished &&
               (item->busy || !item->typed.isEmpty());
    });
}
