#pragma once

#include "tunnel/driver_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The decoded blocks of one PEM label ("CERTIFICATE", "PRIVATE KEY" …), in text order. A block whose
// base64 is broken is skipped; a begin marker without its end marker ends the search.
[[nodiscard]] QList<QByteArray> pemBlocks(const QString &text, const QString &label);

// A client private key the system VPN agent can use, re-encoded as unencrypted PKCS#8 PEM.
struct VpnPrivateKey {
    QString type; // "EC" (P-256) or "RSA"
    QByteArray pkcs8Pem;
};
// Reads a P-256 key in any PEM form, else the first "RSA PRIVATE KEY" block, else an RSA key in the first
// "PRIVATE KEY" block. Encrypted keys and other algorithms are refused.
[[nodiscard]] DriverOutcome<VpnPrivateKey> privateKeyFromPEM(const QString &pem);

// The one-line name of a DER certificate's subject (its common name when it has one); none when the
// bytes are not a certificate.
[[nodiscard]] std::optional<QString> certificateSubjectSummary(const QByteArray &der);
// Whether the bytes are a DER certificate.
[[nodiscard]] bool isCertificate(const QByteArray &der);
// Whether the private key of `keyPem` is the one the DER certificate's public key belongs to.
[[nodiscard]] bool keyMatchesCertificate(const QByteArray &keyPem, const QByteArray &certificateDer);

// Where the system VPN agent finds the hand-off's credentials: certificates and keys as files of the
// program's (0600 in a 0700 folder, never on a command line or in a log), secrets handed to the VPN
// manager, which keeps them as its own secrets. Each write replaces what an earlier attempt left under
// the same label; `removeAll` removes every file once no tunnel needs them.
class VpnCredentials {
public:
    // "$XDG_DATA_HOME/ZK4 Veyra/ikev2".
    [[nodiscard]] static QString defaultFolder();
    explicit VpnCredentials(QString folder = defaultFolder());

    struct Identity {
        QString certificateFile;
        QString keyFile;
        bool operator==(const Identity &) const = default;
    };
    [[nodiscard]] DriverOutcome<Identity> importIdentity(const QString &certificatePem, const QString &keyPem,
                                                         const QString &label);
    // A CA certificate (DER) the server's certificate must chain to; the PEM file's path.
    [[nodiscard]] DriverOutcome<QString> storeCertificate(const QByteArray &der, const QString &label);
    // The account name the secret is kept under by the VPN manager.
    [[nodiscard]] DriverOutcome<QString> storePassword(const QString &secret, const QString &account);
    void removeAll() const;

    [[nodiscard]] QString folder() const { return m_folder; }
    // The file of a label: characters outside [A-Za-z0-9._-] are escaped, so no label leaves the folder.
    [[nodiscard]] QString fileFor(const QString &label, const QString &suffix) const;

private:
    [[nodiscard]] std::optional<QString> writePrivate(const QString &path, const QByteArray &bytes) const;

    QString m_folder;
};
