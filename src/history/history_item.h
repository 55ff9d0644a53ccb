#pragma once

#include "history/finding.h"
#include "history/session_net.h"
#include "history/traffic_sample.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One event of the service's history log (an element of the "history.get" reply's "events", or of a
// review fixture's "_history"), kept as the raw object: the model keeps the raw list (a QJsonArray) for the
// CSV export. Every key is optional and a value of the wrong JSON type counts as absent. Keys: "kind"
// ("connected", "disconnected", "dropped", "failed"), "at" (ISO 8601 with a zone), "network", "server_host",
// "server", "protocol", "profile_id", "consent", "code", "text", "posture", "checks" and "reasons"
// (arrays of check objects), "generic", "ref", "graph" (rows [t_s, rx, tx]), "net", "other_vpn", and
// on closing events "duration_s", "rx_bytes", "tx_bytes", "transport", "approx".
using HistoryEvent = QJsonObject;

// A fresh random (version 4) identity for a record or a finding. Identities only tell list entries
// apart, so they come from a per-thread generator seeded once from the system, not from a system call
// each: a parse creates tens of thousands of them.
[[nodiscard]] QUuid newHistoryId();

// One record of the history: a session (a "connected" event and the event that closed it), or a single
// failed, refused or unpaired closing event. A plain value; every screen and the export read it.
struct HistoryItem {
    QUuid id = newHistoryId();    // new on every parse: list identity, not stable across reloads
    QString kind;                 // "connected" (a session), "failed", or "disconnected"/"dropped" unpaired
    QDateTime at;                 // start of the session, or time of the single event (UTC)
    std::optional<QDateTime> end; // time of the closing event
    QString network;              // organisation or network name
    QString server;               // server host
    QString transport;            // "IKEv2", "DTLS" or "TLS"
    QString consent;              // how the user confirmed: "biometric", "passcode", "verified", "identity"
    QString code;                 // error or notice code ("SVC-…", "ZK4-E-…")
    QString text;                 // the service's own wording
    QString posture;              // device-check decision: "pass", "warn", "deny", "unknown" or empty
    QString proto;                // the network's protocol: "ikev2", "ocserv"
    QString profile;              // network (profile) id; empty on events that name none
    qint64 rx = 0;                // bytes received
    qint64 tx = 0;                // bytes sent
    std::optional<qint64> durationS; // length in whole seconds, never negative
    bool ongoing = false;            // the session that is running now
    QList<Finding> checks;           // the findings that explain the outcome
    QList<Finding> allChecks;        // every check that ran
    bool generic = false;            // explained with the generic posture wording
    QString ref;                     // support reference
    QString note;                    // extra line, such as the quick-reconnection note
    bool approx = false;             // the traffic totals are estimates
    QString ended;                   // "dropped" when a drop closed the session, else empty
    TrafficSamples graph;            // recorded traffic counters, in time order
    std::optional<SessionNet> net;   // network facts of the tunnel
    bool otherVpn = false;           // another VPN was active on the device
};

using HistoryItems = QList<HistoryItem>;
