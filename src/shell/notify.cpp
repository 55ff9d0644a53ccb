/*
 * Turns connection state changes and approval cards into desktop notifications. stateToast() asks
 * toastKeys() whether a change deserves a toast, resolves the text keys it returns and hands the
 * result to post(); the card and auto-connect toasts build their texts and go to post() too.
 * m_wasUp remembers between state changes that the connection had been up, so changes have to be
 * reported in order. Backend responses are passed on, and isCardResponse() recognises those of a
 * card by the flag post() stores.
 */
#include "shell/notify.h"

#include "approvals/card_entry.h"
#include "model/app_model.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QPointer>
#include <QUuid>

namespace {

const QString kTag = QStringLiteral("notify");
// Takes the place of a text key in ToastKeys::body; stateToast() compares for it and uses the
// general denial text.
const QString kDenyMarker = QStringLiteral("deny");
const QString kCardKey = QStringLiteral("card");
const QString kCardPrefix = QStringLiteral("card-");

void logAuthorization(bool granted, const QString &error) {
    uiLog(kTag, QStringLiteral("authorization ") +
                    (granted ? QStringLiteral("true") : QStringLiteral("false")) +
                    (error.isEmpty() ? QString() : QStringLiteral(" ") + logSafe(error)));
}

bool isOneOf(const QString &value, std::initializer_list<const char *> options) {
    for (const char *option : options)
        if (value == QLatin1String(option)) return true;
    return false;
}

} // namespace

Notify::Notify(AppModel &model, DesktopNotifications &backend, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_backend(backend) {
    connect(&m_backend, &DesktopNotifications::responseReceived, this, &Notify::responseReceived);
}

// wasUp is read and written: connected sets it, disconnected and trusted_network clear it, and
// reconnecting leaves it alone. It is updated even where no toast results. An empty body in the
// result means a title without text.
std::optional<Notify::ToastKeys> Notify::toastKeys(const QString &oldState, const QString &newState,
                                                   bool &wasUp, const QString &decision) {
    const auto keys = [](const char *title, const QString &body) {
        return std::optional<ToastKeys>(ToastKeys{QString::fromLatin1(title), body});
    };
    if (newState == QLatin1String("connected")) {
        wasUp = true;
        if (isOneOf(oldState, {"connecting", "authenticating", "reconnecting"}))
            return keys("toast.connected", QStringLiteral("state.sub.connected"));
        return std::nullopt;
    }
    if (newState == QLatin1String("trusted_network")) {
        const bool wasUpBefore = wasUp;
        wasUp = false;
        if (wasUpBefore || isOneOf(oldState, {"connected", "disconnecting", "reconnecting"}))
            return keys("toast.trusted", QStringLiteral("state.sub.trusted_network"));
        return std::nullopt;
    }
    if (newState == QLatin1String("reconnecting")) {
        if (oldState == QLatin1String("connected"))
            return keys("toast.disconnected", QStringLiteral("state.sub.reconnecting"));
        return std::nullopt;
    }
    if (newState == QLatin1String("disconnected")) {
        const bool wasUpBefore = wasUp;
        wasUp = false;
        if (decision == QLatin1String("deny")) {
            // A denial after a posture check is announced even when the connection had not been
            // up.
            if (wasUpBefore || oldState == QLatin1String("posture_checking"))
                return keys("toast.denied", kDenyMarker);
            return std::nullopt;
        }
        // The drop was already announced on the way into reconnecting, so connected, reconnecting,
        // disconnected gives one toast, while connected, disconnecting, disconnected gets its
        // toast here.
        if (wasUpBefore && oldState != QLatin1String("reconnecting"))
            return keys("toast.disconnected", QString());
        return std::nullopt;
    }
    return std::nullopt;
}

void Notify::stateToast(const QString &oldState, const QString &newState) {
    if (oldState.isEmpty() || oldState == newState) return;
    // Runs before the settings check so that m_wasUp stays current while notifications are
    // switched off.
    const std::optional<ToastKeys> keys = toastKeys(oldState, newState, m_wasUp, m_model.decision());
    if (!keys) return;
    if (!UiSettings::shared().notifications) return;

    const LocalizedArgs org{{QStringLiteral("org"), m_model.orgName()}};
    QString body;
    if (keys->body == kDenyMarker) {
        body = localized(QStringLiteral("posture.generic_deny"));
    } else if (!keys->body.isEmpty()) {
        QString bodyKey = keys->body;
        // The mode "full" gets its own text, and "full-except" and "full_exclude" share one;
        // another mode keeps the general text.
        if (bodyKey == QLatin1String("state.sub.connected")) {
            const QString mode = m_model.statusTunnelMode();
            if (mode == QLatin1String("full"))
                bodyKey = QStringLiteral("state.sub.connected_full");
            else if (mode == QLatin1String("full-except") || mode == QLatin1String("full_exclude"))
                bodyKey = QStringLiteral("state.sub.connected_fullx");
        }
        body = localized(bodyKey, org);
    }
    post(localized(keys->title, org), body, false);
}

void Notify::autoConnectToast() {
    if (!UiSettings::shared().notifications) return;
    const QString org = m_model.orgName();
    post(localized(QStringLiteral("toast.autoconnect_signin"), {{QStringLiteral("org"), org}}),
         serviceErrorText(QStringLiteral("SVC-AUTOCONNECT-NEEDS-USER"), org), false);
}

void Notify::cardToast(const CardEntry &entry) {
    if (!UiSettings::shared().notifications) return;
    const QString title = entry.isWebSignIn() ? localized(QStringLiteral("card.login.question_web"))
                                              : localized(QStringLiteral("card.notify.title"));
    const QString body = localized(QStringLiteral("card.notify.body"),
                                   {{QStringLiteral("org"), entry.orgName(m_model.orgName())}});
    // The identifier is derived from the card, so withdrawCard() can rebuild it: card "7" is
    // posted as "card-7".
    post(title, body, true, kCardPrefix + entry.cardID());
}

void Notify::withdrawCard(const QString &cardID) {
    if (!canNotify()) return;
    m_backend.withdraw(kCardPrefix + cardID);
}

bool Notify::isCardResponse(const DesktopNotificationResponse &response) {
    // The type is checked as well because toBool() would also convert other values, such as the
    // text "true".
    const QVariant card = response.userInfo.value(kCardKey);
    return card.typeId() == QMetaType::Bool && card.toBool();
}

bool Notify::canNotify() const {
    return m_backend.available();
}

void Notify::post(const QString &title, const QString &body, bool card, const QString &identifier) {
    if (!canNotify()) {
        uiLog(kTag, QStringLiteral("toast skipped (no bundle): ") + logSafe(title));
        return;
    }
    DesktopNotification notification;
    // Toasts without an identifier get a fresh UUID, so they do not share one.
    notification.identifier =
        identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : identifier;
    notification.title = title;
    notification.body = body;
    notification.userInfo.insert(kCardKey, card);
    // The callback keeps its own copy of the title and no pointer to this object, so it does not
    // depend on Notify still existing.
    m_backend.post(notification, [title](const QString &error) {
        if (!error.isEmpty())
            uiLog(kTag, QStringLiteral("toast failed: ") + logSafe(error));
        else
            uiLog(kTag, QStringLiteral("toast: ") + logSafe(title));
    });
}

void Notify::requestAuthorization() {
    // The answer may come after this object is destroyed; the weak pointer is then null and the
    // result is logged but not stored.
    m_backend.requestAuthorization([weak = QPointer<Notify>(this)](bool granted, const QString &error) {
        if (weak)
            weak->authorizationResult(granted, error);
        else
            logAuthorization(granted, error);
    });
}

void Notify::authorizationResult(bool granted, const QString &error) {
    m_granted = granted;
    logAuthorization(granted, error);
}
