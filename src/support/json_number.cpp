#include "support/json_number.h"

#include <cmath>
#include <limits>

namespace {

// 2^63 and 2^64 are exact as doubles; every double below them converts without overflow.
constexpr double kInt64End = 9223372036854775808.0;
constexpr double kUInt64End = 18446744073709551616.0;

} // namespace

std::optional<qint64> jsonInt64(const QJsonValue &value) {
    // Qt 6.4's toInteger answers a NaN with the smallest qint64 whatever the default, so non-finite
    // values are turned away before it is asked.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    // Integers that were written without a fraction are kept exactly, even past 2^53.
    constexpr qint64 kA = std::numeric_limits<qint64>::min();
    constexpr qint64 kB = std::numeric_limits<qint64>::max();
    const qint64 first = value.toInteger(kA);
    if (first != kA || value.toInteger(kB) == kA) return first;
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < -kInt64End || d >= kInt64End) return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<quint64> jsonUInt64(const QJsonValue &value) {
    if (const auto signedValue = jsonInt64(value))
        return *signedValue < 0 ? std::nullopt : std::optional<quint64>(quint64(*signedValue));
    if (!value.isDouble()) return std::nullopt;
    // Only the upper half of the unsigned range is left: doubles from 2^63 up to 2^64.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < kInt64End || d >= kUInt64End) return std::nullopt;
    return static_cast<quint64>(d);
}

std::optional<qint64> jsonExactInt64(const QJsonValue &value) {
    // Integers beyond 2^53 come back rounded from toDouble, but a rounded integer is still whole.
    const double d = value.toDouble();
    if (value.isDouble() && std::isfinite(d) && std::trunc(d) != d) return std::nullopt;
    return jsonInt64(value);
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}
