/*
 * Runs an IKEv2 driver through sign-in, refusal, loss and restart, and compares its reports with
 * what each case expects. Events go in by handleEvent(); answers come back as "ikev2.report"
 * requests that the service double records and next() reads in order. ask() makes the client or
 * server side act from outside the driver. The double, the RPC client and the count of reports
 * read last for the whole run, while makeDriver() replaces the manager and the driver. A report
 * that one case leaves unread is the first one the next case reads, so a new case should read what
 * it causes.
 */
#include "platform/interface_counters_linux.h"
#include "platform/network_interfaces_linux.h"
#include "platform/network_routes_linux.h"
#include "platform/tunnel_dns_linux.h"
#include "platform/vpn_manager_linux.h"
#include "tunnel/ikev2_driver.h"
#include "tunnel/tunnel_routes.h"

#include "doubles/connected_rpc.h"
#include "doubles/service_double.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>

// The hand-off against the real NetworkManager, its strongSwan plug-in and a strongSwan responder, set
// up by run.sh (which says how; ZK4_NM_CHECK_KEEP=1 keeps its folder with the daemons' logs): the real driver
// on LinuxVpnManager, the real RPC client against the service double. Each case runs one road a user's
// machine takes and checks every report.
class tst_IKEv2RealNetworkManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void eachWayOfSigningInComesUpAndGoesDown_data();
    void eachWayOfSigningInComesUpAndGoesDown();
    void aWrongPasswordIsAnAuthenticationFailure();
    void aKeyOfAnotherCertificateIsRefused();
    void aSecondHandOffWhileUpRunsTheNewSettings();
    void splitRoutesAreApplied();
    void theServerEndingTheSessionIsSurvived();
    void theServerEndingTheSessionForGoodIsALoss();
    void theUserStoppingTheVpnIsALoss();
    void aTunnelLeftByAnEarlierRunIsStoppedAtLaunch();
    void networkManagerRestartingWhileUp();
    void noServerIsUnreachable();

private:
    [[nodiscard]] static QString ask(const QString &side, const QString &command);
    // Used for certificates, keys and daemon logs alike. Nothing is kept between calls, so a log
    // is read as it stands at that moment. Latin-1 maps each byte to one character, so stray bytes
    // in a log cannot upset the search.
    [[nodiscard]] static QString file(const QString &name) {
        return QString::fromLatin1(readAll(qEnvironmentVariable("ZK4_NM_CHECK") + "/share-client/" + name));
    }
    [[nodiscard]] QJsonObject config(const QString &auth) const;
    void makeDriver();
    [[nodiscard]] std::optional<QJsonObject> next(int timeoutMs = 30000);
    // The next report that is not a statistics report.
    [[nodiscard]] std::optional<QJsonObject> nextStep(int timeoutMs = 30000);
    [[nodiscard]] std::optional<QJsonObject> upWith(qint64 attempt, const QJsonObject &config);
    [[nodiscard]] std::optional<QJsonObject> down(qint64 attempt);
    // A ping through the tunnel shows in a statistics report within two ticks, as bytes both ways.
    [[nodiscard]] bool pingIsCounted();

    // Members are destroyed in reverse order, so the driver goes first and the manager, RPC client
    // and helpers it points to go after it. Keep m_driver below whatever makeDriver() puts into
    // its parts.
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
    std::unique_ptr<LinuxVpnManager> m_manager;
    LinuxNetworkInterfaces m_interfaces;
    LinuxInterfaceCounters m_counters;
    LinuxNetworkRoutes m_routes;
    std::unique_ptr<LinuxTunnelDns> m_dns;
    QTemporaryDir m_folder;
    std::unique_ptr<IKEv2Driver> m_driver;
    int m_seen = 0; // reports read so far
};

// Writes one command line to the side's "in" file and takes the first line of its "out" file as
// the answer. When either file cannot be opened the answer is "no side", which differs from the
// "ok", "none" or "failed" the cases compare with, so the case fails with a readable text.
QString tst_IKEv2RealNetworkManager::ask(const QString &side, const QString &command) {
    const QString share = qEnvironmentVariable("ZK4_NM_CHECK") + "/share-" + side;
    QFile in(share + "/in");
    if (!in.open(QIODevice::WriteOnly)) return QStringLiteral("no side");
    in.write(command.toUtf8() + '\n');
    // QFile buffers what it writes. Closing hands the command over before the answer is awaited;
    // left open, the command could still sit in the buffer.
    in.close();
    QFile out(share + "/out");
    if (!out.open(QIODevice::ReadOnly)) return QStringLiteral("no side");
    return QString::fromUtf8(out.readLine()).trimmed();
}

// When a check here fails, Qt Test runs none of the cases, so they and cleanup() may use m_driver
// without testing it for null.
void tst_IKEv2RealNetworkManager::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("ZK4_NM_CHECK"), "run by tests/integration/network_manager/run.sh");
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY(LinuxVpnManager::isAvailable(bus));
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    // The client has its connection before a driver gets it, since each report the cases wait for
    // travels over this link.
    QVERIFY(startConnected(*m_rpc));
    m_dns = std::make_unique<LinuxTunnelDns>(bus);
    makeDriver();
}

void tst_IKEv2RealNetworkManager::makeDriver() {
    // The old driver holds a plain pointer to the old manager, so it has to go before m_manager is
    // replaced on the next line.
    m_driver.reset();
    m_manager = std::make_unique<LinuxVpnManager>(QDBusConnection::systemBus());
    IKEv2Parts parts;
    // The parts only borrow: ownership stays with this class. The credentials folder is the same
    // for each new driver, so a driver made later finds what an earlier one left there.
    parts.manager = m_manager.get();
    parts.interfaces = &m_interfaces;
    parts.counters = &m_counters;
    parts.routes = &m_routes;
    parts.dns = m_dns.get();
    parts.credentialsFolder = m_folder.path();
    m_driver = std::make_unique<IKEv2Driver>(*m_rpc, parts);
}

// Qt Test calls this after each case and each data row, also after a failed one. It takes the
// attempt number from the driver, because a case can stop at any of its checks. The report is
// dropped: what counts is the manager's status below.
void tst_IKEv2RealNetworkManager::cleanup() {
    // Whatever a case left running goes before the next one.
    if (m_driver->phase() != IKEv2Driver::Phase::idle) {
        (void)down(m_driver->attempt());
    }
    // Going down takes time after the request. Without this wait the next case could hand off
    // while the old tunnel is still being stopped. Both disconnected and invalid count as at rest.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_manager->status() == VpnStatus::disconnected || m_manager->status() == VpnStatus::invalid, 20000);
}

// Builds settings that sign in with the given method: a shared part, then the fields of that
// method, each with its own remote_id. Cases that need something else insert over a single key, so
// that one field is the only difference from a working set.
QJsonObject tst_IKEv2RealNetworkManager::config(const QString &auth) const {
    QJsonObject c{{QStringLiteral("host"), QStringLiteral("192.0.2.1")},
                  {QStringLiteral("auth"), auth},
                  {QStringLiteral("server_id"), QStringLiteral("check")},
                  {QStringLiteral("server_ca_pem"), file(QStringLiteral("ca.crt"))},
                  {QStringLiteral("full_tunnel"), true}};
    if (auth == QLatin1String("eap-mschapv2")) {
        c.insert(QStringLiteral("remote_id"), QStringLiteral("eap.check.test"));
        c.insert(QStringLiteral("eap_identity"), QStringLiteral("alice"));
        c.insert(QStringLiteral("secret"), QStringLiteral("right-password"));
    } else if (auth == QLatin1String("psk")) {
        c.insert(QStringLiteral("remote_id"), QStringLiteral("psk.check.test"));
        c.insert(QStringLiteral("secret"), QStringLiteral("a-pre-shared-key-of-24ch"));
        // With a pre-shared key the server proves itself by knowing the key too, so there is no
        // server certificate to check against a CA.
        c.remove(QStringLiteral("server_ca_pem"));
    } else {
        // Reached for any value other than the two above; the data rows and cases pass "cert".
        c.insert(QStringLiteral("remote_id"), QStringLiteral("cert.check.test"));
        c.insert(QStringLiteral("local_id"), QStringLiteral("carol.check.test"));
        c.insert(QStringLiteral("cert_pem"), file(QStringLiteral("client.crt")));
        c.insert(QStringLiteral("key_pem"), file(QStringLiteral("client.key")));
    }
    return c;
}

// Waits until the double has recorded one report more than were read so far. With 4 read it waits
// for a fifth, then takes index 4. On a timeout m_seen stays as it was, so a report that comes
// late is still the next one read.
std::optional<QJsonObject> tst_IKEv2RealNetworkManager::next(int timeoutMs) {
    const std::optional<ReceivedRequest> request = m_service->waitForRequest(
        QStringLiteral("ikev2.report"), m_seen + 1, std::chrono::milliseconds(timeoutMs));
    if (!request) return std::nullopt;
    ++m_seen;
    // The wait only tells that enough reports are there. Picking by index keeps reports that
    // arrived together in order, one for each call.
    const QJsonObject params = m_service->requests(QStringLiteral("ikev2.report")).at(m_seen - 1).params;
    // Every report in the check's output: a failure then shows what came instead.
    qInfo().noquote() << "report" << QJsonDocument(params).toJson(QJsonDocument::Compact);
    return params;
}

// The timeout holds for each single wait: a statistics report starts it anew. No value therefore
// means that the given time passed without a report of any kind. Statistics passed over here are
// used up and cannot be read again.
std::optional<QJsonObject> tst_IKEv2RealNetworkManager::nextStep(int timeoutMs) {
    while (const std::optional<QJsonObject> report = next(timeoutMs)) {
        if (!report->contains(QStringLiteral("stats"))) return report;
    }
    return std::nullopt;
}

bool tst_IKEv2RealNetworkManager::pingIsCounted() {
    if (ask(QStringLiteral("client"), QStringLiteral("ping 10.99.1.1")) != QLatin1String("ok")) return false;
    // Both counts have to be above zero in the same report. A report without these keys reads as 0
    // and is passed over, and the search gives up after 12 seconds without a report.
    while (const std::optional<QJsonObject> report = next(12000)) {
        if (report->value(QStringLiteral("rx_bytes")).toInteger() > 0 &&
            report->value(QStringLiteral("tx_bytes")).toInteger() > 0)
            return true;
    }
    return false;
}

// Hands the driver an "up" event and returns the first report that is not statistics, be it
// success or failure; the caller checks which. The wait is longer than the default because it
// spans a whole sign-in, or the time until a silent server is given up.
std::optional<QJsonObject> tst_IKEv2RealNetworkManager::upWith(qint64 attempt, const QJsonObject &config) {
    m_driver->handleEvent({{QStringLiteral("action"), QStringLiteral("up")},
                           {QStringLiteral("attempt"), attempt},
                           {QStringLiteral("config"), config}});
    return nextStep(90000);
}

// The first report after the event is taken as the answer. Callers compare it with plain "down",
// so a loss reported at that moment, "down SVC-IKEV2-LOST", does not pass for a normal stop.
std::optional<QJsonObject> tst_IKEv2RealNetworkManager::down(qint64 attempt) {
    m_driver->handleEvent(
        {{QStringLiteral("action"), QStringLiteral("down")}, {QStringLiteral("attempt"), attempt}});
    return nextStep();
}

// Folds a report into one comparable text: state "failed" with error code SVC-IKEV2-AUTH-FAILED
// gives "failed SVC-IKEV2-AUTH-FAILED", and state "up" without an error gives "up". A missing
// report becomes "no report", so a timeout fails the comparison instead of reading an empty
// optional.
QString state(const std::optional<QJsonObject> &report) {
    if (!report) return QStringLiteral("no report");
    const QString code =
        report->value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
    return report->value(QStringLiteral("state")).toString() + (code.isEmpty() ? QString() : u' ' + code);
}

void tst_IKEv2RealNetworkManager::eachWayOfSigningInComesUpAndGoesDown_data() {
    QTest::addColumn<QString>("auth");
    QTest::newRow("EAP") << QStringLiteral("eap-mschapv2");
    QTest::newRow("pre-shared key") << QStringLiteral("psk");
    QTest::newRow("certificate") << QStringLiteral("cert");
}

void tst_IKEv2RealNetworkManager::eachWayOfSigningInComesUpAndGoesDown() {
    QFETCH(QString, auth);
    const std::optional<QJsonObject> up = upWith(1, config(auth));
    // QCOMPARE leaves the method when it fails, so the lines below may read through the optional.
    QCOMPARE(state(up), QStringLiteral("up"));
    QVERIFY(up->value(QStringLiteral("ipv4")).toString().startsWith(QStringLiteral("10.99.0.")));
    QCOMPARE(up->value(QStringLiteral("dns")).toArray(), QJsonArray{QStringLiteral("10.99.1.53")});
    // A link-local address must not be reported as the tunnel's. A report without an IPv6 address
    // passes.
    QVERIFY(!up->value(QStringLiteral("ipv6")).toString().startsWith(QStringLiteral("fe80")));
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("ping 10.99.1.1")), QStringLiteral("ok"));
    QCOMPARE(state(down(1)), QStringLiteral("down"));
    // Stopped for good: no secret in NetworkManager's keyfile, no key or certificate of ours.
    QTRY_COMPARE(ask(QStringLiteral("client"), QStringLiteral("secrets")), QStringLiteral("none"));
    QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files), QStringList());
    QVERIFY2(!file(QStringLiteral("nm.log")).contains(QStringLiteral("right-password")),
             "no secret in a log");
}

// Only the secret differs from settings that sign in, so the refusal can come from nothing else in
// them.
void tst_IKEv2RealNetworkManager::aWrongPasswordIsAnAuthenticationFailure() {
    QJsonObject wrong = config(QStringLiteral("eap-mschapv2"));
    wrong.insert(QStringLiteral("secret"), QStringLiteral("wrong-password"));
    QCOMPARE(state(upWith(2, wrong)), QStringLiteral("failed SVC-IKEV2-AUTH-FAILED"));
}

void tst_IKEv2RealNetworkManager::aKeyOfAnotherCertificateIsRefused() {
    QJsonObject other = config(QStringLiteral("cert"));
    other.insert(QStringLiteral("key_pem"), file(QStringLiteral("other.key")));
    const std::optional<QJsonObject> failed = upWith(3, other);
    QCOMPARE(state(failed), QStringLiteral("failed SVC-IKEV2-FAILED"));
    // The text is compared word for word, so rewording it in the driver breaks this case. The
    // mismatch has the general failure code, not the one for a refused sign-in.
    QCOMPARE(failed->value(QStringLiteral("error")).toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("keychain: identity not found after import"));
}

// No "down" is sent between the two. Since upWith() returns the first report that is not
// statistics, a "down" reported for attempt 4 during the change would fail the second check.
void tst_IKEv2RealNetworkManager::aSecondHandOffWhileUpRunsTheNewSettings() {
    QCOMPARE(state(upWith(4, config(QStringLiteral("psk")))), QStringLiteral("up"));
    // Another way of signing in while up: the tunnel that then runs is the new one.
    QCOMPARE(state(upWith(5, config(QStringLiteral("cert")))), QStringLiteral("up"));
    QVERIFY(file(QStringLiteral("charon-nm.log")).contains(QStringLiteral("carol.check.test")));
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("ping 10.99.1.1")), QStringLiteral("ok"));
    // The pre-shared key of the first does not stay with the second.
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("secrets")), QStringLiteral("none"));
    // The running tunnel belongs to attempt 5 by now, so that is the number to stop.
    QCOMPARE(state(down(5)), QStringLiteral("down"));
}

void tst_IKEv2RealNetworkManager::splitRoutesAreApplied() {
    QJsonObject split = config(QStringLiteral("eap-mschapv2"));
    split.insert(QStringLiteral("full_tunnel"), false);
    split.insert(QStringLiteral("routes"), QJsonArray{QStringLiteral("10.99.1.0/24")});
    const std::optional<QJsonObject> up = upWith(6, split);
    QCOMPARE(state(up), QStringLiteral("up"));
    QCOMPARE(up->value(QStringLiteral("routes")).toArray(), QJsonArray{QStringLiteral("10.99.1.0/24")});
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("ping 10.99.1.1")), QStringLiteral("ok"));
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("ping 10.99.2.1")), QStringLiteral("failed"));
    // With ESP in user space the tunnel's routes leave by the interface that holds its address.
    QCOMPARE(tunnelRouteInterfaces(&m_routes, up->value(QStringLiteral("ipv4")).toString()),
             QStringList{up->value(QStringLiteral("ifname")).toString()});
    QVERIFY(pingIsCounted());
    QCOMPARE(state(down(6)), QStringLiteral("down"));
}

void tst_IKEv2RealNetworkManager::theServerEndingTheSessionIsSurvived() {
    QCOMPARE(state(upWith(7, config(QStringLiteral("eap-mschapv2")))), QStringLiteral("up"));
    // The server ends the session and accepts again: the plug-in signs in anew by itself, the tunnel
    // stays up, and the service hears nothing but statistics.
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("terminate eap")), QStringLiteral("ok"));
    // Each try sends a new ping, as the tunnel may carry nothing while the plug-in signs in again.
    QTRY_COMPARE_WITH_TIMEOUT(ask(QStringLiteral("client"), QStringLiteral("ping 10.99.1.1")),
                              QStringLiteral("ok"), 20000);
    while (const std::optional<QJsonObject> report = next(1000))
        QVERIFY2(report->contains(QStringLiteral("stats")), "only statistics while the tunnel is up");
    // The loop above ends once a second passes without a report, which rests on statistics coming
    // further apart than that. The phase then shows that the driver did not leave "up" silently
    // either.
    QCOMPARE(m_driver->phase(), IKEv2Driver::Phase::up);
    QCOMPARE(state(down(7)), QStringLiteral("down"));
}

void tst_IKEv2RealNetworkManager::theServerEndingTheSessionForGoodIsALoss() {
    QCOMPARE(state(upWith(8, config(QStringLiteral("eap-mschapv2")))), QStringLiteral("up"));
    // The server ends the session and takes no new one: the plug-in's sign-in anew is refused.
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("refuse")), QStringLiteral("ok"));
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("terminate eap")), QStringLiteral("ok"));
    const std::optional<QJsonObject> lost = nextStep(30000);
    // The server accepts again before the result is checked. A failed comparison leaves the method
    // at once, and the following cases would then meet a server that still refuses.
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("accept")), QStringLiteral("ok"));
    QCOMPARE(state(lost), QStringLiteral("down SVC-IKEV2-LOST"));
}

void tst_IKEv2RealNetworkManager::theUserStoppingTheVpnIsALoss() {
    QCOMPARE(state(upWith(9, config(QStringLiteral("eap-mschapv2")))), QStringLiteral("up"));
    // The connection is stopped through NetworkManager by its UUID, past the driver. As no "down"
    // event asked for it, the driver reports a loss.
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("nmcli-down ") + LinuxVpnManager::personalUuid()),
             QStringLiteral("ok"));
    QCOMPARE(state(nextStep()), QStringLiteral("down SVC-IKEV2-LOST"));
}

void tst_IKEv2RealNetworkManager::aTunnelLeftByAnEarlierRunIsStoppedAtLaunch() {
    QCOMPARE(state(upWith(10, config(QStringLiteral("eap-mschapv2")))), QStringLiteral("up"));
    // The program quits while up and starts again.
    makeDriver();
    // No event is sent to the new driver: stopping the old tunnel has to come from its own start.
    // Here only disconnected passes, while cleanup() accepts invalid too.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->status(), VpnStatus::disconnected, 20000);
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("secrets")), QStringLiteral("none"));
}

void tst_IKEv2RealNetworkManager::networkManagerRestartingWhileUp() {
    QCOMPARE(state(upWith(11, config(QStringLiteral("eap-mschapv2")))), QStringLiteral("up"));
    QCOMPARE(ask(QStringLiteral("client"), QStringLiteral("restart-nm")), QStringLiteral("ok"));
    QCOMPARE(state(nextStep()), QStringLiteral("down SVC-IKEV2-LOST"));
    // A "down" for an attempt already reported as lost is still answered, this time without an
    // error code.
    QCOMPARE(state(down(11)), QStringLiteral("down"));
    // The next hand-off works again, and counts where its traffic goes: the new plug-in's dummy tun0,
    // which holds the address too, can be listed first.
    const std::optional<QJsonObject> again = upWith(12, config(QStringLiteral("eap-mschapv2")));
    QCOMPARE(state(again), QStringLiteral("up"));
    // Asks for the reported interface to be among those found, not to be the only one as in the
    // split case, because a second interface can hold the same address here.
    QVERIFY(tunnelRouteInterfaces(&m_routes, again->value(QStringLiteral("ipv4")).toString())
                .contains(again->value(QStringLiteral("ifname")).toString()));
    QVERIFY(pingIsCounted());
    QCOMPARE(state(down(12)), QStringLiteral("down"));
}

void tst_IKEv2RealNetworkManager::noServerIsUnreachable() {
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("responder-stop")), QStringLiteral("ok"));
    const std::optional<QJsonObject> failed = upWith(13, config(QStringLiteral("eap-mschapv2")));
    // Started again before the check, since a failed check leaves the method at once and cleanup()
    // does not start the responder.
    QCOMPARE(ask(QStringLiteral("server"), QStringLiteral("responder-start")), QStringLiteral("ok"));
    QVERIFY(state(failed).startsWith(QStringLiteral("failed SVC-IKEV2-UNREACHABLE")));
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2RealNetworkManager)
#include "tst_ikev2_real_networkmanager.moc"
