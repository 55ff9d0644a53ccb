/*
 * Maps words from the service and the cards model to string-table keys and status symbols by exact
 * comparison, and formats countdowns, typed digits and digests. The model passes in end words and
 * decisions and stores the returned keys on the card entry. cardStatusLook compares end keys
 * against those same literals, so a key renamed in one function has to be renamed in the other.
 * digitSlots builds on typedDigits; the other functions stand alone.
 */
#include "approvals/card_wording.h"

#include <QChar>

#include <algorithm>

// No key is a useful answer here: the cards model then goes on to judge the card by its removal
// code and its expiry.
std::optional<QString> elsewhereKey(const QString &endWord) {
    if (endWord == QLatin1String("cancelled")) return QStringLiteral("card.msg.cancelled_on_page");
    if (endWord == QLatin1String("approved")) return QStringLiteral("card.msg.approved_elsewhere");
    if (endWord == QLatin1String("rejected")) return QStringLiteral("card.msg.rejected_elsewhere");
    if (endWord == QLatin1String("reported")) return QStringLiteral("card.msg.reported_elsewhere");
    return std::nullopt;
}

QString ownAnswerKey(const QString &decision) {
    if (decision == QLatin1String("approve")) return QStringLiteral("card.msg.approved");
    if (decision == QLatin1String("deny")) return QStringLiteral("card.msg.rejected");
    if (decision == QLatin1String("report")) return QStringLiteral("card.msg.reported");
    if (decision == QLatin1String("remeasure")) return QStringLiteral("card.msg.remeasuring");
    return QStringLiteral("card.msg.done");
}

QString promptKey(const QString &kind) {
    if (kind == QLatin1String("type")) return QStringLiteral("card.label.number_prompt");
    if (kind == QLatin1String("pick")) return QStringLiteral("card.label.pick_prompt");
    if (kind == QLatin1String("yesno")) return QStringLiteral("card.label.yesno_prompt");
    if (kind == QLatin1String("same_device")) return QStringLiteral("card.label.same_device");
    return {};
}

// A value that matches nothing falls through to the next test. With end key "card.msg.done", no
// code and decision "approve", the first two stages find nothing and the decision gives the
// green-toned checkmark look. A card ended with "card.msg.rejected" stays refused whatever its
// decision says.
CardStatusLook cardStatusLook(const QString &endKey, const QString &code, const QString &decision) {
    const CardStatusLook approved{QStringLiteral("checkmark.circle"), StatusTone::good};
    const CardStatusLook refused{QStringLiteral("xmark.circle"), StatusTone::bad};
    const CardStatusLook timedOut{QStringLiteral("clock"), StatusTone::warn};
    const CardStatusLook note{QStringLiteral("info.circle"), StatusTone::warn};
    const auto is = [](const QString &value, std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
                           [&value](const char *w) { return value == QLatin1String(w); });
    };
    if (is(endKey, {"card.msg.approved", "card.msg.approved_elsewhere"})) return approved;
    if (is(endKey, {"card.msg.rejected", "card.msg.reported", "card.msg.rejected_elsewhere",
                    "card.msg.reported_elsewhere"}))
        return refused;
    if (endKey == QLatin1String("card.msg.expired")) return timedOut;
    if (is(endKey, {"card.msg.cancelled_on_page", "card.msg.answered_elsewhere"})) return note;
    if (code == QLatin1String("ZK4-E-CARD-EXPIRED")) return timedOut;
    if (code == QLatin1String("ZK4-E-CARD-REJECTED")) return refused;
    if (code == QLatin1String("ZK4-E-CARD-ANSWERED-ELSEWHERE")) return note;
    // Has to follow the known codes, since it catches every other non-empty one as a failure and
    // keeps the decision from being consulted.
    if (!code.isEmpty()) return {QStringLiteral("info.circle"), StatusTone::bad};
    if (decision == QLatin1String("approve")) return approved;
    if (is(decision, {"deny", "report"})) return refused;
    return note;
}

// 65,400 ms left gives 65 seconds and "1:05"; 3,725,000 ms gives 3,725 seconds and "1:02:05". An
// `until` in the past gives "0:00".
QString countdownText(const QDateTime &until, const QDateTime &now) {
    const qint64 ms = now.msecsTo(until);
    // Down to the whole second toward minus infinity; what is past counts as nothing left.
    const qint64 seconds = std::max<qint64>(0, ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(two(seconds % 3600 / 60), two(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
}

QString joinParts(const QString &first, const QString &second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    return first + QStringLiteral(" \u00B7 ") + second;
}

QString typedDigits(const QString &text, int count) {
    QString digits;
    // Walks whole code points, because some decimal digits lie outside the 16-bit range and take
    // two QChars.
    for (const char32_t scalar : text.toUcs4()) {
        if (digits.size() >= count) break;
        // The category test is needed besides digitValue, which also gives a value for
        // superscripts: "1²34" with a count of 2 yields "13".
        if (QChar::category(scalar) != QChar::Number_DecimalDigit) continue;
        const int value = QChar::digitValue(scalar);
        if (value >= 0 && value <= 9) digits.append(QLatin1Char(char('0' + value)));
    }
    return digits;
}

// Filters again through typedDigits, so text that has not been cleaned yet still fills the boxes
// from the left without gaps.
QStringList digitSlots(const QString &typed, int count) {
    const QString digits = typedDigits(typed, count);
    QStringList slots;
    for (int i = 0; i < count; ++i)
        slots.append(i < digits.size() ? QString(digits.at(i)) : QString());
    return slots;
}

QStringList digestHexBytes(const QByteArray &digest) {
    QStringList bytes;
    // The cast to uchar keeps a byte such as 0xF0 at "f0"; where char is signed it would otherwise
    // be sign-extended to more than two digits.
    for (const char byte : digest)
        bytes.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    return bytes;
}
