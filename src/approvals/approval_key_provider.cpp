#include "approvals/approval_key_provider.h"

#include "approvals/card_wording.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

std::optional<QString> keyFileName(const QString &handle) {
    static const QRegularExpression kHandle(
        QStringLiteral("^(?:bio|pwd)/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$"));
    const QRegularExpressionMatch match = kHandle.match(handle);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1) + QStringLiteral(".key");
}

VerifyPolicy policyOf(const QString &handle) {
    return handle.startsWith(QLatin1String("bio/")) ? VerifyPolicy::biometrics
                                                    : VerifyPolicy::ownerAuthentication;
}

std::shared_ptr<VerificationPrompt> signWithHandle(ApprovalKeyProvider &key, const QString &handle,
                                                   const QByteArray &data, const QString &reason,
                                                   KeySigned done) {
    const std::optional<QString> name = keyFileName(handle);
    QFile file(name ? key.dir() + QLatin1Char('/') + *name : QString());
    if (!name || !file.open(QIODevice::ReadOnly)) {
        done(ApprovalKeyError::unavailable(QStringLiteral("key not found")));
        return nullptr;
    }
    const QByteArray keyFile = file.readAll();
    // The answer may come on any thread and after the store is gone: it goes to the main thread, where
    // stores are made and destroyed, and only to a store that still lives.
    ApprovalKeyProvider *store = &key;
    return key.verifier().evaluate(
        policyOf(handle), reason,
        [store, alive = key.lifetime(), keyFile, data, done = std::move(done)](const VerifyResult &result) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [store, alive, keyFile, data, done, result] {
                    if (alive.lock()) store->sign(result, keyFile, data, done);
                },
                Qt::QueuedConnection);
        });
}

QString approvalKeyID(const QByteArray &spki) {
    return digestHexBytes(QCryptographicHash::hash(spki, QCryptographicHash::Sha256))
        .join(QString())
        .left(32);
}

QString base64Url(const QByteArray &bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
