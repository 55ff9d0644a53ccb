#pragma once

#include "platform/secret_store.h"

#include <chrono>

// The longest one keyring call may take. A keyring that answers at all does so in milliseconds, or
// after its unlock prompt; one that never answers costs no more than this.
inline constexpr std::chrono::milliseconds kKeyringTimeout{10'000};

// The desktop's Secret Service (gnome-keyring, KWallet's bridge, KeePassXC …) through libsecret, in the
// default collection ("login" on most desktops). Items carry our own schema with the attributes
// "service" and "account"; their label names the program, the service and the account, never the
// secret. Any thread; each call blocks its caller until the Secret Service answers, the D-Bus call
// fails or `timeout` has passed, whichever comes first.
class LinuxSecretStore final : public SecretStore {
public:
    explicit LinuxSecretStore(std::chrono::milliseconds timeout = kKeyringTimeout)
        : m_timeout(timeout) {}

    [[nodiscard]] SecretLookup find(const QString &service, const QString &account) const override;
    SecretStoreStatus store(const QString &service, const QString &account, const QString &secret) override;
    SecretStoreStatus remove(const QString &service, const QString &account) override;

private:
    std::chrono::milliseconds m_timeout;
};
