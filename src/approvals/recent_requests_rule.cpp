/*
 * Keeps the list of recently ended requests: adds or corrects entries, maps messages and answers
 * to outcomes, and groups the list by day for display. The functions that change or arrange the
 * list return a new one, except newestFirst, which sorts in place. Saving and loading go through
 * one JSON string in the UI settings, where outcomes are stored by name. An entry's time is a
 * number of seconds since the epoch, and days are worked out in the time zone the caller passes.
 */
#include "approvals/recent_requests_rule.h"

#include "approvals/card_wording.h"
#include "support/ui_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace RecentRequestsRule {

namespace {

// These names are written to the settings and read back by outcomeFromName, so changing one makes
// stored entries with the old name undecodable, and decodeRecentRequests drops them.
constexpr std::array kOutcomes{
    std::pair{Outcome::approved, "approved"},   std::pair{Outcome::rejected, "rejected"},
    std::pair{Outcome::reported, "reported"},   std::pair{Outcome::expired, "expired"},
    std::pair{Outcome::cancelled, "cancelled"}, std::pair{Outcome::elsewhere, "elsewhere"},
    std::pair{Outcome::other, "other"},
};

} // namespace

QString outcomeName(Outcome outcome) {
    for (const auto &[value, name] : kOutcomes)
        if (value == outcome) return QString::fromLatin1(name);
    return QStringLiteral("other");
}

std::optional<Outcome> outcomeFromName(const QString &name) {
    for (const auto &[value, text] : kOutcomes)
        if (name == QLatin1String(text)) return value;
    return std::nullopt;
}

// Puts a new entry at the front and drops the last ones beyond kMaxEntries, or updates the entry
// of the same card in place. An entry without a card id skips the search and is added each time.
// Example: if a card is recorded as expired and approved arrives with replace false, the outcome
// becomes approved; if rejected follows, the list comes back unchanged.
QList<Entry> record(const QList<Entry> &list, const Entry &entry, bool replace) {
    if (!entry.cardID.isEmpty()) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Entry &recorded = list.at(i);
            if (recorded.cardID != entry.cardID) continue;
            // The first recorded ending of a card wins, unless it was only a guess.
            if (!replace && recorded.outcome != Outcome::expired && recorded.outcome != Outcome::other)
                return list;
            if (recorded.outcome == entry.outcome && recorded.sentence == entry.sentence) return list;
            Entry merged = entry;
            // The first time is kept, so a correction does not move the entry to another place or
            // day; details the new entry lacks are taken over from the old one.
            merged.at = recorded.at;
            if (merged.title.isEmpty()) merged.title = recorded.title;
            if (merged.site.isEmpty()) merged.site = recorded.site;
            if (merged.device.isEmpty()) merged.device = recorded.device;
            QList<Entry> changed = list;
            changed[i] = merged;
            return changed;
        }
    }
    QList<Entry> grown;
    grown.reserve(std::min<qsizetype>(list.size() + 1, kMaxEntries));
    grown.append(entry);
    for (const Entry &old : list) {
        if (grown.size() >= kMaxEntries) break;
        grown.append(old);
    }
    return grown;
}

// The plain approved, rejected and reported messages also count as elsewhere here; the outcomes
// with those names come from outcomeForAnswer. Unknown keys give other.
Outcome outcomeForMessage(const QString &messageKey) {
    static const QStringList kElsewhere{
        QStringLiteral("card.msg.approved"),           QStringLiteral("card.msg.rejected"),
        QStringLiteral("card.msg.reported"),           QStringLiteral("card.msg.answered_elsewhere"),
        QStringLiteral("card.msg.approved_elsewhere"), QStringLiteral("card.msg.rejected_elsewhere"),
        QStringLiteral("card.msg.reported_elsewhere"),
    };
    if (messageKey == QStringLiteral("card.msg.expired")) return Outcome::expired;
    if (messageKey == QStringLiteral("card.msg.cancelled_on_page")) return Outcome::cancelled;
    if (kElsewhere.contains(messageKey)) return Outcome::elsewhere;
    return Outcome::other;
}

// The decision is looked at first, so the code matters only when the decision is none of the known
// ones. With an empty decision and an empty code the result is elsewhere.
Outcome outcomeForAnswer(const QString &decision, const QString &code) {
    if (decision == QStringLiteral("approve")) return Outcome::approved;
    if (decision == QStringLiteral("report")) return Outcome::reported;
    if (decision == QStringLiteral("deny") || decision == QStringLiteral("reject")) return Outcome::rejected;
    if (code == QStringLiteral("ZK4-E-CARD-EXPIRED")) return Outcome::expired;
    if (code.isEmpty() || code == QStringLiteral("ZK4-E-CARD-ANSWERED-ELSEWHERE")) return Outcome::elsewhere;
    return Outcome::other;
}

namespace {

constexpr double kLastDayS = 86'400;

// Rounds to the nearest millisecond: 1.2346 s gives 1235 ms, where truncation would give 1234.
QDateTime atTime(const Entry &entry) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(entry.at * 1000.0)), Qt::UTC);
}

QDate dayIn(const QDateTime &when, const QTimeZone &zone) {
    return when.toTimeZone(zone).date();
}

} // namespace

QString id(const Entry &entry) {
    if (!entry.cardID.isEmpty()) return entry.cardID;
    // Without a card id the time stands in, in the shortest form that still reads back as the same
    // double. Two such entries with an equal time share an id.
    return QString::number(entry.at, 'g', QLocale::FloatingPointShortest);
}

QString headline(const Entry &entry, const QString &shownTitle) {
    return joinParts(joinParts(shownTitle, entry.site), entry.device);
}

// Counts a rolling 24 hours, not a calendar day, and excludes the boundary: with now at 200000 s,
// an entry at 113600 is left out and one at 113601 counts.
int lastDayCount(const QList<Entry> &list, const QDateTime &now) {
    const double since = double(now.toMSecsSinceEpoch()) / 1000.0 - kLastDayS;
    return int(std::count_if(list.cbegin(), list.cend(), [since](const Entry &e) { return e.at > since; }));
}

void newestFirst(QList<Entry> &list) {
    std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.at > b.at; });
}

QList<Group> groups(const QList<Entry> &list, const QDateTime &now, bool all, const QTimeZone &zone) {
    QList<Entry> sorted = list;
    newestFirst(sorted);
    // Cuts after sorting, so the newest entries stay, and before grouping, so the limit counts
    // entries and not days.
    if (!all && sorted.size() > kShownEntries) sorted.resize(kShownEntries);
    const QDate today = dayIn(now, zone);
    const QDate yesterday = today.addDays(-1);
    QList<Group> days;
    for (const Entry &entry : std::as_const(sorted)) {
        const QDate day = dayIn(atTime(entry), zone);
        const QDateTime start = day.startOfDay(zone);
        // Comparing with the last group is enough, because the sorted order puts entries of one
        // day next to each other.
        if (!days.isEmpty() && days.last().date == start) {
            days.last().entries.append(entry);
            continue;
        }
        const Day kind = day == today ? Day::today : day == yesterday ? Day::yesterday : Day::date;
        days.append({kind, start, {entry}});
    }
    return days;
}

TimeLabel timeLabel(const Entry &entry, const QDateTime &now, const QTimeZone &zone) {
    const QDateTime local = atTime(entry).toTimeZone(zone);
    const QTime time = local.time();
    // The flag is true for yesterday only; today and older days both give false. Hours and minutes
    // are padded, so 9:05 becomes 09:05.
    return {local.date() == dayIn(now, zone).addDays(-1), QStringLiteral("%1:%2")
                                                              .arg(time.hour(), 2, 10, QLatin1Char('0'))
                                                              .arg(time.minute(), 2, 10, QLatin1Char('0'))};
}

} // namespace RecentRequestsRule

namespace {

using RecentRequestsRule::Entry;

std::optional<Entry> decodeEntry(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto text = [&object](const char *key) -> std::optional<QString> {
        const QJsonValue field = object.value(QLatin1String(key));
        return field.isString() ? std::optional(field.toString()) : std::nullopt;
    };
    const QJsonValue at = object.value(QStringLiteral("at"));
    const auto cardID = text("cardID");
    const auto outcomeText = text("outcome");
    const auto title = text("title");
    const auto site = text("site");
    const auto device = text("device");
    const auto sentence = text("sentence");
    // Empty strings pass, but a missing field or one of the wrong type rejects the whole entry.
    if (!at.isDouble() || !cardID || !outcomeText || !title || !site || !device || !sentence)
        return std::nullopt;
    const auto outcome = RecentRequestsRule::outcomeFromName(*outcomeText);
    if (!outcome) return std::nullopt;
    return Entry{*cardID, at.toDouble(), *outcome, *title, *site, *device, *sentence};
}

} // namespace

QList<RecentRequestsRule::Entry> loadRecentRequests() {
    const std::optional<QString> &stored = UiSettings::shared().recentRequests;
    if (!stored) return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
    return decodeRecentRequests(document.array());
}

QList<RecentRequestsRule::Entry> decodeRecentRequests(const QJsonArray &array) {
    // One unreadable entry (written by a newer version, or damaged) costs only itself.
    QList<Entry> list;
    for (const QJsonValue &value : array) {
        if (const std::optional<Entry> entry = decodeEntry(value)) list.append(*entry);
    }
    return list;
}

void saveRecentRequests(const QList<RecentRequestsRule::Entry> &list) {
    QJsonArray array;
    for (const Entry &entry : list) {
        // JSON has no NaN or infinity: such a list cannot be encoded; the stored list stays as it was
        // rather than being lost.
        if (!std::isfinite(entry.at)) return;
        array.append(QJsonObject{
            {QStringLiteral("cardID"), entry.cardID},
            {QStringLiteral("at"), entry.at},
            {QStringLiteral("outcome"), RecentRequestsRule::outcomeName(entry.outcome)},
            {QStringLiteral("title"), entry.title},
            {QStringLiteral("site"), entry.site},
            {QStringLiteral("device"), entry.device},
            {QStringLiteral("sentence"), entry.sentence},
        });
    }
    UiSettings::shared().recentRequests =
        QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    saveUiSettings();
}
