#pragma once

#include "support/clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// The card object exactly as the service sent it.
using CardRecord = QJsonObject;

// One approval card held by the cards model: the card object, the signer the service named for it and
// the local state of answering and ending it. One shared instance per card (CardEntryPtr): the model,
// the views and the callbacks hold the same object, so a changed field is seen by all of them. The
// entry never announces its own changes; the cards model does. Main thread only.
//
// Every accessor is a pure read that never fails: a missing key, or one of another JSON type than
// expected, gives the empty value.
class CardEntry {
public:
    CardEntry(CardRecord card, QString signer);

    CardRecord card;
    // "approval": answers are signed with the approval key; "unavailable": cannot be answered here;
    // anything else: answers go unsigned.
    QString signer;
    bool busy = false;     // an answer is on its way to the service
    bool finished = false; // ended (answered, expired, withdrawn); stays listed for a while
    bool whyOpen = false;
    bool notYouOpen = false;
    bool messageBad = false;  // `message` reports a failure
    MonotonicTime finishedAt; // the monotonic reading when the card ended
    QString message;          // localised text under an ended or failed card
    QString code;             // error code explaining the ending; empty when `endKey` tells it
    bool mismatch = false;
    QString decision; // "approve", "deny", "report" or "remeasure" once sent
    QString endKey;   // "card.msg." key telling the ending; empty when `code` tells it
    QString typed;    // digits typed for a number challenge

    [[nodiscard]] static QDateTime distantPast();

    // "card_id" as text; the identity of the entry and of its notification ("card-" + cardID()).
    [[nodiscard]] QString cardID() const;
    [[nodiscard]] QString str(const QString &key) const;
    [[nodiscard]] QString type() const;
    // The text of "card.title." and the type; a type the string table has no title for (the service
    // may send any) gets the general title instead of its raw key.
    [[nodiscard]] QString typeTitle() const;
    [[nodiscard]] QJsonObject context() const;
    // A text inside "challenge", read for login cards only.
    [[nodiscard]] QString challengeStr(const QString &key) const;
    [[nodiscard]] QString kind() const;
    [[nodiscard]] QString via() const;
    [[nodiscard]] QString site() const;
    [[nodiscard]] QString org() const;
    // "expires_at"; the distant past when it is missing or unreadable.
    [[nodiscard]] QDateTime expiresAt() const;
    // A sign-in that came through a web page: type "login" with a non-empty challenge "via".
    [[nodiscard]] bool isWebSignIn() const;
    // This computer's own sign-in: type "login", kind "same_device", empty "via".
    [[nodiscard]] bool isOwnSignIn() const;
    // context.org when not empty; else `own` for this computer's own sign-in; else "label.organization".
    [[nodiscard]] QString orgName(const QString &own) const;

    // --- what the card views draw (the authenticator screens) ---

    // Which main answer button the card offers: "card.btn.approve", "card.btn.yes_me", or none.
    enum class AnswerMode { none, approve, yesMe };
    // The site line of a web sign-in: the site, "card.label.site_unchecked" when it has none, or no line.
    struct SiteLine {
        enum class Kind { none, site, unchecked } kind = Kind::none;
        QString site;
        bool operator==(const SiteLine &) const = default;
    };
    // A labelled row of a reauth card: the localised label and the value.
    using ContextRow = std::pair<QString, QString>;

    // Neither busy nor finished, and the service named a signer other than "unavailable".
    [[nodiscard]] bool answerable() const;
    // "title" when it is a non-empty text, else typeTitle().
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    // Reauth cards only: app, user, ip, city and time (as local "HH:mm"), each when not empty.
    [[nodiscard]] QList<ContextRow> contextRows() const;
    // context.user · context.app
    [[nodiscard]] QString userAppLine() const;
    // context.platform · when the request was made ("card.label.just_now" from 30 s ahead to 60 s ago,
    // else local "HH:mm").
    [[nodiscard]] QString platformTimeLine(const QDateTime &now) const;
    [[nodiscard]] SiteLine siteLine() const;
    // The localised "card.reason.<reason>" of a reauth card; empty otherwise, and for a reason the
    // string table has no text for.
    [[nodiscard]] QString reasonText() const;
    // The texts of a remediation card's items that have a text (an empty text stays).
    [[nodiscard]] QStringList remediationItems() const;
    // The non-empty choices of a "pick" challenge; none when the options are not all texts.
    [[nodiscard]] QStringList pickOptions() const;
    [[nodiscard]] bool isEscalated() const;
    // "card.msg.escalated" for an escalated "type" or "pick" card; empty otherwise.
    [[nodiscard]] QString escalatedNote() const;
    // The localised prompt of the challenge while the card can be answered (none for "qr").
    [[nodiscard]] QString promptLabel() const;
    // "card.label.expires_in" with the countdown; empty once finished or past the expiry.
    [[nodiscard]] QString expiresInText(const QDateTime &now) const;
    // Share of the card's life still left, 0 to 1; the life starts at context.time (else 120 s before
    // the expiry) and lasts at least 1 s.
    [[nodiscard]] double timeLeftFraction(const QDateTime &now) const;
    [[nodiscard]] AnswerMode answerMode() const;
    [[nodiscard]] bool canApprove() const;
    [[nodiscard]] bool canRemeasure() const;
    // Whether the card view offers "card.btn.not_me" (a same-device card only through a web page).
    [[nodiscard]] bool offersNotMe() const;
    [[nodiscard]] bool showsDigitEntry() const;
    [[nodiscard]] bool showsPickOptions() const;
    // 6 for a "type" or "pick" challenge asking for exactly 6 digits; 2 otherwise.
    [[nodiscard]] int digitCount() const;
    // Keeps only the first digitCount() digits of `typed` (as ASCII); typing again after a wrong number
    // clears the error.
    void cleanTyped();
};

using CardEntryPtr = std::shared_ptr<CardEntry>;

// An internet date-time: full date, "T", time with colons, then "Z" or a numeric offset, with or
// without fractional seconds. Anything else (a space for the "T", a bare date, a non-text) is absent.
[[nodiscard]] std::optional<QDateTime> parseCardDate(const QJsonValue &value);
