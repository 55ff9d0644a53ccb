#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The record of approval requests this computer has seen lately, kept in ui.json ("recent_requests",
// one JSON text holding an array, newest first, at most kMaxEntries). Main thread.
namespace RecentRequestsRule {

enum class Outcome { approved, rejected, reported, expired, cancelled, elsewhere, other };

// Its JSON form ("approved" …); and back, absent for any other text.
[[nodiscard]] QString outcomeName(Outcome outcome);
[[nodiscard]] std::optional<Outcome> outcomeFromName(const QString &name);

// One recorded ending of a card; the JSON keys are the field names.
struct Entry {
    QString cardID; // empty when the card had none
    double at = 0;  // seconds since 1970-01-01 00:00 UTC, by this computer's clock
    Outcome outcome = Outcome::other;
    QString title;    // "card.title." + the card's type
    QString site;     // the card's context.app
    QString device;   // the card's context.platform
    QString sentence; // a "card.msg." key, or "code:" + an error code

    bool operator==(const Entry &) const = default;
};

inline constexpr int kMaxEntries = 100;
// The timeline shows this many entries until the user asks for all.
inline constexpr int kShownEntries = 20;

// Which header a day group gets: "hist.today", "hist.yesterday", or the date.
enum class Day { today, yesterday, date };
struct Group {
    Day day = Day::date;
    QDateTime date;       // the start of that day in the time zone the groups were made in
    QList<Entry> entries; // newest first
    bool operator==(const Group &) const = default;
};
struct TimeLabel {
    bool yesterday = false; // the timeline then writes it through "approval.recent.yesterday_at"
    QString time;           // "HH:mm", 24-hour
    bool operator==(const TimeLabel &) const = default;
};

// The entry's identity in lists: its card id, else the shortest text of its time.
[[nodiscard]] QString id(const Entry &entry);
// The title as shown, the site and the device: the non-empty ones joined with " · ".
[[nodiscard]] QString headline(const Entry &entry, const QString &shownTitle);
// Entries recorded less than 24 hours before now.
[[nodiscard]] int lastDayCount(const QList<Entry> &list, const QDateTime &now);
// Greatest `at` first; equal times keep their order.
void newestFirst(QList<Entry> &list);
// Newest first, cut to kShownEntries unless `all`, one group per calendar day of `zone`.
[[nodiscard]] QList<Group> groups(const QList<Entry> &list, const QDateTime &now, bool all,
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());
[[nodiscard]] TimeLabel timeLabel(const Entry &entry, const QDateTime &now,
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// Merges a new ending into the list: a card already listed keeps its first ending unless `replace` is
// set or that ending was `expired` or `other`; a changed entry keeps its place and its first time.
[[nodiscard]] QList<Entry> record(const QList<Entry> &list, const Entry &entry, bool replace);
[[nodiscard]] Outcome outcomeForMessage(const QString &messageKey);
[[nodiscard]] Outcome outcomeForAnswer(const QString &decision, const QString &code);

} // namespace RecentRequestsRule

// The entries of a JSON array as stored; an element that does not decode (a missing or mistyped key,
// an unknown outcome) is skipped.
[[nodiscard]] QList<RecentRequestsRule::Entry> decodeRecentRequests(const QJsonArray &array);
// The stored list; empty when nothing is stored or the text is not a JSON array. An entry that does not
// decode (a missing or mistyped key, an unknown outcome) is skipped and the rest are kept. Reads
// UiSettings::shared() afresh on every call.
[[nodiscard]] QList<RecentRequestsRule::Entry> loadRecentRequests();
// Stores the list compactly in UiSettings::shared().recentRequests and writes ui.json. A list that cannot
// be encoded (a time that is not a finite number) changes nothing, so the stored list is kept.
void saveRecentRequests(const QList<RecentRequestsRule::Entry> &list);
