/*
 * Reads, saves and deletes remembered passwords through the SecretStore it is handed, all under
 * one service name with the account as the key. Each function makes a single store call, logs a
 * failure and passes the outcome on, so the caller decides what to do about it.
 */
#include "model/manual_secret.h"

#include "platform/secret_store.h"
#include "support/ui_log.h"

namespace {

// Only the first eight characters of the account reach the log.
QString shortAccount(const QString &account) {
    return logSafe(account.left(8));
}

} // namespace

std::optional<QString> readManualSecret(const SecretStore &store, const QString &account) {
    const SecretLookup found = store.find(kManualSecretService, account);
    if (!found.error.isEmpty())
        uiLog(QStringLiteral("app"), QStringLiteral("keychain: reading the password of ") +
                                         shortAccount(account) + QStringLiteral(" failed: ") +
                                         logSafe(found.error));
    // A failed read is told from a missing password only in the log; the caller gets just what the
    // lookup holds.
    return found.secret;
}

bool saveManualSecret(SecretStore &store, const QString &account, const QString &password) {
    const SecretStoreStatus status = store.store(kManualSecretService, account, password);
    if (!status)
        uiLog(QStringLiteral("app"), QStringLiteral("keychain: storing the password of ") +
                                         shortAccount(account) + QStringLiteral(" failed: ") +
                                         logSafe(status.error));
    // The log line does not replace the result: callers must check it to know whether the password
    // was kept.
    return status.ok;
}

bool deleteManualSecret(SecretStore &store, const QString &account) {
    const SecretStoreStatus status = store.remove(kManualSecretService, account);
    if (!status)
        uiLog(QStringLiteral("app"), QStringLiteral("keychain: removing the password of ") +
                                         shortAccount(account) + QStringLiteral(" failed: ") +
                                         logSafe(status.error));
    return status.ok;
}
