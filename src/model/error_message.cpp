/*
 * Chooses the user's wording for an error code and recovers the code from a composed failure line.
 */
#include "model/error_message.h"

#include "support/localization.h"

QString errorMessage(const QString &code, const QString &org) {
    if (code.startsWith(QLatin1String("ZK4-E-RULE-"))) return localized(QStringLiteral("label.deny_intro"));
    if (code == QLatin1String("ZK4-E-POSTURE-DENY")) return localized(QStringLiteral("posture.generic_deny"));
    const QString wording = serviceErrorText(code, org);
    // Getting the key itself back means there is no wording, so the generic text names the code.
    if (wording != QStringLiteral("svc.") + code) return wording;
    return localized(QStringLiteral("err.generic"), {{QStringLiteral("code"), code}});
}

QString errorCodeOf(const QString &failureLine) {
    const qsizetype at = failureLine.indexOf(kErrorSeparator);
    return at < 0 ? failureLine : failureLine.left(at);
}
