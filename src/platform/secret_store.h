#pragma once

#include <QString>

#include <optional>
#include <utility>

// What a store or remove came to: done, or why not. The reason never holds the secret itself.
struct SecretStoreStatus {
    bool ok = false;
    QString error;

    [[nodiscard]] static SecretStoreStatus done() { return {true, {}}; }
    [[nodiscard]] static SecretStoreStatus failed(QString why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// What a lookup found. No item is not a failure: `secret` is absent and `error` empty. A failure (store
// locked, unreachable, data not UTF-8) leaves `secret` absent and says why in `error`.
struct SecretLookup {
    std::optional<QString> secret;
    QString error;
};

// Generic passwords in the user's keyring, one per (service, account). Every call is synchronous and
// returns its outcome as a value; nothing is thrown and nothing logs the secret. Implementations may
// block until their time-out: the main thread never calls them itself but through a SecretQueue.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    [[nodiscard]] virtual SecretLookup find(const QString &service, const QString &account) const = 0;
    // Replaces an item of the same service and account in one step: a failed store leaves the old
    // secret in place instead of losing it.
    virtual SecretStoreStatus store(const QString &service, const QString &account,
                                    const QString &secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual SecretStoreStatus remove(const QString &service, const QString &account) = 0;
};
