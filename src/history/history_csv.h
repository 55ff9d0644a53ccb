#pragma once

#include <QJsonArray>
#include <QString>

// The history export: the raw events of the last load, parsed with an empty status (so no record is
// marked running) and written oldest first as comma-separated text, one line per record, each line
// ended by a line feed, after the header line
// "at,event,network,end,duration_s,transport,server,rx_bytes,tx_bytes,verified,device_check,code,reason".
//
// Every field is quoted the standard way (RFC 4180) when it holds a comma, a double quote, a carriage
// return or a line feed, so any CSV reader gets each field back whole. Text from the service that
// starts with "=", "+", "-" or "@" is written with an apostrophe in front, so a spreadsheet shows it as
// text instead of running it as a formula. Dates are ISO 8601 in UTC; the byte columns are empty when
// the session carried no traffic. Pure apart from the string tables (the reason column); never fails.
[[nodiscard]] QString historyCSV(const QJsonArray &events);

// One field as the export writes it: quoted when needed, and with the apostrophe when `text` is free
// text that a spreadsheet would read as a formula.
[[nodiscard]] QString csvField(const QString &value, bool text);
