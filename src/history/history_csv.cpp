/*
 * Writes history events as CSV text: a header row, then a row for each parsed item, each ended by
 * a line feed. Values go through one field routine, which first marks formula-like text and then
 * applies CSV quoting, so a row only has to say which values are free text. Without any items the
 * result is the header alone.
 */
#include "history/history_csv.h"

#include "history/history_parser.h"
#include "history/history_wording.h"
#include "history/internet_date_time.h"

#include <QStringList>
#include <QtNumeric>

namespace {

// The names follow the order of the field list in line(), 13 of each; "verified" is filled from
// `consent` and "device_check" from `posture`.
const QString kHeader = QStringLiteral(
    "at,event,network,end,duration_s,transport,server,rx_bytes,tx_bytes,verified,device_check,code,reason");

bool startsLikeFormula(const QString &value) {
    if (value.isEmpty()) return false;
    const QChar first = value.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

QString line(const HistoryItem &item) {
    // Counts near the 64-bit limits must not overflow when added: a sum past the top is traffic, one past
    // the bottom is not.
    qint64 sum = 0;
    // When the sum overflows, both counts have the same sign, so the sign of rx decides. With rx 5
    // and tx -5 the sum is 0 and both columns stay empty.
    const bool traffic = qAddOverflow(item.rx, item.tx, &sum) ? item.rx > 0 : sum >= 1;
    const QString reason = item.text.isEmpty() ? historyErrorText(item.code, item.network) : item.text;
    const QStringList fields{
        csvField(internetDateTimeUTC(item.at), false),
        csvField(item.kind, true),
        csvField(item.network, true),
        csvField(item.end ? internetDateTimeUTC(*item.end) : QString(), false),
        csvField(item.durationS ? QString::number(*item.durationS) : QString(), false),
        csvField(item.transport, true),
        csvField(item.server, true),
        csvField(traffic ? QString::number(item.rx) : QString(), false),
        csvField(traffic ? QString::number(item.tx) : QString(), false),
        csvField(item.consent, true),
        csvField(item.posture, true),
        csvField(item.code, true),
        csvField(reason, true),
    };
    return fields.join(u',');
}

} // namespace

QString csvField(const QString &value, bool text) {
    // Spreadsheets can take these first characters as a formula, so text gets an apostrophe, while
    // numbers keep their minus sign. The prefix goes on before quoting: =A1,"x" becomes '=A1,"x"
    // and then "'=A1,""x""".
    const QString shown = text && startsLikeFormula(value) ? u'\'' + value : value;
    const bool quote =
        shown.contains(u',') || shown.contains(u'"') || shown.contains(u'\r') || shown.contains(u'\n');
    if (!quote) return shown;
    QString quoted = shown;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString historyCSV(const QJsonArray &events) {
    const HistoryItems items = parseHistoryEvents(events, QJsonObject());
    QString out = kHeader + u'\n';
    // The parser lists newest first; the file reads oldest first, as the service logged them.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        out += line(*it) + u'\n';
    return out;
}
