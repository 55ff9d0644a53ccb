// The program's side of the system libraries' module (system_libraries.h): the same functions as the
// code the module holds, each mapping the module on its first call and handing over to it. A module that
// cannot be mapped is logged once; then each call fails as its own library failing would.

#include "platform/pam_password_check.h"
#include "platform/pkcs12.h"
#include "platform/secret_store_linux.h"
#include "platform/zip_archive.h"
#include "support/ui_log.h"
#include "system_libraries/system_libraries.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

struct Loaded {
    const SystemLibraries *table = nullptr;
    QString error;
};

Loaded load() {
    // ZK4_SYSTEM_LIBRARIES_MODULE is relative to the executable's folder, in the build tree as installed.
    QLibrary library(QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                     QStringLiteral(ZK4_SYSTEM_LIBRARIES_MODULE)));
    using Entry = const SystemLibraries *(*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(kSystemLibrariesEntry));
    // Never unloaded: the keys, stores and OpenSSL state it made live as long as the program.
    if (!entry) return {nullptr, library.errorString()};
    return {entry(), {}};
}

// Mapped once, by whichever thread asks first; the others wait for it.
const Loaded &loaded() {
    static const Loaded once = [] {
        Loaded result = load();
        if (!result.table) uiLog(QStringLiteral("app"), QStringLiteral("system libraries: ") + result.error);
        return result;
    }();
    return once;
}

const SystemLibraries *libraries() {
    return loaded().table;
}

QString unavailable() {
    return QStringLiteral("the system libraries' module did not load: ") + loaded().error;
}

} // namespace

bool pkcs12Opens(const QByteArray &data, const QString &passphrase) {
    return libraries() && libraries()->pkcs12Opens(data, passphrase);
}

std::optional<QString> writeZipArchive(const QString &path, const QString &folder, const QStringList &names) {
    if (!libraries()) return unavailable();
    return libraries()->writeZipArchive(path, folder, names);
}

VerifyResult checkPasswordWithPam(const QString &service, const QString &user, QString password) {
    if (!libraries()) return VerifyResult::failed(VerifyError::authenticationFailed, unavailable());
    return libraries()->checkPasswordWithPam(service, user, std::move(password));
}

SecretLookup LinuxSecretStore::find(const QString &service, const QString &account) const {
    if (!libraries()) return {std::nullopt, unavailable()};
    return libraries()->findSecret(m_timeout, service, account);
}

SecretStoreStatus LinuxSecretStore::store(const QString &service, const QString &account,
                                          const QString &secret) {
    if (!libraries()) return SecretStoreStatus::failed(unavailable());
    return libraries()->storeSecret(m_timeout, service, account, secret);
}

SecretStoreStatus LinuxSecretStore::remove(const QString &service, const QString &account) {
    if (!libraries()) return SecretStoreStatus::failed(unavailable());
    return libraries()->removeSecret(m_timeout, service, account);
}

std::unique_ptr<DeviceKeyStore> detectDeviceKeyStore(SecretStore &secrets, QString *why) {
    if (libraries()) return libraries()->detectDeviceKeyStore(secrets, why);
    if (why) *why = unavailable();
    return nullptr;
}

QByteArray rawSignatureFromDer(const QByteArray &der) {
    return libraries() ? libraries()->rawSignatureFromDer(der) : QByteArray();
}

QString opensslErrors(const QString &fallback) {
    return libraries() ? libraries()->opensslErrors(fallback) : fallback;
}

QList<QByteArray> pemBlocks(const QString &text, const QString &label) {
    return libraries() ? libraries()->pemBlocks(text, label) : QList<QByteArray>();
}

DriverOutcome<VpnPrivateKey> privateKeyFromPEM(const QString &pem) {
    if (!libraries()) return configurationError(QStringLiteral("private key: ") + unavailable());
    return libraries()->privateKeyFromPEM(pem);
}

std::optional<QString> certificateSubjectSummary(const QByteArray &der) {
    if (!libraries()) return std::nullopt;
    return libraries()->certificateSubjectSummary(der);
}

bool isCertificate(const QByteArray &der) {
    return libraries() && libraries()->isCertificate(der);
}

bool keyMatchesCertificate(const QByteArray &keyPem, const QByteArray &certificateDer) {
    return libraries() && libraries()->keyMatchesCertificate(keyPem, certificateDer);
}
