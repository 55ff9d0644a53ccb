/*
 * Drives the IKEv2 driver through whole attempts and checks what it reports. Hand-off events go
 * into handleEvent, status changes come from a simulated VPN manager, and the results are read
 * back as "ikev2.report" requests recorded by a service double. One service and one RPC client
 * serve every test, so init() clears the record before each of them. Most later tests build a
 * DriverRig, wait in started() until the tunnel was asked for, then move statuses, clock and
 * counters by hand. settledReports() then collects everything sent, because reports arrive through
 * the event loop.
 */
#include "tunnel/ikev2_driver.h"

#include "platform/simulated_vpn_manager.h"
#include "support/clock.h"
#include "support/ui_log.h"

#include "doubles/connected_rpc.h"
#include "doubles/fake_interface_counters.h"
#include "doubles/fake_network_interfaces.h"
#include "doubles/fake_network_routes.h"
#include "doubles/fake_tunnel_dns.h"
#include "doubles/service_double.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"

#include <QJsonArray>
#include <QJsonDocument>

// Both types are columns of data tables below (reportParams and dropWithEachReason), and QTest
// stores column values by their metatype.
Q_DECLARE_METATYPE(IKEv2Report)
Q_DECLARE_METATYPE(std::optional<VpnError>)

namespace {

// The reports are compared as whole JSON objects, so the empty address and list keys must be here
// too: a key missing on one side makes the comparison fail. The error code is fixed, so this
// helper serves only failures that carry SVC-IKEV2-FAILED.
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

// Has no "error" key on purpose: a "down" that was asked for must compare unequal to one that
// carries an error, such as the lost-tunnel reports in dropWithEachReason.
QJsonObject downReport(qint64 attempt) {
    return {{QStringLiteral("attempt"), attempt},    {QStringLiteral("state"), QStringLiteral("down")},
            {QStringLiteral("ifname"), QString()},   {QStringLiteral("ipv4"), QString()},
            {QStringLiteral("dns"), QJsonArray()},   {QStringLiteral("split_dns"), QJsonArray()},
            {QStringLiteral("routes"), QJsonArray()}};
}

// Undefined stands for "leave the key out", so a test can send an event with no attempt or no
// config at all. Any other value goes in unchanged, whatever its type, which lets the rows of
// upWithoutConfigFails pass text, a fraction or an array.
QJsonObject up(const QJsonValue &attempt, const QJsonValue &config = QJsonValue::Undefined) {
    QJsonObject event{{QStringLiteral("action"), QStringLiteral("up")}};
    if (!attempt.isUndefined()) event.insert(QStringLiteral("attempt"), attempt);
    if (!config.isUndefined()) event.insert(QStringLiteral("config"), config);
    return event;
}

QJsonObject down(qint64 attempt) {
    return {{QStringLiteral("action"), QStringLiteral("down")}, {QStringLiteral("attempt"), attempt}};
}

// Builds the base that tests extend key by key. There is no "ipv6" key, since the driver's reports
// leave it out when there is no such address; tests that expect one insert it.
QJsonObject reportOf(qint64 attempt, const QString &state, const QString &code = {},
                     const QString &text = {}) {
    QJsonObject out{{QStringLiteral("attempt"), attempt},    {QStringLiteral("state"), state},
                    {QStringLiteral("ifname"), QString()},   {QStringLiteral("ipv4"), QString()},
                    {QStringLiteral("dns"), QJsonArray()},   {QStringLiteral("split_dns"), QJsonArray()},
                    {QStringLiteral("routes"), QJsonArray()}};
    // The text is used only together with a code. Without a code the object has no "error" key,
    // which is the shape of an ordinary "up" or "down".
    if (!code.isEmpty())
        out.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("text"), text}});
    return out;
}

// A hand-off that needs no name look-up.
QJsonObject goodConfig(const QString &name = QStringLiteral("Corp")) {
    return {
        {QStringLiteral("host"), QStringLiteral("203.0.113.9")},
        {QStringLiteral("secret"), QStringLiteral("pw")},
        {QStringLiteral("name"), name},
        {QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8"), QStringLiteral("0.0.0.0/0")}}};
}

QString logText() {
    // Decoded from UTF-8 because some log lines contain an arrow. Tests take size() of this text
    // before they act and pass it to mid() afterwards, so both offsets count decoded characters
    // and not bytes.
    return QString::fromUtf8(readAll(uiLogURL()));
}

// The driver on the simulated system manager, held by the test (it only moves when told), with fake
// interfaces, counters and DNS, and a fake clock for the start guard.
struct DriverRig {
    // The driver is made last, once the parts are filled in. With create set to false the test can
    // first bring the manager into some state and then call make(), as
    // staleTunnelIsStoppedAtLaunch does. The parts point at members of this object, so a rig must
    // stay where it was built.
    explicit DriverRig(RpcClient &rpc, bool create = true) {
        manager.autoConnect = false;
        interfaces.list = {
            {QStringLiteral("eth0"), InterfaceAddress::Family::ipv4, QStringLiteral("192.0.2.5"), true},
            {QStringLiteral("tun7"), InterfaceAddress::Family::ipv6, QStringLiteral("fe80::1"), true},
            {QStringLiteral("tun7"), InterfaceAddress::Family::ipv4, QStringLiteral("10.8.0.2"), true}};
        manager.tunnelInfo = {QString(),
                              QStringLiteral("10.8.0.2"),
                              QStringLiteral("fd00::2"),
                              {QStringLiteral("10.8.0.1")},
                              {QStringLiteral("corp.example")}};
        // These values are the base line, not traffic of the attempt: the first statistics report
        // is 0 and 0, and later ones give the difference from 1000 and 500.
        counters.values.insert(QStringLiteral("tun7"), {1000, 500});
        Clock::install(&clock);
        parts.manager = &manager;
        parts.counters = &counters;
        parts.interfaces = &interfaces;
        parts.routes = &routes;
        parts.dns = &dns;
        parts.credentialsFolder = folder.path();
        // Every name gets the same answer, and the asked names are kept, so a test can tell a
        // look-up that was made from an address that was used directly.
        parts.lookup = [this](const QString &host) {
            lookups.append(host);
            return QStringList{QStringLiteral("198.51.100.20")};
        };
        if (create) make(rpc);
    }
    // The installed clock is shared by the whole program and points into this object, so it has to
    // be taken out before the member goes away. Otherwise the next test, which may have no rig,
    // would read a destroyed clock.
    ~DriverRig() { Clock::install(nullptr); }
    void make(RpcClient &rpc) { driver = std::make_unique<IKEv2Driver>(rpc, parts); }
    // Runs the configuration task until the system was asked to start the tunnel.
    [[nodiscard]] bool started(int starts = 1) {
        // Waits for two things, since the start is counted by the manager and the guard is armed
        // by the driver. The count must be equal, so one start too many also fails here. Waiting
        // runs the event loop, which the configuration steps need in order to go on.
        return QTest::qWaitFor([&] { return manager.starts() == starts && driver->guardArmed(); }, 5000);
    }

    SimulatedVpnManager manager;
    FakeInterfaceCounters counters;
    FakeNetworkInterfaces interfaces;
    FakeNetworkRoutes routes;
    FakeTunnelDns dns;
    FakeClock clock;
    QTemporaryDir folder;
    QStringList lookups;
    IKEv2Parts parts;
    // Declared last, so it is destroyed first, while the manager, counters, interfaces, routes and
    // DNS it was given pointers to still exist.
    std::unique_ptr<IKEv2Driver> driver;
};

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Q_OBJECT in a .cpp file is why the generated .moc file is included at the very
// end.
class tst_IKEv2Driver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Runs before every test and every data row. Without it reports(1) would be satisfied at once
    // by a report of an earlier test, and all the counts below would be off.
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

    void oneAttemptFromUpToDown();
    void startGuardGivesUpAfter75s();
    void dropWithEachReason_data();
    void dropWithEachReason();
    void configurationStepsThatFail_data();
    void configurationStepsThatFail();
    void supersededFailureLeavesTheCurrentAttempt();
    void supersededAttemptStartsNoTunnel();
    void downWhileConfiguring();
    void upWhileConnectedKeepsTheTunnel();
    void staleTunnelIsStoppedAtLaunch();
    void repeatedStatusIsDropped();
    void connectedWithoutATunnelInterface();
    void countersThatCannotBeRead();
    void trafficIsCountedWhereTheTunnelsRoutesLeave_data();
    void trafficIsCountedWhereTheTunnelsRoutesLeave();
    void namesAreResolvedFirst();

private:
    [[nodiscard]] QList<QJsonObject> reports(int count);
    // Every report sent so far, once the ones already on their way have arrived.
    [[nodiscard]] QList<QJsonObject> settledReports(IKEv2Driver &driver);

    // Declared before the client, so that on destruction the client goes first and the service it
    // is connected to goes second.
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
};

void tst_IKEv2Driver::initTestCase() {
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    QVERIFY(startConnected(*m_rpc));
}

void tst_IKEv2Driver::cleanupTestCase() {
    m_rpc->stop();
}

QList<QJsonObject> tst_IKEv2Driver::reports(int count) {
    // The count is a minimum: the list returned holds everything recorded so far and may be
    // longer. When the requests do not arrive in time the list is empty, so tests check its size
    // before they use at().
    if (!m_service->waitForRequest(QStringLiteral("ikev2.report"), count)) return {};
    QList<QJsonObject> out;
    for (const ReceivedRequest &request : m_service->requests(QStringLiteral("ikev2.report")))
        out.append(request.params);
    return out;
}

QList<QJsonObject> tst_IKEv2Driver::settledReports(IKEv2Driver &driver) {
    // Completions queued by the simulated manager run first; then reports go out in order: one more as
    // a marker, and everything before it has arrived.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    // The marker goes out through driver.report() like the real ones, so it takes its place behind
    // them. It is recognised by its state alone.
    IKEv2Report marker;
    marker.attempt = -1;
    marker.state = QStringLiteral("marker");
    driver.report(marker);
    const int count = m_service->requestCount(QStringLiteral("ikev2.report"));
    QList<QJsonObject> out;
    // Waits for one more request at a time until the marker is the last. With 2 reports recorded
    // and 1 on its way, count is 2: at 3 the last is still a real report, at 4 it is the marker.
    // Starting at count + 1 demands a new arrival, so a marker left by an earlier call in the same
    // test is not taken for this one.
    for (int wanted = count + 1; wanted < count + 100; ++wanted) {
        if (!m_service->waitForRequest(QStringLiteral("ikev2.report"), wanted)) return {};
        out = reports(wanted);
        if (out.last().value(QStringLiteral("state")) == QStringLiteral("marker")) break;
    }
    // Removes every marker, not just the newest, since a test may call this twice. Reports
    // returned by the first call are still in the record and come back in the second.
    out.removeIf(
        [](const QJsonObject &r) { return r.value(QStringLiteral("state")) == QStringLiteral("marker"); });
    return out;
}

// An attempt number that is missing, is text or is not whole is expected to be reported as 0, not
// rounded or parsed. A config of the wrong JSON type counts as none, while the attempt beside it
// is still used.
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
    // Made without parts, so it has no VPN manager. That does not matter here, because the event
    // is turned down before any configuration starts.
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(event);
    QCOMPARE(reports(1),
             QList<QJsonObject>{failedReport(attempt, QStringLiteral("handoff without a configuration"))});
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::upWithoutConfigLeavesTheRunningAttempt() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(up(5, QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.example")}}));
    // The attempt without a config must not replace the one that is running. Attempt and phase are
    // read before reports(2), since that call runs the event loop and lets attempt 5 come to its
    // own end.
    driver.handleEvent(up(6));
    QCOMPARE(driver.attempt(), 5);
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::starting);
    const QList<QJsonObject> sent = reports(2);
    QCOMPARE(sent.size(), 2);
    // The refusal of 6 comes first although 5 was asked for earlier: it is reported from within
    // handleEvent, while attempt 5 fails only later, once the event loop runs.
    QCOMPARE(sent.at(0), failedReport(6, QStringLiteral("handoff without a configuration")));
    QCOMPARE(sent.at(1).value(QStringLiteral("attempt")).toInteger(), 5);
}

void tst_IKEv2Driver::upWithConfigFailsHonestly() {
    IKEv2Driver driver(*m_rpc);
    driver.handleEvent(up(7, QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.example")},
                                         {QStringLiteral("auth"), QStringLiteral("eap")}}));
    QCOMPARE(driver.attempt(), 7);
    // Right after the event the attempt is only under way. Its failure for want of a manager
    // arrives with the event loop, which reports(1) runs, and only then is the phase back to idle.
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::starting);
    QCOMPARE(reports(1),
             QList<QJsonObject>{failedReport(7, QStringLiteral("no system VPN manager on this computer"))});
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::routesLeaveOutTheDefaultRoutes_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QStringList>("routes");
    // Holds two real networks, the IPv4 and IPv6 default routes, and a default route with words
    // after it. The split rows expect just the two networks, in the order given, so the one with
    // trailing words has to be dropped as well.
    const QJsonArray routes{QStringLiteral("10.0.0.0/8"), QStringLiteral("0.0.0.0/0"),
                            QStringLiteral("0.0.0.0/0 via x"), QStringLiteral("::/0"),
                            QStringLiteral("fd00::/8")};
    QTest::newRow("split") << QJsonObject{{QStringLiteral("routes"), routes}}
                           << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8")};
    // With a full tunnel the list is expected to be empty, the two ordinary networks included.
    // Only a JSON true switches this on; the next row passes the text "true" and must get the
    // split list.
    QTest::newRow("full tunnel") << QJsonObject{{QStringLiteral("routes"), routes},
                                                {QStringLiteral("full_tunnel"), true}}
                                 << QStringList();
    QTest::newRow("full tunnel as text is not full")
        << QJsonObject{{QStringLiteral("routes"), routes},
                       {QStringLiteral("full_tunnel"), QStringLiteral("true")}}
        << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8")};
    // Numbers in place of text are dropped without failing the start, which leaves an empty list.
    QTest::newRow("routes of another type")
        << QJsonObject{{QStringLiteral("routes"), QJsonArray{1, 2}}} << QStringList();
}

void tst_IKEv2Driver::routesLeaveOutTheDefaultRoutes() {
    QFETCH(QJsonObject, config);
    IKEv2Driver driver(*m_rpc);
    driver.start(1, config);
    QTEST(driver.routes(), "routes");
    // The attempt ends in a failure report, as there is no manager. Waiting for it keeps it from
    // arriving after init() has cleared the record for the next row, where it would be counted as
    // that row's report.
    QVERIFY(!reports(1).isEmpty());
}

void tst_IKEv2Driver::downReportsOnlyForTheCurrentAttempt() {
    IKEv2Driver driver(*m_rpc);
    // An empty object is still a configuration, so attempt 2 becomes the current one. It then
    // fails for want of a manager, which gives the first report.
    driver.handleEvent(up(2, QJsonObject()));
    QCOMPARE(reports(1).size(), 1);
    driver.handleEvent(down(1));
    driver.handleEvent(down(2));
    // Repeated after the attempt has ended: one more "down".
    driver.handleEvent(down(2));
    const QList<QJsonObject> sent = reports(3);
    QCOMPARE(sent.size(), 3);
    // The second report already belongs to attempt 2. Had down(1) been answered, its report would
    // stand at this place with attempt 1.
    QCOMPARE(sent.at(1), downReport(2));
    QCOMPARE(sent.at(2), downReport(2));
    QCOMPARE(driver.phase(), IKEv2Driver::Phase::idle);
}

void tst_IKEv2Driver::otherActionsAreIgnored() {
    IKEv2Driver driver(*m_rpc);
    // Both events use attempt 0, the number a new driver answers to, as down(0) below shows. So
    // they are ignored because of their action, unknown or missing, and not because the attempt
    // does not match.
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

    // Leaves most fields unset to show which keys stay: "ipv4" and the lists are sent empty, while
    // "ipv6" is left out. A set statistics pair adds three keys: the flag and the two byte counts.
    IKEv2Report stats;
    stats.attempt = 4;
    stats.state = QStringLiteral("up");
    stats.ifname = QStringLiteral("ipsec0");
    // 5,000,000,000 is more than 32 bits can hold (4,294,967,295 at most), so a byte count cut
    // down to 32 bits on its way into JSON would show here.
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

void tst_IKEv2Driver::oneAttemptFromUpToDown() {
    DriverRig rig(*m_rpc);
    // The log is shared by all tests of this program, so only what is written after this point may
    // be searched.
    const qsizetype logStart = logText().size();
    int measuredCalls = 0;
    rig.driver->onMeasured = [&] { ++measuredCalls; };
    rig.driver->handleEvent(up(3, goodConfig()));
    QVERIFY(rig.started());
    const std::optional<VpnConfiguration> saved = rig.manager.saved();
    QVERIFY(saved);
    QCOMPARE(saved->localizedDescription, QStringLiteral("Corp"));
    QVERIFY(saved->enabled);
    QVERIFY(!saved->onDemand);
    QCOMPARE(saved->protocol.serverAddress, QStringLiteral("203.0.113.9"));
    QVERIFY(rig.lookups.isEmpty());

    // The simulated manager tells the driver of a status change within the call, so the checks
    // below need no waiting.
    rig.manager.setStatus(VpnStatus::connecting);
    rig.manager.setStatus(VpnStatus::connected);
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::up);
    QVERIFY(!rig.driver->guardArmed());
    QCOMPARE(rig.dns.asked, QStringList{QStringLiteral("tun7")});
    // The first sample is taken on connecting, without any statsTick(). It finds the counters of
    // tun7, so traffic counts as measured and onMeasured has run once.
    QCOMPARE(rig.driver->measured, std::optional<bool>(true));
    QCOMPARE(measuredCalls, 1);
    // Against the base line of 1000 and 500 this makes 500 bytes received and 300 sent, the
    // numbers expected in the last statistics report.
    rig.counters.values.insert(QStringLiteral("tun7"), {1500, 800});
    rig.driver->statsTick();
    // While up, the system keeps the secret and the agent's files stay.
    const int clearsWhileUp = rig.manager.secretClears();
    // Stands for a credentials file the attempt left in its folder. It must survive until the
    // tunnel is really down and be gone afterwards.
    writeFile(rig.folder.path() + QStringLiteral("/zk4-ikev2-manual.key"), "key");
    rig.driver->handleEvent(down(3));
    // The stop has only been asked for. The secret is kept until the disconnect arrives, but
    // counting ends at once: measured goes back to "not known", which is the second call of
    // onMeasured.
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::stopping);
    QVERIFY(!rig.driver->counting());
    QCOMPARE(rig.driver->measured, std::nullopt);
    QCOMPARE(measuredCalls, 2);
    QCOMPARE(rig.manager.secretClears(), clearsWhileUp);
    // Runs the event loop until the simulated disconnect has come in. Only that ends the attempt,
    // clears the secret once more and empties the folder.
    QTRY_COMPARE(rig.driver->phase(), IKEv2Driver::Phase::idle);
    // Stopped for good: neither stays behind.
    QCOMPARE(rig.manager.secretClears(), clearsWhileUp + 1);
    QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files), QStringList());

    QJsonObject connected = reportOf(3, QStringLiteral("up"));
    connected.insert(QStringLiteral("ifname"), QStringLiteral("tun7"));
    connected.insert(QStringLiteral("ipv4"), QStringLiteral("10.8.0.2"));
    connected.insert(QStringLiteral("ipv6"), QStringLiteral("fd00::2"));
    // Copied before DNS, split DNS and routes are added below, because a statistics report carries
    // the interface and addresses but leaves those three lists empty. Moving this line down would
    // change what is expected.
    QJsonObject stats = connected;
    stats.insert(QStringLiteral("stats"), true);
    stats.insert(QStringLiteral("rx_bytes"), 0);
    stats.insert(QStringLiteral("tx_bytes"), 0);
    connected.insert(QStringLiteral("dns"), QJsonArray{QStringLiteral("10.8.0.1")});
    connected.insert(QStringLiteral("split_dns"), QJsonArray{QStringLiteral("corp.example")});
    connected.insert(QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8")});
    QJsonObject later = stats;
    later.insert(QStringLiteral("rx_bytes"), 500);
    later.insert(QStringLiteral("tx_bytes"), 300);
    QCOMPARE(settledReports(*rig.driver), (QList<QJsonObject>{connected, stats, later, reportOf(3, "down")}));

    const QString log = logText().mid(logStart);
    // Each search begins where the line before was found, so the lines must appear in this order,
    // though others may stand between them. A missing line gives -1 and fails with the whole log
    // in the message.
    qsizetype at = 0;
    for (const QString &line : {QStringLiteral("[ikev2] attempt 3: 203.0.113.9 auth=?"),
                                QStringLiteral("[ikev2] keychain: password handed to the system VPN manager"),
                                QStringLiteral("[ikev2] system tunnel connecting (phase starting)"),
                                QStringLiteral("[ikev2] attempt 3: system tunnel started"),
                                QStringLiteral("[ikev2] system tunnel connected (phase starting)"),
                                QStringLiteral("[ikev2] → report up 10.8.0.2"),
                                QStringLiteral("[ikev2] attempt 3: counting tun7 every 5 s"),
                                QStringLiteral("[ikev2] attempt 3: stop requested (connected)"),
                                QStringLiteral("[ikev2] system tunnel disconnecting (phase stopping)"),
                                QStringLiteral("[ikev2] system tunnel disconnected (phase stopping)"),
                                QStringLiteral("[ikev2] → report down")}) {
        at = log.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" missing or out of order in:\n") + log));
    }
    // The password in goodConfig() is "pw", so these two letters must not occur anywhere in what
    // this attempt wrote.
    QVERIFY2(!log.contains(QStringLiteral("pw")), "no secret in the log");
}

void tst_IKEv2Driver::startGuardGivesUpAfter75s() {
    DriverRig rig(*m_rpc);
    rig.driver->handleEvent(up(4, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connecting);
    // The guard is tried on both sides of its limit. At 74,999 ms nothing may happen; 1 ms more
    // makes exactly 75,000, which is already enough. The time is the fake clock's, so guardTick()
    // has to be called by hand.
    rig.clock.advanceMs(74'999);
    rig.driver->guardTick();
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::starting);
    QCOMPARE(rig.manager.stops(), 0);
    rig.clock.advanceMs(1);
    rig.driver->guardTick();
    // Giving up ends the attempt at once, without waiting for the system to disconnect. The late
    // disconnect therefore finds no attempt and must not add a "down" to the one failure report.
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::idle);
    QCOMPARE(rig.manager.stops(), 1);
    // The disconnect that follows the stop finds the attempt over and reports nothing more.
    QTRY_COMPARE(rig.manager.status(), VpnStatus::disconnected);
    QCOMPARE(settledReports(*rig.driver), QList<QJsonObject>{reportOf(4, "failed", "SVC-IKEV2-UNREACHABLE",
                                                                      "no IKE answer from 203.0.113.9")});
    QVERIFY(logText().contains(QStringLiteral("[ikev2] attempt 4: no answer from the server in 75 s")));
}

void tst_IKEv2Driver::dropWithEachReason_data() {
    QTest::addColumn<bool>("wasUp");
    QTest::addColumn<std::optional<VpnError>>("reason");
    QTest::addColumn<QJsonObject>("report");
    // Wraps the error in an optional because QTest checks each value against the type of its
    // column, which is the optional and not the plain error.
    const auto vpn = [](VpnConnectionError code, const QString &text) {
        return std::optional(vpnConnectionError(code, text));
    };
    using E = VpnConnectionError;
    QTest::newRow("starting, no reason")
        << false << std::optional<VpnError>()
        << reportOf(5, "failed", "SVC-IKEV2-FAILED", "the system IKEv2 client stopped without a reason");
    QTest::newRow("starting, login failed")
        << false << vpn(E::authenticationFailed, "login failed")
        << reportOf(5, "failed", "SVC-IKEV2-AUTH-FAILED", "login failed (VPNConnectionError 8)");
    // With no text from the system the domain and number stand alone. Otherwise they follow the
    // text in brackets, as in "login failed (VPNConnectionError 8)".
    QTest::newRow("starting, client certificate expired")
        << false << vpn(E::clientCertificateExpired, "")
        << reportOf(5, "failed", "SVC-IKEV2-AUTH-FAILED", "VPNConnectionError 11");
    QTest::newRow("starting, no network")
        << false << vpn(E::noNetworkAvailable, "no network")
        << reportOf(5, "failed", "SVC-IKEV2-UNREACHABLE", "no network (VPNConnectionError 2)");
    QTest::newRow("starting, server silent")
        << false << vpn(E::serverNotResponding, "timed out")
        << reportOf(5, "failed", "SVC-IKEV2-UNREACHABLE", "timed out (VPNConnectionError 6)");
    QTest::newRow("starting, proposal refused")
        << false << vpn(E::negotiationFailed, "no proposal")
        << reportOf(5, "failed", "SVC-IKEV2-PROPOSAL", "no proposal (VPNConnectionError 15)");
    QTest::newRow("starting, server certificate")
        << false << vpn(E::serverCertificateInvalid, "bad cert")
        << reportOf(5, "failed", "SVC-IKEV2-SERVER-CERT", "bad cert (VPNConnectionError 17)");
    // A server that died counts as a lost connection even while the attempt is still starting. The
    // state is nevertheless "failed", because the tunnel was never up.
    QTest::newRow("starting, server dead")
        << false << vpn(E::serverDead, "gone")
        << reportOf(5, "failed", "SVC-IKEV2-LOST", "gone (VPNConnectionError 7)");
    QTest::newRow("starting, plug-in failed")
        << false << vpn(E::pluginFailed, "plugin")
        << reportOf(5, "failed", "SVC-IKEV2-FAILED", "plugin (VPNConnectionError 12)");
    // The number is 8, the same as a failed login, but in another domain. The code must then be
    // the general one: a number means something only together with its domain.
    QTest::newRow("starting, error of another domain")
        << false << std::optional(VpnError{"org.freedesktop.DBus.Error.NoReply", 8, "no reply"})
        << reportOf(5, "failed", "SVC-IKEV2-FAILED", "no reply (org.freedesktop.DBus.Error.NoReply 8)");
    // Once the tunnel was up, its end is "down" and not "failed", and the code is SVC-IKEV2-LOST
    // whatever the reason. The next row gives the login error that would be SVC-IKEV2-AUTH-FAILED
    // while starting; only its text is kept.
    QTest::newRow("up, no reason") << true << std::optional<VpnError>()
                                   << reportOf(5, "down", "SVC-IKEV2-LOST",
                                               "the system IKEv2 client stopped without a reason");
    QTest::newRow("up, login failed: code not used")
        << true << vpn(E::authenticationFailed, "login failed")
        << reportOf(5, "down", "SVC-IKEV2-LOST", "login failed (VPNConnectionError 8)");
}

void tst_IKEv2Driver::dropWithEachReason() {
    QFETCH(bool, wasUp);
    QFETCH(std::optional<VpnError>, reason);
    QFETCH(QJsonObject, report);
    DriverRig rig(*m_rpc);
    rig.driver->handleEvent(up(5, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connecting);
    if (wasUp) rig.manager.setStatus(VpnStatus::connected);
    // The drop reaches the driver within the call, so phase, guard and counting are checked
    // straight away. No "down" was requested here: the driver has to end the attempt by itself.
    rig.manager.drop(reason);
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::idle);
    QVERIFY(!rig.driver->guardArmed());
    QVERIFY(!rig.driver->counting());
    QList<QJsonObject> sent = settledReports(*rig.driver);
    if (wasUp) {
        QCOMPARE(sent.size(), 3); // connected, first statistics, lost
        // Leaves just the report of the loss, so that one comparison serves both kinds of row. In
        // the rows that never came up it must be the only report.
        sent = sent.mid(2);
    }
    QCOMPARE(sent, QList<QJsonObject>{report});
}

void tst_IKEv2Driver::configurationStepsThatFail_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QJsonObject>("report");
    const VpnError error{QStringLiteral("SimulatedVPN"), 9, QStringLiteral("refused")};
    QTest::newRow("load") << "load" << reportOf(6, "failed", "SVC-IKEV2-FAILED", "refused (SimulatedVPN 9)");
    QTest::newRow("save") << "save" << reportOf(6, "failed", "SVC-IKEV2-FAILED", "refused (SimulatedVPN 9)");
    QTest::newRow("start") << "start"
                           << reportOf(6, "failed", "SVC-IKEV2-FAILED", "refused (SimulatedVPN 9)");
    // Here nothing is refused by the manager: the secret is taken out of the hand-off, so the
    // attempt fails while its configuration is being put together. That is why the text has no
    // domain and number.
    QTest::newRow("configuration") << "config"
                                   << reportOf(6, "failed", "SVC-IKEV2-FAILED", "EAP password missing");
}

void tst_IKEv2Driver::configurationStepsThatFail() {
    QFETCH(QString, step);
    QFETCH(QJsonObject, report);
    DriverRig rig(*m_rpc);
    QTRY_VERIFY(true); // the creation's load has completed
    QCoreApplication::processEvents();
    const VpnError error{QStringLiteral("SimulatedVPN"), 9, QStringLiteral("refused")};
    QJsonObject config = goodConfig();
    // Just the step named by the row is made to fail; the others go through. So each row shows
    // that one refusal is enough to end the attempt with a single report.
    if (step == QLatin1String("load")) rig.manager.loadError = error;
    if (step == QLatin1String("save")) rig.manager.saveError = error;
    if (step == QLatin1String("start")) rig.manager.startError = error;
    if (step == QLatin1String("config")) config.remove(QStringLiteral("secret"));
    rig.driver->handleEvent(up(6, config));
    QTRY_COMPARE(rig.driver->phase(), IKEv2Driver::Phase::idle);
    QCOMPARE(settledReports(*rig.driver), QList<QJsonObject>{report});
    // Holds for the "start" row too: the simulated manager does not count a start it refused. No
    // guard may be left armed either, or it could later end an attempt that is already over.
    QCOMPARE(rig.manager.starts(), 0);
    QVERIFY(!rig.driver->guardArmed());
}

void tst_IKEv2Driver::supersededFailureLeavesTheCurrentAttempt() {
    DriverRig rig(*m_rpc);
    QJsonObject broken = goodConfig();
    broken.remove(QStringLiteral("secret"));
    // Both events are handled before the event loop runs again, so attempt 8 takes over while the
    // task of attempt 7 is still unfinished.
    rig.driver->handleEvent(up(7, broken));
    rig.driver->handleEvent(up(8, goodConfig()));
    // The older task fails after the newer attempt took over: reported, but attempt 8 goes on.
    QVERIFY(rig.started());
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::starting);
    rig.manager.setStatus(VpnStatus::connected);
    const QList<QJsonObject> sent = settledReports(*rig.driver);
    // The failure of 7 comes first and still carries its own number. Attempt 8 then sends its
    // "up", which statistics may follow, so the size is only a lower limit.
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent.at(0), reportOf(7, "failed", "SVC-IKEV2-FAILED", "EAP password missing"));
    QCOMPARE(sent.at(1).value(QStringLiteral("attempt")).toInteger(), 8);
    QCOMPARE(sent.at(1).value(QStringLiteral("state")).toString(), QStringLiteral("up"));
}

void tst_IKEv2Driver::supersededAttemptStartsNoTunnel() {
    DriverRig rig(*m_rpc);
    rig.driver->handleEvent(up(9, goodConfig(QStringLiteral("Old"))));
    rig.driver->handleEvent(up(10, goodConfig(QStringLiteral("New"))));
    QVERIFY(rig.started());
    // Both attempts write their configuration, but only the newer one may go on to start the
    // tunnel. Waiting for the second save and running the events once more gives a wrong second
    // start the chance to show up.
    QTRY_COMPARE(rig.manager.saves(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(rig.manager.starts(), 1);
    QCOMPARE(rig.manager.saved()->localizedDescription, QStringLiteral("New"));
    QCOMPARE(rig.driver->attempt(), 10);
    // Being replaced is not a failure: attempt 9 ends without a report, and attempt 10 has not
    // connected yet.
    QVERIFY(settledReports(*rig.driver).isEmpty());
}

void tst_IKEv2Driver::downWhileConfiguring() {
    DriverRig rig(*m_rpc);
    rig.driver->handleEvent(up(11, goodConfig()));
    rig.driver->handleEvent(down(11));
    // Nothing was started yet, so there is no disconnect to wait for: the phase goes straight to
    // idle, without passing through stopping.
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::idle);
    // The save that was already under way is still carried out. The attempt has to be checked
    // again after it, or a tunnel would be started that nobody asked for any more; the events run
    // below leave time for that.
    QTRY_COMPARE(rig.manager.saves(), 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(rig.manager.starts(), 0);
    QCOMPARE(settledReports(*rig.driver), QList<QJsonObject>{reportOf(11, "down")});
}

void tst_IKEv2Driver::upWhileConnectedKeepsTheTunnel() {
    DriverRig rig(*m_rpc);
    rig.driver->handleEvent(up(12, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connected);
    // The service repeats its "up" for the same network: no second start, no guard, a new "up" report.
    rig.driver->handleEvent(up(13, goodConfig()));
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::up);
    QCOMPARE(rig.driver->attempt(), 13);
    QVERIFY(!rig.driver->guardArmed());
    // 80 s is past the 75 s limit, so a guard armed by mistake for attempt 13 would stop the
    // working tunnel here.
    rig.clock.advanceMs(80'000);
    rig.driver->guardTick();
    QCoreApplication::processEvents();
    QCOMPARE(rig.manager.starts(), 1);
    QCOMPARE(rig.manager.stops(), 0);
    const QList<QJsonObject> sent = settledReports(*rig.driver);
    // An "up" and a statistics report for attempt 12, then the same pair for 13. The repeated "up"
    // thus gets a complete answer, routes included, though the tunnel itself was not touched.
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(2).value(QStringLiteral("attempt")).toInteger(), 13);
    QCOMPARE(sent.at(2).value(QStringLiteral("routes")).toArray(), QJsonArray{QStringLiteral("10.0.0.0/8")});
    QVERIFY(sent.at(3).value(QStringLiteral("stats")).toBool());

    // A different configuration while connected is written and started again; when the system keeps the
    // tunnel connected without a status change, the guard finds it connected and reports it up.
    rig.driver->handleEvent(up(14, goodConfig(QStringLiteral("Other"))));
    QTRY_COMPARE(rig.manager.starts(), 2);
    rig.manager.setStatus(VpnStatus::connected); // the simulated start had moved it to connecting
    QCOMPARE(rig.driver->phase(), IKEv2Driver::Phase::up);
    QCOMPARE(rig.manager.stops(), 0);
    const QList<QJsonObject> again = settledReports(*rig.driver);
    // The record was not cleared in between, so the four reports from before are counted again and
    // those of attempt 14 begin at index 4.
    QCOMPARE(again.size(), 6);
    QCOMPARE(again.at(4).value(QStringLiteral("attempt")).toInteger(), 14);
    QCOMPARE(again.at(4).value(QStringLiteral("state")).toString(), QStringLiteral("up"));
}

void tst_IKEv2Driver::staleTunnelIsStoppedAtLaunch() {
    DriverRig rig(*m_rpc, false);
    // Brings the manager to a connected tunnel before any driver exists, as if an earlier run had
    // left it behind. The save is waited for because its result comes through the event loop.
    rig.manager.configure({});
    bool saved = false;
    rig.manager.save([&](const std::optional<VpnError> &) { saved = true; });
    QTRY_VERIFY(saved);
    rig.manager.startTunnel({});
    rig.manager.setStatus(VpnStatus::connected);
    const qsizetype logStart = logText().size();
    // Only now is the driver made. It finds a tunnel that belongs to no attempt and stops it. Its
    // phase stays idle throughout, so neither the stop nor the disconnect may be reported to the
    // service.
    rig.make(*m_rpc);
    QTRY_COMPARE(rig.manager.stops(), 1);
    QTRY_COMPARE(rig.manager.status(), VpnStatus::disconnected);
    const QString log = logText().mid(logStart);
    QVERIFY2(log.contains(QStringLiteral("[ikev2] stale system tunnel (connected): stopping it")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("[ikev2] system tunnel disconnected (phase idle)")));
    const QList<QJsonObject> sent = settledReports(*rig.driver);
    // value(0) gives an empty object when the list is empty, so the message can be put together in
    // either case; at(0) needs an element.
    QVERIFY2(sent.isEmpty(), qPrintable(QString::number(sent.size()) +
                                        QString::fromUtf8(QJsonDocument(sent.value(0)).toJson())));
}

void tst_IKEv2Driver::repeatedStatusIsDropped() {
    DriverRig rig(*m_rpc);
    const qsizetype logStart = logText().size();
    // A new driver already holds this status, so it is no change and must not be logged. For the
    // same reason the second "reasserting" is dropped, and the line is counted once.
    rig.driver->handleStatus(VpnStatus::invalid); // the start value
    rig.driver->handleStatus(VpnStatus::reasserting);
    rig.driver->handleStatus(VpnStatus::reasserting);
    const QString log = logText().mid(logStart);
    QVERIFY(!log.contains(QStringLiteral("system tunnel invalid")));
    QCOMPARE(log.count(QStringLiteral("[ikev2] system tunnel reasserting (phase idle)")), 1);
}

void tst_IKEv2Driver::connectedWithoutATunnelInterface() {
    DriverRig rig(*m_rpc);
    // An interface of the tunnel's kind that does not carry the connection's address is not the tunnel.
    rig.interfaces.list = {
        {QStringLiteral("ipsec0"), InterfaceAddress::Family::ipv4, QStringLiteral("10.9.9.9"), true}};
    const qsizetype logStart = logText().size();
    rig.driver->handleEvent(up(15, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connected);
    // Together with the sample taken on connecting these are three misses in a row, the number
    // after which traffic counts as not measured. See countersThatCannotBeRead for the same count
    // step by step.
    for (int tick = 0; tick < 2; ++tick)
        rig.driver->statsTick();
    // What the system says of the connection is still reported: its addresses and DNS.
    QJsonObject connected = reportOf(15, QStringLiteral("up"));
    connected.insert(QStringLiteral("ipv4"), QStringLiteral("10.8.0.2"));
    connected.insert(QStringLiteral("ipv6"), QStringLiteral("fd00::2"));
    connected.insert(QStringLiteral("dns"), QJsonArray{QStringLiteral("10.8.0.1")});
    connected.insert(QStringLiteral("split_dns"), QJsonArray{QStringLiteral("corp.example")});
    connected.insert(QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8")});
    QCOMPARE(settledReports(*rig.driver), QList<QJsonObject>{connected});
    // Without an interface name there is nothing to ask the DNS part about. The servers in the
    // report come from the manager's tunnel information instead.
    QVERIFY(rig.dns.asked.isEmpty());
    QCOMPARE(rig.driver->measured, std::optional<bool>(false));
    const QString log = logText().mid(logStart);
    // With the two spaces this is what the counting line would look like with an empty interface
    // name: counting must not be announced for no interface.
    QVERIFY(!log.contains(QStringLiteral("counting  every")));
    QVERIFY(log.contains(
        QStringLiteral("[ikev2] attempt 15: no tunnel interface yet: looking for it every 5 s")));
    QCOMPARE(log.count(QStringLiteral("[ikev2] attempt 15: no usable counters for : traffic not measured")),
             1);
}

void tst_IKEv2Driver::countersThatCannotBeRead() {
    DriverRig rig(*m_rpc);
    // The interface tun7 is still listed and found; only its counters are missing. So this tests
    // the reading alone, apart from the search for the interface.
    rig.counters.values.clear();
    int measuredCalls = 0;
    rig.driver->onMeasured = [&] { ++measuredCalls; };
    rig.driver->handleEvent(up(16, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connected); // the first sample
    rig.driver->statsTick();
    // Two misses so far, one on connecting and one tick, and nothing is decided yet. The third
    // sets measured to false and calls onMeasured once; the fourth changes nothing, so there is no
    // further call.
    QCOMPARE(rig.driver->measured, std::nullopt);
    rig.driver->statsTick(); // the third miss
    QCOMPARE(rig.driver->measured, std::optional<bool>(false));
    QCOMPARE(measuredCalls, 1);
    rig.driver->statsTick();
    QCOMPARE(measuredCalls, 1);
    // Counters that come back are taken up again. Their first values, 7 and 9, become the new base
    // line, so the report below says 0 received bytes and not 7.
    rig.counters.values.insert(QStringLiteral("tun7"), {7, 9});
    rig.driver->statsTick();
    QCOMPARE(rig.driver->measured, std::optional<bool>(true));
    QCOMPARE(measuredCalls, 2);
    const QList<QJsonObject> sent = settledReports(*rig.driver);
    QCOMPARE(sent.size(), 2); // connected, then statistics only once the counters are back
    QCOMPARE(sent.at(1).value(QStringLiteral("rx_bytes")).toInteger(), 0);
    QVERIFY(!sent.at(1).contains(QStringLiteral("routes")) || sent.at(1).value("routes").toArray().isEmpty());
    QVERIFY(sent.at(1).value(QStringLiteral("dns")).toArray().isEmpty());
}

// Has to stand at global scope, because the macro specialises a Qt template, and before the table
// below that uses the type as a column.
Q_DECLARE_METATYPE(std::optional<QList<IPv4Route>>)

void tst_IKEv2Driver::trafficIsCountedWhereTheTunnelsRoutesLeave_data() {
    QTest::addColumn<std::optional<QList<IPv4Route>>>("routes");
    QTest::addColumn<QList<InterfaceAddress>>("before"); // listed before the rig's eth0 and tun7
    QTest::addColumn<QString>("ifname");                 // the interface reported and counted
    QTest::addColumn<bool>("counted");
    const IPv4Route lan{254, QStringLiteral("eth0"), QStringLiteral("192.0.2.5")};
    const auto tunnelRoute = [](const QString &name) {
        return IPv4Route{220, name, QStringLiteral("10.8.0.2")};
    };
    // ESP in the kernel: the tunnel's routes leave by the physical device, tun7 carries nothing.
    QTest::newRow("ESP in the kernel") << std::optional(QList<IPv4Route>{lan, tunnelRoute("eth0")})
                                       << QList<InterfaceAddress>() << "tun7" << false;
    // ESP in user space: they leave by its own device, the one that holds the address.
    QTest::newRow("ESP in user space")
        << std::optional(QList<IPv4Route>{tunnelRoute("eth0"), tunnelRoute("tun7")})
        << QList<InterfaceAddress>() << "tun7" << true;
    // charon-nm's dummy holds the address too, and is listed first.
    QTest::newRow("ESP in user space beside a dummy")
        << std::optional(QList<IPv4Route>{tunnelRoute("tun7")})
        << QList<InterfaceAddress>{{QStringLiteral("tun0"), InterfaceAddress::Family::ipv4,
                                    QStringLiteral("10.8.0.2"), true}}
        << "tun7" << true;
    // Only the dummy holds it (tun7 here): the tunnel's own device, without an IPv4 address, is counted.
    QTest::newRow("ESP in user space, the address on a dummy only")
        << std::optional(QList<IPv4Route>{lan, tunnelRoute("ipsec0")})
        << QList<InterfaceAddress>{{QStringLiteral("ipsec0"), InterfaceAddress::Family::ipv6,
                                    QStringLiteral("fe80::9"), true}}
        << "ipsec0" << true;
    // Routes of another tunnel, or the tunnel's address on a route of another table, say nothing.
    QTest::newRow("no routes of the tunnel")
        << std::optional(QList<IPv4Route>{lan,
                                          {220, QStringLiteral("eth0"), QStringLiteral("10.1.1.1")},
                                          {254, QStringLiteral("eth0"), QStringLiteral("10.8.0.2")}})
        << QList<InterfaceAddress>() << "tun7" << true;
    // No list at all is different from a list without the tunnel's routes, yet the outcome is the
    // same: the interface holding the address is reported and counted.
    QTest::newRow("routes that cannot be read")
        << std::optional<QList<IPv4Route>>() << QList<InterfaceAddress>() << "tun7" << true;
}

void tst_IKEv2Driver::trafficIsCountedWhereTheTunnelsRoutesLeave() {
    QFETCH(std::optional<QList<IPv4Route>>, routes);
    QFETCH(QList<InterfaceAddress>, before);
    QFETCH(QString, ifname);
    QFETCH(bool, counted);
    DriverRig rig(*m_rpc);
    rig.routes.list = routes;
    // The extra interfaces go in front, so a search that took the first one with the right address
    // would choose tun0 in the dummy row, where tun7 is expected.
    rig.interfaces.list = before + rig.interfaces.list;
    for (const InterfaceAddress &address : before)
        rig.counters.values.insert(address.name, {70, 30});
    const qsizetype logStart = logText().size();
    rig.driver->handleEvent(up(18, goodConfig()));
    QVERIFY(rig.started());
    rig.manager.setStatus(VpnStatus::connected); // the first sample
    rig.driver->statsTick();
    rig.driver->statsTick();
    QCOMPARE(rig.driver->measured, std::optional<bool>(counted));
    const QList<QJsonObject> sent = settledReports(*rig.driver);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.first().value(QStringLiteral("ifname")).toString(), ifname);
    const auto stats = std::count_if(sent.cbegin(), sent.cend(), [&ifname](const QJsonObject &report) {
        return report.contains(QStringLiteral("stats")) && report.value(QStringLiteral("ifname")) == ifname;
    });
    // Three samples were taken, one on connecting and two by ticks. Each gives a statistics report
    // when the interface is counted, and none does when the routes leave by eth0; there the three
    // misses set measured to false.
    QCOMPARE(stats, counted ? 3 : 0);
    const QString log = logText().mid(logStart);
    // Both log lines are expected once at most, although the sample was tried three times: the
    // finding is noted when it is made, not at every tick.
    QCOMPARE(log.count(QStringLiteral(
                 "[ikev2] attempt 18: the tunnel's routes leave by eth0, not by tun7, whose counters are not "
                 "its traffic")),
             counted ? 0 : 1);
    QCOMPARE(
        log.count(QStringLiteral("[ikev2] attempt 18: no usable counters for tun7: traffic not measured")),
        counted ? 0 : 1);
}

void tst_IKEv2Driver::namesAreResolvedFirst() {
    DriverRig rig(*m_rpc);
    QJsonObject config = goodConfig();
    config.insert(QStringLiteral("host"), QStringLiteral("vpn.corp.example"));
    rig.driver->handleEvent(up(17, config));
    QVERIFY(rig.started());
    // The look-up happens once and before the start. With an address as host it is skipped
    // altogether, as oneAttemptFromUpToDown checks.
    QCOMPARE(rig.lookups, QStringList{QStringLiteral("vpn.corp.example")});
    // The system gets the resolved address to connect to, while the name from the hand-off stays
    // as the remote identifier. Putting the address in both places would lose the name the server
    // is to identify itself by.
    QCOMPARE(rig.manager.saved()->protocol.serverAddress, QStringLiteral("198.51.100.20"));
    QCOMPARE(rig.manager.saved()->protocol.remoteIdentifier, QStringLiteral("vpn.corp.example"));
    QVERIFY(
        logText().contains(QStringLiteral("[ikev2] attempt 17: vpn.corp.example → 198.51.100.20 (IPv4)")));
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2Driver)
#include "tst_ikev2_driver.moc"
