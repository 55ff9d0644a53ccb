#pragma once

#include <QList>
#include <QString>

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

// Merges a new ending into the list: a card already listed keeps its first ending unless `replace` is
// set or that ending was `expired` or `other`; a changed entry keeps its place and its first time.
[[nodiscard]] QList<Entry> record(const QList<Entry> &list, const Entry &entry, bool replace);
[[nodiscard]] Outcome outcomeForMessage(const QString &messageKey);
[[nodiscard]] Outcome outcomeForAnswer(const QString &decision, const QString &code);

} // namespace RecentRequestsRule

// The stored list; empty when nothing is stored or the text does not decode (one bad entry makes the
// whole list unreadable). Reads UiSettings::shared() afresh on every call.
[[nodiscard]] QList<RecentRequestsRule::Entry> loadRecentRequests();
// Stores the list compactly in UiSettings::shared().recentRequests and writes ui.json.
void saveRecentRequests(const QList<RecentRequestsRule::Entry> &list);
