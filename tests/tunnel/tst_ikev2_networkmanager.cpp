#include "platform/vpn_manager_linux.h"
#include "tunnel/ikev2_driver.h"

#include "doubles/fake_interface_counters.h"
#include "doubles/fake_network_interfaces.h"
#include "doubles/mock_network_manager.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"

#include <QJsonArray>

#include <atomic>

// One hand-off from "up" to "down" through the real NetworkManager road: the driver on LinuxVpnManager
// against the mock NetworkManager, the real RPC client against the service double.
class tst_IKEv2NetworkManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upAndDown();
    void refusedLoginIsReported();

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
    [[nodiscard]] static QJsonObject upEvent(qint64 attempt);
};

bool tst_IKEv2NetworkManager::open(Road &road) {
    if (!road.nm.isUp()) return false;
    road.rpc = std::make_unique<RpcClient>(road.service.socketPath());
    std::atomic<bool> connected = false;
    road.rpc->onConnectionChange = [&connected](bool up) { connected = up; };
    road.rpc->start();
    if (!QTest::qWaitFor([&] { return connected.load(); }, 5000)) return false;
    road.rpc->onConnectionChange = {};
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

QJsonObject tst_IKEv2NetworkManager::upEvent(qint64 attempt) {
    return {{QStringLiteral("action"), QStringLiteral("up")},
            {QStringLiteral("attempt"), attempt},
            {QStringLiteral("config"),
             QJsonObject{{QStringLiteral("host"), QStringLiteral("203.0.113.9")},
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

    road.driver->handleEvent(
        {{QStringLiteral("action"), QStringLiteral("down")}, {QStringLiteral("attempt"), 21}});
    const std::optional<ReceivedRequest> down =
        road.service.waitForRequest(QStringLiteral("ikev2.report"), 3);
    QVERIFY(down);
    QCOMPARE(down->params.value(QStringLiteral("state")).toString(), QStringLiteral("down"));
    QVERIFY(!down->params.contains(QStringLiteral("error")));
    QCOMPARE(road.driver->phase(), IKEv2Driver::Phase::idle);
    QCOMPARE(road.manager->status(), VpnStatus::disconnected);
}

void tst_IKEv2NetworkManager::refusedLoginIsReported() {
    Road road;
    QVERIFY(open(road));
    road.driver->handleEvent(upEvent(22));
    QTRY_VERIFY_WITH_TIMEOUT(!road.manager->activePath().isEmpty(), 10000);
    QVERIFY(road.nm.setVpnState(road.manager->activePath(), 6, 10)); // failed: login failed
    const std::optional<ReceivedRequest> failed = road.service.waitForRequest(QStringLiteral("ikev2.report"));
    QVERIFY(failed);
    QCOMPARE(failed->params.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    QCOMPARE(failed->params.value(QStringLiteral("error")).toObject(),
             (QJsonObject{
                 {QStringLiteral("code"), QStringLiteral("SVC-IKEV2-AUTH-FAILED")},
                 {QStringLiteral("text"), QStringLiteral("the VPN login failed (VPNConnectionError 8)")}}));
    QCOMPARE(road.driver->phase(), IKEv2Driver::Phase::idle);
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2NetworkManager)
#include "tst_ikev2_networkmanager.moc"
