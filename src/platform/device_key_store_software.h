#pragma once

#include "platform/device_key_store.h"
#include "platform/secret_store.h"

#include <memory>

// Keys made in this process's memory, for machines without a TPM: the private key is written as an
// encrypted PKCS#8 blob whose password (the wrapping key, 32 random bytes) lives in the user's keyring
// through the SecretStore. A copied key file is useless without this user's keyring. Reported to the
// service as "software".
class SoftwareKeyStore final : public DeviceKeyStore {
public:
    // The store is used from the approval worker thread only; it must outlive this object.
    explicit SoftwareKeyStore(SecretStore &secrets);

    [[nodiscard]] QString protection() const override { return QStringLiteral("software"); }
    [[nodiscard]] std::variant<DeviceKey, DeviceKeyFailure> create() override;
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &blob,
                                                                  const QByteArray &digest) override;

    // Whether the keyring answers (a lookup that is not a failure); the probe of detection.
    [[nodiscard]] bool reachable() const;

private:
    // The wrapping key, made and stored on first use.
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> wrappingKey(bool make);
    SecretStore &m_secrets;
};
