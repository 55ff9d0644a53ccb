#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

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
    bool messageBad = false; // `message` reports a failure
    QDateTime finishedAt = distantPast();
    QString message; // localised text under an ended or failed card
    QString code;    // error code explaining the ending; empty when `endKey` tells it
    bool mismatch = false;
    QString decision; // "approve", "deny", "report" or "remeasure" once sent
    QString endKey;   // "card.msg." key telling the ending; empty when `code` tells it
    QString typed;    // digits typed for a number challenge

    [[nodiscard]] static QDateTime distantPast();

    // "card_id" as text; the identity of the entry and of its notification ("card-" + cardID()).
    [[nodiscard]] QString cardID() const;
    [[nodiscard]] QString str(const QString &key) const;
    [[nodiscard]] QString type() const;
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
};

using CardEntryPtr = std::shared_ptr<CardEntry>;

// An internet date-time: full date, "T", time with colons, then "Z" or a numeric offset, with or
// without fractional seconds. Anything else (a space for the "T", a bare date, a non-text) is absent.
[[nodiscard]] std::optional<QDateTime> parseCardDate(const QJsonValue &value);
