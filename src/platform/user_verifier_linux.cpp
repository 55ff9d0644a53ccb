#include "platform/user_verifier_linux.h"

#include "platform/pam_password_check.h"

#include <QMutex>

#include <thread>
#include <utility>

namespace {

// One evaluation: the reply goes out exactly once, whichever of the prompt, the PAM check or a
// withdrawal ends it first.
class PasswordEvaluation final : public VerificationPrompt,
                                 public std::enable_shared_from_this<PasswordEvaluation> {
public:
    PasswordEvaluation(std::unique_ptr<PasswordPrompt> prompt, std::function<void(VerifyResult)> reply)
        : m_prompt(std::move(prompt))
        , m_reply(std::move(reply)) {}

    void start(const QString &reason, const QString &service) {
        std::weak_ptr<PasswordEvaluation> weak = shared_from_this();
        m_prompt->ask(reason, [weak, service](std::optional<QString> password) {
            const auto self = weak.lock();
            if (!self) return;
            if (!password)
                return self->finish(
                    VerifyResult::failed(VerifyError::userCancel, QStringLiteral("cancelled")));
            // PAM may sleep seconds after a wrong password: never on the main thread.
            std::thread([self, service, typed = std::move(*password)]() mutable {
                self->finish(checkPasswordWithPam(service, currentUserName(), std::move(typed)));
            }).detach();
        });
    }
    void invalidate() override {
        if (m_prompt) m_prompt->close();
        finish(VerifyResult::failed(VerifyError::appCancel, QStringLiteral("withdrawn")));
    }

private:
    void finish(const VerifyResult &result) {
        std::function<void(VerifyResult)> reply;
        {
            const QMutexLocker locked(&m_lock);
            reply = std::exchange(m_reply, nullptr);
        }
        if (reply) reply(result);
    }

    std::unique_ptr<PasswordPrompt> m_prompt;
    QMutex m_lock;
    std::function<void(VerifyResult)> m_reply;
};

} // namespace

LinuxUserVerifier::LinuxUserVerifier(PasswordPromptFactory prompts, QString pamService)
    : m_prompts(std::move(prompts))
    , m_service(std::move(pamService)) {}

VerifyCheck LinuxUserVerifier::canEvaluate(VerifyPolicy policy) const {
    if (policy == VerifyPolicy::biometrics) return {false, VerifyError::biometryNotAvailable};
    return m_prompts ? VerifyCheck{true, 0} : VerifyCheck{false, VerifyError::biometryNotAvailable};
}

std::shared_ptr<VerificationPrompt> LinuxUserVerifier::evaluate(VerifyPolicy policy, const QString &reason,
                                                                std::function<void(VerifyResult)> reply) {
    if (policy == VerifyPolicy::biometrics || !m_prompts) {
        reply(VerifyResult::failed(VerifyError::biometryNotAvailable,
                                   QStringLiteral("no fingerprint verification here")));
        return nullptr;
    }
    auto evaluation = std::make_shared<PasswordEvaluation>(m_prompts(), std::move(reply));
    evaluation->start(reason, m_service);
    return evaluation;
}
