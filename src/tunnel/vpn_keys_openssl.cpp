/*
 * Reads private keys and certificates with OpenSSL and brings each accepted key into one form,
 * unencrypted PKCS#8 PEM. privateKeyFromPEM first lets OpenSSL's PEM reader look for a P-256 key,
 * then cuts out RSA blocks with pemBlocks and decodes them by their container; accepted keys leave
 * through keyOutcome. The unique_ptr aliases free OpenSSL's objects on every return path. Failed
 * parses leave entries in OpenSSL's per-thread error queue, which is cleared where a failure is an
 * ordinary answer, so that later error texts are not about them.
 */
#include "tunnel/vpn_credentials.h"

#include "platform/device_key_store.h"

#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct InfoFree {
    void operator()(PKCS8_PRIV_KEY_INFO *info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A key that needs a passphrase is not ours to unlock: refuse instead of prompting on the terminal.
int noPassphrase(char *, int, int, void *) {
    return 0;
}

// BIO_new_mem_buf reads the buffer in place instead of copying it, so the bytes must outlive the
// returned Bio and stay unchanged meanwhile.
Bio memoryBio(const QByteArray &bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

bool isP256(EVP_PKEY *key) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    size_t length = 0;
    // OpenSSL's name for P-256 is prime256v1. A key on another curve, or one whose group name
    // cannot be read, gives false.
    return EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
           qstrcmp(group, "prime256v1") == 0;
}

std::optional<QByteArray> pkcs8Pem(EVP_PKEY *key) {
    const Bio out(BIO_new(BIO_s_mem()));
    // The null cipher leaves the output unencrypted. This call writes PKCS#8 whichever container
    // the key was read from.
    if (!out || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char *data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    // The data still belongs to the BIO, which is freed on return, so the result has to be a copy.
    return QByteArray(data, length);
}

DriverOutcome<VpnPrivateKey> keyOutcome(EVP_PKEY *key, const QString &type) {
    const std::optional<QByteArray> pem = pkcs8Pem(key);
    if (!pem) return configurationError(QStringLiteral("private key: unreadable"));
    return VpnPrivateKey{type, *pem};
}

// A PKCS#1 RSAPrivateKey; its own error is the caller's answer.
DriverOutcome<VpnPrivateKey> rsaKeyFromPkcs1(const QByteArray &der) {
    // The d2i functions move the pointer they are given past what they read, hence a separate
    // cursor.
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const Key key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(der.size())));
    if (!key) {
        return configurationError(QStringLiteral("private key: ") +
                                  opensslErrors(QStringLiteral("unreadable")));
    }
    return keyOutcome(key.get(), QStringLiteral("RSA"));
}

// An unencrypted PKCS#8 PrivateKeyInfo whose algorithm is rsaEncryption; none for anything else.
Key rsaKeyFromPkcs8(const QByteArray &der) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, InfoFree> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, long(der.size())));
    if (!info) return nullptr;
    const ASN1_OBJECT *algorithm = nullptr;
    // The algorithm is checked before converting because EVP_PKCS82PKEY would also accept other
    // key types, such as an EC key on a curve refused earlier. The object is borrowed from info
    // and must not be freed.
    if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get()) != 1 ||
        OBJ_obj2nid(algorithm) != NID_rsaEncryption)
        return nullptr;
    return Key(EVP_PKCS82PKEY(info.get()));
}

} // namespace

bool keyMatchesCertificate(const QByteArray &keyPem, const QByteArray &certificateDer) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(certificateDer.constData());
    const Cert cert(d2i_X509(nullptr, &cursor, long(certificateDer.size())));
    const Bio in = memoryBio(keyPem);
    const Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr));
    // X509_check_private_key is reached only when both parses succeeded; an unreadable key or
    // certificate counts as no match.
    const bool matches = cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    return matches;
}

bool isCertificate(const QByteArray &der) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const bool readable = Cert(d2i_X509(nullptr, &cursor, long(der.size()))) != nullptr;
    ERR_clear_error();
    return readable;
}

QList<QByteArray> pemBlocks(const QString &text, const QString &label) {
    // The label must follow BEGIN directly, so a search for "PRIVATE KEY" does not find "RSA
    // PRIVATE KEY" or "ENCRYPTED PRIVATE KEY" blocks.
    const QString begin = QStringLiteral("-----BEGIN ") + label + QStringLiteral("-----");
    const QString end = QStringLiteral("-----END ") + label + QStringLiteral("-----");
    static const QRegularExpression space(QStringLiteral("\\s"));
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    QList<QByteArray> blocks;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(begin, from);
        if (start < 0) break;
        const qsizetype bodyStart = start + begin.size();
        const qsizetype stop = text.indexOf(end, bodyStart);
        if (stop < 0) break;
        QString body = text.mid(bodyStart, stop - bodyStart);
        // Line breaks go first so that the length counts base64 characters only: "QUJD", a line
        // break and "RA==" make 8 and decode to "ABCD", while "QUJDRA" has 6 and is skipped for
        // its missing padding.
        body.remove(space);
        // Strict: padding required, nothing outside the alphabet (header lines of legacy encrypted keys).
        if (body.size() % 4 == 0 && base64.match(body).hasMatch())
            blocks.append(QByteArray::fromBase64(body.toLatin1()));
        // The search goes on after the end marker even when the block was skipped, so one broken
        // block does not hide later ones.
        from = stop + end.size();
    }
    return blocks;
}

DriverOutcome<VpnPrivateKey> privateKeyFromPEM(const QString &pem) {
    const QByteArray bytes = pem.toUtf8();
    {
        const Bio in = memoryBio(bytes);
        const Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr));
        ERR_clear_error();
        // An RSA key read here is dropped and decoded again from its own block below.
        if (key && isP256(key.get())) return keyOutcome(key.get(), QStringLiteral("EC"));
    }
    const QList<QByteArray> pkcs1 = pemBlocks(pem, QStringLiteral("RSA PRIVATE KEY"));
    // Once such a block is found its result is final: if it does not decode, a "PRIVATE KEY" block
    // in the same text is not tried.
    if (!pkcs1.isEmpty()) return rsaKeyFromPkcs1(pkcs1.first());
    const QList<QByteArray> pkcs8 = pemBlocks(pem, QStringLiteral("PRIVATE KEY"));
    if (!pkcs8.isEmpty()) {
        const Key key = rsaKeyFromPkcs8(pkcs8.first());
        ERR_clear_error();
        if (key) return keyOutcome(key.get(), QStringLiteral("RSA"));
    }
    return configurationError(QStringLiteral("private key format not supported"));
}

std::optional<QString> certificateSubjectSummary(const QByteArray &der) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const Cert cert(d2i_X509(nullptr, &cursor, long(der.size())));
    if (!cert) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The subject points into the certificate, so it is not freed here and is valid only while
    // cert lives.
    X509_NAME *subject = X509_get_subject_name(cert.get());
    char text[512] = {};
    // A missing common name gives -1 and an empty one 0; both fall back to the whole subject on
    // one line.
    if (X509_NAME_get_text_by_NID(subject, NID_commonName, text, sizeof text) > 0)
        return QString::fromUtf8(text);
    X509_NAME_oneline(subject, text, sizeof text);
    return QString::fromUtf8(text);
}
