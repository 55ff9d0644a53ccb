#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// An ISO 8601 internet date-time as the service writes it: "2024-05-01T09:30:00Z" or
// "2024-05-01T11:30:00+02:00", with or without fractional seconds (kept to the millisecond). A zone
// ("Z" or an offset) is required; anything else, an impossible date or time included, is none. The
// result is in UTC. Pure and safe from any thread.
[[nodiscard]] std::optional<QDateTime> parseInternetDateTime(const QString &text);

// The same form, written in UTC without fractional seconds ("2024-05-01T09:30:00Z"): the CSV's dates.
[[nodiscard]] QString internetDateTimeUTC(const QDateTime &when);
