#include "approvals/biometric_gate.h"

#include "support/json_number.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QByteArray>
#include <QFile>

#include <utility>

namespace {

const QString kTag = QStringLiteral("biometric");

void gateLog(const QString &text) {
    uiLog(kTag, text);
}

QString idText(const std::optional<qint64> &id) {
    return id ? QString::number(*id) : QStringLiteral("none");
}

} // namespace

BiometricGate::BiometricGate(RpcClient &rpc, std::unique_ptr<ApprovalKeyProvider> key,
                             std::function<void()> changed, std::function<QString()> org, QObject *parent)
    : QObject(parent)
    , rpc(rpc)
    , changed(std::move(changed))
    , org(std::move(org))
    , key(std::move(key)) {}

void BiometricGate::handleConsent(const ConsentEvent &params) {
    const qint64 id = jsonInt64(params.value(QStringLiteral("consent_id"))).value_or(0);
    const QString action = params.value(QStringLiteral("action")).toString();

    if (action == QStringLiteral("done")) {
        if (askingID == id) {
            if (ctx) ctx->deleteLater();
            returnToIdle();
        } else {
            gateLog(QStringLiteral("done for consent %1 ignored (asking %2)").arg(id).arg(idText(askingID)));
        }
        return;
    }
    if (action != QStringLiteral("ask") ||
        params.value(QStringLiteral("kind")).toString() != QStringLiteral("biometric"))
        return;
    if (askingID == id) return;
    // A prompt of another request disappears; its late result is dropped as stale.
    if (ctx) ctx->deleteLater();
    ctx.clear();

    const QJsonValue sign = params.value(QStringLiteral("sign"));
    gateLog(QStringLiteral("service asks (consent %1, reason %2%3)")
                .arg(id)
                .arg(logSafe(params.value(QStringLiteral("reason")).toString()),
                     params.contains(QStringLiteral("sign")) ? QStringLiteral(", own sign-in signature")
                                                             : QString()));

    if (!sign.isObject()) {
        beginAsking(id);
        gateLog(QStringLiteral("no confirmation prompt on this computer yet"));
        returnToIdle();
        gateLog(QStringLiteral("result reader unavailable"));
        reply(id, false, QStringLiteral("reader unavailable"));
        return;
    }

    const QJsonObject signRequest = sign.toObject();
    const QString keyID = signRequest.value(QStringLiteral("key_id")).toString();
    const auto &keys = UiSettings::shared().approvalKeys;
    const auto handle = keys ? keys->constFind(keyID) : QMap<QString, QString>::const_iterator();
    const QByteArray::FromBase64Result input =
        QByteArray::fromBase64Encoding(signRequest.value(QStringLiteral("input")).toString().toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!keys || handle == keys->cend() || !input) {
        gateLog(QStringLiteral("own sign-in: no approval key %1 in this window").arg(logSafe(keyID.left(8))));
        returnToIdle();
        gateLog(QStringLiteral("result no approval key"));
        reply(id, false, QStringLiteral("no approval key"));
        return;
    }

    beginAsking(id);
    // Every "/" splits, so a handle can only name a file directly inside the key folder.
    const QStringList parts = handle->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString why;
    if (parts.size() != 2)
        why = QStringLiteral("key not found");
    else if (QFile file(key->dir() + QLatin1Char('/') + parts.at(1) + QStringLiteral(".key"));
             !file.open(QIODevice::ReadOnly))
        why = QStringLiteral("key not found");
    else
        why = QStringLiteral("signing with the approval key is not available on this computer yet");
    gateLog(QStringLiteral("own sign-in: the key could not sign: ") + why);
    returnToIdle();
    gateLog(QStringLiteral("result approval key unavailable"));
    reply(id, false, QStringLiteral("approval key unavailable"));
}

void BiometricGate::beginAsking(qint64 id) {
    askingID = id;
    if (changed) changed();
}

void BiometricGate::returnToIdle() {
    ctx.clear();
    askingID.reset();
    if (changed) changed();
}

void BiometricGate::reply(qint64 id, bool ok, const QString &detail) {
    const QJsonObject params{
        {QStringLiteral("consent_id"), id},
        {QStringLiteral("ok"), ok},
        {QStringLiteral("detail"), detail},
    };
    rpc.call(QStringLiteral("consent.reply"), params, [](const RpcOutcome &outcome) {
        if (const RpcError *error = rpcError(outcome))
            gateLog(QStringLiteral("consent.reply: ") + logSafe(error->message));
    });
}

BiometricStepKeys biometricStepKeys(const QString &requirement, bool readerPresent) {
    if (requirement != QStringLiteral("on_or_passcode"))
        return {QStringLiteral("step.bio_wait"), true, std::nullopt};
    if (readerPresent)
        return {QStringLiteral("step.bio_wait"), true, QStringLiteral("state.sub.bio_passcode_after")};
    return {QStringLiteral("step.passcode_wait"), false, QStringLiteral("state.sub.passcode_only")};
}
