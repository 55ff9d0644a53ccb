/*
 * Picks the sign-in surface from a notice or the status snapshot, with the embedded page as the
 * fallback.
 */
#include "model/sign_in_surfaces.h"

#include "model/status_snapshot.h"

QString loginSurface(const std::optional<QJsonObject> &override, const QJsonObject &status) {
    QString choice;
    // Any text in the notice settles it, even an unknown one, which then means embedded.
    if (override && !override->isEmpty() && override->value(QStringLiteral("login_surface")).isString())
        choice = override->value(QStringLiteral("login_surface")).toString();
    else
        choice = jsonText(status, QStringLiteral("login_surface"));
    return choice == QLatin1String("system") ? QStringLiteral("system") : QStringLiteral("embedded");
}
