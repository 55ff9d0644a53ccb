#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QtTest>

// A mock NetworkManager on a bus of the test's own: a private dbus-daemon and python-dbusmock's
// "networkmanager" template, extended by tests/platform/networkmanager_vpn.py with VPN connections
// whose state the test moves. Run with Debian's own Python, which has the dbusmock package.
class MockNetworkManager {
public:
    static constexpr char kTemplate[] = "/tests/platform/networkmanager_vpn.py";

    // With `withNetworkManager` false the bus stays empty: NetworkManager is not running.
    explicit MockNetworkManager(bool withNetworkManager = true) {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(10'000)) return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10'000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("mock-nm-test"));
        if (!withNetworkManager) {
            m_up = m_bus.isConnected();
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                      QStringLiteral("-t"),
                      qEnvironmentVariable("ZK4_SOURCE_DIR") + QString::fromLatin1(kTemplate),
                      QStringLiteral("-p"), QStringLiteral(R"({"Version": "1.42.4"})")});
        m_up = m_mock.waitForStarted(10'000) &&
               QTest::qWaitFor(
                   [this] {
                       return m_bus.interface()
                           ->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                           .value();
                   },
                   15'000);
    }
    ~MockNetworkManager() {
        QDBusConnection::disconnectFromBus(QStringLiteral("mock-nm-test"));
        for (QProcess *process : {&m_mock, &m_daemon}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            process->waitForFinished(5'000);
        }
    }
    MockNetworkManager(const MockNetworkManager &) = delete;
    MockNetworkManager &operator=(const MockNetworkManager &) = delete;

    [[nodiscard]] bool isUp() const { return m_up; }
    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] QDBusConnection bus() const { return m_bus; }

    // A method of NetworkManager or of the mock; the reply (an error reply when it failed).
    QDBusMessage call(const QString &path, const QString &interface, const QString &name,
                      const QVariantList &args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), path, interface, name);
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 10'000);
    }
    QDBusMessage mock(const QString &name, const QVariantList &args) {
        return call(QStringLiteral("/org/freedesktop"), QStringLiteral("org.freedesktop.DBus.Mock"), name,
                    args);
    }
    bool setVpnState(const QString &active, uint state, uint reason) {
        return mock(QStringLiteral("SetVpnState"),
                    {QVariant::fromValue(QDBusObjectPath(active)), state, reason})
                   .type() == QDBusMessage::ReplyMessage;
    }
    bool setVpnIpConfig(const QString &active, const QString &ipv4, const QString &ipv6,
                        const QStringList &dns, const QStringList &domains) {
        return mock(QStringLiteral("SetVpnIpConfig"),
                    {QVariant::fromValue(QDBusObjectPath(active)), ipv4, ipv6, dns, domains})
                   .type() == QDBusMessage::ReplyMessage;
    }

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QDBusConnection m_bus{QString()};
    bool m_up = false;
};
