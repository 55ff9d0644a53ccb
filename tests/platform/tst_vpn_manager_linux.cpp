#include "platform/network_manager_settings.h"
#include "platform/vpn_manager_linux.h"

#include "doubles/mock_network_manager.h"
#include "doubles/test_home.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QSignalSpy>

using ConnectionSettings = QMap<QString, QVariantMap>;
using StringMap = QMap<QString, QString>;
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");

IKEv2Protocol eapProtocol() {
    IKEv2Protocol p;
    p.serverAddress = QStringLiteral("198.51.100.7");
    p.remoteIdentifier = QStringLiteral("vpn.example");
    p.localIdentifier = QStringLiteral("alice@corp");
    p.useExtendedAuthentication = true;
    p.username = QStringLiteral("alice");
    p.password = QStringLiteral("s3cret");
    p.passwordAccount = QStringLiteral("eap-manual");
    return p;
}

// The result of a completion-style call, waited for.
std::optional<VpnError> wait(const std::function<void(VpnCompletion)> &operation, bool *finished) {
    std::optional<VpnError> result;
    *finished = false;
    operation([&](const std::optional<VpnError> &error) {
        result = error;
        *finished = true;
    });
    if (!QTest::qWaitFor([finished] { return *finished; }, 10'000)) *finished = false;
    return result;
}

ConnectionSettings settingsReply(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qdbus_cast<ConnectionSettings>(reply.arguments().constFirst());
}

StringMap stringMap(const QVariant &value) {
    return qdbus_cast<StringMap>(value);
}

} // namespace

// The NetworkManager road against a mock NetworkManager on a private bus: what is written, read back,
// activated, followed and removed.
class tst_VpnManagerLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<ConnectionSettings>();
    }
    void loadWithoutNetworkManagerFails();
    void saveWritesTheConnectionKeyByKey();
    void upAndDownFollowTheVpnState();
    void failureCarriesTheReason_data();
    void failureCarriesTheReason();
    void aRunningConnectionIsFoundOnLoad();
    void reasonsMapOntoConnectionErrors_data();
    void reasonsMapOntoConnectionErrors();

private:
    [[nodiscard]] bool loadAndSave(LinuxVpnManager &manager);
};

bool tst_VpnManagerLinux::loadAndSave(LinuxVpnManager &manager) {
    bool finished = false;
    if (wait([&](VpnCompletion done) { manager.load(std::move(done)); }, &finished) || !finished)
        return false;
    manager.configure({eapProtocol(), QStringLiteral("Corp VPN"), true, false});
    return !wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished) && finished;
}

void tst_VpnManagerLinux::loadWithoutNetworkManagerFails() {
    MockNetworkManager empty(false);
    QVERIFY(empty.isUp());
    QVERIFY(!LinuxVpnManager::isAvailable(empty.bus()));
    LinuxVpnManager manager(empty.bus());
    bool finished = false;
    const std::optional<VpnError> error =
        wait([&](VpnCompletion done) { manager.load(std::move(done)); }, &finished);
    QVERIFY(finished);
    QVERIFY(error);
    QCOMPARE(error->domain, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
}

void tst_VpnManagerLinux::saveWritesTheConnectionKeyByKey() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    QVERIFY(LinuxVpnManager::isAvailable(nm.bus()));
    LinuxVpnManager manager(nm.bus(), QStringLiteral("0b7bc3a6-0000-4000-8000-000000000001"));
    QCOMPARE(manager.status(), VpnStatus::invalid);
    QSignalSpy changes(&manager, &VpnManager::statusChanged);
    QVERIFY(loadAndSave(manager));
    QCOMPARE(manager.status(), VpnStatus::disconnected);
    QCOMPARE(changes.size(), 1);
    const QString path = manager.connectionPath();
    QVERIFY(!path.isEmpty());

    const ConnectionSettings stored =
        settingsReply(nm.call(path, kConnectionInterface, QStringLiteral("GetSettings")));
    const QVariantMap connection = stored.value(QStringLiteral("connection"));
    QCOMPARE(connection.value(QStringLiteral("id")).toString(), QStringLiteral("Corp VPN"));
    QCOMPARE(connection.value(QStringLiteral("type")).toString(), QStringLiteral("vpn"));
    QCOMPARE(connection.value(QStringLiteral("uuid")).toString(),
             QStringLiteral("0b7bc3a6-0000-4000-8000-000000000001"));
    QCOMPARE(connection.value(QStringLiteral("autoconnect")).toBool(), false);
    QCOMPARE(connection.value(QStringLiteral("permissions")).toStringList().size(), 1);
    QVERIFY(connection.value(QStringLiteral("permissions"))
                .toStringList()
                .first()
                .startsWith(QStringLiteral("user:")));
    const QVariantMap vpn = stored.value(QStringLiteral("vpn"));
    QCOMPARE(vpn.value(QStringLiteral("service-type")).toString(),
             QStringLiteral("org.freedesktop.NetworkManager.strongswan"));
    const auto expected = std::get<NetworkManagerVpnSettings>(networkManagerVpnSettings(eapProtocol()));
    QCOMPARE(stringMap(vpn.value(QStringLiteral("data"))), expected.data);
    QVERIFY2(!vpn.contains(QStringLiteral("secrets")), "secrets are not handed out with the settings");
    const ConnectionSettings secrets = settingsReply(
        nm.call(path, kConnectionInterface, QStringLiteral("GetSecrets"), {QStringLiteral("vpn")}));
    QCOMPARE(stringMap(secrets.value(QStringLiteral("vpn")).value(QStringLiteral("secrets"))),
             (StringMap{{QStringLiteral("password"), QStringLiteral("s3cret")}}));

    // Saving again updates the same connection; a manager of a later run finds it.
    IKEv2Protocol other = eapProtocol();
    other.serverAddress = QStringLiteral("198.51.100.8");
    manager.configure({other, QStringLiteral("Corp VPN 2"), true, false});
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished));
    QCOMPARE(manager.connectionPath(), path);
    const ConnectionSettings updated =
        settingsReply(nm.call(path, kConnectionInterface, QStringLiteral("GetSettings")));
    QCOMPARE(stringMap(updated.value(QStringLiteral("vpn")).value(QStringLiteral("data")))
                 .value(QStringLiteral("address")),
             QStringLiteral("198.51.100.8"));
    LinuxVpnManager later(nm.bus(), QStringLiteral("0b7bc3a6-0000-4000-8000-000000000001"));
    QVERIFY(!wait([&](VpnCompletion done) { later.load(std::move(done)); }, &finished));
    QCOMPARE(later.connectionPath(), path);
    QCOMPARE(later.status(), VpnStatus::disconnected);

    QVERIFY(!wait([&](VpnCompletion done) { later.remove(std::move(done)); }, &finished));
    QCOMPARE(later.status(), VpnStatus::invalid);
    QCOMPARE(nm.call(path, kConnectionInterface, QStringLiteral("GetSettings")).type(),
             QDBusMessage::ErrorMessage);
}

void tst_VpnManagerLinux::upAndDownFollowTheVpnState() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    QList<VpnStatus> seen;
    QObject::connect(&manager, &VpnManager::statusChanged, [&] { seen.append(manager.status()); });
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished));
    QCOMPARE(manager.status(), VpnStatus::connecting);
    const QString active = manager.activePath();
    QVERIFY(!active.isEmpty());
    QVERIFY(nm.setVpnIpConfig(active, QStringLiteral("10.8.0.2"), QStringLiteral("fd00::2"),
                              {QStringLiteral("10.8.0.1")}, {QStringLiteral("corp.example")}));
    QVERIFY(nm.setVpnState(active, 3, 0)); // connecting
    QVERIFY(nm.setVpnState(active, 5, 0)); // activated
    QTRY_COMPARE(manager.status(), VpnStatus::connected);
    QCOMPARE(manager.tunnel(), (VpnTunnelInfo{QString(),
                                              QStringLiteral("10.8.0.2"),
                                              QStringLiteral("fd00::2"),
                                              {QStringLiteral("10.8.0.1")},
                                              {QStringLiteral("corp.example")}}));
    manager.stopTunnel();
    QTRY_COMPARE(manager.status(), VpnStatus::disconnected);
    QCOMPARE(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected, VpnStatus::disconnecting,
                                     VpnStatus::disconnected}));
    QVERIFY(!wait([&](VpnCompletion done) { manager.fetchLastDisconnectError(std::move(done)); }, &finished));
    QVERIFY(manager.activePath().isEmpty());
}

void tst_VpnManagerLinux::failureCarriesTheReason_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<qint64>("code");
    QTest::newRow("login failed") << 10u << qint64(VpnConnectionError::authenticationFailed);
    QTest::newRow("timed out") << 6u << qint64(VpnConnectionError::serverNotResponding);
    QTest::newRow("plug-in missing") << 8u << qint64(VpnConnectionError::pluginFailed);
}

void tst_VpnManagerLinux::failureCarriesTheReason() {
    QFETCH(uint, reason);
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished));
    QVERIFY(nm.setVpnState(manager.activePath(), 6, reason)); // failed
    QTRY_COMPARE(manager.status(), VpnStatus::disconnected);
    const std::optional<VpnError> error =
        wait([&](VpnCompletion done) { manager.fetchLastDisconnectError(std::move(done)); }, &finished);
    QVERIFY(error);
    QCOMPARE(error->domain, QString(kVpnConnectionErrorDomain));
    QTEST(error->code, "code");
}

void tst_VpnManagerLinux::aRunningConnectionIsFoundOnLoad() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager first(nm.bus());
    QVERIFY(loadAndSave(first));
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { first.startTunnel(std::move(done)); }, &finished));
    QVERIFY(nm.setVpnState(first.activePath(), 5, 0));
    QTRY_COMPARE(first.status(), VpnStatus::connected);
    // The program starts again while its tunnel is still up.
    LinuxVpnManager again(nm.bus());
    QVERIFY(!wait([&](VpnCompletion done) { again.load(std::move(done)); }, &finished));
    QTRY_COMPARE(again.status(), VpnStatus::connected);
    QCOMPARE(again.activePath(), first.activePath());
    again.stopTunnel();
    QTRY_COMPARE(again.status(), VpnStatus::disconnected);
}

void tst_VpnManagerLinux::reasonsMapOntoConnectionErrors_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<qint64>("code"); // 0: no error
    using E = VpnConnectionError;
    QTest::newRow("unknown") << 0u << qint64(0);
    QTest::newRow("user disconnected") << 2u << qint64(0);
    QTest::newRow("device disconnected") << 3u << qint64(E::noNetworkAvailable);
    QTest::newRow("service stopped") << 4u << qint64(E::serverDisconnected);
    QTest::newRow("IP configuration invalid") << 5u << qint64(E::configurationFailed);
    QTest::newRow("connect timeout") << 6u << qint64(E::serverNotResponding);
    QTest::newRow("no secrets") << 9u << qint64(E::authenticationFailed);
    QTest::newRow("connection removed") << 11u << qint64(E::configurationNotFound);
    QTest::newRow("device removed") << 14u << qint64(E::unrecoverableNetworkChange);
    QTest::newRow("a reason of a later version") << 99u << qint64(E::pluginFailed);
}

void tst_VpnManagerLinux::reasonsMapOntoConnectionErrors() {
    QFETCH(uint, reason);
    QFETCH(qint64, code);
    const std::optional<VpnError> error = LinuxVpnManager::disconnectReason(reason);
    QCOMPARE(error.has_value(), code != 0);
    if (error) {
        QCOMPARE(error->code, code);
        QVERIFY(!error->description.isEmpty());
    }
}

ZK4_TEST_GUILESS_MAIN(tst_VpnManagerLinux)
#include "tst_vpn_manager_linux.moc"
