#pragma once

#include "history/history_wording.h" // networkDisplayName, shared with the history records

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

// Readers of the service's status snapshot ("status" replies and "state" events) shared by the model
// and the screens. A value of the wrong JSON type counts as absent everywhere.

// An ISO 8601 internet date-time with or without fractional seconds; none for none, empty or unreadable.
[[nodiscard]] std::optional<QDateTime> parseISODate(const std::optional<QString> &text);

// Keeps the received and sent totals of the running session (the snapshot's "tunnel") in ui.json,
// keyed by the session's "since", so the history can show them when the closing event carries none.
// Saves only when the entry changes; keeps at most kMaxSessionTotals sessions. Main thread.
void recordSessionTotals(const QJsonObject &snapshot);

// The stored totals (received, sent) of the session that started nearest to `start`, within 120 s.
[[nodiscard]] std::optional<std::pair<qint64, qint64>> storedSessionTotals(const QDateTime &start);

// Text of a key, or empty when absent or not a text.
[[nodiscard]] inline QString jsonText(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// An object under a key, or none when absent or not an object.
[[nodiscard]] inline std::optional<QJsonObject> jsonObject(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

// True only for a JSON true.
[[nodiscard]] inline bool jsonTrue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}
