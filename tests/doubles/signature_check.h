#pragma once

#include <QByteArray>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

// Whether `raw` (64 bytes, r then s) is an ES256 signature of `data` by the public key `spki` (DER
// SubjectPublicKeyInfo), checked by OpenSSL's own verifier.
inline bool verifiesES256(const QByteArray &spki, const QByteArray &data, const QByteArray &raw) {
    if (raw.size() != 64) return false;
    const auto *cursor = reinterpret_cast<const unsigned char *>(spki.constData());
    EVP_PKEY *key = d2i_PUBKEY(nullptr, &cursor, long(spki.size()));
    if (!key) return false;
    ECDSA_SIG *sig = ECDSA_SIG_new();
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok =
        derLength > 0 && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, der, size_t(derLength),
                         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return ok;
}
