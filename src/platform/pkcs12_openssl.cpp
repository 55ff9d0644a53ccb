#include "platform/pkcs12.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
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

// Each round of key derivation costs the same whoever asks, and a file names its own count: real tools write
// a few thousand (OpenSSL 2,048, Java's keytool 10,000), while one asking for millions holds whoever opens
// it for minutes or hours before its passphrase is even checked. Counts are read before anything is
// derived.
constexpr long kMaxIterations = 10'000;

bool countAllowed(const ASN1_INTEGER *iterations) {
    if (!iterations) return true;                    // absent: one round
    const long count = ASN1_INTEGER_get(iterations); // -1 when it does not fit
    return count >= 1 && count <= kMaxIterations;
}

// A password-based encryption algorithm: PKCS#12's own (PBEParameter) or PBES2 with PBKDF2; any other key
// derivation is not one real tools write.
bool algorithmAllowed(const X509_ALGOR *algorithm) {
    if (!algorithm || !algorithm->parameter) return false;
    if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
        auto *pbes2 = static_cast<PBE2PARAM *>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        bool allowed = false;
        if (pbes2 && pbes2->keyfunc && pbes2->keyfunc->parameter &&
            OBJ_obj2nid(pbes2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto *kdf = static_cast<PBKDF2PARAM *>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter));
            allowed = kdf && countAllowed(kdf->iter);
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbes2);
        return allowed;
    }
    auto *pbe =
        static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
    const bool allowed = pbe && countAllowed(pbe->iter);
    PBEPARAM_free(pbe);
    return allowed;
}

bool bagsAllowed(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    if (depth > 8) return false;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int type = PKCS12_SAFEBAG_get_nid(bag);
        if (type == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR *algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            if (!algorithmAllowed(algorithm)) return false;
        } else if (type == NID_safeContentsBag && !bagsAllowed(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) {
            return false;
        }
    }
    return true;
}

// Whether every count the file names is within kMaxIterations: the MAC's, each encrypted part's and each
// shrouded key's, also those inside an encrypted part (opened with its own, already checked, count).
bool iterationsAllowed(const PKCS12 *p12, const QByteArray &pass) {
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER *macIterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
        if (!countAllowed(macIterations)) return false;
    }
    STACK_OF(PKCS7) *parts = PKCS12_unpack_authsafes(p12);
    if (!parts) return true; // nothing derives from it: the parse fails on its own
    bool allowed = true;
    for (int i = 0; allowed && i < sk_PKCS7_num(parts); ++i) {
        PKCS7 *part = sk_PKCS7_value(parts, i);
        STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
        const int type = OBJ_obj2nid(part->type);
        if (type == NID_pkcs7_data) {
            bags = PKCS12_unpack_p7data(part);
        } else if (type == NID_pkcs7_encrypted) {
            allowed = part->d.encrypted && part->d.encrypted->enc_data &&
                      algorithmAllowed(part->d.encrypted->enc_data->algorithm);
            if (allowed) bags = PKCS12_unpack_p7encdata(part, pass.constData(), int(pass.size()));
        }
        if (allowed && bags) allowed = bagsAllowed(bags, 0);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(parts, PKCS7_free);
    return allowed;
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
    if (!iterationsAllowed(p12, pass)) {
        PKCS12_free(p12);
        ERR_clear_error();
        return false;
    }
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
