#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Small pure rules that turn the state of an approval card into string-table keys and short texts.
// They hold no state; any thread. Every key returned is looked up with localized() by the caller.

// The message of a card that ended on another device or on the web page, by the service's end word
// ("cancelled", "approved", "rejected", "reported"); none for any other word (compared exactly).
[[nodiscard]] std::optional<QString> elsewhereKey(const QString &endWord);
// The message after this computer's own answer was accepted, by decision; "card.msg.done" for others.
[[nodiscard]] QString ownAnswerKey(const QString &decision);
// The prompt above the answer controls of a challenge kind; empty for a kind without one.
[[nodiscard]] QString promptKey(const QString &kind);

// The tone an ended card's status symbol is drawn in; the views map it to the theme's colour.
enum class StatusTone { good, warn, bad };
struct CardStatusLook {
    QString symbol; // "checkmark.circle", "xmark.circle", "clock" or "info.circle"
    StatusTone tone = StatusTone::warn;
    bool operator==(const CardStatusLook &) const = default;
};
// The end key is tested first, then the code, then the decision.
[[nodiscard]] CardStatusLook cardStatusLook(const QString &endKey, const QString &code,
                                            const QString &decision);

// Whole seconds from now to until (rounded down, at least 0) as "m:ss", or "h:mm:ss" from an hour on.
[[nodiscard]] QString countdownText(const QDateTime &until, const QDateTime &now);
// The non-empty ones of the two parts joined with " · ".
[[nodiscard]] QString joinParts(const QString &first, const QString &second);
// The first `count` digits of a typed text, as ASCII. Decimal digits of other scripts (Arabic-Indic,
// full-width …) are folded to their ASCII digit; characters that only carry a number (circled digits,
// fractions, superscripts) are not digits a person types for a code and are dropped, so they cannot
// fill a box and burn an attempt.
[[nodiscard]] QString typedDigits(const QString &text, int count);
// Exactly `count` boxes: the i-th typed digit, or an empty text.
[[nodiscard]] QStringList digitSlots(const QString &typed, int count);
// Each byte of a digest as two lowercase hexadecimal digits.
[[nodiscard]] QStringList digestHexBytes(const QByteArray &digest);
