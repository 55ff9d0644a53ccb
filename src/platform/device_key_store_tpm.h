#pragma once

#include "platform/device_key_store.h"

#include <chrono>
#include <functional>
#include <memory>

struct ossl_lib_ctx_st;
struct ossl_provider_st;

// Keys made inside the machine's TPM 2.0 through OpenSSL's "tpm2" provider: the private key never
// leaves the TPM; the key file holds the TPM's wrapped blob ("TSS2 PRIVATE KEY"), which only this TPM
// can load. The provider reads its TCTI from TPM2OPENSSL_TCTI once, when it loads (the default: the
// kernel's resource manager).
//
// A TPM that takes a connection and never answers (or stops answering later) blocks the provider
// forever, so every TPM command runs on a thread of its own and the caller gives up after a deadline;
// that thread is then left behind, blocked, and the store refuses further work at once until it has
// returned (the TPM connection is still in its hands).
class TpmKeyStore final : public DeviceKeyStore {
public:
    // A key is made in well under a second and signs faster; a TPM slower than this has stopped.
    static constexpr std::chrono::milliseconds kOperationDeadline{10'000};

    // Loads the providers and asks the TPM for random bytes within `deadline`; null when that fails.
    // Making a key and signing each get `operationDeadline`.
    [[nodiscard]] static std::unique_ptr<TpmKeyStore>
    open(std::chrono::milliseconds deadline, QString *why,
         std::chrono::milliseconds operationDeadline = kOperationDeadline);
    ~TpmKeyStore() override;

    [[nodiscard]] QString protection() const override { return QStringLiteral("hardware"); }
    [[nodiscard]] std::variant<DeviceKey, DeviceKeyFailure> create() override;
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &blob,
                                                                  const QByteArray &digest) override;
    void abandon() override;

    // A library context with its two providers. Freeing the context alone does not unload providers
    // that were loaded into it by hand, so the TPM connection would stay open: close() unloads them first.
    struct Context {
        ossl_lib_ctx_st *library = nullptr;
        ossl_provider_st *standard = nullptr;
        ossl_provider_st *tpm = nullptr;
        void close();
    };

    // The context and the command in its hands, shared with that command's thread: whichever of the
    // store and a command left behind ends last closes the context.
    struct Shared;

private:
    TpmKeyStore(Context context, std::chrono::milliseconds operationDeadline);
    template<class T>
    [[nodiscard]] std::variant<T, DeviceKeyFailure>
    withDeadline(std::function<std::variant<T, DeviceKeyFailure>(ossl_lib_ctx_st *library)> command);

    std::shared_ptr<Shared> m_shared;
    const std::chrono::milliseconds m_deadline;
};

// Whether this machine offers a TPM to talk to at all: the kernel's resource manager, or a TCTI named
// in the environment.
[[nodiscard]] bool tpmPresent();
