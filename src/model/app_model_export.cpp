#include "model/app_model.h"

#include "history/history_csv.h"
#include "model/file_dialogs.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QSaveFile>

namespace {

// The events of the last load; in review mode, where nothing is loaded, the fixture's "_history".
QJsonArray eventsToExport(const QJsonArray &loaded, const QJsonObject &status) {
    if (!loaded.isEmpty()) return loaded;
    const QJsonValue fixture = status.value(QStringLiteral("_history"));
    if (!fixture.isArray()) return {};
    const QJsonArray events = fixture.toArray();
    for (const QJsonValue &event : events)
        if (!event.isObject()) return {};
    return events;
}

} // namespace

QString AppModel::historyExportName(const QDateTime &at) {
    return QStringLiteral("zk4-veyra-history-") + at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".csv");
}

void AppModel::exportHistory() {
    const QJsonArray events = eventsToExport(m_historyEvents, m_status);
    if (!fileDialogs) return;
    const std::optional<QString> path =
        fileDialogs->askSavePath({localized(QStringLiteral("btn.export_history")), historyExportName(now()),
                                  localized(QStringLiteral("hist.export_filter"))});
    if (!path || path->isEmpty()) return;
    writeHistoryExport(*path, events);
}

bool AppModel::writeHistoryExport(const QString &path, const QJsonArray &events) {
    // QSaveFile writes beside the target and renames over it only on commit: the old file survives a
    // full disk, a lost folder or any other failure half-way.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = historyCSV(events).toUtf8();
        ok = file.write(bytes) == bytes.size();
        ok = ok && file.commit();
    }
    if (ok) {
        uiLog(QStringLiteral("ui"), QStringLiteral("history exported (%1 events)").arg(events.size()));
        m_historyExportError.clear();
    } else {
        const QString reason = file.errorString();
        file.cancelWriting();
        uiLog(QStringLiteral("ui"), QStringLiteral("history export failed: ") + logSafe(reason));
        m_historyExportError =
            localized(QStringLiteral("hist.export_failed"), {{QStringLiteral("reason"), reason}});
    }
    publish();
    return ok;
}
