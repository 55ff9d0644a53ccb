#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <variant>

class SecretStore;

// A P-256 signing key as this machine keeps it: `blob` is what goes into the key file (useless
// without this machine's TPM, or without the wrapping key in this user's keyring), `spki` the public
// key as a DER SubjectPublicKeyInfo.
struct DeviceKey {
    QByteArray blob;
    QByteArray spki;
};

// Why a key could not be made or used, in words for the log.
struct DeviceKeyFailure {
    QString message;
};

// Where approval keys are made and used. Every call blocks (a TPM or keyring round trip) and belongs on
// the approval worker thread; one store is used from one thread at a time.
class DeviceKeyStore {
public:
    virtual ~DeviceKeyStore() = default;
    // What the service is told: "hardware" for a key inside the TPM, "software" otherwise.
    [[nodiscard]] virtual QString protection() const = 0;
    [[nodiscard]] virtual std::variant<DeviceKey, DeviceKeyFailure> create() = 0;
    // ECDSA P-256 over the 32-byte SHA-256 `digest`, as 64 raw bytes (r then s, big-endian).
    [[nodiscard]] virtual std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &blob,
                                                                          const QByteArray &digest) = 0;
    // The program is quitting: a call under way returns at once with a failure, and so does every
    // later one. Called from another thread than the calls; a store that never blocks for long ignores it.
    virtual void abandon() {}
};

// A DER ECDSA signature as 64 raw bytes; empty when it does not decode or a half is over 32 bytes.
[[nodiscard]] QByteArray rawSignatureFromDer(const QByteArray &der);
// The last OpenSSL errors of this thread as one line (and the queue emptied), or `fallback`.
[[nodiscard]] QString opensslErrors(const QString &fallback);

// The store this machine gets: the TPM when one answers within a short deadline, else the software
// store over `secrets` when the keyring answers, else none (`why` says what was missing). Blocking:
// run it off the main thread, once.
[[nodiscard]] std::unique_ptr<DeviceKeyStore> detectDeviceKeyStore(SecretStore &secrets, QString *why);
