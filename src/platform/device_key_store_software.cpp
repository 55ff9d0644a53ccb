/*
 * Makes P-256 keys in process memory and signs with them, keeping the private half only as
 * password-encrypted PEM. Both create() and sign() first get the password from the keyring through
 * wrappingKey(), hand it to one OpenSSL call and then overwrite their copy. No key or password is
 * cached between calls, so a blob signs only while the keyring still returns the password it was
 * written under.
 */
#include "platform/device_key_store_software.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace {

const QString kService = QStringLiteral("com.zk4.veyra.approval");
const QString kAccount = QStringLiteral("key-wrapping");
constexpr int kWrappingKeyBytes = 32;

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Empties this thread's OpenSSL error queue into the message, so it belongs right after a failed
// OpenSSL call; keyring errors build their DeviceKeyFailure directly.
DeviceKeyFailure failure(const QString &what) {
    return {opensslErrors(what)};
}

// The memory BIO keeps ownership of `data`, so the bytes are copied out while it is still alive.
QByteArray bioBytes(BIO *bio) {
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? QByteArray(data, length) : QByteArray();
}

} // namespace

SoftwareKeyStore::SoftwareKeyStore(SecretStore &secrets)
    : m_secrets(secrets) {}

// A missing entry still counts as reachable: only a lookup error does not, so a first run without
// a wrapping key passes.
bool SoftwareKeyStore::reachable() const {
    return m_secrets.find(kService, kAccount).error.isEmpty();
}

std::variant<QByteArray, DeviceKeyFailure> SoftwareKeyStore::wrappingKey(bool make) {
    const SecretLookup found = m_secrets.find(kService, kAccount);
    if (!found.error.isEmpty()) return DeviceKeyFailure{QStringLiteral("keyring: ") + found.error};
    if (found.secret) return found.secret->toLatin1();
    // sign() passes make = false, because a new random password could not open a blob written
    // under the old one.
    if (!make) return DeviceKeyFailure{QStringLiteral("the wrapping key is not in the keyring")};
    QByteArray random(kWrappingKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), kWrappingKeyBytes) != 1)
        return failure(QStringLiteral("no random bytes"));
    // Base64 turns the 32 bytes into 44 ASCII characters, which pass through QString and Latin-1
    // unchanged and hold no zero byte.
    const QByteArray wrapping = random.toBase64();
    random.fill('\0');
    if (const SecretStoreStatus stored = m_secrets.store(kService, kAccount, QString::fromLatin1(wrapping));
        !stored)
        return DeviceKeyFailure{QStringLiteral("keyring: ") + stored.error};
    return wrapping;
}

std::variant<DeviceKey, DeviceKeyFailure> SoftwareKeyStore::create() {
    auto wrapping = wrappingKey(true);
    if (const auto *why = std::get_if<DeviceKeyFailure>(&wrapping)) return *why;
    QByteArray &password = std::get<QByteArray>(wrapping);

    const KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return failure(QStringLiteral("no P-256 key made"));
    const BioPtr out(BIO_new(BIO_s_mem()));
    // Encrypted PKCS#8 (PBES2 with AES-256-CBC): the standard form, readable back with the password.
    const bool written =
        out && PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), password.data(),
                                             int(password.size()), nullptr, nullptr) == 1;
    // Wiped before `written` is looked at, so the failure path clears it too.
    password.fill('\0');
    if (!written) return failure(QStringLiteral("the key was not wrapped"));

    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free after
    // the copy.
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return failure(QStringLiteral("the public key was not read"));
    const QByteArray spki(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return DeviceKey{bioBytes(out.get()), spki};
}

std::variant<QByteArray, DeviceKeyFailure> SoftwareKeyStore::sign(const QByteArray &blob,
                                                                  const QByteArray &digest) {
    auto wrapping = wrappingKey(false);
    if (const auto *why = std::get_if<DeviceKeyFailure>(&wrapping)) return *why;
    QByteArray &password = std::get<QByteArray>(wrapping);
    const BioPtr in(BIO_new_mem_buf(blob.constData(), int(blob.size())));
    // Without a callback OpenSSL reads the last argument as a zero-terminated password; Base64
    // text ends where create()'s explicit length did.
    const KeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, password.data()) : nullptr);
    password.fill('\0');
    if (!key) return failure(QStringLiteral("the key file does not unwrap with this keyring's key"));

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    size_t derLength = 0;
    const auto *input = reinterpret_cast<const unsigned char *>(digest.constData());
    QByteArray der;
    // The first EVP_PKEY_sign only reports the largest size, 72 bytes for P-256; the second may
    // write 70, so `der` is cut to the real length.
    bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
              EVP_PKEY_sign(ctx, nullptr, &derLength, input, size_t(digest.size())) == 1;
    if (ok) {
        der.resize(qsizetype(derLength));
        ok = EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(der.data()), &derLength, input,
                           size_t(digest.size())) == 1;
        der.resize(qsizetype(derLength));
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return failure(QStringLiteral("the key did not sign"));
    const QByteArray raw = rawSignatureFromDer(der);
    if (raw.isEmpty()) return DeviceKeyFailure{QStringLiteral("the signature does not decode")};
    return raw;
}
