#include "history/internet_date_time.h"

#include <QRegularExpression>

std::optional<QDateTime> parseInternetDateTime(const QString &text) {
    // RFC 3339: a "T" (or "t") between date and time, a zone that is "Z"/"z" or ±HH:MM. Fractional
    // seconds may have any number of digits; a QDateTime keeps milliseconds.
    static const QRegularExpression kForm(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = kForm.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int ms = 0;
    if (m.hasCaptured(7))
        ms = m.capturedView(7).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u'-' ? -1 : 1);
    }
    // The offset is applied by hand: QTimeZone takes offsets up to ±14:00 only and is invalid beyond, yet
    // the format allows up to ±23:59.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString internetDateTimeUTC(const QDateTime &when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
