#include "model/app_model.h"

#include "history/history_csv.h"
#include "model/file_dialogs.h"
#include "support/atomic_file.h"
#include "support/localization.h"
#include "support/ui_log.h"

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
    // Written beside the target and renamed over it only when complete: the old file survives a full
    // disk, a lost folder or any other failure half-way.
    const std::optional<QString> error = writeFileAtomically(path, historyCSV(events).toUtf8());
    const bool ok = !error;
    if (ok) {
        uiLog(QStringLiteral("ui"), QStringLiteral("history exported (%1 events)").arg(events.size()));
        m_historyExportError.clear();
    } else {
        uiLog(QStringLiteral("ui"), QStringLiteral("history export failed: ") + logSafe(*error));
        m_historyExportError =
            localized(QStringLiteral("hist.export_failed"), {{QStringLiteral("reason"), *error}});
    }
    publish();
    return ok;
}
