#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QtTest>

// A python-dbusmock template serving one well-known name on a bus of the test's own (a private
// dbus-daemon, named to the mock as its system bus). Run with Debian's own Python, which has the dbusmock
// package; the template is a file under the source tree or one of dbusmock's own.
class DbusMock {
public:
    // With an empty template the bus stays empty: the service is not running.
    DbusMock(const QString &templatePath, const QString &parameters, const QString &busName)
        : m_busName(busName)
        , m_template(templatePath)
        , m_parameters(parameters) {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(10'000)) return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10'000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_connectionName = QStringLiteral("dbusmock-") + QString::number(quintptr(this));
        m_bus = QDBusConnection::connectToBus(m_address, m_connectionName);
        m_up = templatePath.isEmpty() ? m_bus.isConnected() : startService();
    }
    ~DbusMock() {
        QDBusConnection::disconnectFromBus(m_connectionName);
        for (QProcess *process : {&m_mock, &m_daemon}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            process->waitForFinished(5'000);
        }
    }
    DbusMock(const DbusMock &) = delete;
    DbusMock &operator=(const DbusMock &) = delete;

    [[nodiscard]] static QString sourceFile(const QString &relative) {
        return qEnvironmentVariable("ZK4_SOURCE_DIR") + QLatin1Char('/') + relative;
    }
    [[nodiscard]] bool isUp() const { return m_up; }

    // The service leaves the bus (its process ends) and, started again, comes back empty, as a
    // restarted daemon does; the bus itself stays.
    [[nodiscard]] bool stopService() {
        m_mock.terminate();
        return m_mock.waitForFinished(5'000) &&
               QTest::qWaitFor([this] { return !m_bus.interface()->isServiceRegistered(m_busName).value(); },
                               5'000);
    }
    [[nodiscard]] bool startService() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.setStandardOutputFile(QProcess::nullDevice());
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                      QStringLiteral("-t"), m_template, QStringLiteral("-p"), m_parameters});
        return m_mock.waitForStarted(10'000) &&
               QTest::qWaitFor([this] { return m_bus.interface()->isServiceRegistered(m_busName).value(); },
                               40'000);
    }
    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] QDBusConnection bus() const { return m_bus; }

    // A method of the service or of the mock; the reply (an error reply when it failed).
    QDBusMessage call(const QString &path, const QString &interface, const QString &name,
                      const QVariantList &args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(m_busName, path, interface, name);
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 10'000);
    }

private:
    QString m_busName;
    QString m_template;
    QString m_parameters;
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_connectionName;
    QDBusConnection m_bus{QString()};
    bool m_up = false;
};

// A mock NetworkManager: dbusmock's "networkmanager" template, extended by
// tests/platform/networkmanager_vpn.py with VPN connections whose state the test moves.
class MockNetworkManager : public DbusMock {
public:
    // With `withNetworkManager` false the bus stays empty: NetworkManager is not running.
    explicit MockNetworkManager(bool withNetworkManager = true)
        : DbusMock(withNetworkManager ? sourceFile(QStringLiteral("tests/platform/networkmanager_vpn.py"))
                                      : QString(),
                   QStringLiteral(R"({"Version": "1.42.4"})"),
                   QStringLiteral("org.freedesktop.NetworkManager")) {}

    QDBusMessage mock(const QString &name, const QVariantList &args) {
        return call(QStringLiteral("/org/freedesktop"), QStringLiteral("org.freedesktop.DBus.Mock"), name,
                    args);
    }
    bool setVpnState(const QString &active, uint state, uint reason) {
        return mock(QStringLiteral("SetVpnState"),
                    {QVariant::fromValue(QDBusObjectPath(active)), state, reason})
                   .type() == QDBusMessage::ReplyMessage;
    }
    bool setVpnPluginFailure(uint failure) {
        return mock(QStringLiteral("SetVpnPluginFailure"), {failure}).type() == QDBusMessage::ReplyMessage;
    }
    bool setVpnIpConfig(const QString &active, const QString &ipv4, const QString &ipv6,
                        const QStringList &dns, const QStringList &domains) {
        return mock(QStringLiteral("SetVpnIpConfig"),
                    {QVariant::fromValue(QDBusObjectPath(active)), ipv4, ipv6, dns, domains})
                   .type() == QDBusMessage::ReplyMessage;
    }
};
