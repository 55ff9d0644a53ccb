#include "history/history_parser.h"

#include "history/internet_date_time.h"
#include "support/json_number.h"
#include "support/localization.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// A reconnection this soon after a drop is noted on the dropped session.
constexpr std::chrono::seconds kQuickReconnect = 600s;
// Stored totals count for a session whose start lies this close to the stored key.
constexpr std::chrono::seconds kStoredTotalsReach = 120s;

QString stringValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool boolValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

QList<Finding> findings(const QJsonArray &checks) {
    QList<Finding> list;
    list.reserve(checks.size());
    for (const QJsonValue &check : checks)
        list.append(Finding::fromCheck(check.toObject()));
    return list;
}

bool isArrayOfObjects(const QJsonValue &value) {
    if (!value.isArray()) return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

// All-checks from "checks"; the explaining checks from "reasons" when it is an array of objects (even
// an empty one), else every check that did not pass.
void readChecks(const QJsonObject &event, HistoryItem &item) {
    const QJsonValue checks = event.value(QStringLiteral("checks"));
    item.allChecks = isArrayOfObjects(checks) ? findings(checks.toArray()) : QList<Finding>();
    const QJsonValue reasons = event.value(QStringLiteral("reasons"));
    if (isArrayOfObjects(reasons)) {
        item.checks = findings(reasons.toArray());
        return;
    }
    item.checks.clear();
    for (const Finding &finding : std::as_const(item.allChecks))
        if (finding.result != QLatin1String("pass")) item.checks.append(finding);
}

// The graph's rows [t_s, rx, tx], all numbers; none when it is not such an array of at least two rows.
std::optional<TrafficSamples> readGraph(const QJsonValue &value, const QDateTime &base) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray rows = value.toArray();
    if (rows.size() < 2) return std::nullopt;
    for (const QJsonValue &row : rows) {
        if (!row.isArray()) return std::nullopt;
        const QJsonArray cells = row.toArray();
        if (!std::all_of(cells.begin(), cells.end(), [](const QJsonValue &v) { return v.isDouble(); }))
            return std::nullopt;
    }
    const double baseMs = double(base.toMSecsSinceEpoch());
    TrafficSamples samples;
    samples.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        const QJsonArray cells = row.toArray();
        if (cells.size() < 3) continue;
        const std::optional<qint64> rx = jsonInt64(cells.at(1));
        const std::optional<qint64> tx = jsonInt64(cells.at(2));
        // A counter past the 64-bit range cannot be drawn truthfully: the row is skipped like a short one.
        if (!rx || !tx) continue;
        samples.append({baseMs + cells.at(0).toDouble() * 1000.0, *tx, *rx});
    }
    return samples;
}

} // namespace

void fillSessionExtras(qsizetype index, const QJsonObject &event, HistoryItems &items) {
    HistoryItem &item = items[index];
    if (auto graph = readGraph(event.value(QStringLiteral("graph")), item.at)) item.graph = std::move(*graph);
    if (const QJsonValue net = event.value(QStringLiteral("net")); net.isObject())
        item.net = sessionNetFromEvent(net.toObject());
    item.otherVpn = boolValue(event, QStringLiteral("other_vpn"));
}

void closeSession(qsizetype index, const QJsonObject &event, const QDateTime &end, HistoryItems &items,
                  const SessionTotalsLookup &storedTotals) {
    HistoryItem &item = items[index];
    item.end = end;
    const std::optional<qint64> given = jsonInt64(event.value(QStringLiteral("duration_s")));
    if (given && *given >= 1)
        item.durationS = *given;
    else
        // A closing event dated before its start is a clock fault, not a negative session.
        item.durationS = std::max<qint64>(0, item.at.msecsTo(end) / 1000);
    item.rx = jsonInt64(event.value(QStringLiteral("rx_bytes"))).value_or(0);
    item.tx = jsonInt64(event.value(QStringLiteral("tx_bytes"))).value_or(0);
    if (item.rx == 0 && item.tx == 0 && storedTotals) {
        if (const std::optional<SessionTotals> stored = storedTotals(item.at)) {
            item.rx = stored->first;
            item.tx = stored->second;
        }
    }
    if (const QString transport = stringValue(event, QStringLiteral("transport")); !transport.isEmpty())
        item.transport = transport;
    if (boolValue(event, QStringLiteral("approx"))) item.approx = true;
    fillSessionExtras(index, event, items);
}

HistoryItems reversedHistory(const HistoryItems &items) {
    return HistoryItems(items.crbegin(), items.crend());
}

HistoryItems parseHistoryEvents(const QJsonArray &events, const QJsonObject &status,
                                const SessionTotalsLookup &storedTotals) {
    const bool connected = stringValue(status, QStringLiteral("state")) == QLatin1String("connected");
    const QJsonValue statusServer = status.value(QStringLiteral("server"));
    const QJsonObject serverObject = statusServer.toObject();
    QString liveHost = stringValue(status, QStringLiteral("server_host"));
    if (const QJsonValue host = serverObject.value(QStringLiteral("host")); host.isString())
        liveHost = host.toString();
    const QJsonValue liveServerID = serverObject.value(QStringLiteral("id"));

    HistoryItems items;
    items.reserve(events.size());
    qsizetype open = -1; // index of the session still open, -1 for none

    for (const QJsonValue &value : events) {
        if (!value.isObject()) continue;
        const QJsonObject event = value.toObject();
        const QString kind = stringValue(event, QStringLiteral("kind"));
        const bool opens = kind == QLatin1String("connected");
        const bool disconnects = kind == QLatin1String("disconnected");
        const bool drops = kind == QLatin1String("dropped");
        const bool fails = kind == QLatin1String("failed");
        if (!opens && !disconnects && !drops && !fails) continue;
        // An event without a readable time cannot be placed: dating it "now" would put an old failure at
        // the top of the list and give its session a wrong length.
        const std::optional<QDateTime> at = parseInternetDateTime(stringValue(event, QStringLiteral("at")));
        if (!at) continue;

        HistoryItem item;
        item.kind = kind;
        item.at = *at;
        item.network = stringValue(event, QStringLiteral("network"));
        item.code = stringValue(event, QStringLiteral("code"));
        item.consent = stringValue(event, QStringLiteral("consent"));
        item.text = stringValue(event, QStringLiteral("text"));
        item.posture = stringValue(event, QStringLiteral("posture"));
        readChecks(event, item);
        item.generic = boolValue(event, QStringLiteral("generic"));
        item.ref = stringValue(event, QStringLiteral("ref"));
        item.proto = stringValue(event, QStringLiteral("protocol"));
        item.profile = stringValue(event, QStringLiteral("profile_id"));
        item.server = stringValue(event, QStringLiteral("server_host"));
        if (item.server.isEmpty() && statusServer.isObject() && liveServerID.isString()) {
            const QJsonValue eventServer = event.value(QStringLiteral("server"));
            if (eventServer.isString() && eventServer.toString() == liveServerID.toString())
                item.server = liveHost;
        }

        if (opens) {
            if (!items.isEmpty()) {
                HistoryItem &last = items.last();
                if (last.kind == QLatin1String("dropped") || last.ended == QLatin1String("dropped")) {
                    const QDateTime droppedAt = last.end.value_or(last.at);
                    if (droppedAt.secsTo(item.at) < kQuickReconnect.count())
                        last.note = localized(QStringLiteral("hist.reconnected"),
                                              {{QStringLiteral("time"),
                                                item.at.toLocalTime().toString(QStringLiteral("HH:mm"))}});
                }
            }
            items.append(std::move(item));
            open = items.size() - 1;
            fillSessionExtras(open, event, items);
        } else if ((disconnects || drops) && open >= 0) {
            closeSession(open, event, *at, items, storedTotals);
            if (drops) {
                HistoryItem &session = items[open];
                session.ended = QStringLiteral("dropped");
                session.code = item.code;
                session.text = item.text;
                if (!item.posture.isEmpty()) {
                    session.posture = item.posture;
                    session.checks = item.checks;
                    session.allChecks = item.allChecks;
                    session.generic = item.generic;
                    session.ref = item.ref;
                }
            }
            open = -1;
        } else {
            items.append(std::move(item));
        }
    }

    if (open >= 0 && connected) {
        HistoryItem &session = items[open];
        const QString statusProfile = stringValue(status, QStringLiteral("profile_id"));
        if (session.profile.isEmpty() || session.profile == statusProfile) {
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
    }
    std::reverse(items.begin(), items.end()); // as reversedHistory, without copying every record
    return items;
}

std::optional<SessionTotals> nearestSessionTotals(const QMap<QString, SessionTotals> &totals,
                                                  const QDateTime &sessionStart) {
    std::optional<SessionTotals> nearest;
    qint64 nearestDistanceMs = 0;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const std::optional<QDateTime> start = parseInternetDateTime(it.key());
        if (!start) continue;
        const qint64 distanceMs = std::abs(start->msecsTo(sessionStart));
        if (distanceMs > std::chrono::milliseconds(kStoredTotalsReach).count()) continue;
        if (!nearest || distanceMs < nearestDistanceMs) {
            nearest = it.value();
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
