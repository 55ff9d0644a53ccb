#include "history/history_parser.h"

#include "history/internet_date_time.h"
#include "history/json_field_reader.h"
#include "support/clock.h"
#include "support/json_number.h"
#include "support/localization.h"

#include <QCborArray>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A reconnection this soon after a drop is noted on the dropped session.
constexpr std::chrono::seconds kQuickReconnect = 600s;
// Stored totals count for a session whose start lies this close to the stored key.
constexpr std::chrono::seconds kStoredTotalsReach = 120s;

// The keys of an event the parser reads, in the order of kEventKeys.
enum class EventKey {
    kind,
    at,
    network,
    serverHost,
    server,
    protocol,
    profileID,
    consent,
    code,
    text,
    posture,
    checks,
    reasons,
    generic,
    ref,
    graph,
    net,
    otherVpn,
    durationS,
    rxBytes,
    txBytes,
    transport,
    approx,
};
constexpr std::array kEventKeys{
    QLatin1StringView("kind"),        QLatin1StringView("at"),       QLatin1StringView("network"),
    QLatin1StringView("server_host"), QLatin1StringView("server"),   QLatin1StringView("protocol"),
    QLatin1StringView("profile_id"),  QLatin1StringView("consent"),  QLatin1StringView("code"),
    QLatin1StringView("text"),        QLatin1StringView("posture"),  QLatin1StringView("checks"),
    QLatin1StringView("reasons"),     QLatin1StringView("generic"),  QLatin1StringView("ref"),
    QLatin1StringView("graph"),       QLatin1StringView("net"),      QLatin1StringView("other_vpn"),
    QLatin1StringView("duration_s"),  QLatin1StringView("rx_bytes"), QLatin1StringView("tx_bytes"),
    QLatin1StringView("transport"),   QLatin1StringView("approx"),
};
using EventFields = JsonFieldReader<EventKey, kEventKeys.size()>;

// The readers of one parse: objects of one history share shapes and texts (see JsonFieldReader).
struct Readers {
    EventFields event{kEventKeys};
    FindingReader checks;
    SessionNetReader net;
};

QString stringValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool boolValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

// The findings of an array of check objects; none when it is not an array or holds anything else.
std::optional<QList<Finding>> findings(const QJsonValue &value, FindingReader &reader) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray checks = value.toArray();
    QList<Finding> list;
    list.reserve(checks.size());
    for (const QJsonValue &check : checks) {
        if (!check.isObject()) return std::nullopt;
        list.append(reader.read(check.toObject()));
    }
    return list;
}

// All-checks from "checks"; the explaining checks from "reasons" when it is an array of objects (even
// an empty one), else every check that did not pass.
void readChecks(Readers &readers, HistoryItem &item) {
    const EventFields &event = readers.event;
    item.allChecks = findings(event.json(EventKey::checks), readers.checks).value_or(QList<Finding>());
    if (std::optional<QList<Finding>> reasons = findings(event.json(EventKey::reasons), readers.checks)) {
        item.checks = std::move(*reasons);
        return;
    }
    item.checks.clear();
    for (const Finding &finding : std::as_const(item.allChecks))
        if (finding.result != QLatin1String("pass")) item.checks.append(finding);
}

// The largest time of a graph row, in seconds from the session's start: its milliseconds are exact in a
// double, and with any start a date can have they stay far inside the 64-bit milliseconds of a date.
constexpr double kGraphSecondsLimit = 9'007'199'254'740.0; // 2^53 ms

// A counter of a graph row: a JSON integer is exact as it is; any other number takes the common rule.
std::optional<qint64> counter(const QCborValue &cell) {
    return cell.isInteger() ? std::optional<qint64>(cell.toInteger()) : jsonInt64(cell.toJsonValue());
}

// The graph's rows [t_s, rx, tx], all numbers; none when it is not such an array of at least two rows.
// The samples' times are counted from the session's start (t_s × 1000 ms) until applyExtras adds it:
// a closing event's graph belongs to a session it learns of only when the events are paired.
// Read in its CBOR form: a JSON number there is an integer or a double without a QJsonValue around it,
// and a graph holds hundreds of them.
std::optional<TrafficSamples> readGraph(const QCborValue &value) {
    if (!value.isArray()) return std::nullopt;
    const QCborArray rows = value.toArray();
    if (rows.size() < 2) return std::nullopt;
    TrafficSamples samples;
    samples.reserve(rows.size());
    // One pass: a row that is not all numbers voids the whole graph, even after good rows. Each cell is
    // taken out of the array once (the first three kept), as the cells of a graph are most of a history.
    for (const QCborValueConstRef row : rows) {
        if (row.type() != QCborValue::Array) return std::nullopt;
        std::array<QCborValue, 3> head;
        std::size_t count = 0;
        const QCborArray cells = row.toArray();
        for (QCborValue cell : cells) {
            if (!cell.isInteger() && !cell.isDouble()) return std::nullopt;
            if (count < head.size()) head[count] = std::move(cell);
            ++count;
        }
        if (count < head.size()) continue;
        const std::optional<qint64> rx = counter(head[1]);
        const std::optional<qint64> tx = counter(head[2]);
        // A counter past the 64-bit range cannot be drawn truthfully: the row is skipped like a short one.
        if (!rx || !tx) continue;
        const double seconds = head[0].isInteger() ? double(head[0].toInteger()) : head[0].toDouble();
        // So is a time that no date can hold once the session's start is added.
        if (!(std::abs(seconds) <= kGraphSecondsLimit)) continue;
        samples.append({seconds * 1000.0, *tx, *rx});
    }
    return samples;
}

// The graph, network facts and other-VPN flag of an event.
struct Extras {
    std::optional<TrafficSamples> graph; // times from the session's start
    std::optional<SessionNet> net;
    bool otherVpn = false;
};

Extras readExtras(Readers &readers) {
    const EventFields &event = readers.event;
    Extras extras;
    extras.graph = readGraph(event.cbor(EventKey::graph));
    if (const QJsonValue net = event.json(EventKey::net); net.isObject())
        extras.net = readers.net.fromEvent(net.toObject());
    extras.otherVpn = event.flag(EventKey::otherVpn);
    return extras;
}

void applyExtras(HistoryItem &item, Extras &&extras) {
    if (extras.graph) {
        const double baseMs = double(item.at.toMSecsSinceEpoch());
        for (TrafficSample &sample : *extras.graph)
            sample.t = baseMs + sample.t;
        item.graph = std::move(*extras.graph);
    }
    if (extras.net) item.net = std::move(extras.net);
    item.otherVpn = extras.otherVpn;
}

// What a closing event gives the session it closes.
struct Closing {
    std::optional<qint64> duration; // "duration_s"
    qint64 rx = 0;
    qint64 tx = 0;
    QString transport;
    bool approx = false;
    Extras extras;
};

Closing readClosing(Readers &readers) {
    const EventFields &event = readers.event;
    Closing closing;
    closing.duration = jsonInt64(event.json(EventKey::durationS));
    closing.rx = jsonInt64(event.json(EventKey::rxBytes)).value_or(0);
    closing.tx = jsonInt64(event.json(EventKey::txBytes)).value_or(0);
    closing.transport = event.text(EventKey::transport);
    closing.approx = event.flag(EventKey::approx);
    closing.extras = readExtras(readers);
    return closing;
}

void close(HistoryItem &item, Closing &&closing, const QDateTime &end,
           const SessionTotalsLookup &storedTotals) {
    item.end = end;
    if (closing.duration && *closing.duration >= 1)
        item.durationS = *closing.duration;
    else
        // A closing event dated before its start is a clock fault, not a negative session.
        item.durationS = std::max<qint64>(0, item.at.msecsTo(end) / 1000);
    item.rx = closing.rx;
    item.tx = closing.tx;
    if (item.rx == 0 && item.tx == 0 && storedTotals) {
        if (const std::optional<SessionTotals> stored = storedTotals(item.at)) {
            item.rx = stored->first;
            item.tx = stored->second;
        }
    }
    if (!closing.transport.isEmpty()) item.transport = std::move(closing.transport);
    if (closing.approx) item.approx = true;
    applyExtras(item, std::move(closing.extras));
}

// What the parser needs of the status snapshot, read once per parse.
struct LiveStatus {
    explicit LiveStatus(const QJsonObject &status)
        : connected(stringValue(status, QStringLiteral("state")) == QLatin1String("connected"))
        , now(Clock::current().now()) {
        const QJsonValue server = status.value(QStringLiteral("server"));
        serverIsObject = server.isObject();
        const QJsonObject serverObject = server.toObject();
        host = stringValue(status, QStringLiteral("server_host"));
        if (const QJsonValue objectHost = serverObject.value(QStringLiteral("host")); objectHost.isString())
            host = objectHost.toString();
        serverID = serverObject.value(QStringLiteral("id"));
    }
    bool connected;
    bool serverIsObject = false;
    QString host;        // the server object's host, else the flat server_host
    QJsonValue serverID; // the server object's id, matched against an event's "server"
    QDateTime now;       // the date of a closing event without a readable time
};

// The record an event makes by itself, before it is paired.
HistoryItem recordOf(Readers &readers, QString kind, const QDateTime &at, const LiveStatus &live) {
    EventFields &event = readers.event;
    HistoryItem item;
    item.kind = std::move(kind);
    item.at = at;
    item.network = event.text(EventKey::network);
    item.code = event.text(EventKey::code);
    item.consent = event.text(EventKey::consent);
    item.text = event.text(EventKey::text);
    item.posture = event.text(EventKey::posture);
    readChecks(readers, item);
    item.generic = event.flag(EventKey::generic);
    item.ref = event.text(EventKey::ref);
    item.proto = event.text(EventKey::protocol);
    item.profile = event.text(EventKey::profileID);
    item.server = event.text(EventKey::serverHost);
    if (item.server.isEmpty() && live.serverIsObject && live.serverID.isString()) {
        const QJsonValue eventServer = event.json(EventKey::server);
        if (eventServer.isString() && eventServer.toString() == live.serverID.toString())
            item.server = live.host;
    }
    return item;
}

void markRunning(HistoryItem &session, const QJsonObject &status) {
    const QString statusProfile = stringValue(status, QStringLiteral("profile_id"));
    if (!session.profile.isEmpty() && session.profile != statusProfile) return;
    const QJsonObject tunnel = status.value(QStringLiteral("tunnel")).toObject();
    session.ongoing = true;
    if (stringValue(status, QStringLiteral("server_protocol")) == QLatin1String("ikev2"))
        session.transport = QStringLiteral("IKEv2");
    else if (boolValue(tunnel, QStringLiteral("dtls")))
        session.transport = QStringLiteral("DTLS");
    else
        session.transport = QStringLiteral("TLS");
    session.rx = jsonInt64(tunnel.value(QStringLiteral("rx_bytes"))).value_or(0);
    session.tx = jsonInt64(tunnel.value(QStringLiteral("tx_bytes"))).value_or(0);
    if (session.server.isEmpty()) session.server = stringValue(status, QStringLiteral("server_host"));
    if (!session.net) session.net = sessionNetFromTunnel(tunnel);
}

// One event read on its own, before the events are paired: the record it makes by itself and, for a
// closing event, what it gives the session it closes.
struct ReadEvent {
    enum class Kind { skipped, opens, disconnects, drops, fails };
    Kind kind = Kind::skipped;
    HistoryItem record;
    Closing closing;
};

ReadEvent readEvent(const QJsonValue &value, Readers &readers, const LiveStatus &live) {
    using Kind = ReadEvent::Kind;
    if (!value.isObject()) return {};
    EventFields &event = readers.event;
    event.read(value.toObject());
    QString kindText = event.text(EventKey::kind);
    Kind kind = Kind::skipped;
    if (kindText == QLatin1String("connected"))
        kind = Kind::opens;
    else if (kindText == QLatin1String("disconnected"))
        kind = Kind::disconnects;
    else if (kindText == QLatin1String("dropped"))
        kind = Kind::drops;
    else if (kindText == QLatin1String("failed"))
        kind = Kind::fails;
    else
        return {};
    // An opening or failed event without a readable time cannot be placed: dating it "now" would put an
    // old failure at the top of the list. A closing event still ends its session, at the time it is read:
    // dropped, it would leave the session open, to show as running or be closed by a later event.
    const bool closes = kind == Kind::disconnects || kind == Kind::drops;
    std::optional<QDateTime> at = parseInternetDateTime(event.text(EventKey::at));
    if (!at && closes) at = live.now;
    if (!at) return {};
    ReadEvent read{kind, recordOf(readers, std::move(kindText), *at, live), {}};
    if (kind == Kind::opens) applyExtras(read.record, readExtras(readers));
    if (closes) read.closing = readClosing(readers);
    return read;
}

// Below this many events a parse runs on the caller's thread alone; above it, the events are shared
// out among threads of its own, each reading and pairing stretches of the list.
constexpr qsizetype kEventsPerThread = 1'000;
constexpr int kMaxThreads = 8;
// Threads take the next stretch as they finish one, so a thread that meets heavier events or a busier
// core does not hold up the others.
constexpr qsizetype kStretchesPerThread = 4;

// The records of one stretch of the events, paired among themselves as if no session were open when
// the stretch begins; joinStretches then mends the seams between stretches.
struct Stretch {
    HistoryItems records;    // in event order
    qsizetype open = -1;     // the session still open at the end of the stretch
    bool movesOpen = false;  // an opening or closing event came: nothing open before the stretch stays so
    bool opensFirst = false; // the first record is a session opened with no record before it here
    // The first closing event, when no session of the stretch had opened before it: a record of its own
    // here, it closes the session the stretches before left open, if any.
    qsizetype seamClose = -1;
    bool seamDrops = false;
    Closing seamClosing;
    bool seamPaired = false; // joinStretches gave it to a session: the record is left out
    // Sessions closed without traffic totals: the stored totals are asked for on the caller's thread.
    QList<qsizetype> wantTotals;
};

void noteQuickReconnection(HistoryItem &last, const QDateTime &reconnectedAt) {
    if (last.kind != QLatin1String("dropped") && last.ended != QLatin1String("dropped")) return;
    const QDateTime droppedAt = last.end.value_or(last.at);
    if (droppedAt.secsTo(reconnectedAt) < kQuickReconnect.count())
        last.note = localized(
            QStringLiteral("hist.reconnected"),
            {{QStringLiteral("time"), reconnectedAt.toLocalTime().toString(QStringLiteral("HH:mm"))}});
}

// Closes `session` with a closing event: its record and what it gives the session.
void closeWith(HistoryItem &session, HistoryItem &record, Closing &&closing, bool drops,
               const SessionTotalsLookup &storedTotals) {
    close(session, std::move(closing), record.at, storedTotals);
    if (!drops) return;
    session.ended = QStringLiteral("dropped");
    session.code = std::move(record.code);
    session.text = std::move(record.text);
    // A drop that carries a device-check verdict replaces the opening event's.
    if (!record.posture.isEmpty()) {
        session.posture = std::move(record.posture);
        session.checks = std::move(record.checks);
        session.allChecks = std::move(record.allChecks);
        session.generic = record.generic;
        session.ref = std::move(record.ref);
    }
}

void applyStoredTotals(HistoryItem &session, const SessionTotalsLookup &storedTotals) {
    if (session.rx != 0 || session.tx != 0 || !storedTotals) return;
    if (const std::optional<SessionTotals> stored = storedTotals(session.at)) {
        session.rx = stored->first;
        session.tx = stored->second;
    }
}

void pairEvent(ReadEvent &&event, Stretch &stretch) {
    using Kind = ReadEvent::Kind;
    HistoryItems &records = stretch.records;
    switch (event.kind) {
    case Kind::skipped:
        return;
    case Kind::disconnects:
    case Kind::drops:
        if (stretch.open < 0) { // no session to close here: a record of its own
            if (!stretch.movesOpen) {
                stretch.seamClose = records.size();
                stretch.seamDrops = event.kind == Kind::drops;
                stretch.seamClosing = std::move(event.closing);
            }
            stretch.movesOpen = true;
            break;
        }
        closeWith(records[stretch.open], event.record, std::move(event.closing), event.kind == Kind::drops,
                  {});
        if (records[stretch.open].rx == 0 && records[stretch.open].tx == 0)
            stretch.wantTotals.append(stretch.open);
        stretch.open = -1;
        return;
    case Kind::opens:
        if (records.isEmpty())
            stretch.opensFirst = true;
        else
            noteQuickReconnection(records.last(), event.record.at);
        records.append(std::move(event.record));
        stretch.open = records.size() - 1;
        stretch.movesOpen = true;
        return;
    case Kind::fails:
        break;
    }
    records.append(std::move(event.record));
}

Stretch readStretch(const QJsonArray &events, qsizetype from, qsizetype to, const LiveStatus &live,
                    Readers &readers) {
    Stretch stretch;
    stretch.records.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        pairEvent(readEvent(events.at(i), readers, live), stretch);
    return stretch;
}

// Mends the seams in event order: a stretch's first closing event closes the session the stretches
// before left open, and a session opened first in a stretch looks at the record before it for a
// quick reconnection. Returns the session still open at the end, if any.
HistoryItem *joinStretches(std::vector<Stretch> &stretches, const SessionTotalsLookup &storedTotals) {
    HistoryItem *open = nullptr;
    HistoryItem *last = nullptr; // the latest record so far
    for (Stretch &stretch : stretches) {
        HistoryItems &records = stretch.records;
        for (const qsizetype index : std::as_const(stretch.wantTotals))
            applyStoredTotals(records[index], storedTotals);
        if (stretch.seamClose >= 0 && open) {
            HistoryItem &record = records[stretch.seamClose];
            closeWith(*open, record, std::move(stretch.seamClosing), stretch.seamDrops, storedTotals);
            // The note a reconnection in this stretch left on the drop belongs to the session it
            // closed, when nothing lies between the two.
            if (stretch.seamClose == 0 && last == open && !record.note.isEmpty())
                open->note = std::move(record.note);
            stretch.seamPaired = true;
        }
        if (stretch.opensFirst && last) noteQuickReconnection(*last, records.first().at);
        if (stretch.open >= 0)
            open = &records[stretch.open];
        else if (stretch.movesOpen)
            open = nullptr;
        for (qsizetype i = records.size() - 1; i >= 0; --i)
            if (!(stretch.seamPaired && i == stretch.seamClose)) {
                last = &records[i];
                break;
            }
    }
    return open;
}

} // namespace

void fillSessionExtras(qsizetype index, const QJsonObject &event, HistoryItems &items) {
    Readers readers;
    readers.event.read(event);
    applyExtras(items[index], readExtras(readers));
}

void closeSession(qsizetype index, const QJsonObject &event, const QDateTime &end, HistoryItems &items,
                  const SessionTotalsLookup &storedTotals) {
    Readers readers;
    readers.event.read(event);
    close(items[index], readClosing(readers), end, storedTotals);
}

HistoryItems reversedHistory(const HistoryItems &items) {
    return HistoryItems(items.crbegin(), items.crend());
}

HistoryItems parseHistoryEvents(const QJsonArray &events, const QJsonObject &status,
                                const SessionTotalsLookup &storedTotals) {
    const int wanted = int(std::min<qsizetype>(events.size() / kEventsPerThread, kMaxThreads));
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return parseHistoryEvents(events, status, storedTotals,
                              std::clamp(wanted, 1, std::min(cores, kMaxThreads)));
}

HistoryItems parseHistoryEvents(const QJsonArray &events, const QJsonObject &status,
                                const SessionTotalsLookup &storedTotals, int threads) {
    const LiveStatus live(status);
    const int workers = std::max(1, threads);
    const qsizetype count = workers == 1 ? 1 : workers * kStretchesPerThread;
    const qsizetype length = (events.size() + count - 1) / count;
    std::vector<Stretch> stretches(static_cast<std::size_t>(count));
    // Where each stretch's records start in the newest-first list, and the list itself, sized once.
    std::vector<qsizetype> starts(static_cast<std::size_t>(count));
    HistoryItems items;
    HistoryItem *out = nullptr;

    // Every thread reads stretches until none is left; the caller's thread then mends the seams and
    // sizes the list while the others wait; then every thread moves stretches' records into place and
    // frees what is left of them.
    std::atomic<qsizetype> nextRead{0};
    std::atomic<qsizetype> nextMove{0};
    std::barrier allRead(workers);
    std::barrier placed(workers);
    const auto work = [&](bool caller) {
        {
            Readers readers; // one set per thread: they keep state between objects
            for (qsizetype index = nextRead++; index < count; index = nextRead++) {
                const qsizetype from = std::min(events.size(), index * length);
                stretches[std::size_t(index)] =
                    readStretch(events, from, std::min(events.size(), from + length), live, readers);
            }
        }
        allRead.arrive_and_wait();
        if (caller) {
            if (HistoryItem *open = joinStretches(stretches, storedTotals); open && live.connected)
                markRunning(*open, status);
            qsizetype total = 0;
            for (qsizetype index = count - 1; index >= 0; --index) {
                const Stretch &stretch = stretches[std::size_t(index)];
                starts[std::size_t(index)] = total;
                total += stretch.records.size() - (stretch.seamPaired ? 1 : 0);
            }
            // Filled with copies of one empty record (no identity drawn for each), then each slot is
            // given its record.
            items = HistoryItems(total, HistoryItem{});
            out = items.data();
        }
        placed.arrive_and_wait();
        for (qsizetype index = nextMove++; index < count; index = nextMove++) {
            Stretch &stretch = stretches[std::size_t(index)];
            HistoryItem *slot = out + starts[std::size_t(index)];
            for (qsizetype i = stretch.records.size() - 1; i >= 0; --i)
                if (!(stretch.seamPaired && i == stretch.seamClose)) *slot++ = std::move(stretch.records[i]);
            stretch.records = {};
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(workers - 1));
    try {
        for (int helper = 1; helper < workers; ++helper)
            helpers.emplace_back(work, false);
    } catch (const std::system_error &) {
        // The system has no thread to spare (a process or memory limit): the threads there are share
        // the stretches, down to the caller's own. Each one missing leaves both meeting points.
        for (auto missing = std::size_t(workers - 1) - helpers.size(); missing > 0; --missing) {
            allRead.arrive_and_drop();
            placed.arrive_and_drop();
        }
    }
    work(true);
    for (std::thread &helper : helpers)
        helper.join();
    return items;
}

std::optional<SessionTotals> nearestSessionTotals(const QMap<QString, SessionTotals> &totals,
                                                  const QDateTime &sessionStart) {
    return SessionTotalsIndex(totals).nearest(sessionStart);
}

SessionTotalsIndex::SessionTotalsIndex(const QMap<QString, SessionTotals> &totals) {
    m_entries.reserve(totals.size());
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        if (const std::optional<QDateTime> start = parseInternetDateTime(it.key()))
            m_entries.append({start->toMSecsSinceEpoch(), it.value()});
}

std::optional<SessionTotals> SessionTotalsIndex::nearest(const QDateTime &sessionStart) const {
    const qint64 startMs = sessionStart.toMSecsSinceEpoch();
    std::optional<SessionTotals> nearest;
    qint64 nearestDistanceMs = 0;
    for (const Entry &entry : m_entries) {
        const qint64 distanceMs = std::abs(entry.startMs - startMs);
        if (distanceMs > std::chrono::milliseconds(kStoredTotalsReach).count()) continue;
        if (!nearest || distanceMs < nearestDistanceMs) {
            nearest = entry.totals;
            nearestDistanceMs = distanceMs;
        }
    }
    return nearest;
}

HistoryItems recordsForProfile(const HistoryItems &history, const QString &profileID,
                               const QString &orgName) {
    HistoryItems kept;
    for (const HistoryItem &item : history) {
        const bool belongs = item.profile.isEmpty()
                                 ? orgName.isEmpty() || item.network.isEmpty() || item.network == orgName
                                 : item.profile == profileID;
        if (belongs) kept.append(item);
    }
    return kept;
}
