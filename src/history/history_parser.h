#pragma once

#include "history/history_item.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Traffic totals kept locally for a session start (received, sent), for closing events that carry none.
using SessionTotals = std::pair<qint64, qint64>;
using SessionTotalsLookup = std::function<std::optional<SessionTotals>(const QDateTime &sessionStart)>;

// The events of the service's history, oldest first, turned into records, newest first.
//
// A "connected" event opens a session; the next "disconnected" or "dropped" closes it; a "failed" event
// is a record of its own and leaves an open session open; another "connected" abandons the open session
// without an end. A drop followed by a reconnection within 600 s notes "hist.reconnected" on the drop.
// Events of other kinds, non-objects and events without a readable "at" are skipped.
//
// `status` is the status snapshot the running session is recognised from (keys "state", "server",
// "server_host", "profile_id", "server_protocol", "tunnel"); the export passes an empty one so nothing
// is marked running. Take it on the main thread and pass the copy: the parse may run on the RPC thread.
//
// `storedTotals` is asked for a closing event with no traffic totals; it runs on the parser's thread,
// so give it a copy of the stored totals (see SessionTotalsIndex), never a reader of shared settings.
// Without one, such sessions keep 0 and 0.
//
// Pure apart from `localized` (thread-safe); never fails.
[[nodiscard]] HistoryItems parseHistoryEvents(const QJsonArray &events, const QJsonObject &status,
                                              const SessionTotalsLookup &storedTotals = {});
// The same parse with the events shared out in `threads` stretches, each read and paired on a thread of
// its own (1: all on the caller's thread); the records are the same for any number. The form above
// picks the number from the history's length and the machine's cores. `storedTotals` is still asked
// on the caller's thread only.
[[nodiscard]] HistoryItems parseHistoryEvents(const QJsonArray &events, const QJsonObject &status,
                                              const SessionTotalsLookup &storedTotals, int threads);

// Steps of the parser, on the record at `index` of the list being built.
// Closes a session: end, duration (the event's "duration_s" when at least 1, else end − start, never
// below 0), traffic totals (saturated, stored totals as the fallback), transport, approx and extras.
void closeSession(qsizetype index, const QJsonObject &event, const QDateTime &end, HistoryItems &items,
                  const SessionTotalsLookup &storedTotals = {});
// Copies an event's graph (at least two rows of numbers), network facts and other-VPN flag.
void fillSessionExtras(qsizetype index, const QJsonObject &event, HistoryItems &items);

[[nodiscard]] HistoryItems reversedHistory(const HistoryItems &items);

// The stored totals of the session that started nearest to `sessionStart`, within 120 s either way
// (keys are ISO 8601 start times, with or without fractional seconds; unreadable keys are skipped; on a
// tie the first key in map order wins). The rule behind the model's stored-session-totals lookup.
[[nodiscard]] std::optional<SessionTotals> nearestSessionTotals(const QMap<QString, SessionTotals> &totals,
                                                                const QDateTime &sessionStart);

// The same lookup for many sessions: the stored keys are read once, not once per session (a history
// asks for every closing event without totals, against up to a hundred stored sessions). A copy, safe
// to hand to the parser's thread.
class SessionTotalsIndex {
public:
    explicit SessionTotalsIndex(const QMap<QString, SessionTotals> &totals);
    [[nodiscard]] std::optional<SessionTotals> nearest(const QDateTime &sessionStart) const;

private:
    struct Entry {
        qint64 startMs;
        SessionTotals totals;
    };
    QList<Entry> m_entries; // in key order, unreadable keys left out
};

// The records that belong to the network in view, in the order given (newest first stays newest
// first): a record with a profile belongs to that profile only; one without a profile belongs when
// `orgName` is empty, its network is empty or its network equals `orgName`. The model passes its
// current profile id and the organisation name of the network in view.
[[nodiscard]] HistoryItems recordsForProfile(const HistoryItems &history, const QString &profileID,
                                             const QString &orgName);
