// The software approval key's stored file (an encrypted PKCS#8 PEM blob) as the key store reads it back
// to sign: any bytes, and a real blob with the input written over part of it.

#include "fuzz_env.h"
#include "platform/device_key_store_software.h"
#include "platform/memory_secret_store.h"

#include <QCryptographicHash>

namespace {

MemorySecretStore *g_secrets = nullptr;
SoftwareKeyStore *g_store = nullptr;
QByteArray g_blob;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    g_secrets = new MemorySecretStore;
    g_store = new SoftwareKeyStore(*g_secrets);
    const auto made = g_store->create();
    FUZZ_CHECK(std::holds_alternative<DeviceKey>(made));
    g_blob = std::get<DeviceKey>(made).blob;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);

    (void)g_store->sign(bytes, digest);

    // The input's first two bytes say where in the real blob the rest is written.
    if (size >= 2) {
        QByteArray blob = g_blob;
        const qsizetype at = ((qsizetype(data[0]) << 8) | data[1]) % blob.size();
        blob.replace(at, std::min<qsizetype>(bytes.size() - 2, blob.size() - at), bytes.mid(2));
        const auto signature = g_store->sign(blob, digest);
        // A blob that still opens signs with a raw 64-byte P-256 signature.
        if (const auto *raw = std::get_if<QByteArray>(&signature)) FUZZ_CHECK(raw->size() == 64);
    }
    return 0;
}
