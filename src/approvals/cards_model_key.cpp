/*
 * Creates, registers, renews and removes this computer's approval key, and turns the service's
 * last status into the texts that describe it. A set-up runs as a chain of callbacks:
 * beginApprovalKeySetUp may put a sign-in first, then setUpApprovalKey, keyMade, prepared,
 * registerApprovalKey and registered hand the fresh key along. From setUpApprovalKey on, success
 * and failure both end in finishStep, which frees approvalBusy and asks for a new status. Recorded
 * keys live in the UI settings as a map from key id to handle; a second map holds keys whose
 * registration is in doubt until settleApprovalKeys empties it.
 */
#include "approvals/cards_model.h"

#include "approvals/card_entry.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSet>

namespace {

const QString kTag = QStringLiteral("approval");
const QString kSignatureInvalid = QStringLiteral("SVC-CARD-SIGNATURE-INVALID");

void keyLog(const QString &text) {
    uiLog(kTag, text);
}

// Only a JSON true counts: a missing field, the string "true" or the number 1 all give false.
bool flag(const QJsonObject &object, const QString &name) {
    const QJsonValue value = object.value(name);
    return value.isBool() && value.toBool();
}

// Queues f on the application object's thread and drops it if the model is gone by then. The
// pointer is tested when the queued call runs, not when it is posted, because the model can be
// destroyed in between.
template<class F> void onMainHolding(QPointer<CardsModel> weak, F f) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, f = std::move(f)] {
            if (weak) f(weak.data());
        },
        Qt::QueuedConnection);
}

// Maps key id to key store handle; settings without the entry count as no keys. The result is a
// copy, so a change takes effect only when it is assigned back to UiSettings and saved.
QMap<QString, QString> storedKeys() {
    return UiSettings::shared().approvalKeys.value_or(QMap<QString, QString>());
}

} // namespace

bool CardsModel::approvalSupported() const {
    return approvalStatus && flag(*approvalStatus, QStringLiteral("supported"));
}

// Empty both when there is no status and when the status has no "key" object; a caller that must
// tell these apart has to check approvalStatus itself.
std::optional<QJsonObject> CardsModel::approvalKeyInfo() const {
    if (!approvalStatus) return std::nullopt;
    const QJsonValue info = approvalStatus->value(QStringLiteral("key"));
    return info.isObject() ? std::optional(info.toObject()) : std::nullopt;
}

bool CardsModel::approvalKeyRevoked() const {
    const auto info = approvalKeyInfo();
    return info && flag(*info, QStringLiteral("revoked"));
}

QString CardsModel::approvalMethodText() const {
    const QMap<QString, QString> keys = storedKeys();
    // Iterating a QMap this way yields its values, so the prefix is tested on handles, not on key
    // ids. One fingerprint handle decides the text, whatever biometricsAvailable() says now.
    const bool fingerprintKey = std::any_of(keys.cbegin(), keys.cend(), [](const QString &handle) {
        return handle.startsWith(QLatin1String("bio/"));
    });
    if (fingerprintKey) return localized(QStringLiteral("bio.method.touch_id"));
    return localized(key->biometricsAvailable() ? QStringLiteral("bio.method.either")
                                                : QStringLiteral("bio.method.password"));
}

QString CardsModel::approvalStateText() const {
    if (!approvalStatus) return {};
    // The order decides which text wins: an old service is named before the general unsupported
    // case, and a revoked key before a stale one. A key that is both revoked and stale is shown as
    // revoked.
    if (flag(*approvalStatus, QStringLiteral("service_old")))
        return localized(QStringLiteral("approval.state.service_old"));
    if (!approvalSupported() || !key->available())
        return localized(QStringLiteral("approval.state.unsupported"));
    if (approvalKeyInfo()) {
        if (approvalKeyRevoked()) return localized(QStringLiteral("approval.state.revoked"));
        if (approvalKeyStale) return localized(QStringLiteral("approval.state.fingers_changed"));
        return localized(QStringLiteral("approval.state.on"),
                         {{QStringLiteral("method"), approvalMethodText()}});
    }
    return localized(QStringLiteral("approval.state.none"));
}

QString CardsModel::approvalStateLabel() const {
    const QString text = approvalStateText();
    return text.isEmpty() ? localized(QStringLiteral("approval.state.none")) : text;
}

QString CardsModel::serviceOldNote() const {
    return approvalStatus && flag(*approvalStatus, QStringLiteral("service_old"))
               ? localized(QStringLiteral("approval.msg.service_old"))
               : QString();
}

QString CardsModel::initialWindowNote() const {
    // approvalSupported() is true only with a status, which makes the dereference of
    // approvalStatus below valid, so this test has to stay first.
    if (!approvalSupported() || !key->available() || approvalKeyInfo()) return {};
    const std::optional<QDateTime> until =
        parseCardDate(approvalStatus->value(QStringLiteral("initial_until")));
    if (!until || *until <= Clock::current().now()) return {};
    return localized(QStringLiteral("approval.window"),
                     {{QStringLiteral("time"), until->toLocalTime().toString(QStringLiteral("HH:mm"))}});
}

QString CardsModel::approvalRefNote() const {
    return approvalCode.isEmpty()
               ? QString()
               : localized(QStringLiteral("card.why.ref"), {{QStringLiteral("code"), approvalCode}});
}

QString CardsModel::approvalProtectionNote() const {
    const QString protection = key->protection();
    if (protection == QLatin1String("hardware")) return localized(QStringLiteral("approval.protection.tpm"));
    if (protection == QLatin1String("software"))
        return localized(QStringLiteral("approval.protection.software"));
    return {};
}

void CardsModel::learnApprovalKeyStore() {
    // Set before the call, so the store is probed once per model, even if this is called again
    // while the answer is pending.
    if (m_storeAsked) return;
    m_storeAsked = true;
    key->detectStore([weak = QPointer<CardsModel>(this)] {
        if (!weak) return;
        weak->noteStoreUnavailable();
        weak->changed();
    });
}

void CardsModel::beginApprovalKeySetUp() {
    if (approvalBusy) return;
    const QJsonValue registerWith =
        approvalStatus ? approvalStatus->value(QStringLiteral("register_with")) : QJsonValue();
    // Only a present but empty "register_with" string leads to a sign-in first, and only if
    // startSignIn is set. A missing status, a missing field or a grant such as "stepup" goes
    // straight to the set-up.
    if (!(registerWith.isString() && registerWith.toString().isEmpty() && startSignIn))
        return setUpApprovalKey();

    approvalBusy = true;
    approvalCode.clear();
    approvalMessage = localized(connected() ? QStringLiteral("approval.msg.signin_reconnect")
                                            : QStringLiteral("approval.msg.signin_first"));
    changed();
    keyLog(QStringLiteral("a sign-in with the second step comes first: starting it"));
    startSignIn([weak = QPointer<CardsModel>(this)](bool signedIn) {
        onMainHolding(weak, [signedIn](CardsModel *m) {
            // Busy is released before the status is refreshed, since setUpApprovalKey returns at
            // once while it is set. The user can therefore start another set-up before the refresh
            // answers, which the check inside handles.
            m->approvalBusy = false;
            m->refreshApprovalStatus([weak = QPointer<CardsModel>(m), signedIn] {
                if (!weak) return;
                // The grant is read from the refreshed status, not inferred from signedIn: a
                // completed sign-in can still leave no grant, and signedIn only picks the message
                // and log text below.
                const QString grant =
                    weak->approvalStatus
                        ? weak->approvalStatus->value(QStringLiteral("register_with")).toString()
                        : QString();
                if (weak->approvalBusy) {
                    // The user pressed "Set up" again while this status was on its way.
                    keyLog(QStringLiteral("signed in with the second step: a set-up is already under way"));
                    return;
                }
                if (grant == QLatin1String("stepup") || grant == QLatin1String("initial")) {
                    keyLog(QStringLiteral("signed in with the second step: setting up the key"));
                    weak->approvalMessage.clear();
                    weak->changed();
                    weak->setUpApprovalKey();
                    return;
                }
                keyLog(QStringLiteral("no step-up grant after the sign-in (signed in %1)")
                           .arg(signedIn ? QStringLiteral("true") : QStringLiteral("false")));
                weak->approvalMessage = localized(signedIn ? QStringLiteral("approval.msg.no_second_step")
                                                           : QStringLiteral("approval.msg.signin_cancelled"));
                weak->changed();
            });
        });
    });
}

// approvalBusy stays set from here through the asynchronous steps until finishStep clears it, so a
// second press, or turnOffApprovalKey, does nothing meanwhile.
void CardsModel::setUpApprovalKey() {
    if (approvalBusy) return;
    approvalBusy = true;
    approvalMessage.clear();
    approvalCode.clear();
    changed();
    const QString reason = localized(QStringLiteral("approval.reason"), {{QStringLiteral("org"), org()}});
    if (!key->available())
        return keyMade(
            ApprovalKeyError::unavailable(QStringLiteral("no key store: ") + key->unavailableReason()),
            reason);
    key->create(key->biometricsAvailable(), [weak = QPointer<CardsModel>(this), reason](const auto &made) {
        if (weak) weak->keyMade(made, reason);
    });
}

void CardsModel::keyMade(const ApprovalKeyOutcome<NewApprovalKey> &made, const QString &reason) {
    if (const auto *error = std::get_if<ApprovalKeyError>(&made)) {
        if (error->kind == ApprovalKeyError::Kind::unavailable) {
            keyLog(logSafe(error->message));
            return finishStep(localized(QStringLiteral("approval.msg.unavailable")), QString());
        }
        return finishStep(localized(QStringLiteral("approval.msg.cancelled")), QString());
    }
    const NewApprovalKey fresh = std::get<NewApprovalKey>(made);
    const QJsonObject params{
        {QStringLiteral("pubkey"), QString::fromLatin1(fresh.spki.toBase64())},
        {QStringLiteral("alg"), fresh.alg},
        {QStringLiteral("key_protection"), fresh.keyProtection},
        {QStringLiteral("user_verification"), fresh.userVerification},
        {QStringLiteral("attestation"), fresh.attestation},
    };
    rpc.call(QStringLiteral("approval_key.prepare"), params,
             [weak = QPointer<CardsModel>(this), fresh, reason](const RpcOutcome &outcome) {
                 onMainHolding(
                     weak, [fresh, reason, outcome](CardsModel *m) { m->prepared(fresh, reason, outcome); });
             });
}

void CardsModel::prepared(const NewApprovalKey &fresh, const QString &reason, const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) {
        // The register call has not been made yet, so the fresh key is of no use and is removed
        // from the store before the failure is reported.
        key->forget(fresh.handle);
        return failStep(*error);
    }
    const QJsonValue result = std::get<QJsonValue>(outcome);
    const QJsonObject reply = result.isObject() ? result.toObject() : QJsonObject();
    const QString prepareID = reply.value(QStringLiteral("prepare_id")).toString();
    // Any context other than "renewal", including a missing one, registers without a previous
    // signature. A renewal must first be signed with the key that prev_key_id names.
    if (reply.value(QStringLiteral("context")).toString() != QLatin1String("renewal"))
        return registerApprovalKey(fresh, prepareID, std::nullopt);

    const QString previous = storedKeys().value(reply.value(QStringLiteral("prev_key_id")).toString());
    // Captures fresh by reference, which holds because giveUp is called only within this function.
    // The signing callback below may run later and captures copies instead.
    const auto giveUp = [this, &fresh](const QString &message) {
        key->forget(fresh.handle);
        failStep(RpcError{-1, message, kSignatureInvalid, std::nullopt});
    };
    if (previous.isEmpty()) return giveUp(QStringLiteral("previous approval key not on this computer"));
    // A renewal challenge the service did not give cannot be answered with a signature of nothing.
    const QByteArray::FromBase64Result input = QByteArray::fromBase64Encoding(
        reply.value(QStringLiteral("input")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!input || input.decoded.isEmpty()) return giveUp(QStringLiteral("no renewal challenge to sign"));
    std::ignore = signWithHandle(
        *key, previous, input.decoded, reason,
        [weak = QPointer<CardsModel>(this), fresh, prepareID,
         previous](const ApprovalKeyOutcome<QByteArray> &signature) {
            if (!weak) return;
            // The signature travels with the handle that made it, so registered() knows which old
            // key to drop. Until then the previous key stays in the store, so a refused or failed
            // renewal leaves it in place.
            if (const auto *bytes = std::get_if<QByteArray>(&signature))
                return weak->registerApprovalKey(fresh, prepareID, PreviousKey{previous, base64Url(*bytes)});
            const ApprovalKeyError &error = std::get<ApprovalKeyError>(signature);
            weak->key->forget(fresh.handle);
            if (error.kind == ApprovalKeyError::Kind::unavailable)
                return weak->failStep(RpcError{-1, error.message, kSignatureInvalid, std::nullopt});
            weak->finishStep(localized(QStringLiteral("approval.msg.cancelled")), QString());
        });
}

void CardsModel::registerApprovalKey(const NewApprovalKey &fresh, const QString &prepareID,
                                     const std::optional<PreviousKey> &previous) {
    QJsonObject params{{QStringLiteral("prepare_id"), prepareID}};
    if (previous) params.insert(QStringLiteral("prev_sig"), previous->signature);
    rpc.call(QStringLiteral("approval_key.register"), params,
             [weak = QPointer<CardsModel>(this), fresh, previous](const RpcOutcome &outcome) {
                 onMainHolding(weak, [fresh, previous, outcome](CardsModel *m) {
                     if (const RpcError *error = rpcError(outcome)) {
                         // The link failed with the request possibly delivered: the server may
                         // have registered the key, so it is not thrown away on a guess.
                         if (error->zk4Code == QLatin1String("SVC-NO-SERVICE"))
                             return m->registerLost(fresh, previous, *error);
                         // Other errors are taken as a refusal, so the fresh key is dropped; the
                         // previous key of a renewal is not touched.
                         m->key->forget(fresh.handle);
                         return m->failStep(*error);
                     }
                     const QJsonValue result = std::get<QJsonValue>(outcome);
                     const QJsonValue id = result.toObject().value(QStringLiteral("key_id"));
                     // Falls back to the id computed from the public key when the reply names
                     // none, so the handle is still filed under a key id.
                     m->registered(fresh, previous,
                                   id.isString() ? id.toString() : approvalKeyID(fresh.spki));
                 });
             });
}

void CardsModel::registerLost(const NewApprovalKey &fresh, const std::optional<PreviousKey> &previous,
                              const RpcError &error) {
    // The server may have the new key or, for a renewal, still the previous one: both are kept, and the
    // record outlives this run, so the next status settles the new one even after a restart.
    keyLog(QStringLiteral("registration answer lost (%1): the key waits for the service's status%2")
               .arg(logSafe(error.message),
                    previous ? QStringLiteral(", the previous key is kept") : QString()));
    QMap<QString, QString> unconfirmed =
        UiSettings::shared().unconfirmedApprovalKeys.value_or(QMap<QString, QString>());
    // Added to the existing map, so keys left in doubt by earlier attempts are kept too. The
    // record is saved before failStep, which starts the status refresh.
    unconfirmed.insert(approvalKeyID(fresh.spki), fresh.handle);
    UiSettings::shared().unconfirmedApprovalKeys = unconfirmed;
    saveUiSettings();
    failStep(error);
}

// Needs a current approvalStatus: approvalKeyInfo() is empty without a status too, and the branch
// below would then forget the waiting keys.
void CardsModel::settleApprovalKeys() {
    const auto unconfirmed = UiSettings::shared().unconfirmedApprovalKeys;
    if (unconfirmed && !unconfirmed->isEmpty()) {
        // All the status says of keys is whether this computer has one registered, and whether it is
        // revoked: with one, a key whose registration answer was lost may be it and is kept, filed under
        // the id of its public key (as a reply without "key_id" files it); without one it is not.
        if (approvalKeyInfo() && !approvalKeyRevoked()) {
            keyLog(QStringLiteral("the service has a key for this computer: keeping the one whose "
                                  "registration answer was lost"));
            QMap<QString, QString> keys = storedKeys();
            keys.insert(*unconfirmed);
            UiSettings::shared().approvalKeys = keys;
            // Replaces the message only while the code of a lost connection is still shown, so a
            // message that carries another code, or none, stays.
            if (approvalCode == QLatin1String("SVC-NO-SERVICE")) {
                approvalMessage = localized(QStringLiteral("approval.msg.done"));
                approvalCode.clear();
            }
        } else {
            keyLog(QStringLiteral("the service has no key for this computer: forgetting the one whose "
                                  "registration answer was lost"));
            for (const QString &handle : *unconfirmed)
                key->forget(handle);
        }
        UiSettings::shared().unconfirmedApprovalKeys.reset();
        saveUiSettings();
    }
    // Comes last: the waiting keys must already be among the recorded ones, or their files would
    // look unrecorded and be deleted.
    removeUnrecordedKeyFiles();
}

void CardsModel::removeUnrecordedKeyFiles() {
    // Once a run, never while a step has a key that is not recorded yet, and not when ui.json, the record,
    // could not be read.
    if (m_keyFilesChecked || approvalBusy || uiSettingsAreDefaultsForAnUnreadableFile()) return;
    // Set only past the guards, so a sweep skipped while a step was busy is tried again at the
    // next call.
    m_keyFilesChecked = true;
    QSet<QString> recorded;
    for (const QString &handle : storedKeys())
        if (const auto name = keyFileName(handle)) recorded.insert(*name);
    const QStringList files = QDir(key->dir()).entryList({QStringLiteral("*.key")}, QDir::Files);
    for (const QString &name : files) {
        if (recorded.contains(name)) continue;
        // Only files of the key store's own naming are its keys; anything else in the folder stays.
        const QString handle = QStringLiteral("bio/") + name.chopped(4); // its recorded fingers go too
        if (!keyFileName(handle)) continue;
        keyLog(QStringLiteral("removing the key file %1: no recorded key names it").arg(name.left(8)));
        key->forget(handle);
    }
}

void CardsModel::registered(const NewApprovalKey &fresh, const std::optional<PreviousKey> &previous,
                            const QString &keyID) {
    QMap<QString, QString> keys = storedKeys();
    keys.insert(keyID, fresh.handle);
    // For a renewal the old key leaves both the store and the map. Entries are removed by handle,
    // not by id, so each id that points to the old key disappears.
    if (previous) {
        key->forget(previous->handle);
        keys.removeIf([&previous](const auto &entry) { return entry.value() == previous->handle; });
    }
    UiSettings::shared().approvalKeys = keys;
    saveUiSettings();
    approvalKeyStale = false;
    finishStep(localized(QStringLiteral("approval.msg.done")), QString());
}

void CardsModel::turnOffApprovalKey() {
    if (approvalBusy) return;
    approvalBusy = true;
    approvalMessage.clear();
    approvalCode.clear();
    changed();
    // The service is told first; local keys are dropped only after it agrees, so a failed call
    // leaves them recorded here.
    rpc.call(QStringLiteral("approval_key.forget"), {},
             [weak = QPointer<CardsModel>(this)](const RpcOutcome &outcome) {
                 onMainHolding(weak, [outcome](CardsModel *m) { m->forgetApprovalKeyReply(outcome); });
             });
}

void CardsModel::forgetApprovalKeyReply(const RpcOutcome &outcome) {
    if (const RpcError *error = rpcError(outcome)) return failStep(*error);
    const QMap<QString, QString> keys = storedKeys();
    QSet<QString> handles(keys.cbegin(), keys.cend());
    for (const QString &handle : std::as_const(handles))
        key->forget(handle);
    UiSettings::shared().approvalKeys = QMap<QString, QString>();
    saveUiSettings();
    approvalKeyStale = false;
    finishStep(localized(QStringLiteral("approval.msg.off")), QString());
}

void CardsModel::failStep(const RpcError &error) {
    keyLog(QStringLiteral("setup failed %1: %2")
               .arg(logSafe(error.zk4Code.value_or(QString())), logSafe(error.message)));
    // An error without a code is given SVC-ERROR, so that codeText and the reference line have
    // something to work with.
    const QString code = error.zk4Code.value_or(QStringLiteral("SVC-ERROR"));
    finishStep(codeText(code), code);
}

// Clears busy before the refresh, so that status handling such as removeUnrecordedKeyFiles is not
// held back by the flag. A step that ended without coming here would block later set-ups and
// turn-offs.
void CardsModel::finishStep(const QString &text, const QString &code) {
    approvalBusy = false;
    approvalMessage = text;
    approvalCode = code;
    refreshApprovalStatus();
}
