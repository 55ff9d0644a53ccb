/*
 * Makes and uses P-256 keys through OpenSSL's tpm2 provider without letting a silent TPM block the
 * caller for good. TpmKeyStore::open() loads the providers on a detached thread and hands the
 * resulting context to the store. After that create() and sign() pass makeKey and signWith to
 * withDeadline(), which runs one command at a time on its own thread and waits for an answer, the
 * deadline or abandon(). The context, the lock and the flags sit in Shared, which the store and a
 * running command own together.
 */
#include "platform/device_key_store_tpm.h"

#include <QFileInfo>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Restricts algorithm lookups to the TPM provider; the default provider in the same context also
// implements EC and could otherwise be chosen.
const char *const kTpmQuery = "provider=tpm2";

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

DeviceKeyFailure failure(const QString &what) {
    return {opensslErrors(what)};
}

// The providers of one library context: "default" first, so digests and randomness come from it
// (the TPM offers them too, far slower), then "tpm2". Null when either does not load or the TPM does
// not answer.
TpmKeyStore::Context openContext(QString *why) {
    TpmKeyStore::Context context;
    context.library = OSSL_LIB_CTX_new();
    if (!context.library) return {};
    context.standard = OSSL_PROVIDER_load(context.library, "default");
    context.tpm = context.standard ? OSSL_PROVIDER_load(context.library, "tpm2") : nullptr;
    // A default provider that failed to load ends here too, since `tpm` is then null. The cleared
    // context returned has a null library, which open() takes as failure.
    if (!context.tpm) {
        *why = opensslErrors(QStringLiteral("the TPM provider did not load"));
        context.close();
        return {};
    }
    // One real command, so a TPM that loads but cannot work is found here and not at the first key.
    unsigned char probe[8];
    if (RAND_bytes_ex(context.library, probe, sizeof probe, 0) != 1) {
        *why = opensslErrors(QStringLiteral("the TPM did not answer"));
        context.close();
        return {};
    }
    return context;
}

QByteArray publicKeyInfo(EVP_PKEY *key) {
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) return {};
    QByteArray spki(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return spki;
}

} // namespace

// Checks only for presence and sends nothing to the TPM; the variable counts as soon as it is set,
// even to an empty value.
bool tpmPresent() {
    return qEnvironmentVariableIsSet("TPM2OPENSSL_TCTI") || QFileInfo::exists(QStringLiteral("/dev/tpmrm0"));
}

std::unique_ptr<TpmKeyStore> TpmKeyStore::open(std::chrono::milliseconds deadline, QString *why,
                                               std::chrono::milliseconds operationDeadline) {
    struct Opened {
        TpmKeyStore::Context context;
        QString why;
    };
    // The thread shares ownership of the promise, so it can still deliver after open() has given
    // up. A future from std::async would wait for its thread when destroyed and defeat the
    // deadline.
    auto promise = std::make_shared<std::promise<Opened>>();
    std::future<Opened> opened = promise->get_future();
    std::thread([promise] {
        Opened result;
        result.context = openContext(&result.why);
        promise->set_value(result);
    }).detach();
    if (opened.wait_for(deadline) != std::future_status::ready) {
        if (why) *why = QStringLiteral("the TPM did not answer in time");
        return nullptr;
    }
    Opened result = opened.get();
    if (!result.context.library) {
        if (why) *why = result.why;
        return nullptr;
    }
    return std::unique_ptr<TpmKeyStore>(new TpmKeyStore(result.context, operationDeadline));
}

// Copies of a Context hold the same pointers, so only one of them may be closed. The reset at the
// end makes a second close() on the same object do nothing.
void TpmKeyStore::Context::close() {
    if (tpm) OSSL_PROVIDER_unload(tpm);
    if (standard) OSSL_PROVIDER_unload(standard);
    OSSL_LIB_CTX_free(library);
    *this = {};
}

namespace {

// Runs on the command's thread. The key object is dropped on return; what lasts is the encoded
// blob and the public key.
std::variant<DeviceKey, DeviceKeyFailure> makeKey(OSSL_LIB_CTX *library) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(library, "EC", kTpmQuery));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") != 1)
        return failure(QStringLiteral("the TPM cannot make P-256 keys"));
    EVP_PKEY *made = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &made) != 1) return failure(QStringLiteral("the TPM made no key"));
    const KeyPtr key(made);

    // EVP_PKEY_KEYPAIR asks for the private part as well, and the query picks the TPM provider's
    // encoder, which writes it in wrapped form.
    OSSL_ENCODER_CTX *encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "PEM", nullptr, kTpmQuery);
    unsigned char *data = nullptr;
    size_t length = 0;
    const bool encoded = encoder && OSSL_ENCODER_to_data(encoder, &data, &length) == 1;
    OSSL_ENCODER_CTX_free(encoder);
    if (!encoded) return failure(QStringLiteral("the TPM key blob was not written"));
    QByteArray blob(reinterpret_cast<const char *>(data), qsizetype(length));
    OPENSSL_free(data);

    const QByteArray spki = publicKeyInfo(key.get());
    if (spki.isEmpty()) return failure(QStringLiteral("the public key was not read"));
    return DeviceKey{blob, spki};
}

// Loads the blob afresh for each signature, so the store holds no key between calls.
std::variant<QByteArray, DeviceKeyFailure> signWith(OSSL_LIB_CTX *library, const QByteArray &blob,
                                                    const QByteArray &digest) {
    EVP_PKEY *loaded = nullptr;
    OSSL_DECODER_CTX *decoder =
        OSSL_DECODER_CTX_new_for_pkey(&loaded, nullptr, nullptr, "EC", EVP_PKEY_KEYPAIR, library, kTpmQuery);
    const auto *cursor = reinterpret_cast<const unsigned char *>(blob.constData());
    size_t left = size_t(blob.size());
    const bool decoded = decoder && OSSL_DECODER_from_data(decoder, &cursor, &left) == 1 && loaded;
    OSSL_DECODER_CTX_free(decoder);
    // The decoder's errors say why (for example a blob another TPM wrapped).
    if (!decoded) return failure(QStringLiteral("the key file does not load into this TPM"));
    const KeyPtr key(loaded);

    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(library, key.get(), kTpmQuery));
    size_t derLength = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &derLength,
                      reinterpret_cast<const unsigned char *>(digest.constData()),
                      size_t(digest.size())) != 1)
        return failure(QStringLiteral("the TPM cannot sign with this key"));
    // `derLength` is an upper limit until the second call sets the real length, so the buffer is
    // cut afterwards; DER integers vary in size.
    QByteArray der(qsizetype(derLength), '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(der.data()), &derLength,
                      reinterpret_cast<const unsigned char *>(digest.constData()),
                      size_t(digest.size())) != 1)
        return failure(QStringLiteral("the TPM did not sign"));
    der.resize(qsizetype(derLength));
    const QByteArray raw = rawSignatureFromDer(der);
    if (raw.isEmpty()) return DeviceKeyFailure{QStringLiteral("the TPM's signature does not decode")};
    return raw;
}

} // namespace

// `lock` guards the two flags and the pending result, while `busy` keeps a second command off the
// context, which is used without the lock. The destructor runs with the last reference, possibly
// on a command's thread.
struct TpmKeyStore::Shared {
    Context context;
    std::mutex lock;
    std::condition_variable ended;
    bool busy = false;      // a command's thread is inside the TPM
    bool abandoned = false; // the program is quitting
    ~Shared() { context.close(); }
};

TpmKeyStore::TpmKeyStore(Context context, std::chrono::milliseconds operationDeadline)
    : m_shared(std::make_shared<Shared>())
    , m_deadline(operationDeadline) {
    m_shared->context = context;
}

// Does not wait for a running command: that thread's own reference keeps Shared and the context
// alive until it returns.
TpmKeyStore::~TpmKeyStore() = default;

// Runs `command` on a detached thread and returns its answer, or a failure once the deadline
// passes. With a 10 s deadline and a command taking 12 s, the caller fails at 10 s, a call at 11 s
// is refused at once, and one at 13 s runs again.
template<class T>
std::variant<T, DeviceKeyFailure>
TpmKeyStore::withDeadline(std::function<std::variant<T, DeviceKeyFailure>(OSSL_LIB_CTX *library)> command) {
    using Result = std::variant<T, DeviceKeyFailure>;
    const std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock<std::mutex> locked(shared->lock);
    if (shared->abandoned) return DeviceKeyFailure{QStringLiteral("the program is quitting")};
    if (shared->busy)
        return DeviceKeyFailure{QStringLiteral("the TPM has not yet answered an earlier command")};
    // Set under the lock before the thread starts and cleared only by that thread, so a timeout
    // leaves it set.
    shared->busy = true;
    // On the heap because a late answer is written after this call has returned; it is then simply
    // dropped.
    auto result = std::make_shared<std::optional<Result>>();
    // The command runs without the lock, so abandon() and further calls can get in while the TPM
    // works.
    std::thread([shared, result, command = std::move(command)] {
        Result answer = command(shared->context.library);
        const std::lock_guard<std::mutex> done(shared->lock);
        *result = std::move(answer);
        shared->busy = false;
        shared->ended.notify_all();
    }).detach();
    // Waiting releases `locked`, which lets the thread store its answer. An answer already there
    // wins over an abandon that came at the same time.
    shared->ended.wait_for(locked, m_deadline, [&] { return result->has_value() || shared->abandoned; });
    if (result->has_value()) return std::move(**result);
    return DeviceKeyFailure{shared->abandoned ? QStringLiteral("the program is quitting")
                                              : QStringLiteral("the TPM did not answer in time")};
}

std::variant<DeviceKey, DeviceKeyFailure> TpmKeyStore::create() {
    return withDeadline<DeviceKey>(makeKey);
}

std::variant<QByteArray, DeviceKeyFailure> TpmKeyStore::sign(const QByteArray &blob,
                                                             const QByteArray &digest) {
    // Captured by value, since the thread may outlive the caller's arguments.
    return withDeadline<QByteArray>(
        [blob, digest](OSSL_LIB_CTX *library) { return signWith(library, blob, digest); });
}

// The flag is never reset. Setting it under the lock means a waiter cannot miss it between testing
// its condition and going to sleep.
void TpmKeyStore::abandon() {
    {
        const std::lock_guard<std::mutex> locked(m_shared->lock);
        m_shared->abandoned = true;
    }
    m_shared->ended.notify_all();
}
