/*
 * Parses the snapshot's dates and keeps per-session traffic totals in the shared UI settings.
 * recordSessionTotals writes an entry under the session's start text, and storedSessionTotals
 * later finds it again by the nearest start time.
 */
#include "model/status_snapshot.h"

#include "history/history_parser.h"
#include "history/internet_date_time.h"
#include "support/json_number.h"
#include "support/ui_settings.h"

std::optional<QDateTime> parseISODate(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return parseInternetDateTime(*text);
}

void recordSessionTotals(const QJsonObject &snapshot) {
    const std::optional<QJsonObject> tunnel = jsonObject(snapshot, QStringLiteral("tunnel"));
    if (!tunnel) return;
    const QString since = jsonText(*tunnel, QStringLiteral("since"));
    if (since.isEmpty()) return;
    const qint64 rx = jsonInt64(tunnel->value(QStringLiteral("rx_bytes"))).value_or(0);
    const qint64 tx = jsonInt64(tunnel->value(QStringLiteral("tx_bytes"))).value_or(0);
    // A missing or unreadable count became 0 above. Without this check a snapshot with no traffic
    // would overwrite totals already kept.
    if (rx < 1 && tx < 1) return;

    UiSettings &settings = UiSettings::shared();
    SessionTotalsMap totals = settings.sessionTotals.value_or(SessionTotalsMap{});
    const auto found = totals.constFind(since);
    // An unchanged entry ends here, so an idle session causes no write.
    if (found != totals.cend() && found->first == rx && found->second == tx) return;
    totals.insert(since, {rx, tx});
    // Trimmed after the insert, so the new entry counts towards the limit.
    trimSessionTotals(totals);
    settings.sessionTotals = std::move(totals);
    // Every snapshot of a busy session brings new totals: written at most once a minute, and on quitting.
    saveUiSettingsLater();
}

std::optional<std::pair<qint64, qint64>> storedSessionTotals(const QDateTime &start) {
    const auto &totals = UiSettings::shared().sessionTotals;
    if (!totals) return std::nullopt;
    return nearestSessionTotals(*totals, start);
}
