/*
 * Stores the user's preferences, builds the version line and saves a diagnostics package. The
 * setters write UiSettings to disk before they apply the change, so a choice outlives a failure to
 * apply it. For diagnostics, the interface's own files are gathered first and sent with the
 * request; the service's reply arrives on the RPC thread, a pool thread writes the zip, and the
 * resulting note returns to the main thread.
 */
#include "model/app_model.h"

#include "model/diagnostics_package.h"
#include "model/file_dialogs.h"
#include "model/main_thread.h"
#include "model/status_snapshot.h"
#include "support/app_version.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QJsonObject>
#include <QRunnable>
#include <QThreadPool>

namespace {

const QString kUi = QStringLiteral("ui");
const QString kSeparator = QStringLiteral(" \u00b7 ");

// The service's files of a "diag.collect" reply: its "files" when that maps names to texts only.
std::optional<DiagnosticFiles> serviceFilesOf(const RpcOutcome &outcome) {
    // A failed call holds no QJsonValue, so get_if gives null and the result is none.
    const QJsonValue *value = std::get_if<QJsonValue>(&outcome);
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonValue files = value->toObject().value(QStringLiteral("files"));
    if (!files.isObject()) return std::nullopt;
    DiagnosticFiles result;
    const QJsonObject object = files.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not text rejects the whole map, so a partial set is never passed off
        // as complete.
        if (!it.value().isString()) return std::nullopt;
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

} // namespace

// setLoginItem returns an error text or nothing. Where no such hook is set, that counts as an
// error too, so the user learns that autostart does not work on this desktop.
void AppModel::setAutostart(bool on) {
    UiSettings::shared().autostart = on;
    saveUiSettings();
    const QString tag = QStringLiteral("settings");
    const std::optional<QString> error =
        setLoginItem ? setLoginItem(on)
                     : std::optional<QString>(QStringLiteral("no login item on this desktop"));
    if (error) {
        // The choice stays stored (it is applied again at the next start); the user is told it did
        // not take effect now.
        uiLog(tag, QStringLiteral("autostart: ") + logSafe(*error));
        m_autostartError =
            localized(QStringLiteral("label.autostart_failed"), {{QStringLiteral("error"), *error}});
    } else {
        uiLog(tag, QStringLiteral("autostart ") + (on ? QStringLiteral("true") : QStringLiteral("false")));
        m_autostartError.clear();
    }
    publish();
}

void AppModel::setTheme(const QString &theme) {
    UiSettings::shared().theme = theme;
    saveUiSettings();
    uiLog(kUi, QStringLiteral("theme ") + logSafe(theme));
    // The hook runs after the setting is stored, so a handler that reads UiSettings finds the new
    // theme.
    if (onThemeChange) onThemeChange();
    publish();
}

void AppModel::setNotifications(bool on) {
    UiSettings::shared().notifications = on;
    saveUiSettings();
    publish();
}

void AppModel::pickLanguage(const QString &code) {
    UiSettings::shared().language = code;
    saveUiSettings();
    setLanguage(code);
}

QString AppModel::versionLine() const {
    QString line = QStringLiteral("ZK4 Veyra ") + appVersion();
    const QString label = ClientUpdate::label(m_clientUpdate, m_uiRestart);
    // An empty label is skipped together with its separator; otherwise two separators would stand
    // side by side before the build stamp.
    if (!label.isEmpty()) line += kSeparator + label;
    return line + kSeparator + buildStamp();
}

void AppModel::saveDiagnostics() {
    if (!fileDialogs) return;
    const QString name = QStringLiteral("zk4-veyra-diagnostics-") +
                         now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
                         QStringLiteral(".zip");
    const std::optional<QString> path = fileDialogs->askSavePath(
        {localized(QStringLiteral("btn.save_diag")), name, localized(QStringLiteral("label.zip_filter"))});
    // Cancelling ends here, before any file is gathered or the service is asked.
    if (!path) {
        uiLog(kUi, QStringLiteral("diagnostics cancelled"));
        return;
    }
    collectDiagnostics(*path);
}

void AppModel::collectDiagnostics(const QString &destination) {
    uiLog(kUi, QStringLiteral("diagnostics package \u2192 ") + logSafe(destination));
    // Gathered before the call and captured by the reply handler, so the zip holds the same
    // interface files that were sent to the service.
    const DiagnosticFiles uiFiles = uiDiagnosticFiles();
    QJsonObject files;
    for (auto it = uiFiles.cbegin(); it != uiFiles.cend(); ++it)
        files.insert(it.key(), it.value());
    QJsonObject params{{QStringLiteral("ui_files"), files}};
    const QString profileID = jsonText(m_status, QStringLiteral("profile_id"));
    // Without a profile the parameter is left out instead of sent empty.
    if (!profileID.isEmpty()) params.insert(QStringLiteral("profile_id"), profileID);

    const QPointer<AppModel> weak(this);
    // The hook is copied out of the model because the reply may come after the model is gone, and
    // the file is still to be shown then.
    const std::function<void(const QString &)> reveal = revealInFileManager;
    m_rpc.call(
        QStringLiteral("diag.collect"), params,
        [weak, destination, uiFiles, reveal](const RpcOutcome &outcome) {
            // A failed call is only logged. serviceFiles is then none, and the package is still
            // written from the interface's own files.
            if (const RpcError *error = rpcError(outcome))
                uiLog(kUi, QStringLiteral("diag.collect failed: ") + logSafe(error->message));
            const std::optional<DiagnosticFiles> serviceFiles = serviceFilesOf(outcome);
            // Zipping waits on the disk; on the RPC thread it would hold every reply and event meanwhile
            // (and the watchdog would take the silence for a service that stopped answering).
            QThreadPool::globalInstance()->start([weak, destination, serviceFiles, uiFiles, reveal] {
                const std::optional<QString> error = writeDiagnosticsZip(destination, serviceFiles, uiFiles);
                if (error) {
                    uiLog(kUi, QStringLiteral("diagnostics failed: ") + logSafe(*error));
                    const QString note = localized(QStringLiteral("label.diag_failed")) + u' ' + *error;
                    // The note is built on the worker, but only the main thread may touch the
                    // model; onMain carries it there.
                    onMain(weak, [note](AppModel *m) { m->diagnosticsFinished(note); });
                    return;
                }
                const QString note = localized(QStringLiteral("label.diag_saved")) + u' ' + destination;
                uiLog(kUi, logSafe(note));
                onMain(weak, [note](AppModel *m) { m->diagnosticsFinished(note); });
                // The file is shown also when the model is gone by now.
                if (reveal)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [reveal, destination] { reveal(destination); },
                        Qt::QueuedConnection);
            });
        });
}

// Both outcomes end here; the note already says whether the package was saved, and where.
void AppModel::diagnosticsFinished(const QString &note) {
    m_diagNote = note;
    publish();
}
