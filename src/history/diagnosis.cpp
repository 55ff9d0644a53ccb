/*
 * Turns one history record into the texts and keys that explain it. The posture is looked at
 * before the error code: a posture problem settles the reason, the advice and the failed step, and
 * the code decides these only when there is none. Code lookups treat a result equal to the key as
 * a missing entry and then use a more general wording. The record itself is not changed.
 */
#include "history/diagnosis.h"

#include "history/history_wording.h"
#include "support/localization.h"

#include <algorithm>

namespace {

const QString kWarn = QStringLiteral("warn");

bool beginsWithAny(const QString &code, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(),
                       [&code](const char *w) { return code.startsWith(QLatin1String(w)); });
}

bool containsAny(const QString &code, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(),
                       [&code](const char *w) { return code.contains(QLatin1String(w)); });
}

} // namespace

const QStringList &nonPassPostures() {
    static const QStringList postures{QStringLiteral("warn"), QStringLiteral("deny"),
                                      QStringLiteral("unknown")};
    return postures;
}

bool Diagnosis::postureProblem() const {
    return nonPassPostures().contains(m_h.posture);
}

bool Diagnosis::genericPosture() const {
    // Without findings there is nothing specific to name, so an empty `checks` counts as generic
    // even when the flag is not set.
    return postureProblem() && (m_h.generic || m_h.checks.isEmpty());
}

QString Diagnosis::codeText(const QString &family) const {
    const QString key = family + m_h.code;
    return localized(key, {{QStringLiteral("org"), m_h.network},
                           {QStringLiteral("code"), m_h.code},
                           {QStringLiteral("ref"), QString()},
                           {QStringLiteral("method"), localized(QStringLiteral("bio.method.touch_id"))}});
}

QString Diagnosis::whyText() const {
    // Only "warn" has its own wording; "deny" and "unknown" share the deny text.
    if (genericPosture())
        return localized(m_h.posture == kWarn ? QStringLiteral("posture.generic_why_warn")
                                              : QStringLiteral("posture.generic_why_deny"));
    if (postureProblem())
        return localized(m_h.posture == kWarn ? QStringLiteral("why.ZK4-E-POSTURE-WARN")
                                              : QStringLiteral("why.ZK4-E-POSTURE-DENY"));
    if (m_h.code.isEmpty()) return {};
    const QString text = codeText(QStringLiteral("why."));
    // Getting the key back means the table has no entry for this code, so the history's error
    // wording takes over.
    if (text != QStringLiteral("why.") + m_h.code) return text;
    return historyErrorText(m_h.code, m_h.network);
}

QString Diagnosis::adviceText() const {
    if (genericPosture()) return localized(QStringLiteral("posture.generic_do"));
    if (postureProblem())
        return localized(m_h.posture == kWarn ? QStringLiteral("do.ZK4-E-POSTURE-WARN")
                                              : QStringLiteral("do.ZK4-E-POSTURE-DENY"));
    if (m_h.code.isEmpty()) return {};
    const QString text = codeText(QStringLiteral("do."));
    // Unlike the reason, advice has no second wording by code: an unlisted code gets the generic
    // advice.
    if (text != QStringLiteral("do.") + m_h.code) return text;
    return localized(QStringLiteral("do.generic"));
}

std::optional<QString> Diagnosis::failedStep() const {
    const QString &code = m_h.code;
    if (postureProblem()) return QStringLiteral("step.posture");
    if (code.isEmpty()) return std::nullopt;
    // Posture prefixes are tested before the word searches, so a code such as "ZK4-E-RULE-SERVER"
    // would give the posture step although it contains "SERVER".
    if (beginsWithAny(code, {"ZK4-E-POSTURE", "ZK4-E-RULE", "SVC-OSQUERY"}))
        return QStringLiteral("step.posture");
    // Sign-in words come first: "SVC-IKEV2-AUTH-FAILED" is a sign-in failure, not a tunnel one.
    if (containsAny(code, {"AUTH", "LOGIN", "TOTP", "BIOMETRIC", "PASSWORD"}))
        return QStringLiteral("step.login");
    // A code such as "SVC-IKEV2-TIMEOUT" holds no sign-in word and so gets here, where its prefix
    // gives the tunnel step.
    if (beginsWithAny(code, {"ENGINE-", "SVC-IKEV2"}) ||
        containsAny(code, {"UNREACHABLE", "SERVER", "TUNNEL", "SESSION"}))
        return QStringLiteral("step.tunnel");
    return std::nullopt;
}

std::optional<Diagnosis::ReportValue> Diagnosis::reportValue() const {
    if (postureProblem() && !m_h.ref.isEmpty()) return ReportValue{m_h.ref, true};
    if (!m_h.code.isEmpty()) return ReportValue{m_h.code, false};
    return std::nullopt;
}

QString Diagnosis::emptyChecksText(bool manual) const {
    if (manual) return localized(QStringLiteral("checks.none_manual"));
    if (!m_h.posture.isEmpty())
        return localized(m_h.posture == QLatin1String("pass") ? QStringLiteral("checks.pass_no_detail")
                                                              : QStringLiteral("checks.no_detail"));
    // With no posture recorded, a connected record is worded like a manual one, and any other kind
    // as not having reached the checks.
    if (m_h.kind == QLatin1String("connected")) return localized(QStringLiteral("checks.none_manual"));
    return localized(QStringLiteral("checks.not_reached"));
}
