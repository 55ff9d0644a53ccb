#pragma once

#include "platform/user_verifier.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// A key the store has just made.
struct NewApprovalKey {
    QString handle;  // "bio/" or "pwd/" + the key's lowercase UUID: the only name the rest knows it by
    QByteArray spki; // the public key, DER SubjectPublicKeyInfo
    QString alg = QStringLiteral("ES256");
    QString keyProtection;    // "hardware" (inside the TPM) or "software" (wrapped by the keyring)
    QString userVerification; // "touch_id_current_set" for a fingerprint key, "local_auth_password" otherwise
    QJsonObject attestation{{QStringLiteral("type"), QStringLiteral("none")},
                            {QStringLiteral("reason"), QStringLiteral("unsupported")}};
};

// Why the store could not do what it was asked.
struct ApprovalKeyError {
    enum class Kind { notVerified, unavailable, cancelled };
    Kind kind = Kind::unavailable;
    QString message; // empty for `cancelled`

    [[nodiscard]] static ApprovalKeyError notVerified(QString m) { return {Kind::notVerified, std::move(m)}; }
    [[nodiscard]] static ApprovalKeyError unavailable(QString m) { return {Kind::unavailable, std::move(m)}; }
    [[nodiscard]] static ApprovalKeyError cancelled() { return {Kind::cancelled, {}}; }
    // A "bio/" key whose enrolled fingers changed since it was made: it does not sign any more.
    [[nodiscard]] static ApprovalKeyError fingersChanged() {
        return unavailable(QStringLiteral("the enrolled fingers changed since the key was made"));
    }
    [[nodiscard]] bool isFingersChanged() const { return *this == fingersChanged(); }
    bool operator==(const ApprovalKeyError &) const = default;
};

template<class T> using ApprovalKeyOutcome = std::variant<T, ApprovalKeyError>;
using KeyMade = std::function<void(const ApprovalKeyOutcome<NewApprovalKey> &)>;
using KeySigned = std::function<void(const ApprovalKeyOutcome<QByteArray> &)>; // 64 raw bytes, r then s

// The store of device-bound approval keys that the cards model and the consent gate sign with. One
// "<uuid>.key" file per key in dir(). Every completion is delivered later on the main thread, never
// inside the call, except the "key not found" end of signWithHandle().
class ApprovalKeyProvider {
public:
    virtual ~ApprovalKeyProvider() = default;
    // "linux".
    [[nodiscard]] virtual QString platform() const = 0;
    [[nodiscard]] virtual QString dir() const = 0;
    // Whether a fingerprint can confirm now (a reader with enrolled fingers that is not locked out).
    [[nodiscard]] virtual bool biometricsAvailable() const = 0;
    // Whether this machine can keep an approval key at all (a TPM, or a keyring to wrap a software
    // key). True until the one-time detection has shown neither.
    [[nodiscard]] virtual bool available() const = 0;
    // Why not, once available() is false; for the authenticator pane and the log.
    [[nodiscard]] virtual QString unavailableReason() const = 0;
    // How keys are kept once the store is known: "hardware" (inside the TPM) or "software" (wrapped by
    // a key in the keyring); empty before the one-time detection and when there is no store.
    [[nodiscard]] virtual QString protection() const = 0;
    // Runs the one-time detection now unless it has run (off the main thread, which it may block for
    // seconds); `done` comes later on the main thread, after which available() and protection() tell.
    virtual void detectStore(std::function<void()> done) = 0;
    // Who confirms the user before a key signs.
    [[nodiscard]] virtual UserVerifier &verifier() = 0;

    // Makes a key and its 0600 file. Main thread.
    virtual void create(bool biometric, KeyMade done) = 0;
    // Signs `data` with the key in `keyFile` when `verification` succeeded; maps its failure otherwise.
    // Any thread.
    virtual void sign(const VerifyResult &verification, const QByteArray &keyFile, const QByteArray &data,
                      KeySigned done) = 0;
    // Deletes the key's file; a handle that is not well formed, or a file already gone, does nothing.
    virtual void forget(const QString &handle) = 0;

    // Lives exactly as long as this store: a prompt's answer that comes after the store is gone (its
    // owner destroyed while the user was typing) must not reach it.
    [[nodiscard]] std::weak_ptr<const int> lifetime() const { return m_lifetime; }

private:
    const std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// The file name ("<uuid>.key") of a well-formed handle: "bio/" or "pwd/" followed by a lowercase UUID.
// Anything else (a handle from an edited ui.json naming "../x", an upper-case UUID) is none.
[[nodiscard]] std::optional<QString> keyFileName(const QString &handle);
// Beside a "bio/" key's file: the fingers enrolled when it was made ("<uuid>.fingers", one name a line,
// sorted). None for any other handle.
[[nodiscard]] std::optional<QString> fingersFileName(const QString &handle);
// The policy a handle's prompt uses: a fingerprint for "bio/", a fingerprint or the password otherwise.
[[nodiscard]] VerifyPolicy policyOf(const QString &handle);

// The sequence every signer follows: check the handle, read its key file, confirm the user with the
// provider's verifier (showing `reason`), then sign. A bad handle or an unreadable file ends at once,
// inside this call, with `unavailable` "key not found" and no prompt. A "bio/" key whose recorded
// fingers are no longer the ones enrolled ends with fingersChanged(), also without a prompt: like a key
// bound to the current set of fingers, it does not sign after one was enrolled or removed. The returned
// prompt (null then)
// lets the caller withdraw it: the prompt closes and the key signs nothing, even for a confirmation the
// user gave just before; `done` then gets `cancelled`. Main thread.
std::shared_ptr<VerificationPrompt> signWithHandle(ApprovalKeyProvider &key, const QString &handle,
                                                   const QByteArray &data, const QString &reason,
                                                   KeySigned done);

// The key id: the first 32 lowercase hexadecimal characters of SHA-256 over the SubjectPublicKeyInfo.
[[nodiscard]] QString approvalKeyID(const QByteArray &spki);
// Base64 with "-" and "_" for "+" and "/", without "=": how signatures travel.
[[nodiscard]] QString base64Url(const QByteArray &bytes);
