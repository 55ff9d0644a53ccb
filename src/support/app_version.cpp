/*
 * Turns two build-time macros into strings; only the version has a fallback.
 */
#include "support/app_version.h"

QString appVersion() {
    const QString version = QStringLiteral(ZK4_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

QString buildStamp() {
    return QStringLiteral(ZK4_BUILD_STAMP);
}
