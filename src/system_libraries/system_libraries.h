#pragma once

#include "platform/device_key_store.h"
#include "platform/secret_store.h"
#include "platform/user_verifier.h"
#include "tunnel/vpn_credentials.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// What the system libraries' module (OpenSSL, the keyring, libzip and PAM) gives the program, as one
// table of the functions of pkcs12.h, zip_archive.h, pam_password_check.h, secret_store_linux.h,
// device_key_store.h and tunnel/vpn_credentials.h that need those libraries. The program and the module
// are built together from the same sources, so the table changes with both; its name carries a number
// only to refuse a module left behind by another build.
struct SystemLibraries {
    bool (*pkcs12Opens)(const QByteArray &data, const QString &passphrase);
    std::optional<QString> (*writeZipArchive)(const QString &path, const QString &folder,
                                              const QStringList &names);
    VerifyResult (*checkPasswordWithPam)(const QString &service, const QString &user, QString password);

    // LinuxSecretStore's calls, each with its time-out.
    SecretLookup (*findSecret)(std::chrono::milliseconds timeout, const QString &service,
                               const QString &account);
    SecretStoreStatus (*storeSecret)(std::chrono::milliseconds timeout, const QString &service,
                                     const QString &account, const QString &secret);
    SecretStoreStatus (*removeSecret)(std::chrono::milliseconds timeout, const QString &service,
                                      const QString &account);

    std::unique_ptr<DeviceKeyStore> (*detectDeviceKeyStore)(SecretStore &secrets, QString *why);
    QByteArray (*rawSignatureFromDer)(const QByteArray &der);
    QString (*opensslErrors)(const QString &fallback);

    QList<QByteArray> (*pemBlocks)(const QString &text, const QString &label);
    DriverOutcome<VpnPrivateKey> (*privateKeyFromPEM)(const QString &pem);
    std::optional<QString> (*certificateSubjectSummary)(const QByteArray &der);
    bool (*isCertificate)(const QByteArray &der);
    bool (*keyMatchesCertificate)(const QByteArray &keyPem, const QByteArray &certificateDer);
};

// The module's one exported symbol: extern "C" const SystemLibraries *zk4SystemLibraries1().
inline constexpr char kSystemLibrariesEntry[] = "zk4SystemLibraries1";
