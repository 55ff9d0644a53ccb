#pragma once

#include <QString>

// The separator between the code and the message of a failure line: a space, an em dash, a space.
inline const QString kErrorSeparator = QStringLiteral(" \u2014 ");

// One line of text for an error code, as the live screens show it: the policy-rule and posture-denial
// introductions, else the service wording of the code (org fills its placeholder), else the generic text
// with the code.
[[nodiscard]] QString errorMessage(const QString &code, const QString &org);

// The code part of a failure line: the text before the first separator, or all of it.
[[nodiscard]] QString errorCodeOf(const QString &failureLine);
