#pragma once

#include "history/history_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The words of the history screens and the export. Every visible word comes from `localized`; dates use
// the UI language's locale (uiLanguage()) and the local time zone. Pure apart from the string tables and
// the current calendar; call on the main thread, or anywhere the string tables may be read.

// "d MMM y HH:mm" of the start (the UI language's own pattern for that template), then " – " and:
// "chart.now" while running; the end as "HH:mm" when it falls on the start's day; else the end as
// "d MMM HH:mm". No end and not running: the start alone.
[[nodiscard]] QString recordSpanText(const QDateTime &start, const std::optional<QDateTime> &end,
                                     bool running);

// "dur.short_s" {s} below 60 s (negative included), "dur.short_m" {m} below an hour, else
// "dur.short_hm" {h}{m}; plain decimal, divisions truncate.
[[nodiscard]] QString shortDuration(qint64 seconds);

// "IKEv2/IPsec" for transport "IKEv2"; "proto.ssl_short · DTLS|TLS"; another transport gives empty. With
// no transport: protocol "ikev2" or "ocserv" gives its label, anything else empty.
[[nodiscard]] QString protocolLabel(const QString &transport, const QString &protocol);

// "hist.by_fingerprint" (a fingerprint confirmed it), "hist.by_passcode", "hist.by_either" ("verified",
// "identity") or "hist.not_asked".
[[nodiscard]] QString consentLabel(const QString &consent);

// The explanation of a code, without a final full stop: "ZK4-E-RULE-…" reads as "ZK4-E-POSTURE-DENY";
// a code the "svc." table lacks gives "err.generic" {code}; an empty code gives empty.
[[nodiscard]] QString historyErrorText(const QString &code, const QString &organisation);

// An ISO 8601 date-time as "d MMMM yyyy" in the UI language; text that does not parse comes back as is.
[[nodiscard]] QString longDateText(const QString &iso);

struct ServerInfo {
    QString name;
    QString host;
    QString protocol;
    bool operator==(const ServerInfo &) const = default;
};

// The server of the network in view: for a manual network (one with a "manual" object) its display
// name, manual host and protocol ("ocserv" when absent); otherwise, when live, the snapshot's "server"
// object (name, host, protocol) or its "server_name", "server_host", "server_protocol"; else empty.
[[nodiscard]] ServerInfo serverInfo(const QJsonObject &status, const std::optional<QJsonObject> &network,
                                    bool live);

// "name (host)"; the name alone when the host is empty or equal to it; the host when the name is empty.
// A network record's name to show: its "display_name", else its "org_name"; empty for none.
[[nodiscard]] QString networkDisplayName(const std::optional<QJsonObject> &network);

[[nodiscard]] QString nameWithHost(const QString &name, const QString &host);

// "det.full" for "full", "det.fullx" for "full-except"/"full_exclude", else "det.split".
[[nodiscard]] QString tunnelModeLabel(const QString &mode);

// The tunnel mode of the network in view, the rule behind the model's current-tunnel-mode value: none
// for a manual network; else the snapshot's "posture" "tunnel_mode" when non-empty; else the mode of the
// first (newest) "connected" record of `profileRecords` whose profile is `profileID` and whose network
// facts name a mode; else none. `profileRecords` are the records of the network in view.
[[nodiscard]] std::optional<QString> tunnelModeInView(const std::optional<QJsonObject> &networkInView,
                                                      const QJsonObject &status,
                                                      const HistoryItems &profileRecords,
                                                      const QString &profileID);

// "IKEv2/IPsec" when the protocol is "ikev2", else "proto.ssl_short": the model's short protocol label
// of serverInfo(status, network in view, live).
[[nodiscard]] QString protocolShortLabelFor(const ServerInfo &server);

// "IPv4: " + "det.egress_org", a line feed, "IPv6: " + "det.egress_org" (tunnel IPv6 address),
// "det.egress_off" (IPv6 blocked) or "det.egress_own".
[[nodiscard]] QString egressText(const SessionNet &net);

struct PeakRates {
    double down = 0; // bytes per second received
    double up = 0;   // bytes per second sent
    bool operator==(const PeakRates &) const = default;
};

// The highest rates between neighbouring samples, each interval counted as at least one second; falling
// counters never lower a peak; fewer than two samples give zeros.
[[nodiscard]] PeakRates peakRates(const TrafficSamples &samples);
