/*
 * Chooses where device keys live, trying the TPM before the software store, and holds two OpenSSL
 * helpers: one turns DER signatures into fixed-size ones, the other collects error texts.
 */
#include "platform/device_key_store.h"

#include "platform/device_key_store_software.h"
#include "platform/device_key_store_tpm.h"

#include <QStringList>

#include <openssl/ecdsa.h>
#include <openssl/err.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A TPM answers its first command in well under a second; one that takes longer is not worth waiting
// for at every start.
constexpr std::chrono::milliseconds kTpmProbeDeadline = 3s;
constexpr int kHalfLength = 32;

} // namespace

// DER drops leading zeros, so each half is padded back to 32 bytes: a 31-byte r gets one zero in
// front, and the result is 64 bytes. Input that does not parse, or a half too large for 32 bytes,
// gives an empty array.
QByteArray rawSignatureFromDer(const QByteArray &der) {
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &cursor, long(der.size()));
    if (!sig) return {};
    QByteArray raw(2 * kHalfLength, '\0');
    const BIGNUM *r = nullptr;
    const BIGNUM *s = nullptr;
    // r and s still belong to sig, so it is freed only after both are copied out.
    ECDSA_SIG_get0(sig, &r, &s);
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    const bool ok = BN_bn2binpad(r, out, kHalfLength) == kHalfLength &&
                    BN_bn2binpad(s, out + kHalfLength, kHalfLength) == kHalfLength;
    ECDSA_SIG_free(sig);
    return ok ? raw : QByteArray();
}

QString opensslErrors(const QString &fallback) {
    QStringList lines;
    // Each call removes the error it returns, so the queue ends empty and old errors do not turn
    // up in a later report.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        lines.append(QString::fromLatin1(text));
    }
    return lines.isEmpty() ? fallback : lines.join(QStringLiteral("; "));
}

// A TPM that is present but fails to open is no final failure: the software store is tried next.
// `why` may be null and is written only when neither can be used.
std::unique_ptr<DeviceKeyStore> detectDeviceKeyStore(SecretStore &secrets, QString *why) {
    QString tpmWhy = QStringLiteral("no TPM on this machine");
    if (tpmPresent()) {
        if (auto tpm = TpmKeyStore::open(kTpmProbeDeadline, &tpmWhy)) return tpm;
    }
    auto software = std::make_unique<SoftwareKeyStore>(secrets);
    if (software->reachable()) return software;
    if (why) *why = tpmWhy + QStringLiteral(", and no keyring to protect a software key");
    return nullptr;
}
