#pragma once

#include "approvals/approval_key_provider.h"

#include "support/ui_log.h"

#include <QString>

class QThread;

// The approval-key store. No secure element exists on this platform: the keys it makes are software
// keys in 0600 files, and it says so to the service. Its slow work runs on its own serial thread
// "com.zk4.veyra.approval"; each instance has its own (the model makes one for the cards model and one
// for the consent gate, both on the same folder). Construction touches no file.
class SecureEnclaveApprovalKey final : public ApprovalKeyProvider {
public:
    explicit SecureEnclaveApprovalKey(QString dir = appSupportDirectory() + QStringLiteral("/approval"));
    ~SecureEnclaveApprovalKey() override;
    SecureEnclaveApprovalKey(const SecureEnclaveApprovalKey &) = delete;
    SecureEnclaveApprovalKey &operator=(const SecureEnclaveApprovalKey &) = delete;

    [[nodiscard]] QString dir() const override { return m_dir; }
    [[nodiscard]] QThread *work() const { return m_work; }

private:
    const QString m_dir;
    QThread *m_work = nullptr;
};
