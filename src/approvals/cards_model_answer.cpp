/*
 * Carries the user's answer to a card from the button press to the outcome shown on it. answer()
 * marks the card busy, then either sends at once or goes through "cards.prepare", signPrepared(),
 * the confirmation prompt and afterSign() before it meets the unsigned path in sendAnswer(). Both
 * requests travel through sendTracked(), which gives each a serial and a deadline in `m_pending`;
 * a reply whose serial is gone from there is dropped. answerDone() or answerFailed() then settles
 * the card. After a time-out the card is held busy once more until a fresh card list, or a second
 * time-out, releases it.
 */
#include "approvals/cards_model.h"

#include "approvals/card_wording.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("cards");
const QString kApprove = QStringLiteral("approve");
const QString kSignatureInvalid = QStringLiteral("SVC-CARD-SIGNATURE-INVALID");

// Gives a failure found on this side the same shape as a service error, so that answerFailed()
// handles both.
RpcError madeError(const QString &message, const QString &code) {
    return RpcError{-1, message, code, std::nullopt};
}

// Codes after which the card cannot be answered again.
bool endsTheCard(const QString &code, const std::optional<qint64> &attemptsLeft) {
    static const QStringList kFinal{
        QStringLiteral("ZK4-E-CARD-EXPIRED"),     QStringLiteral("ZK4-E-CARD-ANSWERED-ELSEWHERE"),
        QStringLiteral("ZK4-E-CARD-REPLAY"),      QStringLiteral("ZK4-E-CARD-REJECTED"),
        QStringLiteral("ZK4-E-CARD-UNSUPPORTED"), QStringLiteral("SVC-CARD-UNKNOWN"),
        QStringLiteral("ZK4-E-DEVICE-REVOKED"),
    };
    if (kFinal.contains(code)) return true;
    // A mismatch is final only when the service itself reports 0 attempts left. With 2 left, or
    // with no count in the error, the card stays open for another try.
    return code == QLatin1String("ZK4-E-CARD-MISMATCH") && attemptsLeft && *attemptsLeft == 0;
}

// Codes that say the approval key's state changed: the key section asks the service again.
bool concernsTheKey(const QString &code) {
    // The signature code also comes from signPrepared(), when the key the service asks for is not
    // recorded here, so that case asks for the status again too.
    return code == QLatin1String("ZK4-E-APPROVAL-KEY-REVOKED") ||
           code == QLatin1String("ZK4-E-APPROVAL-KEY-INVALIDATED") || code == kSignatureInvalid;
}

} // namespace

void CardsModel::answer(const CardEntryPtr &entry, const QString &decision, const QString &value) {
    if (entry->busy || entry->finished) return;
    QString sent = value;
    if (decision == kApprove && entry->kind() == QLatin1String("type")) {
        // For a "type" card the digits in the entry count and `value` is ignored. With a digit
        // count of 3, "12" returns here without any change to the card.
        if (entry->typed.size() != entry->digitCount()) return;
        sent = entry->typed;
    }
    // Only an approval is ever signed: "deny" on a card whose signer is "approval" goes straight
    // to sendAnswer().
    const bool needsSignature = decision == kApprove && entry->signer == QLatin1String("approval");
    if (needsSignature && !key->available()) {
        keyNotNow(entry, QStringLiteral("approval key not available now"));
        return;
    }
    // Busy is set before changed() and before any request, so a second press while this one is
    // under way stops at the guard above. What the previous attempt left on the card is cleared
    // with it.
    entry->busy = true;
    entry->message.clear();
    entry->code.clear();
    entry->whyOpen = false;
    entry->mismatch = false;
    entry->decision = decision;
    const QString kind = entry->kind();
    uiLog(kTag, QStringLiteral("answer %1 (%2%3)")
                    .arg(logSafe(decision), logSafe(entry->type()),
                         kind.isEmpty() ? QString() : QLatin1Char(' ') + logSafe(kind)));
    changed();

    QJsonObject params{{QStringLiteral("card_id"), entry->cardID()}, {QStringLiteral("decision"), decision}};
    if (!sent.isEmpty()) params.insert(QStringLiteral("value"), sent);
    // The same params serve both requests of a signed approval: afterSign() adds "prepare_id" and
    // "sig" to this copy before it is sent as the answer.
    if (!needsSignature) return sendAnswer(entry, params);
    sendTracked(QStringLiteral("cards.prepare"), params, entry,
                [this, entry, params](const RpcOutcome &outcome) { signPrepared(entry, params, outcome); });
}

void CardsModel::sendTracked(const QString &method, const QJsonObject &params, const CardEntryPtr &entry,
                             AnswerStep step) {
    // The serial ties a reply to this very request. A card has at most one pending request, so a
    // newer one displaces the older, whose late reply then finds no serial to match.
    const quint64 serial = ++m_nextSerial;
    m_pending.removeIf([&entry](const PendingAnswer &p) { return p.entry == entry; });
    m_pending.append({entry, serial, Clock::current().monotonic()});
    // One timer serves all requests and is left alone while it runs, since it is already set for
    // an earlier request. The interval is set again here because answerTimeoutTick() restarts the
    // timer with shorter ones.
    if (!m_answerTimer.isActive()) {
        m_answerTimer.setSingleShot(true);
        m_answerTimer.setInterval(kAnswerTimeout);
        connect(&m_answerTimer, &QTimer::timeout, this, &CardsModel::answerTimeoutTick, Qt::UniqueConnection);
        m_answerTimer.start();
    }
    rpc.call(method, params,
             [weak = QPointer<CardsModel>(this), entry, serial,
              step = std::move(step)](const RpcOutcome &outcome) {
                 // The application object is the context because the model may be gone by now; the
                 // weak pointer is looked at only on the main thread. Being queued, the step never
                 // runs inside sendTracked(), and a step may capture a plain `this` because it
                 // runs only after that check.
                 QMetaObject::invokeMethod(
                     QCoreApplication::instance(),
                     [weak, entry, serial, step, outcome] {
                         if (!weak) return;
                         // A reply that comes after its time-out (or after a newer request) is not news.
                         const auto it =
                             std::find_if(weak->m_pending.cbegin(), weak->m_pending.cend(),
                                          [&](const PendingAnswer &p) { return p.serial == serial; });
                         if (it == weak->m_pending.cend()) return;
                         // Taken out before the step runs: the step of "cards.prepare" can lead to
                         // a new sendTracked() for the same card, which must find the list already
                         // settled.
                         weak->m_pending.erase(it);
                         if (weak->m_pending.isEmpty()) weak->m_answerTimer.stop();
                         step(outcome);
                     },
                     Qt::QueuedConnection);
             });
}

void CardsModel::answerTimeoutTick() {
    const MonotonicTime now = Clock::current().monotonic();
    QList<CardEntryPtr> late;
    // The late cards are gathered first and failed afterwards, because answerFailed() calls
    // changed() and so runs outside callbacks, which must not happen while the list is being
    // edited.
    m_pending.removeIf([&](const PendingAnswer &p) {
        if (p.sentAt.msecsTo(now) < kAnswerTimeout.count()) return false;
        late.append(p.entry);
        return true;
    });
    for (const CardEntryPtr &entry : std::as_const(late))
        answerFailed(entry, madeError(QStringLiteral("no reply from the service in time"),
                                      QStringLiteral("SVC-NOT-RESPONDING")));
    if (!late.isEmpty()) recheckAfterTimeout(late);
    if (m_pending.isEmpty()) {
        m_answerTimer.stop();
        return;
    }
    // Sets the timer for the oldest request left. With one sent at 0 s and another at 10 s, the
    // tick at 30 s fails the first, finds the second 20 s old and runs again in 10 s.
    const auto oldest = std::min_element(m_pending.cbegin(), m_pending.cend(),
                                         [](const auto &a, const auto &b) { return a.sentAt < b.sentAt; });
    m_answerTimer.start(std::max<qint64>(0, kAnswerTimeout.count() - oldest->sentAt.msecsTo(now)));
}

void CardsModel::recheckAfterTimeout(const QList<CardEntryPtr> &late) {
    // Busy again until the list is in: the card is not answered twice, and it is not taken for one that
    // vanished while nobody answered it.
    for (const CardEntryPtr &entry : late) {
        // answerFailed() has just cleared busy on these cards. One that has finished needs no list
        // to tell how it stands.
        if (entry->finished) continue;
        entry->busy = true;
        if (!m_rechecking.contains(entry)) m_rechecking.append(entry);
    }
    if (m_rechecking.isEmpty()) return;
    // A new round takes over the cards still waiting from earlier ones. If A waits in round 1 when
    // B times out, round 2 covers both, and the reply and time-out of round 1 are ignored.
    const quint64 round = ++m_recheckRound;
    uiLog(kTag, QStringLiteral("an answer got no reply in time: asking for the card list before it is "
                               "answered again"));
    rpc.call(QStringLiteral("cards.list"), {{QStringLiteral("refresh"), true}},
             [weak = QPointer<CardsModel>(this), round](const RpcOutcome &outcome) {
                 QMetaObject::invokeMethod(
                     QCoreApplication::instance(),
                     [weak, round, outcome] {
                         if (weak) weak->recheckReply(round, outcome);
                     },
                     Qt::QueuedConnection);
             });
    QTimer::singleShot(kAnswerTimeout, this, [this, round] { endRecheck(round); });
    changed();
}

void CardsModel::recheckReply(quint64 round, const RpcOutcome &outcome) {
    if (round != m_recheckRound) return; // a newer list is on its way for the same cards
    // Released before the list is applied, and passed along so that applyList() can tell which
    // cards had an answer on its way. If endRecheck() came first this is empty, and the late list
    // is applied as an ordinary one.
    const QList<CardEntryPtr> rechecked = releaseRechecked();
    const auto *result = std::get_if<QJsonValue>(&outcome);
    if (result && result->isObject()) return applyList(result->toObject(), rechecked);
    // An error or a result that is not an object says nothing about the cards: they stay open and
    // can be answered again.
    changed();
}

void CardsModel::endRecheck(quint64 round) {
    // An empty list means that the reply has already released the cards.
    if (round != m_recheckRound || m_rechecking.isEmpty()) return;
    releaseRechecked();
    changed();
}

QList<CardEntryPtr> CardsModel::releaseRechecked() {
    // The member is emptied before the flags change, so a second call for the same round releases
    // nothing.
    const QList<CardEntryPtr> rechecked = std::exchange(m_rechecking, {});
    for (const CardEntryPtr &entry : rechecked)
        entry->busy = false;
    return rechecked;
}

void CardsModel::signPrepared(const CardEntryPtr &entry, QJsonObject params, const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) return answerFailed(entry, *error);
    if (hasEnded(entry)) return; // nothing to confirm any more
    const QJsonValue result = std::get<QJsonValue>(outcome);
    const QJsonObject reply = result.isObject() ? result.toObject() : QJsonObject();
    const QString keyID = reply.value(QStringLiteral("key_id")).toString();
    // Maps the service's key id to the handle recorded on this computer. Without a record there is
    // nothing to sign with, and the answer fails before any prompt appears.
    const auto &keys = UiSettings::shared().approvalKeys;
    if (!keys || !keys->contains(keyID))
        return answerFailed(
            entry, madeError(QStringLiteral("approval key not on this computer"), kSignatureInvalid));
    // Nothing to sign is not a message to sign: an empty signature request is never answered.
    const QByteArray::FromBase64Result input = QByteArray::fromBase64Encoding(
        reply.value(QStringLiteral("input")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Both tests are needed: a missing or empty "input" decodes without error to zero bytes, while
    // a character outside the standard base64 alphabet, such as "-" or "_", makes the decoding
    // itself fail.
    if (!input || input.decoded.isEmpty())
        return keyNotNow(entry, QStringLiteral("approval key could not sign: no input to sign"));
    const QString prepareID = reply.value(QStringLiteral("prepare_id")).toString();
    const QString reason =
        localized(QStringLiteral("approval.reason"), {{QStringLiteral("org"), entry->orgName(org())}});
    auto prompt = signWithHandle(*key, keys->value(keyID), input.decoded, reason,
                                 [weak = QPointer<CardsModel>(this), entry, params,
                                  prepareID](const ApprovalKeyOutcome<QByteArray> &signature) {
                                     // The signing can outlive the model, so its completion holds
                                     // it weakly, as the RPC completions do.
                                     if (weak) weak->afterSign(entry, params, prepareID, signature);
                                 });
    // A signing that ended inside the call (its key's fingers changed) left the card open: no prompt.
    if (prompt && entry->busy) m_prompts.append({entry, std::move(prompt)});
}

bool CardsModel::hasEnded(const CardEntryPtr &entry) const {
    // Entries are compared by pointer, not by card id, so a new entry with the same id does not
    // keep the old one's signing going.
    return entry->finished || !items.contains(entry);
}

void CardsModel::withdrawPromptsOfEndedCards() {
    // The prompts leave `m_prompts` before any is invalidated, because afterSign() edits that list
    // too and must not do so in the middle of the removal.
    QList<std::shared_ptr<VerificationPrompt>> ended;
    m_prompts.removeIf([this, &ended](const OpenPrompt &open) {
        if (!hasEnded(open.entry)) return false;
        ended.append(open.prompt);
        return true;
    });
    for (const auto &prompt : std::as_const(ended))
        prompt->invalidate();
}

void CardsModel::afterSign(const CardEntryPtr &entry, QJsonObject params, const QString &prepareID,
                           const ApprovalKeyOutcome<QByteArray> &outcome) {
    m_prompts.removeIf([&entry](const OpenPrompt &open) { return open.entry == entry; });
    // The card may have been dismissed or may have expired while the prompt was open. The
    // signature is then discarded, even a good one.
    if (hasEnded(entry)) {
        uiLog(kTag, QStringLiteral("approve: the card ended while it was being confirmed: nothing sent"));
        return;
    }
    if (const auto *signature = std::get_if<QByteArray>(&outcome)) {
        params.insert(QStringLiteral("prepare_id"), prepareID);
        params.insert(QStringLiteral("sig"), base64Url(*signature));
        return sendAnswer(entry, params);
    }
    const ApprovalKeyError &error = std::get<ApprovalKeyError>(outcome);
    if (error.kind == ApprovalKeyError::Kind::unavailable) {
        // Changed fingers are a lasting state of the key, not of this card, so the key section is
        // told as well. keyNotNow() then leaves the card open as for other unavailable keys.
        if (error.isFingersChanged()) {
            approvalKeyStale = true;
            approvalMessage = localized(QStringLiteral("approval.msg.fingers_changed"));
            approvalCode.clear();
        }
        return keyNotNow(entry, QStringLiteral("approval key could not sign: ") + logSafe(error.message));
    }
    if (error.kind == ApprovalKeyError::Kind::notVerified)
        uiLog(kTag, QStringLiteral("approve: verification did not pass: ") + logSafe(error.message));
    // What remains is a confirmation that was cancelled or did not pass. Nothing was sent, so the
    // card goes back to answerable with a neutral message.
    entry->busy = false;
    entry->message = localized(QStringLiteral("card.msg.cancelled"));
    entry->messageBad = false;
    changed();
}

void CardsModel::sendAnswer(const CardEntryPtr &entry, const QJsonObject &params) {
    // Read back from the params, so that signed and unsigned answers report their decision in the
    // same way.
    const QString decision = params.value(QStringLiteral("decision")).toString();
    sendTracked(QStringLiteral("cards.answer"), params, entry,
                [this, entry, decision](const RpcOutcome &outcome) { answerDone(entry, decision, outcome); });
}

void CardsModel::answerDone(const CardEntryPtr &entry, const QString &decision, const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) return answerFailed(entry, *error);
    // Any reply that is not an error counts as accepted; its contents are not read. The entry is
    // brought to its final state before the callbacks below, so they see a finished card.
    entry->busy = false;
    const QString endKey = ownAnswerKey(decision);
    entry->message = localized(endKey);
    entry->code.clear();
    entry->endKey = endKey;
    entry->messageBad = false;
    entry->finished = true;
    // Monotonic, like the request times, so a change of the wall clock does not move the moment of
    // ending.
    entry->finishedAt = Clock::current().monotonic();
    // With a known decision the outcome comes from the decision and the record may replace an
    // earlier one for the card; without one it is derived from the message key and replaces
    // nothing.
    recordRecent(entry, endKey,
                 decision.isEmpty() ? RecentRequestsRule::outcomeForMessage(endKey)
                                    : RecentRequestsRule::outcomeForAnswer(decision, QString()),
                 !decision.isEmpty());
    if (onCardEnded) onCardEnded(entry->cardID());
    if (entry->via() == QLatin1String("link") && onLinkCardDone) onLinkCardDone(entry, false);
    changed();
}

void CardsModel::answerFailed(const CardEntryPtr &entry, const RpcError &error) {
    entry->busy = false;
    // An error without a service code is treated as "SVC-ERROR", which ends no card.
    const QString code = error.zk4Code.value_or(QStringLiteral("SVC-ERROR"));
    uiLog(kTag, QStringLiteral("answer failed %1: %2").arg(logSafe(code), logSafe(error.message)));

    QString text;
    if (code == QLatin1String("ZK4-E-CARD-MISMATCH")) {
        const bool login = entry->type() == QLatin1String("login");
        const LocalizedArgs left{
            {QStringLiteral("attempts_left"), QString::number(error.attemptsLeft.value_or(0))}};
        text = localized(login ? QStringLiteral("card.msg.mismatch_left")
                               : QStringLiteral("svc.ZK4-E-CARD-MISMATCH"),
                         left);
        // The digits typed were wrong, so they are emptied and must be entered in full before
        // answer() accepts another approval. Only sign-in cards get the mismatch mark.
        entry->typed.clear();
        entry->cleanTyped();
        entry->mismatch = login;
    } else if (code == QLatin1String("ZK4-E-APPROVAL-KEY-INVALIDATED") ||
               code == QLatin1String("ZK4-E-APPROVAL-KEY-REVOKED")) {
        text = localized(QStringLiteral("card.msg.key_invalidated"));
    } else if (code == QLatin1String("ZK4-E-CARD-ASSURANCE")) {
        text = localized(QStringLiteral("card.msg.assurance_unavailable"));
    } else if (code == QLatin1String("ZK4-E-CARD-LOCATION")) {
        text = localized(QStringLiteral("card.msg.location_needed"));
    } else if (code == QLatin1String("ZK4-E-CARD-EXPIRED")) {
        text = localized(QStringLiteral("card.msg.expired"));
    } else if (code == QLatin1String("ZK4-E-CARD-ANSWERED-ELSEWHERE")) {
        text = localized(QStringLiteral("card.msg.answered_elsewhere"));
    } else if (code == QLatin1String("ZK4-E-SERVER-UNAVAILABLE")) {
        text = localized(QStringLiteral("card.msg.answer_unreachable"));
    } else {
        text = codeText(code);
    }

    if (endsTheCard(code, error.attemptsLeft)) {
        // finishCard() is given the bare code, and the message is set after it so that the wording
        // chosen above is the one that stays.
        finishCard(entry, QString(), code, true);
        entry->message = text;
    } else {
        // The card stays open: busy is already off, so the user can answer again, and answer()
        // clears this message and code when they do.
        entry->message = text;
        entry->code = code;
        entry->messageBad = true;
    }
    if (concernsTheKey(code)) refreshApprovalStatus();
    changed();
}

void CardsModel::refreshApprovalStatus(std::function<void()> continuation) {
    // The completion is built here, before the call, and has to be made on the main thread;
    // callers must therefore be on it too.
    rpc.call(QStringLiteral("approval_key.status"), {}, approvalStatusCompletion(std::move(continuation)));
}
