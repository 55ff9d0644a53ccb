/*
 * Formats dates through ICU in the language that uiLanguage() reports. A template is first turned
 * into that language's own pattern, kept in a cache shared by all callers, while a fixed pattern
 * goes straight to the formatter. ICU failures are not reported to the caller: a failed pattern
 * lookup falls back to the template itself, and a formatter that cannot be built to an ISO date.
 */
#include "history/date_text.h"

#include "support/localization.h"

#include <QHash>
#include <QMutex>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale localeOf(const QString &language) {
    return icu::Locale(language.toLatin1().constData());
}

// Building a pattern generator reads the language's calendar data (milliseconds); the few templates
// the screens use are worked out once per language.
QString patternForTemplate(const QString &language, const QString &skeleton) {
    static QMutex mutex;
    static QHash<QString, QString> patterns;
    const QString cacheKey = language + QLatin1Char('\n') + skeleton;
    // Held while the pattern is built, so threads asking for the same template do not build it
    // twice; a cached string is copied out before the lock is released.
    const QMutexLocker lock(&mutex);
    if (const auto it = patterns.constFind(cacheKey); it != patterns.cend()) return *it;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(localeOf(language), status));
    QString pattern = skeleton;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status)) pattern = fromIcu(best);
    }
    // A failure is stored too: the template then serves as the pattern from here on, without
    // another try.
    patterns.insert(cacheKey, pattern);
    return pattern;
}

QString format(const QDateTime &when, const QString &pattern, const QString &language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(pattern), localeOf(language), status);
    if (U_FAILURE(status)) return when.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString text;
    formatter.format(UDate(when.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

} // namespace

QString dateTextFromTemplate(const QDateTime &when, const QString &skeleton) {
    // Read once, so the pattern and the month names come from the same language.
    const QString language = uiLanguage();
    return format(when, patternForTemplate(language, skeleton), language);
}

QString dateTextWithPattern(const QDateTime &when, const QString &pattern) {
    return format(when, pattern, uiLanguage());
}
