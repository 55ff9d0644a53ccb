#pragma once

#include <QString>

// The store of device-bound approval keys that the cards model and the consent gate sign with. Its
// operations (making, signing, forgetting keys) are added with the key's own work; today the users
// need only where the key files live.
class ApprovalKeyProvider {
public:
    virtual ~ApprovalKeyProvider() = default;
    // The folder that holds one "<uuid>.key" file per key.
    [[nodiscard]] virtual QString dir() const = 0;
};
