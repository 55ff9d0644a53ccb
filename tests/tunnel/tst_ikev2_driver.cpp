#include "tunnel/ikev2_driver.h"

#include "doubles/service_double.h"
#include "doubles/test_home.h"

#include <QJsonArray>

#include <atomic>

Q_DECLARE_METATYPE(IKEv2Report)

namespace {

QJsonObject failedReport(const QJsonValue &attempt, const QString &text) {
    return {
        {QStringLiteral("attempt"), attempt},
        {QStringLiteral("state"), QStringLiteral("failed")},
        {QStringLiteral("ifname"), QString()},
        {QStringLiteral("ipv4"), QString()},
        {QStringLiteral("dns"), QJsonArray()},
        {QStringLiteral("split_dns"), QJsonArray()},
        {QStringLiteral("routes"), QJsonArray()},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("SVC-IKEV2-FAILED")},
                                              {QStringLiteral("text"), text}}}};
}

QJsonObject downReport(qint64 attempt) {
    return {{QStringLiteral("attempt"), attempt},    {QStringLiteral("state"), QStringLiteral("down")},
            {QStringLiteral("ifname"), QString()},   {QStringLiteral("ipv4"), QString()},
            {QStringLiteral("dns"), QJsonArray()},   {QStringLiteral("split_dns"), QJsonArray()},
            {QStringLiteral("routes"), QJsonArray()}};
}

QJsonObject up(const QJsonValue &attempt, const QJsonValue &config = QJsonValue::Undefined) {
    QJsonObject event{{QStringLiteral("action"), QStringLiteral("up")}};
    if (!attempt.isUndefined()) event.insert(QStringLiteral("attempt"), attempt);
    if (!config.isUndefined()) event.insert(QStringLiteral("config"), config);
    return event;
}

QJsonObject down(qint64 attempt) {
    return {{QStringLiteral("action"), QStringLiteral("down")}, {QStringLiteral("attempt"), attempt}};
}

} // namespace

class tst_IKEv2Driver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_service->clearRecord(); }

    void upWithoutConfigFails_data();
    void upWithoutConfigFails();
    void upWithoutConfigLeavesTheRunningAttempt();
    void upWithConfigFailsHonestly();
    void routesLeaveOutTheDefaultRoutes_data();
    void routesLeaveOutTheDefaultRoutes();
    void downReportsOnlyForTheCurrentAttempt();
    void otherActionsAreIgnored();
    void reportParams_data();
    void reportParams();

private:
    [[nodiscard]] QList<QJsonObject> reports(int count);

    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
};

void tst_IKEv2Driver::initTestCase() {
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    std::atomic<bool> isUp = false;
    m_rpc->onConnectionChange = [&isUp](bool value) { isUp = value; };
    m_rpc->start();
    QTRY_VERIFY(isUp);
    m_rpc->onConnectionChange = {};
}

void tst_IKEv2Driver::cleanupTestCase() {
    m_rpc->stop();
}

QList<QJsonObject> tst_IKEv2Driver::reports(int count) {
    if (!m_service->waitForRequest(QStringLiteral("ikev2.report"), count)) return {};
    QList<QJsonObject> out;
    for (const ReceivedRequest &request : m_service->requests(QStringLiteral("ikev2.report")))
        out.append(request.params);
    return out;
}

void tst_IKEv2Driver::upWithoutConfigFails_data() {
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<qint64>("attempt");
    QTest::newRow("attempt given") << up(3) << qint64(3);
    QTest::newRow("no attempt is 0") << up(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("attempt as text is 0") << up(QStringLiteral("3")) << qint64(0);
    QTest::newRow("fractional attempt is 0") << up(2.5) << qint64(0);
    QTest::newRow("config that is not an object") << up(4, QJsonArray()) << qint64(4);
}

void tst_IKEv2Driver::upWithoutConfigFails() {
    QFETCH(QJsonObject, event);
    QFETCH(qint64, attempt);
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(event);
    QCOMPARE(reports(1),
             QList<QJsonObject>{failedReport(attempt, QStringLiteral("handoff without a configuration"))});
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::upWithoutConfigLeavesTheRunningAttempt() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(up(5, QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.example")}}));
    driver.handleEvent(up(6));
    QCOMPARE(driver.attempt(), 5);
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::starting);
    const QList<QJsonObject> sent = reports(2);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0), failedReport(6, QStringLiteral("handoff without a configuration")));
    QCOMPARE(sent.at(1).value(QStringLiteral("attempt")).toInteger(), 5);
}

void tst_IKEv2Driver::upWithConfigFailsHonestly() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(up(7, QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.example")},
                                         {QStringLiteral("auth"), QStringLiteral("eap")}}));
    QCOMPARE(driver.attempt(), 7);
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::starting);
    QCOMPARE(reports(1),
             QList<QJsonObject>{failedReport(7, QStringLiteral("no system VPN manager on this computer"))});
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::routesLeaveOutTheDefaultRoutes_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QStringList>("routes");
    const QJsonArray routes{QStringLiteral("10.0.0.0/8"), QStringLiteral("0.0.0.0/0"),
                            QStringLiteral("0.0.0.0/0 via x"), QStringLiteral("::/0"),
                            QStringLiteral("fd00::/8")};
    QTest::newRow("split") << QJsonObject{{QStringLiteral("routes"), routes}}
                           << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8")};
    QTest::newRow("full tunnel") << QJsonObject{{QStringLiteral("routes"), routes},
                                                {QStringLiteral("full_tunnel"), true}}
                                 << QStringList();
    QTest::newRow("full tunnel as text is not full")
        << QJsonObject{{QStringLiteral("routes"), routes},
                       {QStringLiteral("full_tunnel"), QStringLiteral("true")}}
        << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8")};
    QTest::newRow("routes of another type")
        << QJsonObject{{QStringLiteral("routes"), QJsonArray{1, 2}}} << QStringList();
}

void tst_IKEv2Driver::routesLeaveOutTheDefaultRoutes() {
    QFETCH(QJsonObject, config);
    IKEv2Driver driver(*m_rpc);
    driver.start(1, config);
    QTEST(driver.routes(), "routes");
    QVERIFY(!reports(1).isEmpty());
}

void tst_IKEv2Driver::downReportsOnlyForTheCurrentAttempt() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(up(2, QJsonObject()));
    QCOMPARE(reports(1).size(), 1);
    driver.handleEvent(down(1));
    driver.handleEvent(down(2));
    // Repeated after the attempt has ended: one more "down".
    driver.handleEvent(down(2));
    const QList<QJsonObject> sent = reports(3);
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1), downReport(2));
    QCOMPARE(sent.at(2), downReport(2));
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::otherActionsAreIgnored() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(
        {{QStringLiteral("action"), QStringLiteral("restart")}, {QStringLiteral("attempt"), 0}});
    driver.handleEvent({{QStringLiteral("attempt"), 0}});
    driver.handleEvent(down(0)); // the marker: only this one reports
    const QList<QJsonObject> sent = reports(1);
    QCOMPARE(sent, QList<QJsonObject>{downReport(0)});
}

void tst_IKEv2Driver::reportParams_data() {
    QTest::addColumn<IKEv2Report>("report");
    QTest::addColumn<QJsonObject>("params");

    IKEv2Report connected;
    connected.attempt = 4;
    connected.state = QStringLiteral("up");
    connected.ifname = QStringLiteral("ipsec0");
    connected.ipv4 = QStringLiteral("10.1.2.3");
    connected.dns = {QStringLiteral("10.0.0.53")};
    connected.splitDns = {QStringLiteral("corp.example")};
    connected.routes = {QStringLiteral("10.0.0.0/8")};
    connected.ipv6 = QStringLiteral("fd00::3");
    QTest::newRow("connected with IPv6")
        << connected
        << QJsonObject{{QStringLiteral("attempt"), 4},
                       {QStringLiteral("state"), QStringLiteral("up")},
                       {QStringLiteral("ifname"), QStringLiteral("ipsec0")},
                       {QStringLiteral("ipv4"), QStringLiteral("10.1.2.3")},
                       {QStringLiteral("dns"), QJsonArray{QStringLiteral("10.0.0.53")}},
                       {QStringLiteral("split_dns"), QJsonArray{QStringLiteral("corp.example")}},
                       {QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8")}},
                       {QStringLiteral("ipv6"), QStringLiteral("fd00::3")}};

    IKEv2Report stats;
    stats.attempt = 4;
    stats.state = QStringLiteral("up");
    stats.ifname = QStringLiteral("ipsec0");
    stats.stats = std::pair<qint64, qint64>{5'000'000'000, 12};
    QTest::newRow("statistics, no IPv6 key")
        << stats
        << QJsonObject{{QStringLiteral("attempt"), 4},
                       {QStringLiteral("state"), QStringLiteral("up")},
                       {QStringLiteral("ifname"), QStringLiteral("ipsec0")},
                       {QStringLiteral("ipv4"), QString()},
                       {QStringLiteral("dns"), QJsonArray()},
                       {QStringLiteral("split_dns"), QJsonArray()},
                       {QStringLiteral("routes"), QJsonArray()},
                       {QStringLiteral("stats"), true},
                       {QStringLiteral("rx_bytes"), qint64(5'000'000'000)},
                       {QStringLiteral("tx_bytes"), 12}};
}

void tst_IKEv2Driver::reportParams() {
    QFETCH(IKEv2Report, report);
    QTEST(report.params(), "params");
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2Driver)
#include "tst_ikev2_driver.moc"
