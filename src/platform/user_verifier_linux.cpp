#include "platform/user_verifier_linux.h"

#include "platform/pam_password_check.h"
#include "support/localization.h"

#include <QCoreApplication>
#include <QMutex>

#include <thread>
#include <utility>

namespace {

// One evaluation: the prompt, the reader beside it when offered, and the PAM check of a typed password.
// It keeps itself alive until its reply has gone, so a caller may drop the handle, and the reply goes
// out exactly once, on the main thread, whichever of the finger, the password, Cancel or a withdrawal
// ends it first.
class Evaluation final : public VerificationPrompt, public std::enable_shared_from_this<Evaluation> {
public:
    Evaluation(std::unique_ptr<PasswordPrompt> prompt, PromptOffer offer, QString service,
               std::function<void(VerifyResult)> reply)
        : m_prompt(std::move(prompt))
        , m_offer(offer)
        , m_service(std::move(service))
        , m_reply(std::move(reply)) {}

    void start(const QString &reason, FingerprintReader *reader) {
        m_self = shared_from_this();
        const std::weak_ptr<Evaluation> weak = m_self;
        m_prompt->ask(reason, m_offer, [weak](std::optional<QString> password) {
            if (const auto self = weak.lock()) self->passwordGiven(std::move(password));
        });
        if (!m_offer.fingerprint || m_answered || m_finished) return;
        showFinger(FingerState::starting);
        m_scan = reader->verify(
            [weak](FingerState state) {
                if (const auto self = weak.lock()) self->showFinger(state);
            },
            [weak](const VerifyResult &result) {
                if (const auto self = weak.lock()) self->fingerDone(result);
            });
    }
    void invalidate() override {
        closePrompt();
        stopScan();
        finish(VerifyResult::failed(VerifyError::appCancel, QStringLiteral("withdrawn")));
    }

private:
    void passwordGiven(std::optional<QString> password) {
        if (m_finished || std::exchange(m_answered, true)) return;
        // The user chose the password (or Cancel): the reader is let go.
        stopScan();
        if (!password)
            return finish(VerifyResult::failed(VerifyError::userCancel, QStringLiteral("cancelled")));
        // PAM may sleep seconds after a wrong password: never on the main thread.
        std::thread([self = shared_from_this(), typed = std::move(*password)]() mutable {
            const VerifyResult result =
                checkPasswordWithPam(self->m_service, currentUserName(), std::move(typed));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, result] { self->finish(result); }, Qt::QueuedConnection);
        }).detach();
    }
    void showFinger(FingerState state) {
        if (m_prompt && !m_finished) m_prompt->showFingerState(localized(fingerStateKey(state)));
    }
    void fingerDone(const VerifyResult &result) {
        m_scan.reset();
        if (m_finished) return;
        // A finger that failed leaves the password, when it is offered, to try.
        if (!result.ok && m_offer.password) return showFinger(FingerState::usePassword);
        closePrompt();
        finish(result);
    }
    void stopScan() {
        if (const auto scan = std::exchange(m_scan, nullptr)) scan->cancel();
    }
    void closePrompt() {
        if (m_prompt) m_prompt->close();
    }
    void finish(const VerifyResult &result) {
        // The last reference may be this one: it goes when this call has ended.
        const std::shared_ptr<Evaluation> keep = std::exchange(m_self, nullptr);
        if (std::exchange(m_finished, true)) return;
        stopScan();
        if (auto reply = std::exchange(m_reply, nullptr)) reply(result);
    }

    std::unique_ptr<PasswordPrompt> m_prompt;
    const PromptOffer m_offer;
    const QString m_service;
    std::function<void(VerifyResult)> m_reply;
    std::shared_ptr<FingerprintScan> m_scan;
    std::shared_ptr<Evaluation> m_self;
    bool m_answered = false; // the prompt gave its answer
    bool m_finished = false;
};

} // namespace

LinuxUserVerifier::LinuxUserVerifier(PasswordPromptFactory prompts, std::shared_ptr<FingerprintReader> reader,
                                     QString pamService)
    : m_prompts(std::move(prompts))
    , m_reader(std::move(reader))
    , m_service(std::move(pamService)) {}

VerifyCheck LinuxUserVerifier::canEvaluate(VerifyPolicy policy) const {
    const bool usable = m_prompts && (policy == VerifyPolicy::ownerAuthentication || readerPresent());
    return usable ? VerifyCheck{true, 0} : VerifyCheck{false, VerifyError::biometryNotAvailable};
}

std::shared_ptr<VerificationPrompt> LinuxUserVerifier::evaluate(VerifyPolicy policy, const QString &reason,
                                                                std::function<void(VerifyResult)> reply) {
    if (!canEvaluate(policy).ok) {
        reply(VerifyResult::failed(VerifyError::biometryNotAvailable,
                                   QStringLiteral("no fingerprint reader with enrolled fingers")));
        return nullptr;
    }
    const PromptOffer offer{readerPresent(), policy == VerifyPolicy::ownerAuthentication};
    auto evaluation = std::make_shared<Evaluation>(m_prompts(), offer, m_service, std::move(reply));
    evaluation->start(reason, m_reader.get());
    return evaluation;
}

void LinuxUserVerifier::enrolledFingers(std::function<void(std::optional<QStringList>)> done) {
    if (!m_reader) return done(std::nullopt);
    m_reader->enrolledFingers(std::move(done));
}
