#include "platform/pkcs12.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

// OpenSSL 3 opens only modern PKCS#12 ciphers by default; many exported client certificates still use
// RC2 or 3DES. Loading "legacy" needs "default" loaded explicitly too, or it would replace it.
void loadProviders() {
    static std::once_flag once;
    static OSSL_PROVIDER *standard = nullptr;
    static OSSL_PROVIDER *legacy = nullptr;
    std::call_once(once, [] {
        standard = OSSL_PROVIDER_load(nullptr, "default");
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Unloaded before OpenSSL's own clean-up at exit (registered earlier, so it runs later), which
        // frees only providers nobody holds.
        std::atexit([] {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (standard) OSSL_PROVIDER_unload(standard);
        });
    });
}

} // namespace

bool pkcs12Opens(const QByteArray &data, const QString &passphrase) {
    if (data.isEmpty() || data.size() > std::numeric_limits<int>::max()) return false;
    loadProviders();
    BIO *bio = BIO_new_mem_buf(data.constData(), int(data.size()));
    if (!bio) return false;
    PKCS12 *p12 = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
    if (!p12) {
        ERR_clear_error();
        return false;
    }
    const QByteArray pass = passphrase.toUtf8();
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *chain = nullptr;
    const bool parsed = PKCS12_parse(p12, pass.constData(), &key, &cert, &chain) == 1;
    const bool holdsItem = key || cert || (chain && sk_X509_num(chain) > 0);
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
    ERR_clear_error();
    return parsed && holdsItem;
}
