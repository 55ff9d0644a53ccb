#include "platform/network_manager_settings.h"
#include "tunnel/ikev2_config.h"
#include "tunnel/vpn_credentials.h"

#include "doubles/test_home.h"
#include "doubles/test_keys.h"

#include <QDir>
#include <QJsonDocument>

using Protocol = IKEv2Protocol;
Q_DECLARE_METATYPE(VpnError)
Q_DECLARE_METATYPE(IKEv2Protocol::DeadPeerDetectionRate)
using StringMap = QMap<QString, QString>;

namespace {

QJsonObject json(const QByteArray &text) {
    return QJsonDocument::fromJson(text).object();
}

StringMap map(const QByteArray &text) {
    StringMap out;
    const QJsonObject object = json(text);
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// The keys every connection of ours carries, merged with the case's own.
StringMap data(const QByteArray &text) {
    StringMap out{{"virtual", "yes"},
                  {"encap", "no"},
                  {"ipcomp", "no"},
                  {"proposal", "yes"},
                  {"ike", "aes256gcm16-prfsha384-ecp384"},
                  {"esp", "aes256gcm16-ecp384"}};
    const StringMap own = map(text);
    for (auto it = own.begin(); it != own.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

} // namespace

class tst_IKEv2Config : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void networkManagerSettings_data();
    void networkManagerSettings();
    void defaultsOfAMinimalConfig();
    void refusals_data();
    void refusals();
    void refusalWritesNoCredentials();
    void lifetimes_data();
    void lifetimes();
    void deadPeerDetection_data();
    void deadPeerDetection();
    void identifiersAndMobike();
    void shortPresharedKeyIsRefusedByThePlugin();
    void errorDescription_data();
    void errorDescription();

private:
    [[nodiscard]] QString folder() const { return m_dir->path() + QStringLiteral("/ikev2"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_certPem;
    QByteArray m_keyPem;
};

void tst_IKEv2Config::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    if (m_certPem.isEmpty()) {
        const testkeys::Key key = testkeys::ecKey();
        m_keyPem = testkeys::pkcs8(key);
        m_certPem = testkeys::certificate(key, QStringLiteral("Corp Root"));
    }
}

void tst_IKEv2Config::networkManagerSettings_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<StringMap>("data");
    QTest::addColumn<StringMap>("secrets");
    const StringMap password{{"password", "pw"}};

    QTest::newRow("host and secret: EAP, host as identity, resolved address dialled")
        << json(R"({"host": "vpn.example", "secret": "pw"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0"})")
        << password;
    QTest::newRow("EAP identity and local id")
        << json(R"({"host": "vpn.example", "secret": "pw", "eap_identity": "alice", "local_id": "a@corp"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "local-identity": "a@corp",
                    "method": "eap", "user": "alice", "password-flags": "0"})")
        << password;
    QTest::newRow("empty EAP identity gives way to the local id")
        << json(R"({"host": "vpn.example", "secret": "pw", "eap_identity": "", "local_id": "bob"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "local-identity": "bob",
                    "method": "eap", "user": "bob", "password-flags": "0"})")
        << password;
    QTest::newRow("auth EAP in capitals is EAP with the remote id")
        << json(R"({"host": "vpn.example", "secret": "pw", "auth": "Cert", "remote_id": "gw.corp"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "gw.corp", "method": "eap", "user": "",
                    "password-flags": "0"})")
        << password;
    QTest::newRow("pre-shared key with local id")
        << json(
               R"({"host": "vpn.example", "auth": "psk", "secret": "0123456789abcdefghij", "local_id": "me"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "local-identity": "me",
                    "method": "psk", "password-flags": "0"})")
        << StringMap{{"password", "0123456789abcdefghij"}};
    QTest::newRow("named ciphers are kept, group of the IKE proposal for the child")
        << json(R"({"host": "vpn.example", "secret": "pw",
                    "ike": {"encryption": "aes-128-cbc", "integrity": "sha2-256", "dh_group": 14},
                    "esp": {"encryption": "aes-128-gcm"}})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0", "ike": "aes128-sha256-modp2048", "esp": "aes128gcm16-modp2048"})")
        << password;
    QTest::newRow("child group of its own, AES-256-CBC, SHA-512")
        << json(R"({"host": "vpn.example", "secret": "pw",
                    "ike": {"encryption": "chacha20-poly1305", "integrity": "sha2-512", "dh_group": 31},
                    "esp": {"encryption": "aes-256-cbc", "integrity": "sha2-512", "dh_group": 19}})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0", "ike": "chacha20poly1305-prfsha512-curve25519",
                    "esp": "aes256-sha512-ecp256"})")
        << password;
    QTest::newRow("groups outside the list give 20, sha2-384 stays")
        << json(R"({"host": "vpn.example", "secret": "pw", "ike": {"dh_group": 2, "integrity": "sha2-384"},
                    "esp": {"dh_group": 32}})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0"})")
        << password;
    QTest::newRow("no PFS: the child proposal has no group")
        << json(R"({"host": "vpn.example", "secret": "pw", "pfs": false})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0", "esp": "aes256gcm16"})")
        << password;
    QTest::newRow("split routes are the plug-in's remote traffic selectors")
        << json(
               R"({"host": "vpn.example", "secret": "pw", "routes": ["10.0.0.0/8", "0.0.0.0/0", "192.168.7.0/24"]})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0", "remote-ts": "10.0.0.0/8;192.168.7.0/24"})")
        << password;
    QTest::newRow("a full tunnel names no traffic selector")
        << json(R"({"host": "vpn.example", "secret": "pw", "full_tunnel": true, "routes": ["10.0.0.0/8"]})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0"})")
        << password;
    QTest::newRow("PFS as text stays on")
        << json(R"({"host": "vpn.example", "secret": "pw", "pfs": "false"})")
        << data(R"({"address": "198.51.100.7", "remote-identity": "vpn.example", "method": "eap", "user": "",
                    "password-flags": "0"})")
        << password;
}

void tst_IKEv2Config::networkManagerSettings() {
    QFETCH(QJsonObject, config);
    QFETCH(StringMap, data);
    QFETCH(StringMap, secrets);
    VpnCredentials credentials(folder());
    const auto protocol = makeProtocol(config, QStringLiteral("198.51.100.7"), credentials);
    if (const auto *error = std::get_if<IKEv2DriverError>(&protocol)) QFAIL(qPrintable(error->text));
    const auto settings = networkManagerVpnSettings(std::get<Protocol>(protocol));
    QVERIFY(std::holds_alternative<NetworkManagerVpnSettings>(settings));
    const NetworkManagerVpnSettings &nm = std::get<NetworkManagerVpnSettings>(settings);
    QCOMPARE(nm.data, data);
    QCOMPARE(nm.secrets, secrets);
}

void tst_IKEv2Config::defaultsOfAMinimalConfig() {
    VpnCredentials credentials(folder());
    const auto outcome =
        makeProtocol(json(R"({"host": "vpn.example", "secret": "pw"})"), std::nullopt, credentials);
    QVERIFY(std::holds_alternative<Protocol>(outcome));
    const Protocol &p = std::get<Protocol>(outcome);
    QCOMPARE(p.serverAddress, QStringLiteral("vpn.example"));
    QCOMPARE(p.remoteIdentifier, QStringLiteral("vpn.example"));
    QCOMPARE(p.serverCertificateCommonName, QStringLiteral("vpn.example"));
    QCOMPARE(p.localIdentifier, std::optional<QString>(QString()));
    QCOMPARE(p.authenticationMethod, Protocol::AuthenticationMethod::none);
    QVERIFY(p.useExtendedAuthentication);
    QCOMPARE(p.passwordAccount, QStringLiteral("eap-manual"));
    const Protocol::SecurityAssociation expected{Protocol::Encryption::aes256gcm, Protocol::Integrity::sha384,
                                                 20, 240};
    QCOMPARE(p.ike, expected);
    QCOMPARE(p.child, expected);
    QVERIFY(p.enablePFS);
    QVERIFY(!p.disableMOBIKE);
    QVERIFY(p.disableRedirect);
    QCOMPARE(p.deadPeerDetectionRate, Protocol::DeadPeerDetectionRate::medium);
    QVERIFY2(!QDir(folder()).exists(), "a password is never written to a file");
}

void tst_IKEv2Config::refusals_data() {
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("text");
    QTest::newRow("no host, whatever else is wrong")
        << json(R"({"auth": "cert", "remote_id": ""})") << "server host missing";
    QTest::newRow("numeric host is no host")
        << json(R"({"host": 10, "secret": "pw"})") << "server host missing";
    QTest::newRow("empty remote id without a CA checks no server")
        << json(R"({"host": "vpn.example", "remote_id": "", "secret": "pw"})")
        << "server identity missing: no remote_id and no server CA";
    QTest::newRow("CA text without a certificate")
        << json(R"({"host": "vpn.example", "server_ca_pem": "nonsense", "secret": "pw"})")
        << "server CA not readable";
    QTest::newRow("CA block that is no certificate") << json(R"({"host": "vpn.example", "secret": "pw",
                    "server_ca_pem": "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----"})")
                                                     << "server CA not readable";
    QTest::newRow("certificate mode without a key")
        << json(R"({"host": "vpn.example", "auth": "cert", "cert_pem": "x"})")
        << "certificate mode without a certificate";
    QTest::newRow("pre-shared key empty")
        << json(R"({"host": "vpn.example", "auth": "psk", "secret": ""})") << "pre-shared key missing";
    QTest::newRow("EAP without a password")
        << json(R"({"host": "vpn.example", "eap_identity": "alice"})") << "EAP password missing";
    QTest::newRow("certificate PEM without a certificate block")
        << json(R"({"host": "vpn.example", "auth": "cert", "cert_pem": "x", "key_pem": "y"})")
        << "certificate not readable";
    QTest::newRow("unknown IKE cipher is refused, not replaced")
        << json(R"({"host": "vpn.example", "secret": "pw", "ike": {"encryption": "3des-cbc"}})")
        << "encryption not supported: 3des-cbc";
    QTest::newRow("unknown child cipher")
        << json(R"({"host": "vpn.example", "secret": "pw", "esp": {"encryption": "AES-128-GCM"}})")
        << "encryption not supported: AES-128-GCM";
}

void tst_IKEv2Config::refusals() {
    QFETCH(QJsonObject, config);
    QFETCH(QString, text);
    VpnCredentials credentials(folder());
    const auto outcome = makeProtocol(config, std::nullopt, credentials);
    QVERIFY(std::holds_alternative<IKEv2DriverError>(outcome));
    QCOMPARE(std::get<IKEv2DriverError>(outcome),
             (IKEv2DriverError{QStringLiteral("SVC-IKEV2-FAILED"), text}));
}

void tst_IKEv2Config::refusalWritesNoCredentials() {
    // Everything is checked before the identity and the CA are written.
    QJsonObject config{{"host", "vpn.example"},
                       {"auth", "cert"},
                       {"cert_pem", QString::fromLatin1(m_certPem)},
                       {"key_pem", QString::fromLatin1(m_keyPem)},
                       {"server_ca_pem", QString::fromLatin1(m_certPem)},
                       {"rekey_seconds", 0}};
    VpnCredentials credentials(folder());
    QVERIFY(std::holds_alternative<IKEv2DriverError>(makeProtocol(config, std::nullopt, credentials)));
    QVERIFY(!QDir(folder()).exists());

    // A key that does not read is found only as the identity is imported, after the CA was written:
    // the CA goes again.
    config.remove(QStringLiteral("rekey_seconds"));
    config.insert(QStringLiteral("server_id"), QStringLiteral("srv0"));
    config.insert(QStringLiteral("key_pem"),
                  QStringLiteral("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC "
                                 "PRIVATE KEY-----\n"));
    QVERIFY(std::holds_alternative<IKEv2DriverError>(makeProtocol(config, std::nullopt, credentials)));
    QVERIFY2(QDir(folder()).isEmpty(), qPrintable(QDir(folder()).entryList(QDir::Files).join(u' ')));
    config.insert(QStringLiteral("key_pem"), QString::fromLatin1(m_keyPem));

    config.remove(QStringLiteral("rekey_seconds"));
    config.insert(QStringLiteral("server_id"), QStringLiteral("srv1"));
    config.insert(QStringLiteral("remote_id"), QString());
    const auto outcome = makeProtocol(config, std::nullopt, credentials);
    QVERIFY(std::holds_alternative<Protocol>(outcome));
    const Protocol &p = std::get<Protocol>(outcome);
    QCOMPARE(p.serverCertificateIssuerCommonName, QStringLiteral("Corp Root"));
    QCOMPARE(p.remoteIdentifier, QString());
    const auto nm = std::get<NetworkManagerVpnSettings>(networkManagerVpnSettings(p));
    QCOMPARE(nm.data.value("certificate"), folder() + "/zk4-ikev2-srv1-ca.pem");
    QCOMPARE(nm.data.value("method"), QStringLiteral("cert"));
    QCOMPARE(nm.data.value("cert-source"), QStringLiteral("file"));
    QCOMPARE(nm.data.value("usercert"), folder() + "/zk4-ikev2-srv1.crt");
    QCOMPARE(nm.data.value("userkey"), folder() + "/zk4-ikev2-srv1.key");
    QVERIFY(!nm.data.contains("remote-identity"));
    QVERIFY(nm.secrets.isEmpty());
    for (const QString &file :
         {nm.data.value("usercert"), nm.data.value("userkey"), nm.data.value("certificate")})
        QVERIFY2(QFile::exists(file), qPrintable(file));
}

void tst_IKEv2Config::lifetimes_data() {
    QTest::addColumn<QJsonValue>("rekey");
    QTest::addColumn<int>("minutes"); // -1: refused
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 240;
    QTest::newRow("text is missing") << QJsonValue("3600") << 240;
    QTest::newRow("fraction is not an integer") << QJsonValue(3600.5) << 240;
    QTest::newRow("one minute") << QJsonValue(60) << 1;
    QTest::newRow("cut toward zero") << QJsonValue(3599) << 59;
    QTest::newRow("an hour") << QJsonValue(3600) << 60;
    QTest::newRow("thirty days") << QJsonValue(2'592'000) << 43'200;
    QTest::newRow("59 s is a zero lifetime") << QJsonValue(59) << -1;
    QTest::newRow("zero") << QJsonValue(0) << -1;
    QTest::newRow("negative") << QJsonValue(-61) << -1;
    QTest::newRow("past thirty days") << QJsonValue(2'592'001) << -1;
    QTest::newRow("past 32 bits of minutes") << QJsonValue(1e12) << -1;
}

void tst_IKEv2Config::lifetimes() {
    QFETCH(QJsonValue, rekey);
    QFETCH(int, minutes);
    QJsonObject config = json(R"({"host": "vpn.example", "secret": "pw"})");
    if (!rekey.isUndefined()) config.insert(QStringLiteral("rekey_seconds"), rekey);
    VpnCredentials credentials(folder());
    const auto outcome = makeProtocol(config, std::nullopt, credentials);
    if (minutes < 0) {
        QCOMPARE(std::get<IKEv2DriverError>(outcome).text,
                 QStringLiteral("rekey_seconds out of range (60 s to 30 days)"));
        return;
    }
    QCOMPARE(std::get<Protocol>(outcome).ike.lifetimeMinutes, minutes);
    QCOMPARE(std::get<Protocol>(outcome).child.lifetimeMinutes, minutes);
}

void tst_IKEv2Config::deadPeerDetection_data() {
    QTest::addColumn<QJsonValue>("seconds");
    QTest::addColumn<Protocol::DeadPeerDetectionRate>("rate");
    using R = Protocol::DeadPeerDetectionRate;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << R::medium;
    QTest::newRow("text counts as 600") << QJsonValue("30") << R::medium;
    QTest::newRow("negative") << QJsonValue(-5) << R::high;
    QTest::newRow("zero") << QJsonValue(0) << R::high;
    QTest::newRow("60") << QJsonValue(60) << R::high;
    QTest::newRow("61") << QJsonValue(61) << R::medium;
    QTest::newRow("600") << QJsonValue(600) << R::medium;
    QTest::newRow("601") << QJsonValue(601) << R::low;
}

void tst_IKEv2Config::deadPeerDetection() {
    QFETCH(QJsonValue, seconds);
    QJsonObject config = json(R"({"host": "vpn.example", "secret": "pw"})");
    if (!seconds.isUndefined()) config.insert(QStringLiteral("dpd_seconds"), seconds);
    VpnCredentials credentials(folder());
    QTEST(std::get<Protocol>(makeProtocol(config, std::nullopt, credentials)).deadPeerDetectionRate, "rate");
}

void tst_IKEv2Config::identifiersAndMobike() {
    VpnCredentials credentials(folder());
    const auto cert = makeProtocol(QJsonObject{{"host", "h"},
                                               {"auth", "cert"},
                                               {"local_id", ""},
                                               {"server_id", ""},
                                               {"mobike", "false"},
                                               {"cert_pem", QString::fromLatin1(m_certPem)},
                                               {"key_pem", QString::fromLatin1(m_keyPem)}},
                                   std::nullopt, credentials);
    QCOMPARE(std::get<Protocol>(cert).localIdentifier, std::optional<QString>(QString()));
    QCOMPARE(std::get<Protocol>(cert).identityKeyFile, folder() + "/zk4-ikev2-.key");
    QVERIFY(!std::get<Protocol>(cert).disableMOBIKE);
    const auto psk = makeProtocol(json(R"({"host": "h", "auth": "psk", "secret": "s", "mobike": false})"),
                                  std::nullopt, credentials);
    QCOMPARE(std::get<Protocol>(psk).localIdentifier, std::nullopt);
    QCOMPARE(std::get<Protocol>(psk).passwordAccount, QStringLiteral("psk-manual"));
    QVERIFY(std::get<Protocol>(psk).disableMOBIKE);
}

void tst_IKEv2Config::shortPresharedKeyIsRefusedByThePlugin() {
    VpnCredentials credentials(folder());
    const auto protocol = makeProtocol(
        json(R"({"host": "h", "auth": "psk", "secret": "0123456789abcdefghi"})"), std::nullopt, credentials);
    const auto settings = networkManagerVpnSettings(std::get<Protocol>(protocol));
    QCOMPARE(std::get<QString>(settings),
             QStringLiteral("the system IKEv2 client needs a pre-shared key of at least 20 characters"));
}

void tst_IKEv2Config::errorDescription_data() {
    QTest::addColumn<VpnError>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("with a description")
        << VpnError{"org.freedesktop.DBus.Error", 3, "no reply"} << "no reply (org.freedesktop.DBus.Error 3)";
    QTest::newRow("without one") << VpnError{"VPNConnectionError", 8, ""} << "VPNConnectionError 8";
}

void tst_IKEv2Config::errorDescription() {
    QFETCH(VpnError, error);
    QTEST(::errorDescription(error), "text");
}

ZK4_TEST_GUILESS_MAIN(tst_IKEv2Config)
#include "tst_ikev2_config.moc"
