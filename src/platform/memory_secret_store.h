#pragma once

#include "platform/secret_store.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

// Secrets kept in this process only, gone when it ends: the store of the review mode (which must not
// touch the user's keyring) and of the model's tests. `failing` makes every call fail with that reason,
// so callers' failure paths can be exercised.
class MemorySecretStore final : public SecretStore {
public:
    [[nodiscard]] SecretLookup find(const QString &service, const QString &account) const override {
        const QMutexLocker lock(&m_lock);
        if (!failing.isEmpty()) return {std::nullopt, failing};
        const auto it = m_items.constFind({service, account});
        if (it == m_items.cend()) return {};
        return {*it, {}};
    }
    SecretStoreStatus store(const QString &service, const QString &account, const QString &secret) override {
        const QMutexLocker lock(&m_lock);
        if (!failing.isEmpty()) return SecretStoreStatus::failed(failing);
        m_items.insert({service, account}, secret);
        return SecretStoreStatus::done();
    }
    SecretStoreStatus remove(const QString &service, const QString &account) override {
        const QMutexLocker lock(&m_lock);
        if (!failing.isEmpty()) return SecretStoreStatus::failed(failing);
        m_items.remove({service, account});
        return SecretStoreStatus::done();
    }
    [[nodiscard]] qsizetype size() const {
        const QMutexLocker lock(&m_lock);
        return m_items.size();
    }

    QString failing;

private:
    mutable QMutex m_lock;
    QHash<std::pair<QString, QString>, QString> m_items;
};
