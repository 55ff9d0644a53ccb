#include "platform/vpn_manager_linux.h"
#include "tunnel/ikev2_driver.h"

#include "doubles/connected_rpc.h"
#include "doubles/fake_interface_counters.h"
#include "doubles/fake_network_interfaces.h"
#include "doubles/mock_network_manager.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"

#include <QJsonArray>

namespace {
using ConnectionSettings = QMap<QString, QVariantMap>;
using StringMap = QMap<QString, QString>;
} // namespace

// One hand-off from "up" to "down" through the real NetworkManager road: the driver on LinuxVpnManager
// against the mock NetworkManager, the real RPC client against the service double.
class tst_IKEv2NetworkManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upAndDown();
    void refusedLoginIsReported();
    void secondHandOffWhileUp();
    void staleTunnelIsStoppedAtLaunch();
    void networkManagerRestartWhileUp();

private:
    struct Road {
        ServiceDouble service;
        std::unique_ptr<RpcClient> rpc;
        MockNetworkManager nm;
        std::unique_ptr<LinuxVpnManager> manager;
        FakeNetworkInterfaces interfaces;
        FakeInterfaceCounters counters;
        QTemporaryDir folder;
        std::unique_ptr<IKEv2Driver> driver;
    };
    [[nodiscard]] static bool open(Road &road);
    // `settleMs`: time for the daemon to go through a failed first start before the tunnel comes up.
    [[nodiscard]] static bool bringUp(Road &road, qint64 attempt, const QString &host, int settleMs = 0);
    [[nodiscard]] static QJsonObject upEvent(qint64 attempt,
                                             const QString &host = QStringLiteral("203.0.113.9"));
    [[nodiscard]] static QJsonObject downEvent(qint64 attempt) {
        return {{QStringLiteral("action"), QStringLiteral("down")}, {QStringLiteral("attempt"), attempt}};
    }
    [[nodiscard]] static QString storedPassword(Road &road);
};

bool tst_IKEv2NetworkManager::bringUp(Road &road, qint64 attempt, const QString &host, int settleMs) {
    road.driver->handleEvent(upEvent(attempt, host));
    if (!QTest::qWaitFor([&] { return road.driver->guardArmed() && !road.manager->activePath().isEmpty(); },
                         10000))
        return false;
    QTest::qWait(settleMs);
    if (road.manager->activePath().isEmpty()) return false;
    return road.nm.setVpnIpConfig(road.manager->activePath(), QStringLiteral("10.8.0.2"), QString(),
                                  {QStringLiteral("10.8.0.1")}, {}) &&
           road.nm.setVpnState(road.manager->activePath(), 5, 0) &&
           QTest::qWaitFor([&] { return road.driver->phase() == IKEv2Driver::Phase::up; }, 10000);
}

QString tst_IKEv2NetworkManager::storedPassword(Road &road) {
    const QDBusMessage reply = road.nm.call(
        road.manager->connectionPath(), QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
        QStringLiteral("GetSecrets"), {QStringLiteral("vpn")});
    if (reply.type() != QDBusMessage::ReplyMessage) return QStringLiteral("no answer");
    const auto settings = qdbus_cast<ConnectionSettings>(reply.arguments().constFirst());
    return qdbus_cast<StringMap>(settings.value(QStringLiteral("vpn")).value(QStringLiteral("secrets")))
        .value(QStringLiteral("password"));
}

bool tst_IKEv2NetworkManager::open(Road &road) {
    if (!road.nm.isUp()) return false;
    road.rpc = std::make_unique<RpcClient>(road.service.socketPath());
    if (!startConnected(*road.rpc)) return false;
    road.manager = std::make_unique<LinuxVpnManager>(road.nm.bus());
    road.interfaces.list = {
        {QStringLiteral("eth0"), InterfaceAddress::Family::ipv4, QStringLiteral("10.8.0.2"), true}};
    road.counters.values.insert(QStringLiteral("eth0"), {10, 20});
    IKEv2Parts parts;
    parts.manager = road.manager.get();
    parts.interfaces = &road.interfaces;
    parts.counters = &road.counters;
    parts.credentialsFolder = road.folder.path();
    road.driver = std::make_unique<IKEv2Driver>(*road.rpc, parts);
    return true;
}

QJsonObject tst_IKEv2NetworkManager::upEvent(qint64 attempt, const QString &host) {
    return {{QStringLiteral("action"), QStringLiteral("up")},
            {QStringLiteral("attempt"), attempt},
            {QStringLiteral("config"),
             QJsonObject{{QStringLiteral("host"), host},
                         {QStringLiteral("remote_id"), QStringLiteral("vpn.corp.example")},
                         {QStringLiteral("eap_identity"), QStringLiteral("alice")},
                         {QStringLiteral("secret"), QStringLiteral("pw")},
                         {QStringLiteral("full_tunnel"), true}}}};
}

void tst_IKEv2NetworkManager::upAndDown() {
    Road road;
    QVERIFY(open(road));
    road.driver->handleEvent(upEvent(21));
    QTRY_VERIFY_WITH_TIMEOUT(!road.manager->activePath().isEmpty(), 10000);
    QTRY_VERIFY(road.driver->guardArmed());
    const QString active = road.manager->activePath();
    QVERIFY(road.nm.setVpnIpConfig(active, QStringLiteral("10.8.0.2"), QString(),
                                   {QStringLiteral("10.8.0.1")}, {QStringLiteral("corp.example")}));
    QVERIFY(road.nm.setVpnState(active, 5, 0));
    QTRY_COMPARE(road.driver->phase(), IKEv2Driver::Phase::up);
    const std::optional<ReceivedRequest> up = road.service.waitForRequest(QStringLiteral("ikev2.report"));
    QVERIFY(up);
    QCOMPARE(up->params,
             (QJsonObject{{QStringLiteral("attempt"), 21},
                          {QStringLiteral("state"), QStringLiteral("up")},
                          {QStringLiteral("ifname"), QStringLiteral("eth0")},
                          {QStringLiteral("ipv4"), QStringLiteral("10.8.0.2")},
                          {QStringLiteral("dns"), QJsonArray{QStringLiteral("10.8.0.1")}},
                          {QStringLiteral("split_dns"), QJsonArray{QStringLiteral("corp.example")}},
                          {QStringLiteral("routes"), QJsonArray()}}));
    QVERIFY(road.service.waitForRequest(QStringLiteral("ikev2.report"), 2)); // the first statistics

    road.driver->handleEvent(downEvent(21));
    const std::optional<ReceivedRequest> down =
        road.service.waitForRequest(QStringLiteral("ikev2.report"), 3);
    QVERIFY(down);
    QCOMPARE(down->params.value(QStringLiteral("state")).toString(), QStringLiteral("down"));
    QVERIFY(!down->params.contains(QStringLiteral("error")));
    QCOMPARE(road.driver->phase(), IKEv2Driver::Phase::idle);
    QCOMPARE(road.manager->status(), VpnStatus::disconnected);
    // Stopped for good: the password is no longer kept by the system.
    QTRY_COMPARE(storedPassword(road), QString());
}

void tst_IKEv2NetworkManager::refusedLoginIsReported() {
    Road road;
    QVERIFY(open(road));
    road.driver->handleEvent(upEvent(22));
    QTRY_VERIFY_WITH_TIMEOUT(!road.manager->activePath().isEmpty(), 10000);
    // What NetworkManager does on a wrong password: the plug-in says why, the states carry reason 0.
    QVERIFY(road.nm.setVpnPluginFailure(0));
    QVERIFY(road.nm.setVpnState(road.manager->activePath(), 6, 0));
    const std::optional<ReceivedRequest> failed = road.service.waitForRequest(QStringLiteral("ikev2.report"));
    QVERIFY(failed);
    QCOMPARE(failed->params.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    QCOMPARE(failed->params.value(QStringLiteral("error")).toObject(),
             (QJsonObject{
                 {QStringLiteral("code"), QStringLiteral("SVC-IKEV2-AUTH-FAILED")},
                 {QStringLiteral("text"), QStringLiteral("the VPN login failed (VPNConnectionError 8)")}}));
    QCOMPARE(road.driver->phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2NetworkManager::secondHandOffWhileUp() {
    Road road;
    QVERIFY(open(road));
    QVERIFY(bringUp(road, 31, QStringLiteral("203.0.113.9")));
    QVERIFY(road.service.waitForRequest(QStringLiteral("ikev2.report"), 2)); // up, first statistics
    // Another server while up: the tunnel that then runs is the new one, and it is reported as up.
    QVERIFY(bringUp(road, 32, QStringLiteral("203.0.113.10")));
    const std::optional<ReceivedRequest> up = road.service.waitForRequest(QStringLiteral("ikev2.report"), 3);
    QVERIFY(up);
    QCOMPARE(up->params.value(QStringLiteral("attempt")).toInt(), 32);
    QCOMPARE(up->params.value(QStringLiteral("state")).toString(), QStringLiteral("up"));
    const QDBusMessage reply = road.nm.call(
        road.manager->connectionPath(), QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
        QStringLiteral("GetSettings"));
    const auto settings = qdbus_cast<ConnectionSettings>(reply.arguments().value(0));
    QCOMPARE(qdbus_cast<StringMap>(settings.value(QStringLiteral("vpn")).value(QStringLiteral("data")))
                 .value(QStringLiteral("address")),
             QStringLiteral("203.0.113.10"));
}

void tst_IKEv2NetworkManager::staleTunnelIsStoppedAtLaunch() {
    Road road;
    QVERIFY(open(road));
    QVERIFY(bringUp(road, 41, QStringLiteral("203.0.113.9")));
    // The program quits while up and starts again.
    road.driver.reset();
    auto again = std::make_unique<LinuxVpnManager>(road.nm.bus());
    IKEv2Parts parts;
    parts.manager = again.get();
    parts.credentialsFolder = road.folder.path();
    IKEv2Driver driver(*road.rpc, parts);
    QTRY_COMPARE_WITH_TIMEOUT(again->status(), VpnStatus::disconnected, 10000);
    QTRY_COMPARE(storedPassword(road), QString());
    QVERIFY(QDir(road.folder.path()).isEmpty());
}

void tst_IKEv2NetworkManager::networkManagerRestartWhileUp() {
    Road road;
    QVERIFY(open(road));
    QVERIFY(bringUp(road, 51, QStringLiteral("203.0.113.9")));
    QVERIFY(road.service.waitForRequest(QStringLiteral("ikev2.report"), 2));
    QVERIFY(road.nm.stopService());
    const std::optional<ReceivedRequest> lost =
        road.service.waitForRequest(QStringLiteral("ikev2.report"), 3);
    QVERIFY(lost);
    QCOMPARE(lost->params.value(QStringLiteral("state")).toString(), QStringLiteral("down"));
    QCOMPARE(lost->params.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(),
             QStringLiteral("SVC-IKEV2-LOST"));
    // A "down" still gets its answer, and the next hand-off works once the daemon is back.
    road.driver->handleEvent(downEvent(51));
    const std::optional<ReceivedRequest> down =
        road.service.waitForRequest(QStringLiteral("ikev2.report"), 4);
    QVERIFY(down);
    QCOMPARE(down->params.value(QStringLiteral("state")).toString(), QStringLiteral("down"));
    QVERIFY(road.nm.startService());
    // The old daemon's plug-in still runs: the new daemon's first start fails on it.
    QCOMPARE(road.nm.mock(QStringLiteral("SetVpnPluginOrphaned"), {}).type(), QDBusMessage::ReplyMessage);
    QVERIFY(bringUp(road, 52, QStringLiteral("203.0.113.9"), 300));
    const std::optional<ReceivedRequest> again =
        road.service.waitForRequest(QStringLiteral("ikev2.report"), 5);
    QVERIFY(again); // its first report: up, no failure before it
    QCOMPARE(again->params.value(QStringLiteral("attempt")).toInt(), 52);
    QCOMPARE(again->params.value(QStringLiteral("state")).toString(), QStringLiteral("up"));
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2NetworkManager)
#include "tst_ikev2_networkmanager.moc"
