#pragma once

#include "platform/device_key_store.h"

#include <chrono>
#include <memory>

struct ossl_lib_ctx_st;
struct ossl_provider_st;

// Keys made inside the machine's TPM 2.0 through OpenSSL's "tpm2" provider: the private key never
// leaves the TPM; the key file holds the TPM's wrapped blob ("TSS2 PRIVATE KEY"), which only this TPM
// can load. The provider reads its TCTI from TPM2OPENSSL_TCTI once, when it loads (the default: the
// kernel's resource manager).
class TpmKeyStore final : public DeviceKeyStore {
public:
    // Loads the providers and asks the TPM for random bytes; null when that fails. A TPM that takes a
    // connection and never answers blocks the provider forever, so the work runs on a thread of its own
    // and gives up after `deadline` (that thread is then left behind, blocked).
    [[nodiscard]] static std::unique_ptr<TpmKeyStore> open(std::chrono::milliseconds deadline, QString *why);
    ~TpmKeyStore() override;

    [[nodiscard]] QString protection() const override { return QStringLiteral("hardware"); }
    [[nodiscard]] std::variant<DeviceKey, DeviceKeyFailure> create() override;
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &blob,
                                                                  const QByteArray &digest) override;

    // A library context with its two providers. Freeing the context alone does not unload providers
    // that were loaded into it by hand, so the TPM connection would stay open: close() unloads them first.
    struct Context {
        ossl_lib_ctx_st *library = nullptr;
        ossl_provider_st *standard = nullptr;
        ossl_provider_st *tpm = nullptr;
        void close();
    };

private:
    explicit TpmKeyStore(Context context);
    Context m_context;
};

// Whether this machine offers a TPM to talk to at all: the kernel's resource manager, or a TCTI named
// in the environment.
[[nodiscard]] bool tpmPresent();
