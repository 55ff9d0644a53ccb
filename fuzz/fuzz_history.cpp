// The service's history events through the parser that makes records of them, and every record
// through the wording the history screens and the export show.

#include "fuzz_env.h"
#include "history/history_parser.h"
#include "history/history_wording.h"
#include "support/clock.h"
#include "support/localization.h"

#include <QMap>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    setLanguage(QStringLiteral("en"));
    // A closing event without a readable time is dated at the clock's now: the two parses below must
    // read the same one.
    static FakeClock clock;
    Clock::install(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QJsonDocument> doc = fuzzJson(data, size);
    if (!doc) return 0;
    // Either the "history.get" reply's events alone, or {"events": […], "status": {…}} with the
    // snapshot the running session is recognised from.
    QJsonArray events = doc->array();
    QJsonObject status;
    if (doc->isObject()) {
        events = doc->object().value(QStringLiteral("events")).toArray();
        status = doc->object().value(QStringLiteral("status")).toObject();
    }

    // Stored totals keyed by session starts, as ui.json keeps them, some of them unreadable.
    QMap<QString, SessionTotals> stored;
    for (const QJsonValue &event : std::as_const(events)) {
        const QString at = event.toObject().value(QStringLiteral("at")).toString();
        stored.insert(at, {qint64(at.size()) << 40, -qint64(at.size())});
    }
    const SessionTotalsLookup lookup = [&stored](const QDateTime &start) {
        return nearestSessionTotals(stored, start);
    };

    const HistoryItems items = parseHistoryEvents(events, status, lookup);
    // Shared out in stretches among threads, the events must give the same records (all but the fresh
    // identities): the seams between stretches are mended afterwards.
    const HistoryItems split = parseHistoryEvents(events, status, lookup, 3);
    FUZZ_CHECK(split.size() == items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const HistoryItem &a = items.at(i);
        const HistoryItem &b = split.at(i);
        FUZZ_CHECK(a.kind == b.kind && a.at == b.at && a.end == b.end && a.durationS == b.durationS);
        FUZZ_CHECK(a.rx == b.rx && a.tx == b.tx && a.transport == b.transport && a.ongoing == b.ongoing);
        FUZZ_CHECK(a.ended == b.ended && a.code == b.code && a.text == b.text && a.note == b.note);
        FUZZ_CHECK(a.posture == b.posture && a.checks.size() == b.checks.size() &&
                   a.allChecks.size() == b.allChecks.size() && a.ref == b.ref && a.generic == b.generic);
        FUZZ_CHECK(a.network == b.network && a.server == b.server && a.profile == b.profile &&
                   a.graph.size() == b.graph.size() && a.net == b.net && a.approx == b.approx);
    }
    const QString profile = status.value(QStringLiteral("profile_id")).toString();
    const HistoryItems mine = recordsForProfile(items, profile, QStringLiteral("Acme"));
    FUZZ_CHECK(mine.size() <= items.size());
    FUZZ_CHECK(reversedHistory(reversedHistory(items)).size() == items.size());

    const std::optional<QJsonObject> network =
        status.value(QStringLiteral("networks")).toArray().first().toObject();
    for (const HistoryItem &item : items) {
        FUZZ_CHECK(!item.durationS || *item.durationS >= 0);
        (void)recordSpanText(item.at, item.end, item.ongoing);
        (void)shortDuration(item.durationS.value_or(item.rx));
        (void)protocolLabel(item.transport, item.proto);
        (void)consentLabel(item.consent);
        (void)historyErrorText(item.code, item.network);
        (void)longDateText(item.text);
        (void)nameWithHost(item.network, item.server);
        if (item.net) {
            (void)tunnelModeLabel(item.net->mode);
            (void)egressText(*item.net);
        }
        const PeakRates peaks = peakRates(item.graph);
        FUZZ_CHECK(peaks.down >= 0 && peaks.up >= 0);
        for (const QList<Finding> &findings : {item.checks, item.allChecks}) {
            for (const Finding &finding : findings) {
                (void)finding.detailText();
                (void)finding.displayTitle();
                (void)finding.displayFixHint();
            }
        }
    }
    const ServerInfo server = serverInfo(status, network, true);
    (void)protocolShortLabelFor(server);
    (void)tunnelModeInView(network, status, mine, profile);
    return 0;
}
