/*
 * Answers the service's requests to confirm the person at the keyboard, one at a time.
 * handleConsent() sends an "ask" one of two ways: plainBranch() prompts through the verifier,
 * signingBranch() has the approval key sign the service's input. beginAsking() sets askingID and a
 * new m_request, and a later result counts only if stillAsking() finds both unchanged. A request
 * that gets its result passes through returnToIdle() and then reply(), in that order; one that is
 * withdrawn or replaced ends without a reply.
 */
#include "approvals/biometric_gate.h"

#include "support/json_number.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QByteArray>
#include <QCoreApplication>

#include <utility>

namespace {

const QString kTag = QStringLiteral("biometric");
// From here down the texts go to the service as "detail" in consent.reply, so changing the wording
// changes what it receives.
const QString kCancelled = QStringLiteral("cancelled");
const QString kReaderUnavailable = QStringLiteral("reader unavailable");
const QString kLockedOut = QStringLiteral("locked out");
const QString kNoMatch = QStringLiteral("no match or no sample in time");
const QString kNoKey = QStringLiteral("no approval key");
const QString kKeyUnavailable = QStringLiteral("approval key unavailable");

void gateLog(const QString &text) {
    uiLog(kTag, text);
}

QString idText(const std::optional<qint64> &id) {
    return id ? QString::number(*id) : QStringLiteral("none");
}

// Codes that mean there is no reader to use. Lockout is left out because callers report it as its
// own detail, "locked out".
bool readerGone(int code) {
    return code == VerifyError::biometryNotAvailable || code == VerifyError::biometryNotEnrolled ||
           code == VerifyError::biometryNotPaired || code == VerifyError::biometryDisconnected;
}

} // namespace

BiometricGate::BiometricGate(RpcClient &rpc, std::unique_ptr<ApprovalKeyProvider> key,
                             std::function<void()> changed, std::function<QString()> org, QObject *parent)
    : QObject(parent)
    , rpc(rpc)
    , changed(std::move(changed))
    , org(std::move(org))
    , key(std::move(key)) {}

// An event whose "consent_id" yields no integer is handled under id 0. Neither "done" nor an
// ignored event is answered with a reply.
void BiometricGate::handleConsent(const ConsentEvent &params) {
    const qint64 id = jsonInt64(params.value(QStringLiteral("consent_id"))).value_or(0);
    const QString action = params.value(QStringLiteral("action")).toString();

    if (action == QStringLiteral("done")) {
        if (askingID == id) {
            // Withdrawing the prompt: its late reply finds the gate idle and is dropped.
            const auto open = std::exchange(ctx, nullptr);
            // Cleared before invalidate(), so an answer set off by the withdrawal no longer
            // matches a request being asked.
            askingID.reset();
            if (open) open->invalidate();
            if (changed) changed();
        } else {
            gateLog(QStringLiteral("done for consent %1 ignored (asking %2)").arg(id).arg(idText(askingID)));
        }
        return;
    }
    if (action != QStringLiteral("ask") ||
        params.value(QStringLiteral("kind")).toString() != QStringLiteral("biometric"))
        return;
    // A repeated "ask" for the id on screen keeps the open prompt and its m_request, so the answer
    // the user is about to give still counts.
    if (askingID == id) return;
    // A prompt of another request disappears; its late result is dropped as stale.
    if (const auto open = std::exchange(ctx, nullptr)) open->invalidate();

    const QJsonValue sign = params.value(QStringLiteral("sign"));
    gateLog(QStringLiteral("service asks (consent %1, reason %2%3)")
                .arg(id)
                .arg(logSafe(params.value(QStringLiteral("reason")).toString()),
                     params.contains(QStringLiteral("sign")) ? QStringLiteral(", own sign-in signature")
                                                             : QString()));
    if (sign.isObject()) return signingBranch(id, sign.toObject());
    // Only a JSON true allows the password; a missing value, a string or a number counts as false,
    // the stricter rule.
    const QJsonValue allow = params.value(QStringLiteral("allow_passcode"));
    plainBranch(id, allow.isBool() && allow.toBool());
}

QString BiometricGate::reason() const {
    return localized(QStringLiteral("approval.reason"), {{QStringLiteral("org"), org ? org() : QString()}});
}

// Reads m_request when called, so it must run after beginAsking(); a callback made earlier would
// carry the previous number and its result would be dropped.
std::function<void(VerifyResult)> BiometricGate::onMainFor(qint64 id,
                                                           std::function<void(const VerifyResult &)> step) {
    return [weak = QPointer<BiometricGate>(this), id, request = m_request,
            step = std::move(step)](const VerifyResult &result) {
        // Queued even when the verifier answers on the main thread. The step therefore never runs
        // inside evaluate(), where returnToIdle() would clear ctx only for the caller to set it
        // again to the finished prompt.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, id, request, step, result] {
                // `step` holds a plain pointer to the gate, so this test must come first. It runs
                // on the gate's own thread, so the gate cannot go away between the test and the
                // step.
                if (!weak) return;
                if (!weak->stillAsking(id, request)) {
                    gateLog(QStringLiteral("result for consent %1 dropped, not sent (%2; asking %3)")
                                .arg(id)
                                .arg(result.ok ? QStringLiteral("ok") : QStringLiteral("failed"),
                                     idText(weak->askingID)));
                    return;
                }
                step(result);
            },
            Qt::QueuedConnection);
    };
}

// The reader check picks the prompt. A usable reader gets the fingerprint prompt, with the
// password as a later fallback if allowed. An unusable one goes straight to the password if
// allowed; if not, a lockout still gets a fingerprint prompt and any other code is answered
// without a prompt.
void BiometricGate::plainBranch(qint64 id, bool allowPasscode) {
    beginAsking(id);
    UserVerifier &verifier = key->verifier();
    const VerifyCheck check = verifier.canEvaluate(VerifyPolicy::biometrics);
    const auto first = [this, id](bool allow) {
        return onMainFor(id, [this, id, allow](const VerifyResult &r) { firstResult(id, allow, r); });
    };
    if (check.ok) {
        ctx = verifier.evaluate(VerifyPolicy::biometrics, reason(), first(allowPasscode));
        return;
    }
    gateLog(QStringLiteral("reader check failed (error %1)").arg(check.code));
    if (allowPasscode) {
        gateLog(QStringLiteral("reader not usable (%1); asking for the password").arg(check.code));
        // Passing true for `direct` records that no fingerprint prompt came before, so a success
        // here is reported as "passcode".
        ctx = verifier.evaluate(
            VerifyPolicy::ownerAuthentication, reason(),
            onMainFor(id, [this, id](const VerifyResult &r) { passwordResult(id, true, std::nullopt, r); }));
        return;
    }
    if (check.code == VerifyError::biometryLockout) {
        // The reader is there but locked out: the attempt tells the user so.
        ctx = verifier.evaluate(VerifyPolicy::biometrics, reason(), first(false));
        return;
    }
    gateLog(QStringLiteral("no reader on this computer and the rule requires one"));
    returnToIdle();
    gateLog(QStringLiteral("result reader unavailable"));
    reply(id, false, kReaderUnavailable);
}

// Ends the request or moves it on to the password. A cancel of any of the three kinds ends it even
// when the password is allowed; any other failure then opens the fallback.
void BiometricGate::firstResult(qint64 id, bool allowPasscode, const VerifyResult &result) {
    if (result.ok) {
        returnToIdle();
        gateLog(QStringLiteral("result ok (biometric)"));
        return reply(id, true, QString(), QStringLiteral("biometric"));
    }
    QString detail;
    // A failure without a code is a plain mismatch or timeout, so it either leads to the password
    // or is reported as no match.
    if (!result.code) {
        if (allowPasscode) return passwordFallback(id, std::nullopt);
        detail = kNoMatch;
    } else {
        // The order of the tests matters. With the password allowed, biometryLockout goes to
        // passwordFallback() and is remembered there as firstCode; without it, the same code falls
        // through to "locked out".
        const int code = *result.code;
        if (code == VerifyError::userCancel || code == VerifyError::appCancel)
            detail = kCancelled;
        else if (allowPasscode && code != VerifyError::systemCancel)
            return passwordFallback(id, code);
        else if (code == VerifyError::systemCancel)
            detail = kCancelled;
        else if (readerGone(code))
            detail = kReaderUnavailable;
        else if (code == VerifyError::biometryLockout)
            detail = kLockedOut;
        else
            detail = kNoMatch;
    }
    returnToIdle();
    gateLog(QStringLiteral("result ") + detail +
            (result.code ? QStringLiteral(" (error %1)").arg(*result.code) : QString()));
    reply(id, false, detail);
}

// Continues the same request: beginAsking() is not called again, so askingID and m_request stay as
// they are and "done" can still withdraw this second prompt through ctx.
void BiometricGate::passwordFallback(qint64 id, std::optional<int> firstCode) {
    ctx = key->verifier().evaluate(VerifyPolicy::ownerAuthentication, reason(),
                                   onMainFor(id, [this, id, firstCode](const VerifyResult &r) {
                                       passwordResult(id, false, firstCode, r);
                                   }));
}

void BiometricGate::passwordResult(qint64 id, bool direct, std::optional<int> firstCode,
                                   const VerifyResult &result) {
    // An empty firstCode never equals biometryLockout, so a first attempt that failed without a
    // code gives "either" in the log, not "passcode".
    if (result.ok) {
        // After any other first failure either a fingerprint or the password may have confirmed.
        const bool password = direct || firstCode == VerifyError::biometryLockout;
        returnToIdle();
        gateLog(QStringLiteral("result ok (%1)")
                    .arg(password ? QStringLiteral("passcode") : QStringLiteral("either")));
        // When it is unclear which of the two confirmed, the method stays empty and reply() leaves
        // the field out instead of naming one.
        return reply(id, true, QString(), password ? QStringLiteral("passcode") : QString());
    }
    // The 0 only fills in for a missing code. The tests below also check result.code, so a failure
    // without a code stays a no match whatever the constants are.
    const int code = result.code.value_or(0);
    QString detail = kNoMatch;
    if (result.code && (code == VerifyError::userCancel || code == VerifyError::systemCancel ||
                        code == VerifyError::appCancel))
        detail = kCancelled;
    else if (result.code && readerGone(code))
        detail = kReaderUnavailable;
    else if (result.code && code == VerifyError::biometryLockout)
        detail = kLockedOut;
    returnToIdle();
    gateLog(QStringLiteral("result ") + detail);
    reply(id, false, detail);
}

// Signs only with a key whose id is in the approvalKeys settings, which give the handle for it.
// Errors before a prompt and results after it are reported through the same details.
void BiometricGate::signingBranch(qint64 id, const QJsonObject &sign) {
    const QString keyID = sign.value(QStringLiteral("key_id")).toString();
    const auto &keys = UiSettings::shared().approvalKeys;
    // Strict decoding in the standard alphabet: one character outside it, such as "-" or "_",
    // fails the whole input instead of being skipped. A missing input decodes to no bytes without
    // an error and is caught further down.
    const QByteArray::FromBase64Result input = QByteArray::fromBase64Encoding(
        sign.value(QStringLiteral("input")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!keys || !keys->contains(keyID) || !input) {
        gateLog(QStringLiteral("own sign-in: no approval key %1 in this window").arg(logSafe(keyID.left(8))));
        // beginAsking() has not run for this request. What is cleared here is an earlier one whose
        // prompt handleConsent() has just withdrawn; its askingID would otherwise stay set.
        returnToIdle();
        gateLog(QStringLiteral("result no approval key"));
        reply(id, false, kNoKey);
        return;
    }
    // Must come before signWithHandle(), which can call back inside the call when the key is not
    // found; signingResult() would drop that answer if the request were not yet marked as asked.
    beginAsking(id);
    // A request with nothing to sign is not answered with a signature of nothing.
    if (input.decoded.isEmpty())
        return signingResult(id, m_request, ApprovalKeyError::unavailable(QStringLiteral("nothing to sign")));
    // Copied because m_request may have moved on to a newer request by the time the signature
    // arrives.
    const quint64 request = m_request;
    auto prompt = signWithHandle(
        *key, keys->value(keyID), input.decoded, reason(),
        [weak = QPointer<BiometricGate>(this), id, request](const ApprovalKeyOutcome<QByteArray> &outcome) {
            if (weak)
                weak->signingResult(id, request, outcome);
            else
                gateLog(QStringLiteral("own sign-in signature for consent %1 dropped, not sent (asking none)")
                            .arg(id));
        });
    // A signing that ended inside the call has returned the gate to idle: no prompt is open.
    if (stillAsking(id, request)) ctx = std::move(prompt);
}

// Does for signatures what onMainFor() does for verifier results: a signature made for a request
// that has ended is thrown away, not sent.
void BiometricGate::signingResult(qint64 id, quint64 request, const ApprovalKeyOutcome<QByteArray> &outcome) {
    if (!stillAsking(id, request)) {
        gateLog(QStringLiteral("own sign-in signature for consent %1 dropped, not sent (asking %2)")
                    .arg(id)
                    .arg(idText(askingID)));
        return;
    }
    if (const auto *signature = std::get_if<QByteArray>(&outcome)) {
        returnToIdle();
        gateLog(QStringLiteral("result ok (own sign-in signed)"));
        // The 64 raw bytes travel as 86 characters, which is 88 in padded Base64 less the two "=".
        // The method is left empty and so is not sent.
        return reply(id, true, QString(), QString(), base64Url(*signature));
    }
    const ApprovalKeyError &error = std::get<ApprovalKeyError>(outcome);
    // The key store's own message goes to the log only; the service gets one of the fixed details.
    switch (error.kind) {
    case ApprovalKeyError::Kind::notVerified:
        gateLog(QStringLiteral("own sign-in: not verified: ") + logSafe(error.message));
        returnToIdle();
        gateLog(QStringLiteral("result ") + kNoMatch);
        return reply(id, false, kNoMatch);
    // Covers a missing key file, changed fingers and an empty input alike; only the log tells them
    // apart.
    case ApprovalKeyError::Kind::unavailable:
        gateLog(QStringLiteral("own sign-in: the key could not sign: ") + logSafe(error.message));
        returnToIdle();
        gateLog(QStringLiteral("result ") + kKeyUnavailable);
        return reply(id, false, kKeyUnavailable);
    case ApprovalKeyError::Kind::cancelled:
        returnToIdle();
        gateLog(QStringLiteral("result cancelled"));
        return reply(id, false, kCancelled);
    }
}

// Example: id 7 is asked as request 1, ended, then asked again as request 2. A late answer to the
// first matches the id, but 1 is not 2. While idle askingID is empty and equals no id, not even 0.
bool BiometricGate::stillAsking(qint64 id, quint64 request) const {
    return askingID == id && m_request == request;
}

void BiometricGate::beginAsking(qint64 id) {
    ++m_request;
    askingID = id;
    if (changed) changed();
}

// Lets go of the prompt without withdrawing it; a prompt that may still be open needs invalidate()
// first, as in handleConsent(). m_request keeps its value, and the next beginAsking() raises it.
void BiometricGate::returnToIdle() {
    ctx.reset();
    askingID.reset();
    if (changed) changed();
}

// "detail" is sent even when empty, while "method" and "sig" appear only when they have a value. A
// failed call is logged and not repeated, as the gate is already idle by then.
void BiometricGate::reply(qint64 id, bool ok, const QString &detail, const QString &method,
                          const QString &sig) {
    QJsonObject params{
        {QStringLiteral("consent_id"), id},
        {QStringLiteral("ok"), ok},
        {QStringLiteral("detail"), detail},
    };
    if (!method.isEmpty()) params.insert(QStringLiteral("method"), method);
    if (!sig.isEmpty()) params.insert(QStringLiteral("sig"), sig);
    rpc.call(QStringLiteral("consent.reply"), params, [](const RpcOutcome &outcome) {
        if (const RpcError *error = rpcError(outcome))
            gateLog(QStringLiteral("consent.reply: ") + logSafe(error->message));
    });
}

// Only "on_or_passcode" looks at the reader: with one, the finger hint stays and the sub-line
// mentions the password; without one, the step becomes a password wait with no finger hint. Any
// other requirement waits for a finger even with no reader.
BiometricStepKeys biometricStepKeys(const QString &requirement, bool readerPresent) {
    if (requirement != QStringLiteral("on_or_passcode"))
        return {QStringLiteral("step.bio_wait"), true, std::nullopt};
    if (readerPresent)
        return {QStringLiteral("step.bio_wait"), true, QStringLiteral("state.sub.bio_passcode_after")};
    return {QStringLiteral("step.passcode_wait"), false, QStringLiteral("state.sub.passcode_only")};
}
