/*
 * Drives LinuxVpnManager from both ends: a test calls the manager as the program would, and moves
 * the mock's connection states, addresses and plug-in failures by hand to see status, tunnel and
 * last error follow. The usual path is load, configure, save and startTunnel, followed by a state
 * change from the mock; loadAndSave and connect bundle these steps. Calls that report through a
 * VpnCompletion go through wait, which returns the error and says in a flag whether the completion
 * came. Each test that needs a daemon starts a mock of its own, so connections do not carry over
 * from one test to the next.
 */
#include "platform/network_manager_settings.h"
#include "platform/vpn_manager_linux.h"

#include "doubles/mock_network_manager.h"
#include "doubles/test_home.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QSignalSpy>

using ConnectionSettings = QMap<QString, QVariantMap>;
using StringMap = QMap<QString, QString>;
// The form of NetworkManager's settings on the bus: the name of a setting, such as "vpn", leads to
// its keys and values.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");

// The base profile. Tests that need another one change a copy, so whatever they do not overwrite,
// the username and password included, stays set in it.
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
    // Stays empty both on success and when the time runs out; only *finished tells the two apart,
    // so the return value alone does not prove that an operation succeeded.
    std::optional<VpnError> result;
    *finished = false;
    // The completion may run before operation returns or later from the event loop. Both work,
    // because the flag was lowered before the call and is looked at only afterwards.
    operation([&](const std::optional<VpnError> &error) {
        result = error;
        *finished = true;
    });
    if (!QTest::qWaitFor([finished] { return *finished; }, 10'000)) *finished = false;
    return result;
}

ConnectionSettings settingsReply(const QDBusMessage &reply) {
    // An error reply gives an empty map. The comparisons that follow then fail on a missing key,
    // instead of trying to decode an error message as settings.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qdbus_cast<ConnectionSettings>(reply.arguments().constFirst());
}

StringMap stringMap(const QVariant &value) {
    // A map inside a settings value arrives as a D-Bus argument that is still packed; qdbus_cast
    // unpacks it.
    return qdbus_cast<StringMap>(value);
}

} // namespace

// The NetworkManager road against a mock NetworkManager on a private bus: what is written, read back,
// activated, followed and removed.
class tst_VpnManagerLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Qt D-Bus has to know these two map types before it can put them into messages.
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<ConnectionSettings>();
    }
    void loadWithoutNetworkManagerFails();
    void saveWritesTheConnectionKeyByKey();
    void upAndDownFollowTheVpnState();
    void failureCarriesTheReason_data();
    void failureCarriesTheReason();
    void aRunningConnectionIsFoundOnLoad();
    void startWhileActiveReplacesTheConnection();
    void eachSaveHoldsExactlyItsOwnSecrets();
    void linkLocalIPv6IsNoTunnelAddress();
    void networkManagerLeavingIsALoss();
    void aRefusedStopStillEnds();
    void reasonsMapOntoConnectionErrors_data();
    void reasonsMapOntoConnectionErrors();

private:
    // Leaves the manager with eapProtocol's connection stored and not started; true only if both
    // steps completed without an error.
    [[nodiscard]] bool loadAndSave(LinuxVpnManager &manager);
    // Starts the saved connection and has it come up, with these addresses when given.
    [[nodiscard]] bool connect(LinuxVpnManager &manager, MockNetworkManager &nm, const QString &ipv4 = {},
                               const QString &ipv6 = {});
};

bool tst_VpnManagerLinux::connect(LinuxVpnManager &manager, MockNetworkManager &nm, const QString &ipv4,
                                  const QString &ipv6) {
    bool finished = false;
    // A completed start means only that NetworkManager took the request. The tunnel counts as up
    // once the mock reports it, which the lines below see to.
    if (wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished) || !finished)
        return false;
    // The addresses must be in place before the state changes, as the manager is expected to have
    // them once it is connected. ipv4 decides whether anything is set: an ipv6 given alone is
    // ignored.
    if (!ipv4.isEmpty() && !nm.setVpnIpConfig(manager.activePath(), ipv4, ipv6, {}, {})) return false;
    // State 5 is "activated". The manager learns of it by a signal, so its status is waited for.
    return nm.setVpnState(manager.activePath(), 5, 0) &&
           QTest::qWaitFor([&] { return manager.status() == VpnStatus::connected; }, 10'000);
}

namespace {

StringMap storedSecrets(MockNetworkManager &nm, const QString &path) {
    // Secrets have their own call, because GetSettings does not hand them out.
    const ConnectionSettings secrets = settingsReply(
        nm.call(path, kConnectionInterface, QStringLiteral("GetSecrets"), {QStringLiteral("vpn")}));
    StringMap out = stringMap(secrets.value(QStringLiteral("vpn")).value(QStringLiteral("secrets")));
    out.remove(QStringLiteral("no-secrets")); // the mock's word for none
    return out;
}

} // namespace

bool tst_VpnManagerLinux::loadAndSave(LinuxVpnManager &manager) {
    bool finished = false;
    // An error and a completion that never came both end the helper here, so a save is not
    // attempted on a manager that is not loaded.
    if (wait([&](VpnCompletion done) { manager.load(std::move(done)); }, &finished) || !finished)
        return false;
    manager.configure({eapProtocol(), QStringLiteral("Corp VPN"), true, false});
    // wait runs before && reads the flag, so true means that the save completed and brought no
    // error.
    return !wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished) && finished;
}

void tst_VpnManagerLinux::loadWithoutNetworkManagerFails() {
    // The bus itself is up, but NetworkManager is not on it, so calls are answered by the bus and
    // not left to time out.
    MockNetworkManager empty(false);
    QVERIFY(empty.isUp());
    QVERIFY(!LinuxVpnManager::isAvailable(empty.bus()));
    LinuxVpnManager manager(empty.bus());
    bool finished = false;
    const std::optional<VpnError> error =
        wait([&](VpnCompletion done) { manager.load(std::move(done)); }, &finished);
    QVERIFY(finished);
    QVERIFY(error);
    // The D-Bus error name is passed on as the domain; ServiceUnknown is the bus's word for a name
    // that nobody owns.
    QCOMPARE(error->domain, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
}

void tst_VpnManagerLinux::saveWritesTheConnectionKeyByKey() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    QVERIFY(LinuxVpnManager::isAvailable(nm.bus()));
    // The UUID is fixed so that the stored connection can be compared with it and found again by a
    // second manager below.
    LinuxVpnManager manager(nm.bus(), QStringLiteral("0b7bc3a6-0000-4000-8000-000000000001"));
    QCOMPARE(manager.status(), VpnStatus::invalid);
    QSignalSpy changes(&manager, &VpnManager::statusChanged);
    QVERIFY(loadAndSave(manager));
    QCOMPARE(manager.status(), VpnStatus::disconnected);
    // One signal for load and save together: loading finds nothing and leaves the status invalid,
    // and only the save moves it to disconnected.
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
    // A single "user:" entry keeps the connection to one user of the machine; an empty list would
    // open it to all of them.
    QCOMPARE(connection.value(QStringLiteral("permissions")).toStringList().size(), 1);
    QVERIFY(connection.value(QStringLiteral("permissions"))
                .toStringList()
                .first()
                .startsWith(QStringLiteral("user:")));
    const QVariantMap vpn = stored.value(QStringLiteral("vpn"));
    QCOMPARE(vpn.value(QStringLiteral("service-type")).toString(),
             QStringLiteral("org.freedesktop.NetworkManager.strongswan"));
    // The expected keys come from the same function for the same profile, so this checks that they
    // reach NetworkManager unchanged, not that they were well chosen. std::get throws if the
    // function returned something other than settings.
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
    // An unchanged path shows that the second save updated the connection and did not add another
    // one.
    QCOMPARE(manager.connectionPath(), path);
    const ConnectionSettings updated =
        settingsReply(nm.call(path, kConnectionInterface, QStringLiteral("GetSettings")));
    QCOMPARE(stringMap(updated.value(QStringLiteral("vpn")).value(QStringLiteral("data")))
                 .value(QStringLiteral("address")),
             QStringLiteral("198.51.100.8"));
    // This manager shares only the bus and the UUID with the first one, so the path it finds can
    // come only from what NetworkManager holds.
    LinuxVpnManager later(nm.bus(), QStringLiteral("0b7bc3a6-0000-4000-8000-000000000001"));
    QVERIFY(!wait([&](VpnCompletion done) { later.load(std::move(done)); }, &finished));
    QCOMPARE(later.connectionPath(), path);
    QCOMPARE(later.status(), VpnStatus::disconnected);

    QVERIFY(!wait([&](VpnCompletion done) { later.remove(std::move(done)); }, &finished));
    QCOMPARE(later.status(), VpnStatus::invalid);
    // The removal must reach NetworkManager as well: the old path no longer answers with settings.
    QCOMPARE(nm.call(path, kConnectionInterface, QStringLiteral("GetSettings")).type(),
             QDBusMessage::ErrorMessage);
}

void tst_VpnManagerLinux::upAndDownFollowTheVpnState() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    QList<VpnStatus> seen;
    // Connected only after the save, so the list begins with the start of the tunnel.
    QObject::connect(&manager, &VpnManager::statusChanged, [&] { seen.append(manager.status()); });
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished));
    // Read without waiting: the status must already be connecting when the start's completion
    // runs.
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
    // The mock's state 3 leaves no entry of its own, since the manager was already connecting; a
    // repeated status would show up here as an extra element.
    QCOMPARE(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected, VpnStatus::disconnecting,
                                     VpnStatus::disconnected}));
    // A stop that was asked for is not an error, so there is none to fetch, and the active path is
    // cleared with it.
    QVERIFY(!wait([&](VpnCompletion done) { manager.fetchLastDisconnectError(std::move(done)); }, &finished));
    QVERIFY(manager.activePath().isEmpty());
}

void tst_VpnManagerLinux::failureCarriesTheReason_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<QList<uint>>("pluginFailures"); // the plug-in's Failure signals, in order
    // True sends the plug-in's signals before the failed state, false only after the error has
    // been asked for.
    QTest::addColumn<bool>("causeFirst");
    QTest::addColumn<qint64>("code");
    const auto auth = qint64(VpnConnectionError::authenticationFailed);
    QTest::newRow("login failed") << 10u << QList<uint>{} << true << auth;
    QTest::newRow("timed out") << 6u << QList<uint>{} << true
                               << qint64(VpnConnectionError::serverNotResponding);
    QTest::newRow("plug-in missing") << 8u << QList<uint>{} << true
                                     << qint64(VpnConnectionError::pluginFailed);
    // As NetworkManager does on a wrong password: the state signals carry reason 0, the plug-in's
    // Failure signal the cause, before or just after them; charon-nm says "connect failed" twice before
    // it says "login failed".
    QTest::newRow("wrong password, cause first") << 0u << QList<uint>{0} << true << auth;
    QTest::newRow("wrong password, cause just after") << 0u << QList<uint>{0} << false << auth;
    QTest::newRow("wrong password as charon-nm tells it") << 0u << QList<uint>{1, 1, 0} << true << auth;
    QTest::newRow("wrong password as charon-nm tells it, just after")
        << 0u << QList<uint>{1, 1, 0} << false << auth;
    // Compare with the rows above: a lone 1 gives pluginFailed, while 1, 1, 0 gives
    // authenticationFailed. The login failure has to win over the vaguer signals that came before
    // it.
    QTest::newRow("a connect that failed")
        << 0u << QList<uint>{1} << true << qint64(VpnConnectionError::pluginFailed);
}

void tst_VpnManagerLinux::failureCarriesTheReason() {
    QFETCH(uint, reason);
    QFETCH(QList<uint>, pluginFailures);
    QFETCH(bool, causeFirst);
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished));
    // Sends the signals in the order of the row and stops at the first one the mock does not
    // accept.
    const auto tellFailures = [&] {
        for (const uint failure : pluginFailures)
            if (!nm.setVpnPluginFailure(failure)) return false;
        return true;
    };
    if (causeFirst) QVERIFY(tellFailures());
    QVERIFY(nm.setVpnState(manager.activePath(), 6, reason)); // failed
    QTRY_COMPARE(manager.status(), VpnStatus::disconnected);
    std::optional<VpnError> error;
    finished = false;
    // wait is not used here, because it would block until the completion. In the "just after" rows
    // the cause is sent only once the question has been asked, so the manager must hold its answer
    // back until the cause is in; answering at once would give an error without it.
    manager.fetchLastDisconnectError([&](const std::optional<VpnError> &e) {
        error = e;
        finished = true;
    });
    if (!causeFirst) QVERIFY(tellFailures());
    QTRY_VERIFY(finished);
    QVERIFY(error);
    QCOMPARE(error->domain, QString(kVpnConnectionErrorDomain));
    QTEST(error->code, "code");
}

void tst_VpnManagerLinux::aRunningConnectionIsFoundOnLoad() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    // Neither manager in this test is given a UUID, so the default has to lead both of them to the
    // same stored connection.
    LinuxVpnManager first(nm.bus());
    QVERIFY(loadAndSave(first));
    QVERIFY(connect(first, nm));
    bool finished = false;
    // The program starts again while its tunnel is still up: once loaded, the status says so (the
    // stale-tunnel stop at launch looks at it right then).
    LinuxVpnManager again(nm.bus());
    QVERIFY(!wait([&](VpnCompletion done) { again.load(std::move(done)); }, &finished));
    // Read at once, without QTRY: the status must be set before load's completion runs and not by
    // a signal that comes later.
    QCOMPARE(again.status(), VpnStatus::connected);
    QCOMPARE(again.activePath(), first.activePath());
    // This manager did not start the tunnel, yet it must be able to stop it.
    again.stopTunnel();
    QTRY_COMPARE(again.status(), VpnStatus::disconnected);
}

void tst_VpnManagerLinux::startWhileActiveReplacesTheConnection() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    QVERIFY(connect(manager, nm));
    // A second hand-off while up: new settings, then a start. NetworkManager refuses to activate an
    // active connection, so the old one must go first and the new one must really start.
    IKEv2Protocol other = eapProtocol();
    other.serverAddress = QStringLiteral("198.51.100.8");
    manager.configure({other, QStringLiteral("Corp VPN"), true, false});
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished));
    // Recorded only from here on, so the list holds what the second start causes and nothing from
    // the save.
    QList<VpnStatus> seen;
    QObject::connect(&manager, &VpnManager::statusChanged, [&] { seen.append(manager.status()); });
    const std::optional<VpnError> error =
        wait([&](VpnCompletion done) { manager.startTunnel(std::move(done)); }, &finished);
    QVERIFY(finished);
    QVERIFY2(!error, qPrintable(error ? error->domain + u' ' + error->description : QString()));
    QVERIFY(!manager.activePath().isEmpty());
    QCOMPARE(manager.status(), VpnStatus::connecting);
    // The active path is asked for again, since it now belongs to the new activation and not to
    // the one that was up before.
    QVERIFY(nm.setVpnState(manager.activePath(), 5, 0));
    QTRY_COMPARE(manager.status(), VpnStatus::connected);
    // It stays up: it was not handed to the old connection's plug-in while that was still stopping.
    QTest::qWait(300);
    QCOMPARE(manager.status(), VpnStatus::connected);
    // Never a disconnect in between: for whoever follows the status the attempt is still starting.
    QCOMPARE(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
}

void tst_VpnManagerLinux::eachSaveHoldsExactlyItsOwnSecrets() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    IKEv2Protocol psk = eapProtocol();
    psk.useExtendedAuthentication = false;
    psk.authenticationMethod = IKEv2Protocol::AuthenticationMethod::sharedSecret;
    psk.password = QStringLiteral("a-pre-shared-key-of-24ch");
    bool finished = false;
    QVERIFY(!wait([&](VpnCompletion done) { manager.load(std::move(done)); }, &finished));
    manager.configure({psk, QStringLiteral("Corp VPN"), true, false});
    QVERIFY(!wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished));
    const QString path = manager.connectionPath();
    // The pre-shared key is stored under the same name, "password", as the login password. So the
    // value is compared too, and a leftover from another profile would be noticed.
    QCOMPARE(storedSecrets(nm, path), (StringMap{{QStringLiteral("password"), psk.password}}));

    // A certificate profile brings no secret: the pre-shared key must not stay behind for it.
    IKEv2Protocol certificate = eapProtocol();
    certificate.useExtendedAuthentication = false;
    certificate.authenticationMethod = IKEv2Protocol::AuthenticationMethod::certificate;
    // The files do not exist, and the save is expected to work all the same.
    certificate.identityCertificateFile = QStringLiteral("/nonexistent/id.crt");
    certificate.identityKeyFile = QStringLiteral("/nonexistent/id.key");
    // The copy still carries the login password, so it has to be cleared for the profile to be one
    // without a secret.
    certificate.password.clear();
    manager.configure({certificate, QStringLiteral("Corp VPN"), true, false});
    QVERIFY(!wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished));
    QCOMPARE(storedSecrets(nm, path), StringMap());

    manager.configure({eapProtocol(), QStringLiteral("Corp VPN"), true, false});
    QVERIFY(!wait([&](VpnCompletion done) { manager.save(std::move(done)); }, &finished));
    QCOMPARE(storedSecrets(nm, path), (StringMap{{QStringLiteral("password"), QStringLiteral("s3cret")}}));
    // clearSecrets has no completion to wait for, so NetworkManager is asked repeatedly until the
    // secrets are gone.
    manager.clearSecrets();
    QTRY_COMPARE(storedSecrets(nm, path), StringMap());
}

void tst_VpnManagerLinux::linkLocalIPv6IsNoTunnelAddress() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    // fe80::5 lies in fe80::/10, the link-local range an interface gives itself, so it says
    // nothing about an address the tunnel was assigned. It must be reported as no IPv6 address,
    // with the IPv4 one kept.
    QVERIFY(connect(manager, nm, QStringLiteral("10.8.0.2"), QStringLiteral("fe80::5")));
    QCOMPARE(manager.tunnel().ipv4, QStringLiteral("10.8.0.2"));
    QCOMPARE(manager.tunnel().ipv6, QString());
}

void tst_VpnManagerLinux::networkManagerLeavingIsALoss() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    QVERIFY(connect(manager, nm));
    // No state change announces the end of this tunnel. The manager has to take the service's
    // disappearance as the end and must not stay connected.
    QVERIFY(nm.stopService());
    QTRY_COMPARE(manager.status(), VpnStatus::disconnected);
    bool finished = false;
    const std::optional<VpnError> error =
        wait([&](VpnCompletion done) { manager.fetchLastDisconnectError(std::move(done)); }, &finished);
    QVERIFY(error);
    // The loss is reported as a connection error, unlike the D-Bus error that a load without
    // NetworkManager gives.
    QCOMPARE(error->domain, QString(kVpnConnectionErrorDomain));
    // Back again, the daemon knows the stored connection anew and a start works.
    QVERIFY(nm.startService());
    // The same manager goes on being used, so nothing it remembers of the lost tunnel may hinder a
    // new load, save or start.
    QVERIFY(loadAndSave(manager));
    QVERIFY(connect(manager, nm));
}

void tst_VpnManagerLinux::aRefusedStopStillEnds() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    LinuxVpnManager manager(nm.bus());
    QVERIFY(loadAndSave(manager));
    QVERIFY(connect(manager, nm));
    // The active connection vanishes without a word, so NetworkManager refuses to deactivate it.
    QCOMPARE(
        nm.mock(QStringLiteral("RemoveObject"), {QVariant::fromValue(QDBusObjectPath(manager.activePath()))})
            .type(),
        QDBusMessage::ReplyMessage);
    // The refused request will not be followed by a state change, so the manager has to end the
    // tunnel on the refusal itself; waiting for a signal would leave it disconnecting.
    manager.stopTunnel();
    QTRY_COMPARE(manager.status(), VpnStatus::disconnected);
}

void tst_VpnManagerLinux::reasonsMapOntoConnectionErrors_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<qint64>("code"); // 0: no error
    using E = VpnConnectionError;
    // Reason 0 gives no error of its own. This is why the rows of failureCarriesTheReason with
    // reason 0 depend on the plug-in's signals for their code.
    QTest::newRow("unknown") << 0u << qint64(0);
    QTest::newRow("user disconnected") << 2u << qint64(0);
    QTest::newRow("device disconnected") << 3u << qint64(E::noNetworkAvailable);
    QTest::newRow("service stopped") << 4u << qint64(E::serverDisconnected);
    QTest::newRow("IP configuration invalid") << 5u << qint64(E::configurationFailed);
    QTest::newRow("connect timeout") << 6u << qint64(E::serverNotResponding);
    QTest::newRow("no secrets") << 9u << qint64(E::authenticationFailed);
    QTest::newRow("connection removed") << 11u << qint64(E::configurationNotFound);
    QTest::newRow("device removed") << 14u << qint64(E::unrecoverableNetworkChange);
    // A number outside the known list still has to count as a failure, so it falls to the general
    // pluginFailed and not to "no error".
    QTest::newRow("a reason of a later version") << 99u << qint64(E::pluginFailed);
}

void tst_VpnManagerLinux::reasonsMapOntoConnectionErrors() {
    QFETCH(uint, reason);
    QFETCH(qint64, code);
    // The mapping is a static function of the number alone, so neither a mock nor a bus is needed
    // here.
    const std::optional<VpnError> error = LinuxVpnManager::disconnectReason(reason);
    QCOMPARE(error.has_value(), code != 0);
    if (error) {
        QCOMPARE(error->code, code);
        QVERIFY(!error->description.isEmpty());
    }
}

ZK4_TEST_GUILESS_MAIN(tst_VpnManagerLinux)
#include "tst_vpn_manager_linux.moc"
