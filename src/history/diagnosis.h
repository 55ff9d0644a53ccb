#pragma once

#include "history/history_item.h"

#include <QString>
#include <QStringList>

#include <optional>

// The device-check decisions that count as a problem: "warn", "deny", "unknown".
[[nodiscard]] const QStringList &nonPassPostures();

// The explanation of one record: why it stopped or was degraded, what to do, which step failed, what to
// quote to support, and what to say when no device check is listed. Texts come from "why.<code>" and
// "do.<code>" (with {org}, {code}, {ref} empty and {method}), the posture wording, and the history's
// error wording for codes the tables lack. Pure apart from the string tables.
class Diagnosis {
public:
    struct ReportValue {
        QString value;
        bool isRef = false; // a support reference, else an error code
        bool operator==(const ReportValue &) const = default;
    };

    explicit Diagnosis(HistoryItem h)
        : m_h(std::move(h)) {}

    [[nodiscard]] const HistoryItem &item() const { return m_h; }

    // The posture is one of nonPassPostures.
    [[nodiscard]] bool postureProblem() const;
    // A posture problem the record carries no detail for (generic, or no findings).
    [[nodiscard]] bool genericPosture() const;
    // The findings of `checks` are shown: a posture problem that is not generic.
    [[nodiscard]] bool findingsShown() const { return postureProblem() && !genericPosture(); }

    [[nodiscard]] QString whyText() const;
    [[nodiscard]] QString adviceText() const;
    // "step.posture", "step.login" or "step.tunnel"; none when the code names no step. Case-sensitive.
    [[nodiscard]] std::optional<QString> failedStep() const;
    // The reference (posture problems only) or else the code to quote; none without either.
    [[nodiscard]] std::optional<ReportValue> reportValue() const;
    [[nodiscard]] QString emptyChecksText(bool manual) const;

private:
    [[nodiscard]] QString codeText(const QString &family) const;

    HistoryItem m_h;
};
