#include "history/internet_date_time.h"

#include <array>

namespace {

// Reads `count` ASCII digits at `at`; -1 when one of them is not a digit. (QChar::isDigit would take
// every script's digits; the format allows only 0–9.)
int digits(QStringView text, qsizetype at, int count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[std::size_t(month - 1)];
}

// Days from 1970-01-01 to a date from year 1 on, in the proleptic Gregorian calendar (years counted from
// March, so the leap day comes last).
qint64 daysSinceEpoch(int year, int month, int day) {
    const qint64 y = year - (month <= 2 ? 1 : 0); // never below 0
    const qint64 era = y / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

} // namespace

std::optional<QDateTime> parseInternetDateTime(const QString &text) {
    // RFC 3339: "yyyy-MM-ddTHH:mm:ss", a "T" (or "t") between date and time, optional fractional seconds
    // of any number of digits (a QDateTime keeps milliseconds), a zone that is "Z"/"z" or ±HH:MM.
    // Read by hand: a history holds thousands of these, and a regular expression costs twenty times
    // as much per date.
    const QStringView s(text);
    constexpr qsizetype kZoneAt = 19; // after "yyyy-MM-ddTHH:mm:ss"
    if (s.size() < kZoneAt + 1) return std::nullopt;
    const auto is = [&s](qsizetype at, char16_t c) { return s[at].unicode() == c; };
    if (!is(4, u'-') || !is(7, u'-') || !(is(10, u'T') || is(10, u't')) || !is(13, u':') || !is(16, u':'))
        return std::nullopt;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;

    qsizetype at = kZoneAt;
    int ms = 0;
    if (is(at, u'.')) {
        const qsizetype first = ++at;
        while (at < s.size() && digits(s, at, 1) >= 0) {
            if (at - first < 3) ms = ms * 10 + digits(s, at, 1);
            ++at;
        }
        if (at == first) return std::nullopt; // a point without digits
        for (qsizetype shown = at - first; shown < 3; ++shown)
            ms *= 10; // ".5" is 500 ms
    }
    if (at >= s.size()) return std::nullopt; // the zone is required
    int offsetSeconds = 0;
    if (is(at, u'Z') || is(at, u'z')) {
        if (at + 1 != s.size()) return std::nullopt;
    } else if (is(at, u'+') || is(at, u'-')) {
        if (s.size() - at != 6 || !is(at + 3, u':')) return std::nullopt;
        const int hours = digits(s, at + 1, 2), minutes = digits(s, at + 4, 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (is(at, u'-') ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // Checked and counted by hand: building a QDate, a QTime and a QDateTime and then moving it by the
    // offset costs several times as much, and a history holds thousands of dates. (The offset is applied
    // by hand anyway: QTimeZone takes offsets up to ±14:00 only, yet the format allows up to ±23:59.)
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const qint64 seconds = daysSinceEpoch(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second;
    return QDateTime::fromMSecsSinceEpoch((seconds - offsetSeconds) * 1000 + ms, Qt::UTC);
}

QString internetDateTimeUTC(const QDateTime &when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
