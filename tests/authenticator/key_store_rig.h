#pragma once

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/fake_user_verifier.h"
#include "model/app_model.h"
#include "platform/device_key_store.h"
#include "platform/device_key_store_software.h"
#include "platform/memory_secret_store.h"

#include <QTemporaryDir>

#include <memory>

// A key store that says it lives in a TPM and makes nothing: enough for the pane, which only asks how
// keys are kept.
class NamedHardwareStore final : public DeviceKeyStore {
public:
    [[nodiscard]] QString protection() const override { return QStringLiteral("hardware"); }
    [[nodiscard]] std::variant<DeviceKey, DeviceKeyFailure> create() override {
        return DeviceKeyFailure{QStringLiteral("not in this test")};
    }
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &,
                                                                  const QByteArray &) override {
        return DeviceKeyFailure{QStringLiteral("not in this test")};
    }
};

// Gives the model's cards a key store of its own kind, on a worker of its own: "tpm", "software" (the
// real software store over an in-memory keyring) or "none" (this machine can keep no key). Confirmation
// is by password only (no fingerprint reader).
class KeyStoreRig {
public:
    explicit KeyStoreRig(AppModel &model, const QString &kind) {
        verifier->biometrics = {false, VerifyError::biometryNotAvailable};
        // The worker may outlive this rig (the model owns it): it holds what it uses.
        ApprovalWork::StoreFactory factory =
            [kind, secrets = secrets](QString *why) -> std::unique_ptr<DeviceKeyStore> {
            if (kind == QLatin1String("tpm")) return std::make_unique<NamedHardwareStore>();
            if (kind == QLatin1String("software")) return std::make_unique<SoftwareKeyStore>(*secrets);
            *why = QStringLiteral("no TPM on this machine, and no keyring to protect a software key");
            return nullptr;
        };
        model.makeCardsKey = [path = dir.path(), verifier = verifier, factory] {
            return std::make_unique<SecureEnclaveApprovalKey>(path, std::make_shared<ApprovalWork>(factory),
                                                              verifier);
        };
    }

    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeUserVerifier> verifier = std::make_shared<FakeUserVerifier>();
};
