/*
 * Turns session records, status snapshots and network objects into the short texts the history
 * shows. The functions keep no state between calls, and missing data falls through a fixed order
 * of sources to a fallback or an empty result. Some build on one another: networkDisplayName
 * supplies the name inside serverInfo, whose result protocolShortLabelFor can label, and
 * tunnelModeInView picks a raw mode that tunnelModeLabel can put into words.
 */
#include "history/history_wording.h"

#include "history/date_text.h"
#include "history/internet_date_time.h"
#include "support/localization.h"

#include <algorithm>

namespace {

// These strings are constructed during static initialisation, so the functions below must not be
// called from another file's static initialiser.
const QString kSpanSeparator = QStringLiteral(" \u2013 ");
const QString kPartSeparator = QStringLiteral(" \u00B7 ");
const QString kIKEv2Label = QStringLiteral("IKEv2/IPsec");

// A value of another JSON type reads like a missing key, so the callers' isEmpty() checks cover
// both cases.
QString stringValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QString networkDisplayName(const std::optional<QJsonObject> &network) {
    if (!network) return {};
    // An empty "display_name" counts as absent: {"display_name": "", "org_name": "Lab"} gives
    // "Lab".
    if (const QString name = stringValue(*network, QStringLiteral("display_name")); !name.isEmpty())
        return name;
    return stringValue(*network, QStringLiteral("org_name"));
}

QString recordSpanText(const QDateTime &start, const std::optional<QDateTime> &end, bool running) {
    const QString startText = dateTextFromTemplate(start, QStringLiteral("d MMM y HH:mm"));
    // Running is tested first, so an end passed along with it is ignored.
    if (running) return startText + kSpanSeparator + localized(QStringLiteral("chart.now"));
    if (!end) return startText;
    // Days are compared in local time, as they are shown. At UTC+2 a session from 21:30Z to 22:30Z
    // runs from 23:30 to 00:30, so its end needs the date although the UTC day is the same.
    const QDateTime localEnd = end->toLocalTime();
    if (localEnd.date() == start.toLocalTime().date())
        // The end's clock in the same pattern as the start's: some languages write "7:00", not "07:00".
        return startText + kSpanSeparator + dateTextFromTemplate(*end, QStringLiteral("HH:mm"));
    return startText + kSpanSeparator + dateTextFromTemplate(*end, QStringLiteral("d MMM HH:mm"));
}

QString shortDuration(qint64 seconds) {
    if (seconds < 60)
        return localized(QStringLiteral("dur.short_s"), {{QStringLiteral("s"), QString::number(seconds)}});
    if (seconds < 3600)
        return localized(QStringLiteral("dur.short_m"),
                         {{QStringLiteral("m"), QString::number(seconds / 60)}});
    // The remainder is taken before the division: 7325 s gives h = 2 and 7325 % 3600 = 125, so m =
    // 2; the last 5 s are dropped.
    return localized(QStringLiteral("dur.short_hm"),
                     {{QStringLiteral("h"), QString::number(seconds / 3600)},
                      {QStringLiteral("m"), QString::number(seconds % 3600 / 60)}});
}

QString protocolLabel(const QString &transport, const QString &protocol) {
    if (!transport.isEmpty()) {
        if (transport == QLatin1String("IKEv2")) return kIKEv2Label;
        if (transport == QLatin1String("DTLS") || transport == QLatin1String("TLS"))
            return localized(QStringLiteral("proto.ssl_short")) + kPartSeparator + transport;
        // An unknown transport does not fall back to `protocol`. The comparison is case-sensitive,
        // so "dtls" ends here too.
        return {};
    }
    if (protocol == QLatin1String("ikev2")) return kIKEv2Label;
    if (protocol == QLatin1String("ocserv")) return localized(QStringLiteral("proto.ssl_short"));
    return {};
}

QString consentLabel(const QString &consent) {
    if (consent == QLatin1String("biometric")) return localized(QStringLiteral("hist.by_fingerprint"));
    if (consent == QLatin1String("passcode")) return localized(QStringLiteral("hist.by_passcode"));
    if (consent == QLatin1String("verified") || consent == QLatin1String("identity"))
        return localized(QStringLiteral("hist.by_either"));
    // Also the answer for an empty or unknown value.
    return localized(QStringLiteral("hist.not_asked"));
}

QString historyErrorText(const QString &code, const QString &organisation) {
    if (code.isEmpty()) return {};
    // Mapped before the lookup, so every rule code shares one explanation, and the generic text
    // would quote the mapped code rather than the rule's own.
    const QString effective =
        code.startsWith(QLatin1String("ZK4-E-RULE-")) ? QStringLiteral("ZK4-E-POSTURE-DENY") : code;
    QString text = serviceErrorText(effective, organisation);
    // Getting the key itself back is taken to mean that the table has no entry for the code.
    if (text == QStringLiteral("svc.") + effective)
        return localized(QStringLiteral("err.generic"), {{QStringLiteral("code"), effective}});
    // Removes one full stop only, so "..." would become "..".
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString longDateText(const QString &iso) {
    // The parser requires a time and a zone, so a bare "2024-05-01" is returned unchanged.
    const std::optional<QDateTime> when = parseInternetDateTime(iso);
    return when ? dateTextWithPattern(*when, QStringLiteral("d MMMM yyyy")) : iso;
}

ServerInfo serverInfo(const QJsonObject &status, const std::optional<QJsonObject> &network, bool live) {
    if (network) {
        // Tested before `live`, so a manual network is described even without a connection. A
        // "manual" that is not an object falls through to the snapshot.
        if (const QJsonValue manual = network->value(QStringLiteral("manual")); manual.isObject()) {
            const QJsonObject object = manual.toObject();
            const QJsonValue protocol = object.value(QStringLiteral("protocol"));
            // Only an absent or non-string protocol becomes "ocserv"; an empty string stays empty.
            return {networkDisplayName(*network), stringValue(object, QStringLiteral("host")),
                    protocol.isString() ? protocol.toString() : QStringLiteral("ocserv")};
        }
    }
    if (!live) return {};
    // A "server" object is used alone: a field it lacks stays empty and is not filled from the
    // flat keys below.
    if (const QJsonValue server = status.value(QStringLiteral("server")); server.isObject()) {
        const QJsonObject object = server.toObject();
        return {stringValue(object, QStringLiteral("name")), stringValue(object, QStringLiteral("host")),
                stringValue(object, QStringLiteral("protocol"))};
    }
    return {stringValue(status, QStringLiteral("server_name")),
            stringValue(status, QStringLiteral("server_host")),
            stringValue(status, QStringLiteral("server_protocol"))};
}

QString nameWithHost(const QString &name, const QString &host) {
    if (name.isEmpty()) return host;
    if (host.isEmpty() || host == name) return name;
    return name + QStringLiteral(" (") + host + QLatin1Char(')');
}

QString tunnelModeLabel(const QString &mode) {
    if (mode == QLatin1String("full")) return localized(QStringLiteral("det.full"));
    if (mode == QLatin1String("full-except") || mode == QLatin1String("full_exclude"))
        return localized(QStringLiteral("det.fullx"));
    // Any other mode, an empty one included, reads as split.
    return localized(QStringLiteral("det.split"));
}

std::optional<QString> tunnelModeInView(const std::optional<QJsonObject> &networkInView,
                                        const QJsonObject &status, const HistoryItems &profileRecords,
                                        const QString &profileID) {
    // The key's presence decides here, whatever its value.
    if (networkInView && networkInView->contains(QStringLiteral("manual"))) return std::nullopt;
    // toObject() gives an empty object when "posture" is missing or of another type, so the search
    // goes on to the records.
    const QJsonObject posture = status.value(QStringLiteral("posture")).toObject();
    if (const QString mode = stringValue(posture, QStringLiteral("tunnel_mode")); !mode.isEmpty())
        return mode;
    // The first match is the newest only because the records come newest first. The profile is
    // compared again because recordsForProfile also lets in records without one. Records whose
    // network facts lack a mode are passed over in favour of older ones.
    for (const HistoryItem &item : profileRecords) {
        if (item.kind == QLatin1String("connected") && item.profile == profileID && item.net &&
            item.net->modeGiven)
            return item.net->mode;
    }
    return std::nullopt;
}

// Unlike protocolLabel, this gives an unknown or empty protocol the SSL label.
QString protocolShortLabelFor(const ServerInfo &server) {
    return server.protocol == QLatin1String("ikev2") ? kIKEv2Label
                                                     : localized(QStringLiteral("proto.ssl_short"));
}

QString egressText(const SessionNet &net) {
    QString ipv6;
    // A tunnel IPv6 address outranks the blocked flag when both are set.
    if (!net.ipv6Addr.isEmpty())
        ipv6 = localized(QStringLiteral("det.egress_org"));
    else if (net.ipv6Blocked)
        ipv6 = localized(QStringLiteral("det.egress_off"));
    else
        ipv6 = localized(QStringLiteral("det.egress_own"));
    return QStringLiteral("IPv4: ") + localized(QStringLiteral("det.egress_org")) + QLatin1Char('\n') +
           QStringLiteral("IPv6: ") + ipv6;
}

PeakRates peakRates(const TrafficSamples &samples) {
    PeakRates peak;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const TrafficSample &earlier = samples.at(i - 1);
        const TrafficSample &later = samples.at(i);
        // Sample times are in milliseconds. With the one-second floor, 50,000 bytes in 200 ms
        // count as 50,000 B/s, not 250,000, and equal or backward times cannot cause a division by
        // zero or a negative interval.
        const double seconds = std::max(1.0, (later.t - earlier.t) / 1000.0);
        // In doubles: the difference of two 64-bit counters may not fit in 64 bits.
        peak.down = std::max(peak.down, (double(later.rx) - double(earlier.rx)) / seconds);
        peak.up = std::max(peak.up, (double(later.tx) - double(earlier.tx)) / seconds);
    }
    return peak;
}
