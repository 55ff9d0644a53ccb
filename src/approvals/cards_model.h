#pragma once

#include "approvals/approval_key_provider.h"
#include "approvals/card_entry.h"
#include "approvals/recent_requests_rule.h"
#include "service/rpc_client.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The body of a "cards.list" reply and the params of a "cards" event.
using CardsUpdate = QJsonObject;
// The "approval_key.status" result object.
using ApprovalKeyStatus = QJsonObject;

// The approval cards the service pushes, with the user-side state of each (CardEntry), timed on the
// service's clock (the gate clock: local time from Clock::current() plus `skew`). Cards that expire or
// that the service stops listing are ended with a message saying why; ended cards are purged after a
// while. Everything runs on the main thread; RPC completions hop there holding the model weakly.
//
// Every change ends in changed(), which keeps the 1 s tick running exactly while cards are held and
// then calls `onChange`. Views never observe this object: the application model turns `onChange` into
// its own change notification.
class CardsModel : public QObject {
    Q_OBJECT
public:
    // `org` answers the organisation's name for prompt texts.
    CardsModel(RpcClient &rpc, std::unique_ptr<ApprovalKeyProvider> key, std::function<QString()> org,
               QObject *parent = nullptr);
    ~CardsModel() override;

    RpcClient &rpc;
    const std::unique_ptr<ApprovalKeyProvider> key;
    const std::function<QString()> org;

    // Hooks, each optional and empty at creation; each holds its owner weakly.
    std::function<void()> onChange;
    // A second of the tick that ended no card: nothing changed but the time, which the countdowns show.
    std::function<void()> onSecond;
    std::function<void(const CardEntryPtr &)> onLoginArrived; // each newly listed "login" card
    std::function<void(const QString &cardID)> onCardEnded;   // ended, dismissed or dropped
    // A card whose challenge "via" is "link" is done: `atOnce` when the user dismissed it, false after
    // an answer.
    std::function<void(const CardEntryPtr &, bool atOnce)> onLinkCardDone;
    // Asked for when the approval key needs a fresh sign-in; answers true once connected.
    std::function<void(std::function<void(bool)>)> startSignIn;
    std::function<bool()> connected = [] { return false; };
    // The wording of a service error code for the cards (`errorMessage` of the application core, with
    // an empty organisation); the model installs it. Unset: the generic error text with the code.
    std::function<QString(const QString &code)> errorText;

    QHash<QString, QString> ends;         // card id -> end word of the service's last "ended" list
    QList<CardEntryPtr> items;            // in the order the cards first arrived
    bool reachable = true;                // "reachable" of the last "cards.list" reply
    QString state = QStringLiteral("ok"); // the service's "cards_state"
    QString localError;                   // error code of a refused approve link
    double skew = 0;                      // seconds: service time minus local time, 0 inside the dead band
    std::optional<ApprovalKeyStatus> approvalStatus;
    bool approvalBusy = false;
    QString approvalMessage;
    QString approvalCode;
    // This computer's fingerprint key no longer signs: the enrolled fingers changed since it was made.
    // The key section then offers the set-up again; a new key clears it.
    bool approvalKeyStale = false;

    // Sends "cards.list" {"refresh": force}; an object result is applied by listReply() on the main
    // thread. Failures change nothing and are not logged.
    void refresh(bool force);
    void listReply(const CardsUpdate &reply);
    // A "cards" event (or the review fixture's "_cards"): state, gate clock, ended and removed cards and
    // the new list. Main thread.
    void applyEvent(const CardsUpdate &event);
    // The completion of "approval_key.status": moves to the main thread (holding the model weakly) and
    // hands the outcome to approvalStatusReply(). Make it on the main thread.
    [[nodiscard]] RpcCompletion approvalStatusCompletion(std::function<void()> continuation = {});
    // Stores the result object as the approval-key status (-32601: a service too old to know it), then
    // changed() and the continuation. A status object also settles the keys on disk: a key whose
    // registration answer was lost (in this run or an earlier one) is kept when the status says this
    // computer has a key registered, and forgotten otherwise; and, once a run, key files that no recorded
    // key names are removed. Main thread.
    void approvalStatusReply(const RpcOutcome &outcome, const std::function<void()> &continuation = {});

    // After any change to `items`, to an entry in it or to the approval fields: runs the tick timer
    // exactly while cards exist, then calls `onChange`.
    void changed();
    // The timer's work: purges ended cards (6 s, sign-in cards 120 s, on local time), expires open cards
    // on the gate clock, then changed() when it did either. A second that ends nothing publishes no
    // change, only `onSecond`: the card views move their countdowns, and the rest of the panel has
    // nothing new to draw.
    void tick();

    // Ends one card with a message key, or a code (key empty); the caller calls changed().
    void finishCard(const CardEntryPtr &entry, const QString &key, const QString &code, bool bad);
    // The card view's close button: removed and reported ended (link cards also as done at once).
    void dismiss(const CardEntryPtr &entry);
    // Removes every card with the entry's id; no callback.
    void remove(const CardEntryPtr &entry);
    // The approval key cannot sign now: the card stays open with a message saying so.
    void keyNotNow(const CardEntryPtr &entry, const QString &why);
    // Ends the sign-in cards when their sign-in is over; nothing (and no log line) when there is none.
    void dropLoginCards(const QString &why);
    void setLocalError(const QString &text);

    // --- answering ---

    // The user's answer: "approve" (with the digits typed or the option picked), "deny", "report" or
    // "remeasure". An approval the service wants signed is prepared ("cards.prepare"), signed with the
    // approval key after the user confirms, then sent ("cards.answer"); every other answer is sent as it
    // is. Ignored while the card is busy or finished, and for a number not yet fully typed. Main thread.
    void answer(const CardEntryPtr &entry, const QString &decision, const QString &value);
    // A request of an answer that the service has not replied to for this long fails the answer with
    // "SVC-NOT-RESPONDING" and the card can be answered again.
    static constexpr std::chrono::milliseconds kAnswerTimeout = std::chrono::seconds(30);
    // The time-out timer's work: fails every answer request older than kAnswerTimeout on the monotonic
    // clock. The first answer may still have been taken, so its card cannot be answered again until the
    // service's card list ("cards.list", refreshed) has said how the card stands; a card the list no
    // longer holds ends with the outcome it reports.
    void answerTimeoutTick();
    // The work of the recheck's own time-out: a list that does not come within kAnswerTimeout either
    // leaves the cards answerable again.
    void endRecheck(quint64 round);
    [[nodiscard]] bool answerTimerRunning() const { return m_answerTimer.isActive(); }

    // --- the approval key's status ---

    // Sends "approval_key.status"; the reply is applied by approvalStatusReply(), then `continuation`.
    void refreshApprovalStatus(std::function<void()> continuation = {});

    // --- the approval key's life (read and driven by the authenticator pane) ---
    //
    // States: idle; waiting for a sign-in with the second step (approvalBusy); making the key;
    // preparing; renewal signature; registering; turning off. Every step ends in idle with
    // `approvalMessage` (and `approvalCode` after a service error) and asks for the status again; a
    // failed step never leaves a new key file behind.

    [[nodiscard]] bool approvalSupported() const;                     // "supported" of the status
    [[nodiscard]] std::optional<QJsonObject> approvalKeyInfo() const; // its "key" object
    [[nodiscard]] bool approvalKeyRevoked() const;                    // "revoked" of that object
    [[nodiscard]] QString approvalStateLabel() const;                 // the state line
    [[nodiscard]] QString serviceOldNote() const;
    [[nodiscard]] QString initialWindowNote() const; // while no key is registered and the window is open
    [[nodiscard]] QString approvalRefNote() const;   // "card.why.ref" with approvalCode
    // Where this computer keeps its approval key, from the key store: inside the TPM, or in software
    // with its wrapping key in the keyring. Empty until the store is known and when there is none (the
    // message then says why).
    [[nodiscard]] QString approvalProtectionNote() const;
    // Has the key store found (once per run, off the main thread) so the pane can say how the key is
    // kept, or that it cannot be; then changed(). Asked again, nothing more happens.
    void learnApprovalKeyStore();
    // The confirmation this computer uses for its approval key, from the string table: the fingerprint
    // ("bio.method.touch_id") for a "bio/" key; for a "pwd/" key the fingerprint or the password when a
    // fingerprint can confirm, else the password.
    [[nodiscard]] QString approvalMethodText() const;

    // The set-up (or renew) button: a sign-in with the second step first when the service asks for
    // one, then setUpApprovalKey(). Ignored while a step is under way.
    void beginApprovalKeySetUp();
    // Makes a key, has the service prepare it, signs the renewal challenge with the previous key when
    // asked, registers it and records its handle in ui.json. Ignored while a step is under way: one
    // set-up at a time, however it was reached.
    void setUpApprovalKey();
    // The turn-off button: "approval_key.forget", then every key of this computer is forgotten. Ignored
    // while a step is under way.
    void turnOffApprovalKey();
    // The completion of "approval_key.forget".
    void forgetApprovalKeyReply(const RpcOutcome &outcome);

    // Recent requests: records the ending of a card; corrects a card recorded as expired.
    void recordRecent(const CardEntryPtr &entry, const QString &sentence, RecentRequestsRule::Outcome outcome,
                      bool replace);
    void reviseExpiredRecent(const QString &cardID, const QString &messageKey);

    // Queries, in list order; finished cards count.
    [[nodiscard]] bool hasLoginCard() const; // a "login" card that is not this computer's own sign-in
    [[nodiscard]] QList<CardEntryPtr> loginCards() const;
    [[nodiscard]] QList<CardEntryPtr> ownSignInCards() const;
    [[nodiscard]] bool hasOwnSignInCard() const;
    [[nodiscard]] QList<CardEntryPtr> nonLoginCards() const;
    [[nodiscard]] bool hasNonLoginCard() const;
    // Another unfinished sign-in card (a different id) is being answered: busy or digits typed.
    [[nodiscard]] bool anotherLoginInProgress(const CardEntryPtr &entry) const;

    // The gate clock now.
    [[nodiscard]] QDateTime gateNow() const;
    [[nodiscard]] bool tickRunning() const;

private:
    // The tick's purge and expiry; true when a card ended or went.
    bool expireAndPurge();
    void applyServerTime(const QJsonValue &serverTime);
    void applyEnded(const QJsonValue &ended);
    // A list reply; an end it reports for a card in `rechecked` that is the end of the decision sent from
    // here is that answer's outcome.
    void applyList(const CardsUpdate &reply, const QList<CardEntryPtr> &rechecked);
    void recheckAfterTimeout(const QList<CardEntryPtr> &late);
    void recheckReply(quint64 round, const RpcOutcome &outcome);
    // The cards waiting for the list, no longer busy.
    QList<CardEntryPtr> releaseRechecked();
    QList<CardEntryPtr> m_rechecking; // busy until the list is in
    quint64 m_recheckRound = 0;
    // `vanishing` false: cards missing from the list are left as they are (the service could not ask
    // the server, so the list says nothing about them).
    void reconcile(const QJsonValue &cards, const QJsonValue &removed, bool vanishing);
    [[nodiscard]] QString codeText(const QString &code) const;

    // One request of an answer on its way; a reply only counts while its serial is the card's current.
    struct PendingAnswer {
        CardEntryPtr entry;
        quint64 serial = 0;
        MonotonicTime
            sentAt; // measured on the monotonic clock: a wall-clock step neither fires nor delays it
    };
    using AnswerStep = std::function<void(const RpcOutcome &)>;
    void sendTracked(const QString &method, const QJsonObject &params, const CardEntryPtr &entry,
                     AnswerStep step);
    void signPrepared(const CardEntryPtr &entry, QJsonObject params, const RpcOutcome &outcome);
    void afterSign(const CardEntryPtr &entry, QJsonObject params, const QString &prepareID,
                   const ApprovalKeyOutcome<QByteArray> &outcome);
    void sendAnswer(const CardEntryPtr &entry, const QJsonObject &params);
    void answerDone(const CardEntryPtr &entry, const QString &decision, const RpcOutcome &outcome);
    void answerFailed(const CardEntryPtr &entry, const RpcError &error);
    // Finished, or no longer held (dismissed, dropped, purged, replaced by a new entry of its id).
    [[nodiscard]] bool hasEnded(const CardEntryPtr &entry) const;
    // The signing prompt of a card closes with its card: a later confirmation signs and sends nothing.
    struct OpenPrompt {
        CardEntryPtr entry;
        std::shared_ptr<VerificationPrompt> prompt;
    };
    QList<OpenPrompt> m_prompts;
    void withdrawPromptsOfEndedCards();

    [[nodiscard]] QString approvalStateText() const;
    // While approvals are supported, a machine without a key store says why in the message.
    void noteStoreUnavailable();
    bool m_storeAsked = false;
    void keyMade(const ApprovalKeyOutcome<NewApprovalKey> &made, const QString &reason);
    void prepared(const NewApprovalKey &fresh, const QString &reason, const RpcOutcome &outcome);
    struct PreviousKey {
        QString handle;
        QString signature; // base64url
    };
    void registerApprovalKey(const NewApprovalKey &fresh, const QString &prepareID,
                             const std::optional<PreviousKey> &previous);
    void registered(const NewApprovalKey &fresh, const std::optional<PreviousKey> &previous,
                    const QString &keyID);
    void registerLost(const NewApprovalKey &fresh, const std::optional<PreviousKey> &previous,
                      const RpcError &error);
    void settleApprovalKeys();
    void removeUnrecordedKeyFiles();
    bool m_keyFilesChecked = false;
    void failStep(const RpcError &error);
    void finishStep(const QString &text, const QString &code);

    QTimer m_answerTimer;
    QList<PendingAnswer> m_pending;
    quint64 m_nextSerial = 0;
};
