#pragma once

#include "platform/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>

// A Secret Service that takes every call and never answers, as a hung keyring daemon does, alone on a
// private bus that becomes this process's session bus. Make it before the first keyring call: the
// keyring library keeps the session bus it first found.
class SilentSecretService {
public:
    SilentSecretService()
        : m_connection(m_bus.connect(QStringLiteral("silent-secrets"))) {
        if (!m_connection.isConnected()) return;
        m_connection.registerVirtualObject(QStringLiteral("/"), &m_swallow, QDBusConnection::SubPath);
        if (!m_connection.registerService(QStringLiteral("org.freedesktop.secrets"))) return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        m_up = true;
    }

    [[nodiscard]] bool isUp() const { return m_up; }
    // The calls it took and left unanswered.
    [[nodiscard]] int calls() const { return m_swallow.taken.loadRelaxed(); }

private:
    class Swallow final : public QDBusVirtualObject {
    public:
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &, const QDBusConnection &) override {
            taken.ref();
            return true; // handled, and no reply ever goes out
        }
        QAtomicInt taken;
    };

    PrivateBus m_bus;
    Swallow m_swallow;
    QDBusConnection m_connection;
    bool m_up = false;
};
