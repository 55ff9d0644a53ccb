/*
 * Generates EC and RSA keys at run time and turns them, or a certificate signed with them, into
 * PEM text. The key makers return shared owners that free the key with the last copy, and the
 * writers only borrow such a key. Their output goes through one helper, which lends a memory BIO
 * to a callback and returns what was written there.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

// Real keys and certificates made with OpenSSL for the tests, in the PEM forms a service may send.
namespace testkeys {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::shared_ptr<EVP_PKEY>;

inline Key ecKey(const char *curve = "P-256") {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), KeyFree());
}
inline Key rsaKey() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)), KeyFree());
}

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the bytes are copied into
// `out` before BIO_free releases them.
template<class Write> QByteArray pem(Write write) {
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(length));
    BIO_free(bio);
    return out;
}

// "PRIVATE KEY" (PKCS#8).
inline QByteArray pkcs8(const Key &key) {
    return pem(
        [&](BIO *bio) { PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}
// "EC PRIVATE KEY" or "RSA PRIVATE KEY".
inline QByteArray traditional(const Key &key) {
    return pem([&](BIO *bio) {
        PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}
// "ENCRYPTED PRIVATE KEY".
inline QByteArray encryptedPkcs8(const Key &key) {
    return pem([&](BIO *bio) {
        char password[] = "secret";
        // 6 is the length of "secret" without its closing zero. With a password passed in, OpenSSL
        // has no need to prompt for one.
        PEM_write_bio_PKCS8PrivateKey(bio, key.get(), EVP_aes_256_cbc(), password, 6, nullptr, nullptr);
    });
}

// A self-signed certificate whose subject's common name is `commonName`.
inline QByteArray certificate(const Key &key, const QString &commonName) {
    X509 *cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    // Both times are offsets in seconds from now: the certificate is valid at once and for one
    // hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // Using the subject as issuer and signing with the certificate's own key makes it self-signed.
    // The signature covers the fields above, so it has to come last.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key.get(), EVP_sha256());
    const QByteArray out = pem([&](BIO *bio) { PEM_write_bio_X509(bio, cert); });
    X509_free(cert);
    return out;
}

} // namespace testkeys
