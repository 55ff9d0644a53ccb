#pragma once

#include <QDateTime>
#include <QString>

// Dates in the UI language, in the local time zone, by the rules of that language's calendar data.
// Qt has no date-pattern-from-template facility, so both go through ICU.

// The UI language's own pattern for a template of fields ("d MMM y HH:mm", "d MMMM", "EEEEE"): order,
// punctuation and words as that language writes them.
[[nodiscard]] QString dateTextFromTemplate(const QDateTime &when, const QString &skeleton);

// A fixed pattern ("d MMMM yyyy") with the UI language's month and day names.
[[nodiscard]] QString dateTextWithPattern(const QDateTime &when, const QString &pattern);
