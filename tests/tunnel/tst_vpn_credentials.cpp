#include "tunnel/vpn_credentials.h"

#include "doubles/test_home.h"
#include "doubles/test_keys.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString block(const QString &label, const QByteArray &base64) {
    return QStringLiteral("-----BEGIN %1-----\n%2\n-----END %1-----\n")
        .arg(label, QString::fromLatin1(base64));
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// Owner, group and others (Qt's "user" bits repeat the owner's for the running user).
constexpr QFile::Permissions kPermissionBits = QFile::Permissions(0x7077);

} // namespace

class tst_VpnCredentials : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pemBlocksAreStrict_data();
    void pemBlocksAreStrict();
    void keyForms_data();
    void keyForms();
    void identityFilesAreTheOwnersOnly();
    void labelsStayInTheFolder();
    void aKeyOfAnotherCertificateIsRefused();
    void caAndIdentityFilesNeverShareAName();
    void removeAllLeavesNoFile();

private:
    testkeys::Key m_ec;
    testkeys::Key m_rsa;
    QByteArray m_cert;
};

void tst_VpnCredentials::initTestCase() {
    m_ec = testkeys::ecKey();
    m_rsa = testkeys::rsaKey();
    m_cert = testkeys::certificate(m_ec, QStringLiteral("client.corp"));
}

void tst_VpnCredentials::pemBlocksAreStrict_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::newRow("two blocks in order")
        << block("CERTIFICATE", "YWJj") + block("CERTIFICATE", "ZGVm") << QList<QByteArray>{"abc", "def"};
    QTest::newRow("white space and line breaks inside")
        << block("CERTIFICATE", "YW\r\n Jj") << QList<QByteArray>{"abc"};
    QTest::newRow("broken base64 skipped, next still found")
        << block("CERTIFICATE", "YW*j") + block("CERTIFICATE", "ZGVm") << QList<QByteArray>{"def"};
    QTest::newRow("missing padding is broken") << block("CERTIFICATE", "YWI") << QList<QByteArray>{};
    QTest::newRow("header lines do not decode")
        << block("CERTIFICATE", "Proc-Type: 4,ENCRYPTED\nYWJj") << QList<QByteArray>{};
    QTest::newRow("begin without end stops the search")
        << QStringLiteral("-----BEGIN CERTIFICATE-----\nYWJj\n") + block("CERTIFICATE", "ZGVm")
        << QList<QByteArray>{};
    QTest::newRow("other labels and case are not matched")
        << block("PRIVATE KEY", "YWJj") + block("certificate", "YWJj") << QList<QByteArray>{};
}

void tst_VpnCredentials::pemBlocksAreStrict() {
    QFETCH(QString, text);
    QTEST(pemBlocks(text, QStringLiteral("CERTIFICATE")), "blocks");
}

void tst_VpnCredentials::keyForms_data() {
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QString>("type"); // empty: refused
    QTest::addColumn<QString>("error");
    const testkeys::Key p384 = testkeys::ecKey("P-384");
    QTest::newRow("P-256 in PKCS#8") << testkeys::pkcs8(m_ec) << "EC"
                                     << "";
    QTest::newRow("P-256 as EC PRIVATE KEY") << testkeys::traditional(m_ec) << "EC"
                                             << "";
    QTest::newRow("RSA PRIVATE KEY") << testkeys::traditional(m_rsa) << "RSA"
                                     << "";
    QTest::newRow("RSA in PKCS#8") << testkeys::pkcs8(m_rsa) << "RSA"
                                   << "";
    QTest::newRow("encrypted PKCS#8") << testkeys::encryptedPkcs8(m_ec) << ""
                                      << "private key format not supported";
    QTest::newRow("P-384 in PKCS#8") << testkeys::pkcs8(p384) << ""
                                     << "private key format not supported";
    QTest::newRow("P-384 as EC PRIVATE KEY") << testkeys::traditional(p384) << ""
                                             << "private key format not supported";
    QTest::newRow("RSA block the reader refuses: its own error, PKCS#8 not tried")
        << block("RSA PRIVATE KEY", "AAAA").toLatin1() + testkeys::pkcs8(m_rsa) << ""
        << "private key: ";
    QTest::newRow("PKCS#8 block of garbage") << block("PRIVATE KEY", "MIIBBQ==").toLatin1() << ""
                                             << "private key format not supported";
    QTest::newRow("no key at all") << QByteArray("hello") << ""
                                   << "private key format not supported";
}

void tst_VpnCredentials::keyForms() {
    QFETCH(QByteArray, pem);
    QFETCH(QString, type);
    QFETCH(QString, error);
    const DriverOutcome<VpnPrivateKey> key = privateKeyFromPEM(QString::fromLatin1(pem));
    if (type.isEmpty()) {
        QVERIFY(std::holds_alternative<IKEv2DriverError>(key));
        QCOMPARE(std::get<IKEv2DriverError>(key).code, QStringLiteral("SVC-IKEV2-FAILED"));
        QVERIFY2(std::get<IKEv2DriverError>(key).text.startsWith(error),
                 qPrintable(std::get<IKEv2DriverError>(key).text));
        if (error.endsWith(QLatin1Char(' ')))
            QVERIFY(std::get<IKEv2DriverError>(key).text.size() > error.size());
        return;
    }
    QVERIFY(std::holds_alternative<VpnPrivateKey>(key));
    QCOMPARE(std::get<VpnPrivateKey>(key).type, type);
    // What is written for the agent is an unencrypted PKCS#8 key of the same kind.
    const QByteArray written = std::get<VpnPrivateKey>(key).pkcs8Pem;
    QVERIFY(written.startsWith("-----BEGIN PRIVATE KEY-----"));
    QCOMPARE(std::get<VpnPrivateKey>(privateKeyFromPEM(QString::fromLatin1(written))).type, type);
}

void tst_VpnCredentials::identityFilesAreTheOwnersOnly() {
    QTemporaryDir dir;
    VpnCredentials credentials(dir.path() + QStringLiteral("/ikev2"));
    const QString keyPem = QString::fromLatin1(testkeys::traditional(m_ec));
    // The certificate is read before the key: a bad certificate is named even with a bad key.
    QCOMPARE(std::get<IKEv2DriverError>(credentials.importIdentity(QStringLiteral("x"), QStringLiteral("y"),
                                                                   QStringLiteral("zk4-ikev2-a")))
                 .text,
             QStringLiteral("certificate not readable"));
    for (int round = 0; round < 2; ++round) { // importing again replaces the files
        const auto identity =
            credentials.importIdentity(QString::fromLatin1(m_cert), keyPem, QStringLiteral("zk4-ikev2-a"));
        QVERIFY(std::holds_alternative<VpnCredentials::Identity>(identity));
        const VpnCredentials::Identity files = std::get<VpnCredentials::Identity>(identity);
        QCOMPARE(files.keyFile, dir.path() + QStringLiteral("/ikev2/zk4-ikev2-a.key"));
        QCOMPARE(QFileInfo(files.keyFile).permissions() & kPermissionBits, kOwnerOnly);
        QCOMPARE(QFileInfo(files.certificateFile).permissions() & kPermissionBits, kOwnerOnly);
        QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/ikev2")).permissions() & kPermissionBits,
                 kOwnerOnly | QFile::ExeOwner);
        QFile cert(files.certificateFile);
        QVERIFY(cert.open(QIODevice::ReadOnly));
        QCOMPARE(pemBlocks(QString::fromLatin1(cert.readAll()), QStringLiteral("CERTIFICATE")),
                 pemBlocks(QString::fromLatin1(m_cert), QStringLiteral("CERTIFICATE")));
        QFile key(files.keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(std::get<VpnPrivateKey>(privateKeyFromPEM(QString::fromLatin1(key.readAll()))).type,
                 QStringLiteral("EC"));
    }
    QCOMPARE(QDir(dir.path() + QStringLiteral("/ikev2")).entryList(QDir::Files).size(), 2);
}

void tst_VpnCredentials::labelsStayInTheFolder() {
    QTemporaryDir dir;
    VpnCredentials credentials(dir.path() + QStringLiteral("/ikev2"));
    const QString file = credentials.fileFor(QStringLiteral("zk4-ikev2-../../etc/x"), QStringLiteral(".key"));
    QCOMPARE(QFileInfo(file).absolutePath(), dir.path() + QStringLiteral("/ikev2"));
    const auto identity =
        credentials.importIdentity(QString::fromLatin1(m_cert), QString::fromLatin1(testkeys::pkcs8(m_ec)),
                                   QStringLiteral("zk4-ikev2-../x"));
    QVERIFY(std::holds_alternative<VpnCredentials::Identity>(identity));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/x.key")));
    QCOMPARE(QFileInfo(std::get<VpnCredentials::Identity>(identity).keyFile).absolutePath(),
             dir.path() + QStringLiteral("/ikev2"));
}

void tst_VpnCredentials::aKeyOfAnotherCertificateIsRefused() {
    QTemporaryDir dir;
    VpnCredentials credentials(dir.path() + QStringLiteral("/ikev2"));
    const testkeys::Key other = testkeys::ecKey();
    const auto identity =
        credentials.importIdentity(QString::fromLatin1(m_cert), QString::fromLatin1(testkeys::pkcs8(other)),
                                   QStringLiteral("zk4-ikev2-a"));
    QVERIFY(std::holds_alternative<IKEv2DriverError>(identity));
    QCOMPARE(std::get<IKEv2DriverError>(identity).text,
             QStringLiteral("keychain: identity not found after import"));
    QCOMPARE(QDir(dir.path() + QStringLiteral("/ikev2")).entryList(QDir::Files), QStringList());
}

void tst_VpnCredentials::caAndIdentityFilesNeverShareAName() {
    QTemporaryDir dir;
    VpnCredentials credentials(dir.path() + QStringLiteral("/ikev2"));
    // Server "x"'s CA is stored under "zk4-ikev2-x-ca", the label of server "x-ca"'s identity.
    const auto ca = credentials.storeCertificate(
        pemBlocks(QString::fromLatin1(m_cert), QStringLiteral("CERTIFICATE")).first(),
        QStringLiteral("zk4-ikev2-x-ca"));
    const auto identity =
        credentials.importIdentity(QString::fromLatin1(m_cert), QString::fromLatin1(testkeys::pkcs8(m_ec)),
                                   QStringLiteral("zk4-ikev2-x-ca"));
    QVERIFY(std::holds_alternative<QString>(ca));
    QVERIFY(std::holds_alternative<VpnCredentials::Identity>(identity));
    const VpnCredentials::Identity files = std::get<VpnCredentials::Identity>(identity);
    QVERIFY(std::get<QString>(ca) != files.certificateFile);
    QVERIFY(std::get<QString>(ca) != files.keyFile);
    QCOMPARE(QDir(dir.path() + QStringLiteral("/ikev2")).entryList(QDir::Files).size(), 3);
}

void tst_VpnCredentials::removeAllLeavesNoFile() {
    QTemporaryDir dir;
    VpnCredentials credentials(dir.path() + QStringLiteral("/ikev2"));
    QVERIFY(std::holds_alternative<VpnCredentials::Identity>(
        credentials.importIdentity(QString::fromLatin1(m_cert), QString::fromLatin1(testkeys::pkcs8(m_ec)),
                                   QStringLiteral("zk4-ikev2-a"))));
    credentials.removeAll();
    QCOMPARE(QDir(dir.path() + QStringLiteral("/ikev2")).entryList(QDir::Files), QStringList());
}

ZK4_TEST_GUILESS_MAIN(tst_VpnCredentials)
#include "tst_vpn_credentials.moc"
