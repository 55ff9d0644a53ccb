#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QObject>

// The settings portal as the desktop runs it: ReadOne from version 2 on, Read (a variant in a variant)
// before that, and SettingChanged when the user flips the preference.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The "color-scheme" value: 0 no preference, 1 dark, 2 light.
    uint scheme = 0;
    bool hasReadOne = true;

    // Registers the portal under its well-known name on the connection.
    [[nodiscard]] bool publish(QDBusConnection bus) {
        return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The user flips the desktop's preference.
    void flip(uint value) {
        scheme = value;
        Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                              QDBusVariant(QVariant::fromValue(value)));
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString &nameSpace, const QString &key) {
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return answer(nameSpace, key);
    }
    QDBusVariant Read(const QString &nameSpace, const QString &key) {
        const QDBusVariant inner = answer(nameSpace, key);
        return QDBusVariant(QVariant::fromValue(inner));
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    QDBusVariant answer(const QString &nameSpace, const QString &key) {
        if (nameSpace != QStringLiteral("org.freedesktop.appearance") ||
            key != QStringLiteral("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(scheme));
    }
};
