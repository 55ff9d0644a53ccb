#pragma once

#include "platform/color_scheme.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Qt 6.4 has no colour-scheme query: ask the settings portal (org.freedesktop.portal.Settings,
// "org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light) on the session bus and
// follow its SettingChanged signal. The first answer is asked for without waiting, so construction
// never blocks; until it arrives, when the portal is missing or when it says "no preference", the
// caller's fallback decides (the view layer passes the palette's lightness; none means light).
// Lives on the thread that made it; changed() comes there.
class LinuxColorScheme final : public ColorScheme {
    Q_OBJECT
public:
    explicit LinuxColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(),
                              std::function<bool()> fallbackDark = {}, QObject *parent = nullptr);

    [[nodiscard]] bool prefersDark() const override;
    // The portal's last value (0, 1 or 2); none before its first answer or when it cannot be read.
    [[nodiscard]] std::optional<int> portalValue() const { return m_portalValue; }
    // Call when what the fallback reads may have changed (a palette change); emits changed() if the
    // answer flipped.
    void fallbackChanged();

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void ask(const QString &method);
    void answered(QDBusPendingCallWatcher *call, const QString &method);
    void setPortalValue(std::optional<int> value);

    QDBusConnection m_bus;
    std::function<bool()> m_fallbackDark;
    std::optional<int> m_portalValue;
    bool m_lastAnswer = false;
};
