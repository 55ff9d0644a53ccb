#pragma once

#include "platform/secret_store.h"

// The desktop's Secret Service (gnome-keyring, KWallet's bridge, KeePassXC …) through libsecret's
// synchronous calls, in the default collection ("login" on most desktops). Items carry our own schema
// with the attributes "service" and "account"; their label names the program, the service and the
// account, never the secret. Any thread; each call blocks until the Secret Service answers (or the
// D-Bus call fails).
class LinuxSecretStore final : public SecretStore {
public:
    [[nodiscard]] SecretLookup find(const QString &service, const QString &account) const override;
    SecretStoreStatus store(const QString &service, const QString &account, const QString &secret) override;
    SecretStoreStatus remove(const QString &service, const QString &account) override;
};
