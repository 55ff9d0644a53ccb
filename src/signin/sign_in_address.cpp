/*
 * Decides whether a sign-in page may be shown from an address. signInAddressRefusal() holds the
 * whole rule, and isSignInPageAddress() asks whether it found no reason.
 */
#include "signin/sign_in_address.h"

#include "support/ui_log.h"

#include <QHostAddress>

namespace {

bool isThisMachine(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isSignInPageAddress(const QUrl &url) {
    return signInAddressRefusal(url).isEmpty();
}

QString signInAddressRefusal(const QUrl &url) {
    if (!url.isValid()) return QStringLiteral("an address that does not parse");
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (scheme == QLatin1String("https") && !host.isEmpty()) return {};
    if (scheme == QLatin1String("http") && isThisMachine(host)) return {};
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        if (host.isEmpty()) return QStringLiteral("no host");
        return QStringLiteral("plain http to ") + logSafe(host.left(64));
    }
    // A relative address such as "signin.html" ends here as "scheme ''".
    return QStringLiteral("scheme '") + logSafe(scheme.left(32)) + QStringLiteral("'");
}
