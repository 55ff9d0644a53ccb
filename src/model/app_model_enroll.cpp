/*
 * Adds networks from typed or pasted text, a file or an invitation link. The text lands in
 * m_enrollInput, and startEnroll chooses the route by its content: a manual network description
 * becomes a draft for the manual pane, a link used before opens its network, and anything else
 * goes to the service. The service's reply sets up a confirmation stage held by m_enrollID, and a
 * successful confirmation ends in finishEnroll, which clears the stage and selects the network.
 * Files are read on a worker thread and their text comes back to the main thread.
 */
#include "model/app_model.h"

#include "approvals/cards_model.h"
#include "model/error_message.h"
#include "model/file_dialogs.h"
#include "model/status_snapshot.h"
#include "support/json_number.h"
#include "support/localization.h"
#include "support/private_files.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>

namespace {

const QString kUi = QStringLiteral("ui");

// An exported network or an invitation is a few kilobytes; a larger file is not one.
constexpr qint64 kMaxEnrollFileBytes = 1024 * 1024;

// The UTF-8 text of a small file; none when it cannot be read or is too large to be an input.
// Anyone can hand the program a path: a FIFO would block the open for ever, and a device read without
// end, so only a regular file is read.
std::optional<QString> readEnrollFile(const QString &path, QString *why) {
    // The result holds either the reason for the failure or the open file. why is written only
    // when this function returns none.
    auto opened = openRegularFile(path);
    if (const QString *error = std::get_if<QString>(&opened)) {
        *why = *error;
        return std::nullopt;
    }
    // Reads one byte past the limit to tell a full file from a longer one: 1048576 bytes pass,
    // while 1048577 mean too large. The size needs no separate query, and the rest of a huge file
    // is not read.
    const QByteArray bytes = std::get<std::unique_ptr<QFile>>(opened)->read(kMaxEnrollFileBytes + 1);
    if (bytes.size() > kMaxEnrollFileBytes) {
        *why = QStringLiteral("larger than an exported network can be");
        return std::nullopt;
    }
    // Bytes that are not valid UTF-8 do not fail here; they become replacement characters, and the
    // text is judged later like any other input.
    return QString::fromUtf8(bytes);
}

// A text value of a reply object; the empty text when missing or of another type.
QString textOf(const QJsonObject &object, const char *key) {
    return jsonText(object, QString::fromLatin1(key));
}

} // namespace

void AppModel::setEnrollInput(const QString &input) {
    // An unchanged text emits nothing, so a field that writes back what it was just given does not
    // set off another round.
    if (m_enrollInput == input) return;
    m_enrollInput = input;
    // A different input makes the error about the old one stale.
    m_enrollError.clear();
    m_enrollErrorCode.clear();
    Q_EMIT changed();
}

void AppModel::continueEnroll() {
    const QString trimmed = trimmedInput(m_enrollInput);
    // The log says only whether there was text, not what it was.
    uiLog(kUi, QStringLiteral("enroll field continue (") +
                   (trimmed.isEmpty() ? QStringLiteral("empty") : QStringLiteral("text")) + QLatin1Char(')'));
    if (trimmed.isEmpty()) return;
    // The trimmed text goes back into the field, so the user sees what is sent.
    setEnrollInput(trimmed);
    startEnroll();
}

void AppModel::pasteEnrollLink() {
    const Pasteboard board = readPasteboard ? readPasteboard() : Pasteboard();
    // A link found on the clipboard wins over its plain text. Without a clipboard reader the board
    // is empty and the paste ends below as an empty one.
    const QString text = trimmedInput(enrollLinkFromPasteboard(board).value_or(board.text));
    if (text.isEmpty()) {
        uiLog(kUi, QStringLiteral("enroll paste into field (clipboard empty)"));
        return;
    }
    // Decides only the word in the log. Text of either kind goes into the field, and starting is
    // left to continueEnroll.
    const bool link =
        looksLikeEnrolment(text) || (text.startsWith(u'{') && text.contains(QLatin1String("\"enroll")));
    uiLog(kUi, QStringLiteral("enroll paste into field (clipboard ") +
                   (link ? QStringLiteral("link") : QStringLiteral("other")) + QLatin1Char(')'));
    // Set directly and not through setEnrollInput, which returns early on equal text and would
    // leave an old error standing when the same link is pasted again.
    m_enrollInput = text;
    m_enrollError.clear();
    m_enrollErrorCode.clear();
    publish();
}

void AppModel::importEnrollFile() {
    if (!fileDialogs) return;
    // A cancelled dialog gives no path, and the input and any error stay as they are.
    const std::optional<QString> path =
        fileDialogs->askOpenPath({localized(QStringLiteral("label.choose_file")),
                                  localized(QStringLiteral("label.enroll_file_filter"))});
    if (path) enrollFileChosen(*path);
}

void AppModel::readEnrollFileAway(const QString &path, EnrollFileRead then) {
    // On a worker: a file on a slow or hung mount must not hold the panel. The answer comes back on the
    // main thread, and only while the model lives.
    const QPointer<AppModel> weak(this);
    QThreadPool::globalInstance()->start([weak, path, then = std::move(then)] {
        QString why;
        std::optional<QString> text = readEnrollFile(path, &why);
        // Posted to the application object, because the worker cannot tell whether the model still
        // exists. weak is tested inside the queued call, on the main thread, so the model cannot
        // vanish between the test and then().
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, then, why, text = std::move(text)] {
                if (weak) then(weak.data(), text, why);
            },
            Qt::QueuedConnection);
    });
}

// A file chosen in the dialog starts the enrolment as soon as it is read. One that arrives through
// openEnrollFile is handed to openEnroll instead.
void AppModel::enrollFileChosen(const QString &path) {
    readEnrollFileAway(path, [](AppModel *m, const std::optional<QString> &text, const QString &why) {
        m->enrollFileRead(text, why);
    });
}

void AppModel::enrollFileRead(const std::optional<QString> &text, const QString &why) {
    if (!text) {
        // Silently ignoring the file would leave the user wondering whether anything happened.
        uiLog(kUi, QStringLiteral("enroll file unreadable: ") + logSafe(why));
        m_enrollError = localized(QStringLiteral("label.file_unreadable"));
        // The failure is local and has no service code; one left from an earlier attempt would not
        // match the new text.
        m_enrollErrorCode.clear();
        publish();
        return;
    }
    // startEnroll clears the error itself, so choosing the same file twice also drops the old
    // message, although setEnrollInput then does nothing.
    setEnrollInput(trimmedInput(*text));
    startEnroll();
}

void AppModel::openEnrollFile(const QString &path) {
    readEnrollFileAway(path, [](AppModel *m, const std::optional<QString> &text, const QString &why) {
        m->networkFileRead(text, why);
    });
}

void AppModel::networkFileRead(const std::optional<QString> &text, const QString &why) {
    uiLog(QStringLiteral("applink"), QStringLiteral("network file received (") +
                                         (text ? QString::number(text->size()) + QStringLiteral(" chars)")
                                               : QStringLiteral("unreadable: ") + logSafe(why) + u')'));
    // The pane opens for an unreadable file too, with no text, so there is a place to show the
    // error. The error is set afterwards, so that opening the pane cannot wipe it.
    openEnroll(text ? trimmedInput(*text) : QString());
    if (!text) {
        m_enrollError = localized(QStringLiteral("label.file_unreadable"));
        publish();
    }
    if (cards().hasLoginCard()) showAuthenticatorIfCardWaits();
}

// False means the address is not an invitation and nothing was changed, so the caller may try it
// elsewhere. Only the length of an accepted link is logged.
bool AppModel::openInvitationLink(const QUrl &url) {
    if (!isInviteLink(url)) return false;
    const QString link = canonicalInviteLink(url);
    uiLog(QStringLiteral("applink"), QStringLiteral("invitation link received (https, ") +
                                         QString::number(link.size()) + QStringLiteral(" chars)"));
    openEnroll(link);
    if (cards().hasLoginCard()) showAuthenticatorIfCardWaits();
    return true;
}

void AppModel::startEnroll() {
    uiLog(kUi, QStringLiteral("enroll start clicked"));
    m_enrollError.clear();
    m_enrollErrorCode.clear();
    const QString input = trimmedInput(m_enrollInput);

    if (input.startsWith(u'{')) {
        // Only an object whose kind is the text "manual" takes this route. Broken JSON and other
        // objects fall through and are sent on as they stand.
        const QJsonDocument document = QJsonDocument::fromJson(input.toUtf8());
        if (document.isObject() && textOf(document.object(), "kind") == QLatin1String("manual") &&
            document.object().value(QStringLiteral("kind")).isString()) {
            const QJsonObject local = document.object();
            // The locally parsed object goes along with the reply, for manualParsed to fall back
            // on.
            call(QStringLiteral("networks.parse_manual"), {{QStringLiteral("text"), input}},
                 [local](AppModel *m, const RpcOutcome &out) { m->manualParsed(out, local); });
            return;
        }
    }
    // Answered without asking the service: a link recorded in m_usedEnrolLinks opens the network
    // it once added. The note comes after finishEnroll, which resets the enrolment fields and the
    // pane.
    if (const std::optional<QString> target = usedEnrolLinkTarget(input, m_usedEnrolLinks)) {
        uiLog(kUi, QStringLiteral("enroll link already used \u2192 network ") + logSafe(target->left(8)) +
                       QStringLiteral(" opens"));
        finishEnroll(*target);
        showAlreadyAddedNote();
        return;
    }
    // The text is captured as sent, because the field may have been edited by the time
    // enrollStarted records it.
    call(QStringLiteral("enroll.start"), {{QStringLiteral("uri"), input}},
         [input](AppModel *m, const RpcOutcome &out) { m->enrollStarted(out, input); });
}

void AppModel::manualParsed(const RpcOutcome &outcome, const QJsonObject &local) {
    if (const RpcError *error = rpcError(outcome)) {
        // JSON-RPC's code for an unknown method. m_enrollErrorCode stays empty here, as
        // startEnroll left it.
        if (error->code == -32601) {
            m_enrollError = localized(QStringLiteral("label.manual_unsupported"));
        } else {
            const QString code = error->zk4Code.value_or(QStringLiteral("SVC-REQUEST-INVALID"));
            m_enrollError = errorMessage(code, QString());
            m_enrollErrorCode = code;
        }
        publish();
        return;
    }
    const QJsonValue value = std::get<QJsonValue>(outcome);
    // A reply that is not an object is replaced by the document parsed before the call, so the
    // draft still gets its fields.
    const QJsonObject fields = value.isObject() ? value.toObject() : local;
    ManualDraft draft;
    draft.name = textOf(fields, "name");
    draft.host = textOf(fields, "host");
    // A port that is missing or not readable as an integer leaves the field empty for the user to
    // fill in.
    const std::optional<qint64> port = jsonInt64(fields.value(QStringLiteral("port")));
    draft.port = port ? QString::number(*port) : QString();
    const QJsonValue protocol = fields.value(QStringLiteral("protocol"));
    draft.proto = protocol.isString() ? protocol.toString() : QStringLiteral("ssl");
    draft.remoteID = textOf(fields, "remote_id");
    draft.username = textOf(fields, "username");
    const QJsonValue auth = fields.value(QStringLiteral("auth"));
    draft.auth = auth.isString() ? auth.toString() : QStringLiteral("password");
    draft.group = textOf(fields, "group");
    m_manual = draft;
    // Without this, the draft would be taken for an edit of the manual network opened last.
    m_manualEditID.clear();
    m_manualError.clear();
    uiLog(kUi, QStringLiteral("pane manual (imported file)"));
    m_pane = Pane::manual;
    publish();
}

// The service's own message goes only to the log. The user sees the text chosen by code, with
// SVC-ERROR standing in when there is none.
void AppModel::enrollFailed(const RpcError &error) {
    uiLog(kUi, QStringLiteral("enroll error ") + logSafe(error.zk4Code.value_or(QString())) +
                   QStringLiteral(": ") + logSafe(error.message));
    const QString code = error.zk4Code.value_or(QStringLiteral("SVC-ERROR"));
    setEnrollError(code, errorMessage(code, QString()));
}

void AppModel::enrollStarted(const RpcOutcome &outcome, const QString &sent) {
    if (const RpcError *error = rpcError(outcome)) return enrollFailed(*error);
    const QJsonValue value = std::get<QJsonValue>(outcome);
    const QJsonObject reply = value.isObject() ? value.toObject() : QJsonObject();
    const QString profileID = textOf(reply, "profile_id");
    // The flag counts only together with an id, since there would be no network to open without
    // one.
    if (jsonTrue(reply, QStringLiteral("already_enrolled")) && !profileID.isEmpty()) {
        uiLog(kUi, QStringLiteral("enroll: profile ") + logSafe(profileID.left(8)) +
                       QStringLiteral(" already on this device \u2192 its network opens"));
        // Remembered under the trimmed text that was sent, so the next start with this link is
        // settled in startEnroll without a call.
        m_usedEnrolLinks.insert(trimmedInput(sent), profileID);
        finishEnroll(profileID);
        showAlreadyAddedNote();
        return;
    }
    m_enrollID = textOf(reply, "enroll_id");
    QString org = textOf(reply, "org_name");
    if (org.isEmpty()) org = textOf(reply, "tenant_id");
    const QString user = textOf(reply, "user");
    const std::optional<QJsonObject> plan = jsonObject(reply, QStringLiteral("key_plan"));
    const bool hardwareKey = plan && jsonTrue(*plan, QStringLiteral("hw_key"));
    m_enrollOrg = org;
    m_enrollUser = user;
    m_enrollHost.clear();
    // The first key that holds text wins: a reply with "host" and "gate" but no "server" gives the
    // value of "host". The field is cleared beforehand, so a reply with none of them does not show
    // the host of an earlier enrolment.
    for (const char *key : {"server", "host", "gate"}) {
        if (reply.value(QString::fromLatin1(key)).isString()) {
            m_enrollHost = textOf(reply, key);
            break;
        }
    }
    const std::optional<QJsonObject> branding = jsonObject(reply, QStringLiteral("branding"));
    // A logo given under branding wins over the one at the top level of the reply.
    if (branding && branding->value(QStringLiteral("logo")).isString())
        m_enrollLogoSrc = textOf(*branding, "logo");
    else
        m_enrollLogoSrc = textOf(reply, "logo");
    m_enrollTitle = localized(QStringLiteral("enroll.title"), {{QStringLiteral("org"), org}});
    m_enrollText =
        localized(hardwareKey ? QStringLiteral("enroll.body_tpm") : QStringLiteral("enroll.body_sw"),
                  {{QStringLiteral("org"), org}, {QStringLiteral("user"), user}});
    publish();
}

void AppModel::confirmEnrollClicked() {
    uiLog(kUi, QStringLiteral("enroll confirm clicked"));
    // An empty id means no confirmation stage is open, as after a cancel or a finished enrolment.
    if (m_enrollID.isEmpty()) return;
    // In a state that is still changing, the service is first brought to disconnected, and the
    // confirmation follows from there.
    if (isTransitionalState(m_state))
        disconnectThenConfirmEnroll();
    else
        confirmEnroll();
}

void AppModel::confirmEnroll() {
    call(QStringLiteral("enroll.confirm"), {{QStringLiteral("enroll_id"), m_enrollID}},
         [](AppModel *m, const RpcOutcome &out) { m->enrollConfirmed(out); });
}

void AppModel::disconnectThenConfirmEnroll() {
    // The confirm stage stays with the reason, so the same button tries again.
    disconnectThen(
        QStringLiteral("enrolment confirmation"), [this] { confirmEnroll(); },
        [this] {
            // disconnectWaitTick publishes after this callback. m_enrollID is left as it is, which
            // is what keeps the stage open.
            m_enrollError = localized(QStringLiteral("label.enroll_not_disconnected"));
            m_enrollErrorCode.clear();
        });
}

void AppModel::enrollConfirmed(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) return enrollFailed(*error);
    const QJsonValue value = std::get<QJsonValue>(outcome);
    const QString profileID = value.isObject() ? textOf(value.toObject(), "profile_id") : QString();
    // Has to come before m_enrollInput is cleared below, as that text is the key.
    m_usedEnrolLinks.insert(trimmedInput(m_enrollInput), profileID);
    uiLog(kUi, QStringLiteral("enrolled \u2192 network ") + logSafe(profileID.left(8)) +
                   QStringLiteral(" selected"));
    m_enrollID.clear();
    m_enrollInput.clear();
    m_enrollText.clear();
    finishEnroll(profileID);
}

// Leaves m_enrollInput alone, so the user returns to the text that was entered. Nothing is sent to
// the service.
void AppModel::cancelEnroll() {
    uiLog(kUi, QStringLiteral("enroll cancel clicked"));
    m_enrollID.clear();
    m_enrollText.clear();
    publish();
}

void AppModel::finishEnroll(const QString &networkID) {
    m_enrollID.clear();
    m_enrollInput.clear();
    m_enrollText.clear();
    m_enrollError.clear();
    m_enrollErrorCode.clear();
    m_pane = Pane::status;
    // Published before the selection is requested, so the enrolment pane closes without waiting
    // for the service.
    publish();
    if (!networkID.isEmpty()) {
        // False selects without connecting. When the reply named no network, only the status is
        // asked for.
        selectNetwork(networkID, false);
        return;
    }
    statusRefresh();
}
