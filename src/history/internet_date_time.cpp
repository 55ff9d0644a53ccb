#include "history/internet_date_time.h"

#include <QDate>
#include <QTime>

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

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The offset is applied by hand: QTimeZone takes offsets up to ±14:00 only and is invalid beyond, yet
    // the format allows up to ±23:59.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString internetDateTimeUTC(const QDateTime &when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
