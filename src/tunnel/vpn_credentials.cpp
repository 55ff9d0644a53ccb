#include "tunnel/vpn_credentials.h"

#include "support/atomic_file.h"
#include "support/ui_log.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray pemOfCertificate(const QByteArray &der) {
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = der.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 64)
        pem += base64.mid(at, 64) + '\n';
    return pem + "-----END CERTIFICATE-----\n";
}

} // namespace

QString VpnCredentials::defaultFolder() {
    return appSupportDirectory() + QStringLiteral("/ikev2");
}

VpnCredentials::VpnCredentials(QString folder)
    : m_folder(std::move(folder)) {}

QString VpnCredentials::fileFor(const QString &label, const QString &suffix) const {
    return m_folder + QLatin1Char('/') +
           QString::fromLatin1(label.toUtf8().toPercentEncoding(QByteArrayLiteral("-._"))) + suffix;
}

std::optional<QString> VpnCredentials::writePrivate(const QString &path, const QByteArray &bytes) const {
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // The folder is the owner's alone before anything is written into it.
    if (!QDir().mkpath(m_folder) || !QFile::setPermissions(m_folder, kOwnerOnly | QFile::ExeOwner))
        return QStringLiteral("cannot make ") + m_folder;
    if (const std::optional<QString> why = writeFileAtomically(path, bytes)) return why;
    if (!QFile::setPermissions(path, kOwnerOnly)) return QStringLiteral("cannot restrict ") + path;
    return std::nullopt;
}

DriverOutcome<VpnCredentials::Identity>
VpnCredentials::importIdentity(const QString &certificatePem, const QString &keyPem, const QString &label) {
    const QList<QByteArray> certificates = pemBlocks(certificatePem, QStringLiteral("CERTIFICATE"));
    if (certificates.isEmpty() || !isCertificate(certificates.first()))
        return configurationError(QStringLiteral("certificate not readable"));
    const DriverOutcome<VpnPrivateKey> key = privateKeyFromPEM(keyPem);
    if (const auto *error = std::get_if<IKEv2DriverError>(&key)) return *error;
    // A key of another certificate would be accepted by the system only to fail the login: it is no
    // identity, and nothing is written for it.
    if (!keyMatchesCertificate(std::get<VpnPrivateKey>(key).pkcs8Pem, certificates.first()))
        return configurationError(QStringLiteral("keychain: identity not found after import"));

    const Identity identity{fileFor(label, QStringLiteral(".crt")), fileFor(label, QStringLiteral(".key"))};
    QFile::remove(identity.keyFile);
    QFile::remove(identity.certificateFile);
    if (const std::optional<QString> why =
            writePrivate(identity.keyFile, std::get<VpnPrivateKey>(key).pkcs8Pem))
        return configurationError(QStringLiteral("keychain key: ") + *why);
    const QByteArray certificate = pemOfCertificate(certificates.first());
    if (const std::optional<QString> why = writePrivate(identity.certificateFile, certificate))
        return configurationError(QStringLiteral("keychain certificate: ") + *why);
    // Read back: the agent is handed only what is really on disk.
    QFile check(identity.certificateFile);
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != certificate)
        return configurationError(QStringLiteral("keychain: identity not found after import"));
    uiLog(QStringLiteral("ikev2"), QStringLiteral("keychain: identity stored for the system VPN agent"));
    return identity;
}

DriverOutcome<QString> VpnCredentials::storeCertificate(const QByteArray &der, const QString &label) {
    // Not ".crt": a CA's label is another label plus "-ca", which may be a client identity's label too.
    const QString path = fileFor(label, QStringLiteral(".pem"));
    if (const std::optional<QString> why = writePrivate(path, pemOfCertificate(der)))
        return configurationError(QStringLiteral("keychain certificate: ") + *why);
    return path;
}

void VpnCredentials::removeAll() const {
    QDir folder(m_folder);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}

DriverOutcome<QString> VpnCredentials::storePassword(const QString &secret, const QString &account) {
    if (secret.isEmpty()) return configurationError(QStringLiteral("keychain password: empty secret"));
    // The VPN manager keeps the secret as its own when it saves the configuration: it never lands in a
    // file of ours.
    uiLog(QStringLiteral("ikev2"), QStringLiteral("keychain: password handed to the system VPN manager"));
    return account;
}
