/*
 * Edits, saves and exports a network whose settings the user types in by hand. The draft lives in
 * m_manual; saving checks it, turns it into RPC parameters and sends them to the service. When a
 * new client certificate was chosen, a worker thread first reads and opens it, and the save goes
 * on from the main thread only if that worked. m_manualBusy is set when a save starts and cleared
 * by a bad certificate or by the service's reply, so saves do not overlap. Errors end up in
 * m_manualError, and publish() follows each change the user should see.
 */
#include "model/app_model.h"

#include "model/error_message.h"
#include "model/file_dialogs.h"
#include "model/input_text.h"
#include "model/status_snapshot.h"
#include "platform/pkcs12.h"
#include "support/atomic_file.h"
#include "support/localization.h"
#include "support/private_files.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

const QString kUi = QStringLiteral("ui");
const QString kIkev2 = QStringLiteral("ikev2");

constexpr int kIkev2DefaultPort = 500;
constexpr int kSslDefaultPort = 443;
constexpr int kHighestPort = 65535;
// A PKCS#12 client certificate is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxCertificateBytes = 1024 * 1024;

// The port as typed: an optional sign and digits, nothing else, in 1-65535; none otherwise.
std::optional<int> typedPort(const QString &text) {
    // toLongLong also accepts blanks around a number, so this pattern is what refuses " 443".
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // "+443" gives 443, while "0", "-5" and "65536" fall outside the range. A run of digits too
    // long for 64 bits leaves ok false.
    if (!ok || value < 1 || value > kHighestPort) return std::nullopt;
    return int(value);
}

// The bytes of a PKCS#12 file that opens with the passphrase; none otherwise. Slow by nature (the key
// derivation) and handed any path (a FIFO, a hung mount): run on a worker. Only a regular file is read,
// and the open never waits for a writer.
std::optional<QByteArray> readCertificate(const QString &path, const QString &passphrase) {
    auto opened = openRegularFile(path);
    if (std::holds_alternative<QString>(opened)) return std::nullopt;
    // One byte more than the limit is asked for: a result of 1048577 bytes proves the file too
    // large without reading the rest, and a file of just 1048576 bytes still passes.
    QByteArray bytes = std::get<std::unique_ptr<QFile>>(opened)->read(kMaxCertificateBytes + 1);
    if (bytes.size() > kMaxCertificateBytes || !pkcs12Opens(bytes, passphrase)) return std::nullopt;
    return bytes;
}

} // namespace

// One setter serves the draft's QString fields, picked by member pointer. The value is stored as
// typed; trimming waits until validation and save, so blanks do not vanish under the user's
// cursor.
void AppModel::setManualField(QString ManualDraft::*field, const QString &value) {
    m_manual.*field = value;
    // A pre-shared key belongs to IKEv2 only; the typed key stays, only the method changes.
    if (field == &ManualDraft::proto && value != kIkev2 && m_manual.auth == QLatin1String("psk"))
        m_manual.auth = QStringLiteral("password");
    publish();
}

// An empty port stands for the protocol's default: 500 for "ikev2", 443 for anything else. A port
// of blanks is not empty, so it goes to typedPort and counts as invalid.
std::optional<int> AppModel::manualPort(const ManualDraft &draft) {
    if (draft.port.isEmpty()) return draft.proto == kIkev2 ? kIkev2DefaultPort : kSslDefaultPort;
    return typedPort(draft.port);
}

// A secret already held for the same method, named by keepsSecret, stands in for one not typed
// again. A pre-shared key is valid with IKEv2 only, and any method other than the two named here
// needs a user name.
bool AppModel::manualDraftValid(const ManualDraft &draft) {
    if (trimBlanks(draft.name).isEmpty() || trimBlanks(draft.host).isEmpty()) return false;
    if (!manualPort(draft)) return false;
    if (draft.auth == QLatin1String("certificate"))
        return !draft.certPath.isEmpty() || draft.keepsSecret == QLatin1String("certificate");
    if (draft.auth == QLatin1String("psk"))
        return (!draft.psk.isEmpty() || draft.keepsSecret == QLatin1String("psk")) && draft.proto == kIkev2;
    return !trimBlanks(draft.username).isEmpty();
}

bool AppModel::manualDraftValid() const {
    return manualDraftValid(m_manual);
}

// Clears the typed key and the certificate passphrase but leaves certPath, which is not a secret.
void AppModel::forgetManualSecrets() {
    m_manual.psk.clear();
    m_manual.certPassword.clear();
}

// A cancelled dialog leaves the path and the shown error as they were. A new choice drops the
// error, which may have been about the file before it.
void AppModel::chooseCertificate() {
    if (!fileDialogs) return;
    const std::optional<QString> path = fileDialogs->askOpenPath(
        {localized(QStringLiteral("label.cert_file")), localized(QStringLiteral("label.cert_filter"))});
    if (!path) return;
    m_manual.certPath = *path;
    m_manualError.clear();
    publish();
}

void AppModel::saveManualNetwork() {
    // The validity check must stay ahead of the parameters: it guarantees that manualPort holds a
    // value when it is dereferenced below.
    if (!manualDraftValid() || m_manualBusy) return;
    const ManualDraft &draft = m_manual;
    const bool ikev2 = draft.proto == kIkev2;
    QJsonObject params{{QStringLiteral("name"), trimBlanks(draft.name)},
                       {QStringLiteral("host"), trimmedInput(draft.host).toLower()},
                       {QStringLiteral("port"), *manualPort(draft)},
                       {QStringLiteral("protocol"), draft.proto},
                       {QStringLiteral("username"), trimBlanks(draft.username)}};
    if (ikev2) params.insert(QStringLiteral("remote_id"), trimBlanks(draft.remoteID));
    params.insert(QStringLiteral("auth"), draft.auth);
    // An empty key gets this far only when keepsSecret is "psk". The parameter is then left out
    // instead of sent empty.
    if (ikev2 && draft.auth == QLatin1String("psk") && !draft.psk.isEmpty())
        params.insert(QStringLiteral("psk"), draft.psk);
    if (!ikev2 && !trimBlanks(draft.group).isEmpty())
        params.insert(QStringLiteral("group"), trimBlanks(draft.group));
    // The id is what makes this an edit; without it the request describes a new network.
    if (!m_manualEditID.isEmpty()) params.insert(QStringLiteral("id"), m_manualEditID);
    m_manualBusy = true;
    m_manualError.clear();
    // An edit that keeps its certificate and names no new file has nothing to check and is sent at
    // once, without certificate parameters.
    if (draft.auth == QLatin1String("certificate") &&
        (!draft.certPath.isEmpty() || draft.keepsSecret != QLatin1String("certificate"))) {
        publish();
        checkCertificateAway(std::move(params), draft.certPath, draft.certPassword);
        return;
    }
    sendManualNetwork(params);
}

void AppModel::checkCertificateAway(QJsonObject params, const QString &path, const QString &passphrase) {
    // The answer comes back on the main thread, and only while the model lives; the save stays busy
    // until then, so no second one starts.
    const QPointer<AppModel> weak(this);
    // The job owns copies of the parameters, path and passphrase, so edits to the draft meanwhile
    // do not reach it. The answer is posted to the application object because the model may be
    // gone by then, and weak is tested only on the main thread.
    QThreadPool::globalInstance()->start([weak, params = std::move(params), path, passphrase] {
        std::optional<QByteArray> bytes = readCertificate(path, passphrase);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, params, passphrase, bytes = std::move(bytes)] {
                if (weak) weak->certificateChecked(params, passphrase, bytes);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::certificateChecked(QJsonObject params, const QString &passphrase,
                                  const std::optional<QByteArray> &bytes) {
    if (!bytes) {
        // The request was never sent, so no reply will come to clear the busy flag; it has to
        // happen here.
        m_manualBusy = false;
        m_manualError = localized(QStringLiteral("label.cert_invalid"));
        publish();
        return;
    }
    params.insert(QStringLiteral("cert_p12_b64"), QString::fromLatin1(bytes->toBase64()));
    params.insert(QStringLiteral("cert_password"), passphrase);
    sendManualNetwork(params);
}

void AppModel::sendManualNetwork(const QJsonObject &params) {
    // Only the protocol, the method and whether this is an edit are logged. The parameters can
    // hold a key or a passphrase and must stay out of the log.
    uiLog(kUi, QStringLiteral("manual save (") + logSafe(jsonText(params, QStringLiteral("protocol"))) +
                   QStringLiteral(", ") + logSafe(jsonText(params, QStringLiteral("auth"))) +
                   QLatin1Char(')') +
                   (params.contains(QStringLiteral("id")) ? QStringLiteral(" edit") : QString()));
    publish();
    call(QStringLiteral("networks.add_manual"), params,
         [](AppModel *m, const RpcOutcome &out) { m->manualSaved(out); });
}

// Ends the save, whatever its outcome. A failure keeps the pane and the draft, typed secrets
// included, so the user can correct and retry; a success leaves for the status pane.
void AppModel::manualSaved(const RpcOutcome &outcome) {
    m_manualBusy = false;
    if (const RpcError *error = rpcError(outcome)) {
        // -32601 is JSON-RPC's "method not found": the service does not know this call.
        if (error->code == -32601)
            m_manualError = localized(QStringLiteral("label.manual_unsupported"));
        else if (!error->zk4Code)
            m_manualError = errorMessage(QStringLiteral("SVC-ERROR"), QString());
        else if (*error->zk4Code == QLatin1String("SVC-CERT-INVALID"))
            m_manualError = localized(QStringLiteral("label.cert_invalid"));
        else
            m_manualError = errorMessage(*error->zk4Code, QString());
        uiLog(kUi, QStringLiteral("manual save failed ") + QString::number(error->code) + u' ' +
                       logSafe(error->zk4Code.value_or(QString())));
        publish();
        return;
    }
    // The service holds the secrets now; the editor keeps no copy of them.
    forgetManualSecrets();
    m_manualError.clear();
    m_manualEditID.clear();
    m_pane = Pane::status;
    statusRefresh();
    const QJsonValue value = std::get<QJsonValue>(outcome);
    // A network the service already had counts as a success too; the user just gets a note as
    // well.
    if (value.isObject() && jsonTrue(value.toObject(), QStringLiteral("already_added"))) {
        uiLog(kUi, QStringLiteral("manual network already added: it opens"));
        showAlreadyAddedNote();
    }
    publish();
}

void AppModel::exportManualNetwork() {
    // Only a network the service already knows has an id to export by.
    if (m_manualEditID.isEmpty()) return;
    call(QStringLiteral("networks.export_manual"), {{QStringLiteral("id"), m_manualEditID}},
         [](AppModel *m, const RpcOutcome &out) { m->manualExported(out); });
}

void AppModel::manualExported(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) {
        m_manualError = error->code == -32601
                            ? localized(QStringLiteral("label.manual_unsupported"))
                            : errorMessage(error->zk4Code.value_or(QStringLiteral("SVC-ERROR")), QString());
        publish();
        return;
    }
    const QJsonValue value = std::get<QJsonValue>(outcome);
    QString text;
    // The text is taken from either reply shape, an object with a "text" string or a bare string.
    if (value.isObject() && value.toObject().value(QStringLiteral("text")).isString())
        text = value.toObject().value(QStringLiteral("text")).toString();
    else if (value.isString())
        text = value.toString();
    else
        return;
    if (!fileDialogs) return;
    // The suggested name follows the draft: "Office" gives "Office.zk4vpn", and an empty name
    // "network.zk4vpn".
    const QString name =
        (m_manual.name.isEmpty() ? QStringLiteral("network") : m_manual.name) + QStringLiteral(".zk4vpn");
    const std::optional<QString> path =
        fileDialogs->askSavePath({localized(QStringLiteral("btn.export_network")), name,
                                  localized(QStringLiteral("label.network_file_filter"))});
    if (!path) return;
    const std::optional<QString> error = writeFileAtomically(*path, text.toUtf8());
    if (!error) {
        uiLog(kUi, QStringLiteral("manual network exported"));
        return;
    }
    // A file that was not written must not read as exported.
    const QString why = *error;
    uiLog(kUi, QStringLiteral("manual network export failed: ") + logSafe(why));
    m_manualError = localized(QStringLiteral("label.export_failed"), {{QStringLiteral("error"), why}});
    publish();
}
