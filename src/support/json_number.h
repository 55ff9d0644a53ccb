#pragma once

#include <QJsonValue>

#include <optional>

// Every number the service sends passes through these before it becomes an integer: JSON numbers are
// doubles on the wire, and a NaN, an infinity or a value past the 64-bit range must read as absent
// instead of wrapping or trapping. A fractional value is cut toward zero.
[[nodiscard]] std::optional<qint64> jsonInt64(const QJsonValue &value);

// As jsonInt64, for counters that cannot be negative (sequence numbers): a negative value is absent.
[[nodiscard]] std::optional<quint64> jsonUInt64(const QJsonValue &value);

// As jsonInt64, but only for a whole number: a value with a fraction is absent instead of cut. For
// stored files whose integers must read back exactly as they were written.
[[nodiscard]] std::optional<qint64> jsonExactInt64(const QJsonValue &value);

// Sum of two counters that stops at the largest value instead of wrapping.
[[nodiscard]] qint64 saturatingAdd(qint64 a, qint64 b);
