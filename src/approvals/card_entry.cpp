/*
 * Turns the JSON record of an approval card into what the card view shows and allows. The
 * low-level readers give empty text for missing or wrongly typed fields, and the texts, rows and
 * answer modes are built on them. Much of it hangs on type() and kind(), and kind() is empty for
 * anything but a login card. The record is only read here; busy, finished and signer decide
 * whether it can still be answered, and cleanTyped() is the one method that changes the entry's
 * state.
 */
#include "approvals/card_entry.h"

#include "approvals/card_wording.h"
#include "support/localization.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

CardEntry::CardEntry(CardRecord card, QString signer)
    : card(std::move(card))
    , signer(std::move(signer)) {}

// Stands in for an expiry that cannot be read. It lies before any real clock time, so such a card
// counts as expired.
QDateTime CardEntry::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString CardEntry::cardID() const {
    return str(QStringLiteral("card_id"));
}

QString CardEntry::str(const QString &key) const {
    return card.value(key).toString();
}

QString CardEntry::type() const {
    return str(QStringLiteral("type"));
}

QJsonObject CardEntry::context() const {
    return card.value(QStringLiteral("context")).toObject();
}

// The type check here makes kind() and via() empty on other cards, so tests on a kind need no
// login check of their own.
QString CardEntry::challengeStr(const QString &key) const {
    if (type() != QStringLiteral("login")) return {};
    return card.value(QStringLiteral("challenge")).toObject().value(key).toString();
}

QString CardEntry::kind() const {
    return challengeStr(QStringLiteral("kind"));
}

QString CardEntry::via() const {
    return challengeStr(QStringLiteral("via"));
}

// Unlike kind() and via(), this does not check the card type; siteLine() does so first through
// isWebSignIn().
QString CardEntry::site() const {
    return card.value(QStringLiteral("challenge")).toObject().value(QStringLiteral("site")).toString();
}

QString CardEntry::org() const {
    return context().value(QStringLiteral("org")).toString();
}

// A missing or malformed date fails closed: expiresInText() is then empty and timeLeftFraction()
// is 0.
QDateTime CardEntry::expiresAt() const {
    return parseCardDate(card.value(QStringLiteral("expires_at"))).value_or(distantPast());
}

QString CardEntry::typeTitle() const {
    const QString key = QStringLiteral("card.title.") + type();
    return hasLocalizedKey(key) ? localized(key) : localized(QStringLiteral("card.title.other"));
}

bool CardEntry::isWebSignIn() const {
    return type() == QStringLiteral("login") && !via().isEmpty();
}

bool CardEntry::isOwnSignIn() const {
    return type() == QStringLiteral("login") && kind() == QStringLiteral("same_device") && via().isEmpty();
}

// The card's own name wins. `own` is used only for a sign-in on this device; other cards without a
// name get the general word, so they are not credited to the user's organization.
QString CardEntry::orgName(const QString &own) const {
    if (const QString name = org(); !name.isEmpty()) return name;
    if (isOwnSignIn()) return own;
    return localized(QStringLiteral("label.organization"));
}

std::optional<QDateTime> parseCardDate(const QJsonValue &value) {
    // Qt's ISO reader is lenient (a space for the "T", a missing zone): check the form first.
    static const QRegularExpression kInternetDateTime(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    // Group 1 is the fraction with its dot. For ".123456" its length is 7, so 3 characters are
    // removed from 4 past its start, leaving ".123". Without a fraction its start is -1 and
    // nothing is cut.
    const QRegularExpressionMatch match = kInternetDateTime.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Qt reads at most milliseconds; longer fractions are cut to three digits.
    if (const qsizetype fraction = match.capturedStart(1); fraction >= 0 && match.capturedLength(1) > 4)
        text.remove(fraction + 4, match.capturedLength(1) - 4);
    // The pattern checks only the form, so month 13 gets this far; the validity test then rejects
    // it.
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid()) return std::nullopt;
    return when.toUTC();
}

namespace {

const QString kSignerUnavailable = QStringLiteral("unavailable");
// The two bounds of "just now" in platformTimeLine(): up to 30 seconds ahead, for clocks that
// differ a little, and less than 60 seconds ago.
constexpr qint64 kJustNowAheadMs = 30'000;
constexpr qint64 kJustNowBehindMs = 60'000;
// The life assumed for a card that does not say when it was asked, used by timeLeftFraction().
constexpr qint64 kDefaultCardLifeMs = 120'000;

QString localTime(const QDateTime &when) {
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString textIn(const QJsonObject &object, const QString &key) {
    return object.value(key).toString();
}

} // namespace

// The common condition for prompts, digit entry, choices and approval. canRemeasure() leaves the
// signer out, so remeasuring still works without a usable key.
bool CardEntry::answerable() const {
    return !busy && !finished && signer != kSignerUnavailable;
}

QString CardEntry::title() const {
    if (const QString given = str(QStringLiteral("title")); !given.isEmpty()) return given;
    return typeTitle();
}

QString CardEntry::body() const {
    return str(QStringLiteral("body"));
}

// Rows exist for "reauth" cards only and keep a fixed order. An empty value or an unreadable time
// drops its row instead of showing a label with nothing beside it.
QList<CardEntry::ContextRow> CardEntry::contextRows() const {
    if (type() != QStringLiteral("reauth")) return {};
    const QJsonObject ctx = context();
    QList<ContextRow> rows;
    const auto add = [&rows](const QString &name, const QString &value) {
        if (!value.isEmpty()) rows.append({localized(QStringLiteral("card.label.") + name), value});
    };
    add(QStringLiteral("app"), textIn(ctx, QStringLiteral("app")));
    add(QStringLiteral("user"), textIn(ctx, QStringLiteral("user")));
    add(QStringLiteral("ip"), textIn(ctx, QStringLiteral("ip")));
    add(QStringLiteral("city"), textIn(ctx, QStringLiteral("geo_city")));
    if (const auto when = parseCardDate(ctx.value(QStringLiteral("time"))))
        add(QStringLiteral("time"), localTime(*when));
    return rows;
}

QString CardEntry::userAppLine() const {
    const QJsonObject ctx = context();
    return joinParts(textIn(ctx, QStringLiteral("user")), textIn(ctx, QStringLiteral("app")));
}

QString CardEntry::platformTimeLine(const QDateTime &now) const {
    const QJsonObject ctx = context();
    QString when;
    if (const auto asked = parseCardDate(ctx.value(QStringLiteral("time")))) {
        // Positive for a time in the past. A request stamped 20 seconds ahead gives -20000 and
        // reads "just now"; one exactly 60 seconds old gives 60000 and shows the clock time.
        const qint64 ago = asked->msecsTo(now);
        when = ago >= -kJustNowAheadMs && ago < kJustNowBehindMs
                   ? localized(QStringLiteral("card.label.just_now"))
                   : localTime(*asked);
    }
    return joinParts(textIn(ctx, QStringLiteral("platform")), when);
}

// Keeps three cases apart: not a web sign-in (the default value), a named site, and a web sign-in
// that names no site, which is marked unchecked so the view can tell.
CardEntry::SiteLine CardEntry::siteLine() const {
    if (!isWebSignIn()) return {};
    if (const QString where = site(); !where.isEmpty()) return {SiteLine::Kind::site, where};
    return {SiteLine::Kind::unchecked, {}};
}

QString CardEntry::reasonText() const {
    if (type() != QStringLiteral("reauth")) return {};
    const QJsonValue reason = card.value(QStringLiteral("reauth")).toObject().value(QStringLiteral("reason"));
    if (!reason.isString()) return {};
    // The reasons are the service's: one the string table cannot word is left out, not shown as a key.
    const QString key = QStringLiteral("card.reason.") + reason.toString();
    return hasLocalizedKey(key) ? localized(key) : QString();
}

QStringList CardEntry::remediationItems() const {
    if (type() != QStringLiteral("remediation")) return {};
    const QJsonValue items =
        card.value(QStringLiteral("remediation")).toObject().value(QStringLiteral("items"));
    if (!items.isArray()) return {};
    QStringList texts;
    for (const QJsonValue &item : items.toArray()) {
        // One item that is not an object voids the whole list, while an object without a text
        // string is only skipped.
        if (!item.isObject()) return {};
        if (const QJsonValue text = item.toObject().value(QStringLiteral("text")); text.isString())
            texts.append(text.toString());
    }
    return texts;
}

QStringList CardEntry::pickOptions() const {
    if (kind() != QStringLiteral("pick")) return {};
    const QJsonValue options =
        card.value(QStringLiteral("challenge")).toObject().value(QStringLiteral("options"));
    QStringList choices;
    for (const QJsonValue &option : options.toArray()) {
        // A choice that is not a string voids the whole list, so a malformed card offers nothing
        // to pick. Empty strings are left out, and options that are not an array give no choices.
        if (!option.isString()) return {};
        if (!option.toString().isEmpty()) choices.append(option.toString());
    }
    return choices;
}

bool CardEntry::isEscalated() const {
    const QJsonValue escalated = card.value(QStringLiteral("escalated"));
    return type() == QStringLiteral("login") && escalated.isBool() && escalated.toBool();
}

// Limited to the two kinds answered with a code; an escalated card of another kind gets no note.
QString CardEntry::escalatedNote() const {
    if (!isEscalated() || (kind() != QStringLiteral("type") && kind() != QStringLiteral("pick"))) return {};
    return localized(QStringLiteral("card.msg.escalated"));
}

QString CardEntry::promptLabel() const {
    if (!answerable() || kind() == QStringLiteral("qr")) return {};
    const QString key = promptKey(kind());
    return key.isEmpty() ? QString() : localized(key);
}

QString CardEntry::expiresInText(const QDateTime &now) const {
    const QDateTime until = expiresAt();
    if (finished || until <= now) return {};
    return localized(QStringLiteral("card.label.expires_in"),
                     {{QStringLiteral("time"), countdownText(until, now)}});
}

// Share of the card's life still left, from 1 down to 0. Asked at 12:00:00, expiring at 12:02:00
// and seen at 12:01:30, it is 30 / 120 = 0.25.
double CardEntry::timeLeftFraction(const QDateTime &now) const {
    const QDateTime until = expiresAt();
    const QDateTime start =
        parseCardDate(context().value(QStringLiteral("time"))).value_or(until.addMSecs(-kDefaultCardLifeMs));
    // At least one second, so a start equal to or after the expiry cannot cause a division by zero
    // or a negative span.
    const double span = std::max(1.0, double(start.msecsTo(until)) / 1000.0);
    const double left = double(now.msecsTo(until)) / 1000.0 / span;
    if (std::isnan(left)) return 0;
    return std::clamp(left, 0.0, 1.0);
}

// Based on the kind alone. A "reauth" card has an empty kind and gets none here although
// canApprove() accepts it, so the two must not be used in place of each other.
CardEntry::AnswerMode CardEntry::answerMode() const {
    if (!answerable()) return AnswerMode::none;
    const QString k = kind();
    if (k == QStringLiteral("type") || k == QStringLiteral("same_device")) return AnswerMode::approve;
    if (k == QStringLiteral("yesno")) return AnswerMode::yesMe;
    return AnswerMode::none;
}

// "pick" and "qr" are left out: a pick is answered by choosing an option, and neither can be
// approved outright.
bool CardEntry::canApprove() const {
    if (!answerable()) return false;
    const QString k = kind();
    return type() == QStringLiteral("reauth") || k == QStringLiteral("type") ||
           k == QStringLiteral("yesno") || k == QStringLiteral("same_device");
}

bool CardEntry::canRemeasure() const {
    const QJsonValue remeasure =
        card.value(QStringLiteral("remediation")).toObject().value(QStringLiteral("remeasure"));
    return !busy && !finished && type() == QStringLiteral("remediation") && remeasure.isBool() &&
           remeasure.toBool();
}

// False only for a sign-in started on this device, with no "via"; cards of other types have an
// empty kind and so offer it.
bool CardEntry::offersNotMe() const {
    return kind() != QStringLiteral("same_device") || !via().isEmpty();
}

bool CardEntry::showsDigitEntry() const {
    return answerable() && kind() == QStringLiteral("type");
}

bool CardEntry::showsPickOptions() const {
    return answerable() && kind() == QStringLiteral("pick");
}

// Only the number 6 gives six digits. A 4, a string "6" or a missing value all give 2, as do kinds
// that use no code.
int CardEntry::digitCount() const {
    constexpr int kLongCode = 6;
    constexpr int kShortCode = 2;
    const QString k = kind();
    if (k != QStringLiteral("type") && k != QStringLiteral("pick")) return kShortCode;
    const QJsonValue digits =
        card.value(QStringLiteral("challenge")).toObject().value(QStringLiteral("digits"));
    return digits.isDouble() && digits.toDouble() == kLongCode ? kLongCode : kShortCode;
}

void CardEntry::cleanTyped() {
    if (const QString clean = typedDigits(typed, digitCount()); clean != typed) typed = clean;
    // Clears an old mismatch as soon as a digit is left after cleaning. Emptying the field keeps
    // the error, so it stays readable until the user starts the next try.
    if (!typed.isEmpty() && mismatch) {
        mismatch = false;
        message.clear();
        code.clear();
    }
}
