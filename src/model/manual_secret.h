#pragma once

#include <QString>

#include <optional>

class SecretStore;

// The keyring service under which remembered manual-network passwords live, one item per network id.
inline const QString kManualSecretService = QStringLiteral("com.zk4.veyra.manual");

// The remembered password of a network; none when there is none or it cannot be read (a read failure
// is logged, never the secret).
[[nodiscard]] std::optional<QString> readManualSecret(const SecretStore &store, const QString &account);

// Replaces the network's password in one step, so a failed store keeps the old one; failures are logged.
bool saveManualSecret(SecretStore &store, const QString &account, const QString &password);

// Forgets the network's password; a missing one is not a failure. Failures are logged.
bool deleteManualSecret(SecretStore &store, const QString &account);
