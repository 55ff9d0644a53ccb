#pragma once

#include "platform/user_verifier.h"

#include <QList>
#include <QString>

#include <memory>

// A verifier scripted by the test: what canEvaluate answers per policy, and every prompt kept open
// until the test answers it (answer()) or the code under test withdraws it (invalidate() answers
// appCancel, as a real prompt does).
class FakeUserVerifier final : public UserVerifier {
public:
    struct Prompt final : VerificationPrompt {
        VerifyPolicy policy = VerifyPolicy::biometrics;
        QString reason;
        std::function<void(VerifyResult)> reply;
        bool invalidated = false;
        bool answered = false;
        void invalidate() override {
            invalidated = true;
            answer(VerifyResult::failed(VerifyError::appCancel, QStringLiteral("withdrawn")));
        }
        void answer(const VerifyResult &result) {
            if (answered) return;
            answered = true;
            reply(result);
        }
    };

    VerifyCheck biometrics{true, 0};
    VerifyCheck owner{true, 0};
    // Answer every prompt at once with this, instead of keeping it open.
    std::optional<VerifyResult> autoAnswer;
    // What enrolledFingers() answers.
    std::optional<QStringList> fingers = QStringList{QStringLiteral("right-index-finger")};
    QList<std::shared_ptr<Prompt>> prompts;

    [[nodiscard]] VerifyCheck canEvaluate(VerifyPolicy policy) const override {
        return policy == VerifyPolicy::biometrics ? biometrics : owner;
    }
    [[nodiscard]] std::shared_ptr<VerificationPrompt>
    evaluate(VerifyPolicy policy, const QString &reason, std::function<void(VerifyResult)> reply) override {
        auto prompt = std::make_shared<Prompt>();
        prompt->policy = policy;
        prompt->reason = reason;
        prompt->reply = std::move(reply);
        prompts.append(prompt);
        if (autoAnswer) prompt->answer(*autoAnswer);
        return prompt;
    }
    void enrolledFingers(std::function<void(std::optional<QStringList>)> done) override { done(fingers); }
    [[nodiscard]] std::shared_ptr<Prompt> last() const {
        return prompts.isEmpty() ? nullptr : prompts.last();
    }
};
