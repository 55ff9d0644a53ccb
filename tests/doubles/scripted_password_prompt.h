#pragma once

#include "platform/user_verifier_linux.h"

#include <QList>
#include <QString>

#include <memory>

// A prompt the test answers: every prompt it opens is answered at once with `typed` (none: the user
// pressed Cancel), or, with `hold` set, kept open until answer(). It records what each prompt showed
// and offered, and every line of the fingerprint reader.
struct ScriptedPasswordPrompts {
    std::optional<QString> typed;
    bool hold = false;
    QStringList reasons;
    QList<PromptOffer> offers;
    QStringList fingerLines;
    int closed = 0;

    [[nodiscard]] PasswordPromptFactory factory() {
        return [this]() -> std::unique_ptr<PasswordPrompt> { return std::make_unique<Prompt>(*this); };
    }
    // Answers the prompt held open; false when none is.
    bool answer(std::optional<QString> password) {
        auto f = std::exchange(m_open, nullptr);
        if (f) f(std::move(password));
        return bool(f);
    }
    [[nodiscard]] bool isOpen() const { return bool(m_open); }

private:
    struct Prompt final : PasswordPrompt {
        explicit Prompt(ScriptedPasswordPrompts &owner)
            : m_owner(owner) {}
        void ask(const QString &reason, PromptOffer offer,
                 std::function<void(std::optional<QString>)> answer) override {
            m_owner.reasons.append(reason);
            m_owner.offers.append(offer);
            if (m_owner.hold)
                m_owner.m_open = std::move(answer);
            else
                answer(m_owner.typed);
        }
        void showFingerState(const QString &text) override { m_owner.fingerLines.append(text); }
        void close() override {
            ++m_owner.closed;
            m_owner.m_open = nullptr;
        }
        ScriptedPasswordPrompts &m_owner;
    };
    std::function<void(std::optional<QString>)> m_open;
};
