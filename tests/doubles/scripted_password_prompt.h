#pragma once

#include "platform/user_verifier_linux.h"

#include <QList>
#include <QString>

#include <memory>

// A password prompt the test answers: every prompt it opens is answered at once with `typed` (none:
// the user pressed Cancel). `reasons` records what each prompt showed.
struct ScriptedPasswordPrompts {
    std::optional<QString> typed;
    QStringList reasons;
    int closed = 0;

    [[nodiscard]] PasswordPromptFactory factory() {
        return [this]() -> std::unique_ptr<PasswordPrompt> { return std::make_unique<Prompt>(*this); };
    }

private:
    struct Prompt final : PasswordPrompt {
        explicit Prompt(ScriptedPasswordPrompts &owner)
            : m_owner(owner) {}
        void ask(const QString &reason, std::function<void(std::optional<QString>)> answer) override {
            m_owner.reasons.append(reason);
            answer(m_owner.typed);
        }
        void close() override { ++m_owner.closed; }
        ScriptedPasswordPrompts &m_owner;
    };
};
