/*
 * Reads the service's update notice into a ClientUpdate and words it for display. parse refuses an
 * unknown state, so label and other readers of a parsed value meet only the four known ones.
 */
#include "model/client_update.h"

#include "model/status_snapshot.h"
#include "support/localization.h"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// The first `count` characters as the user sees them (grapheme clusters), never a split one.
QString firstCharacters(const QString &text, qsizetype count) {
    // The finder starts at 0, so each boundary found ends one more cluster. An "e" with a
    // combining accent counts once though it takes two QChars, so the result may be longer than
    // count in QChars. count must be at least 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) return text.left(finder.position());
    }
    return text;
}

QString versionOf(const ClientUpdate &update) {
    return update.latest.isEmpty() ? update.minVersion : update.latest;
}

} // namespace

std::optional<ClientUpdate> ClientUpdate::parse(const QJsonObject &object) {
    static const QStringList kStates{QStringLiteral("current"), QStringLiteral("update_available"),
                                     QStringLiteral("warn"), QStringLiteral("blocked")};
    ClientUpdate update;
    update.state = jsonText(object, QStringLiteral("state"));
    if (!kStates.contains(update.state)) return std::nullopt;
    update.version = jsonText(object, QStringLiteral("version"));
    update.latest = jsonText(object, QStringLiteral("latest"));
    update.minVersion = jsonText(object, QStringLiteral("min_version"));
    update.blockAt = jsonText(object, QStringLiteral("block_at"));
    const QString url = jsonText(object, QStringLiteral("download_url"));
    if (url.toLower().startsWith(QStringLiteral("https://"))) update.downloadUrl = url;
    update.message = firstCharacters(jsonText(object, QStringLiteral("message")), kMaxMessageLength);
    return update;
}

QString ClientUpdate::label(const std::optional<ClientUpdate> &update, bool restart) {
    // A pending restart wins over everything, even when there is no update.
    if (restart) return localized(QStringLiteral("update.restart"));
    if (!update) return {};
    if (update->state == QLatin1String("current")) return localized(QStringLiteral("about.version_current"));
    const QString version = versionOf(*update);
    if (!version.isEmpty())
        return localized(QStringLiteral("about.version_new"), {{QStringLiteral("version"), version}});
    return localized(QStringLiteral("update.warn"));
}

QString formatBlockAt(const QString &blockAt, const QString &language, const QTimeZone &zone) {
    const std::optional<QDateTime> when = parseISODate(blockAt);
    if (!when) return {};
    // The zone decides the day: 23:30 UTC falls on the next date at UTC+2.
    return QLocale(language).toString(when->toTimeZone(zone).date(), QLocale::ShortFormat);
}
