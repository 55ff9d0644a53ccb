#pragma once

#include "approvals/approval_key_provider.h"
#include "approvals/approval_work.h"

#include "support/ui_log.h"

#include <QString>

#include <memory>

// The approval-key store. On this platform the key is made inside the machine's TPM when it has one
// ("hardware"), else in software with its private part wrapped by a key in the user's keyring
// ("software"); the service is told which. Key work runs on the process's one approval worker
// (ApprovalWork), shared by every instance: the model makes one for the cards model and one for the
// consent gate, on the same folder. Construction touches no file.
class SecureEnclaveApprovalKey final : public ApprovalKeyProvider {
public:
    explicit SecureEnclaveApprovalKey(QString dir = appSupportDirectory() + QStringLiteral("/approval"),
                                      std::shared_ptr<ApprovalWork> work = ApprovalWork::shared(),
                                      std::shared_ptr<UserVerifier> verifier = nullptr);

    [[nodiscard]] QString platform() const override { return QStringLiteral("linux"); }
    [[nodiscard]] QString dir() const override { return m_dir; }
    [[nodiscard]] bool biometricsAvailable() const override;
    [[nodiscard]] bool available() const override { return m_work->mayHaveStore(); }
    [[nodiscard]] QString unavailableReason() const override { return m_work->whyNone(); }
    [[nodiscard]] QString protection() const override { return m_work->protection(); }
    void detectStore(std::function<void()> done) override;
    [[nodiscard]] UserVerifier &verifier() override { return *m_verifier; }

    void create(bool biometric, KeyMade done) override;
    void sign(const VerifyResult &verification, const QByteArray &keyFile, const QByteArray &data,
              KeySigned done) override;
    void forget(const QString &handle) override;

    [[nodiscard]] const std::shared_ptr<ApprovalWork> &work() const { return m_work; }

private:
    // `fingers` is set for a fingerprint key: the fingers enrolled now, recorded beside it.
    static void makeKey(const QString &dir, const std::shared_ptr<ApprovalWork> &work,
                        const std::optional<QStringList> &fingers, KeyMade done);

    const QString m_dir;
    const std::shared_ptr<ApprovalWork> m_work;
    const std::shared_ptr<UserVerifier> m_verifier;
};

// The verifier of the program: set once at start by the application (fingerprint through fprintd,
// else the user's password checked with PAM); stores made without one use it.
void setDefaultUserVerifier(std::shared_ptr<UserVerifier> verifier);
[[nodiscard]] std::shared_ptr<UserVerifier> defaultUserVerifier();
