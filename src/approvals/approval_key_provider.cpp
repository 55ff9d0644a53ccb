#include "approvals/approval_key_provider.h"

#include "approvals/card_wording.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <utility>

std::optional<QString> keyFileName(const QString &handle) {
    static const QRegularExpression kHandle(
        QStringLiteral("^(?:bio|pwd)/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$"));
    const QRegularExpressionMatch match = kHandle.match(handle);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1) + QStringLiteral(".key");
}

std::optional<QString> fingersFileName(const QString &handle) {
    if (!handle.startsWith(QLatin1String("bio/"))) return std::nullopt;
    const std::optional<QString> key = keyFileName(handle);
    if (!key) return std::nullopt;
    return key->chopped(4) + QStringLiteral(".fingers");
}

VerifyPolicy policyOf(const QString &handle) {
    return handle.startsWith(QLatin1String("bio/")) ? VerifyPolicy::biometrics
                                                    : VerifyPolicy::ownerAuthentication;
}

namespace {

// The handle signWithHandle() gives out. Withdrawing it closes the prompt and, should the user's
// confirmation already be on its way, keeps the key from signing: the caller no longer wants the
// signature (its card ended, its request was withdrawn). Main thread.
class SigningPrompt final : public VerificationPrompt {
public:
    std::shared_ptr<VerificationPrompt> prompt;
    const std::shared_ptr<bool> withdrawn = std::make_shared<bool>(false);
    void invalidate() override {
        *withdrawn = true;
        if (const auto open = std::exchange(prompt, nullptr)) open->invalidate();
    }
};

} // namespace

namespace {

// The fingers recorded for a "bio/" key; none for another key, and for one made before they were
// recorded.
std::optional<QStringList> recordedFingers(const ApprovalKeyProvider &key, const QString &handle) {
    const std::optional<QString> name = fingersFileName(handle);
    QFile file(name ? key.dir() + QLatin1Char('/') + *name : QString());
    if (!name || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void openPrompt(ApprovalKeyProvider &key, const std::shared_ptr<SigningPrompt> &signing,
                const QString &handle, const QByteArray &keyFile, const QByteArray &data,
                const QString &reason, KeySigned done) {
    // The answer may come on any thread and after the store is gone: it goes to the main thread, where
    // stores are made and destroyed, and only to a store that still lives.
    ApprovalKeyProvider *store = &key;
    signing->prompt =
        key.verifier().evaluate(policyOf(handle), reason,
                                [store, alive = key.lifetime(), withdrawn = signing->withdrawn, keyFile, data,
                                 done = std::move(done)](const VerifyResult &result) {
                                    QMetaObject::invokeMethod(
                                        QCoreApplication::instance(),
                                        [store, alive, withdrawn, keyFile, data, done, result] {
                                            if (!alive.lock()) return;
                                            if (*withdrawn) return done(ApprovalKeyError::cancelled());
                                            store->sign(result, keyFile, data, done);
                                        },
                                        Qt::QueuedConnection);
                                });
}

} // namespace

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
    auto signing = std::make_shared<SigningPrompt>();
    const std::optional<QStringList> recorded = recordedFingers(key, handle);
    if (!recorded) {
        openPrompt(key, signing, handle, keyFile, data, reason, std::move(done));
        return signing;
    }
    // The fingers are asked afresh: an enrolment or a removal by another program says nothing to us.
    key.verifier().enrolledFingers([&key, alive = key.lifetime(), signing, handle, keyFile, data, reason,
                                    recorded, done = std::move(done)](const std::optional<QStringList> &now) {
        if (!alive.lock()) return;
        if (*signing->withdrawn) return done(ApprovalKeyError::cancelled());
        // A reader that cannot tell is left to the prompt, which then cannot take a finger either.
        if (now && *now != *recorded) return done(ApprovalKeyError::fingersChanged());
        openPrompt(key, signing, handle, keyFile, data, reason, done);
    });
    return signing;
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
