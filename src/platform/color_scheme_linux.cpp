#include "platform/color_scheme_linux.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
constexpr int kPortalDark = 1;
constexpr int kPortalLight = 2;
// The first answer only decides between the fallback and the portal: waiting long for it does no harm.
constexpr int kAskTimeoutMs = 5000;

// ReadOne answers the value in one variant; the older Read wraps it in a second one.
std::optional<int> schemeValue(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok || number > 2) return std::nullopt;
    return int(number);
}

} // namespace

LinuxColorScheme::LinuxColorScheme(QDBusConnection bus, std::function<bool()> fallbackDark, QObject *parent)
    : ColorScheme(parent)
    , m_bus(std::move(bus))
    , m_fallbackDark(std::move(fallbackDark)) {
    m_lastAnswer = prefersDark();
    if (!m_bus.isConnected()) return;
    // QtDBus finds the slot's argument types by name, and a type is known by name only once it is
    // registered: without this the first scheme made in a process never heard a change.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    ask(QStringLiteral("ReadOne"));
}

bool LinuxColorScheme::prefersDark() const {
    if (m_portalValue == kPortalDark) return true;
    if (m_portalValue == kPortalLight) return false;
    return m_fallbackDark ? m_fallbackDark() : false;
}

void LinuxColorScheme::fallbackChanged() {
    setPortalValue(m_portalValue);
}

void LinuxColorScheme::ask(const QString &method) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    message << kAppearance << kColorScheme;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kAskTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *call) { answered(call, method); });
}

void LinuxColorScheme::answered(QDBusPendingCallWatcher *call, const QString &method) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
        // Portals before version 2 have only Read.
        if (method == QStringLiteral("ReadOne") && reply.error().type() == QDBusError::UnknownMethod)
            ask(QStringLiteral("Read"));
        return;
    }
    // A change signalled while the question was on its way is newer than this answer.
    if (!m_portalValue) setPortalValue(schemeValue(reply.argumentAt<0>().variant()));
}

void LinuxColorScheme::settingChanged(const QString &nameSpace, const QString &key,
                                      const QDBusVariant &value) {
    if (nameSpace != kAppearance || key != kColorScheme) return;
    setPortalValue(schemeValue(value.variant()));
}

void LinuxColorScheme::setPortalValue(std::optional<int> value) {
    m_portalValue = value;
    const bool answer = prefersDark();
    if (answer == m_lastAnswer) return;
    m_lastAnswer = answer;
    Q_EMIT changed();
}
