#include "tunnel/server_address.h"

#include "doubles/test_home.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

#include <unistd.h>

class tst_ServerAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void literalsNeedNoLookUp_data();
    void literalsNeedNoLookUp();
    void firstIPv4_data();
    void firstIPv4();
    void lookupOfARealName_data();
    void lookupOfARealName();
};

void tst_ServerAddress::literalsNeedNoLookUp_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("literal");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("IPv6") << "::1" << true;
    QTest::newRow("IPv6 with a zone") << "fe80::1%eth0" << true;
    QTest::newRow("dotted IPv4") << "10.0.0.1" << true;
    QTest::newRow("part above 255 is a name") << "999.1.1.1" << false;
    QTest::newRow("three parts are a name") << "10.0.0" << false;
    QTest::newRow("non-ASCII digits are a name") << QStringLiteral("١٠.٠.٠.١") << false;
    QTest::newRow("host name") << "vpn.example" << false;
}

void tst_ServerAddress::literalsNeedNoLookUp() {
    QFETCH(QString, host);
    QFETCH(bool, literal);
    QCOMPARE(isAddressLiteral(host), literal);
    std::atomic<int> lookups = 0;
    QObject context;
    std::optional<QString> result;
    resolveIPv4(
        host, &context, [&](const QString &address) { result = address; },
        [&](const QString &) {
            ++lookups;
            return QStringList{QStringLiteral("::2"), QStringLiteral("192.0.2.1"),
                               QStringLiteral("192.0.2.2")};
        });
    QTRY_VERIFY(result);
    QCOMPARE(*result, literal ? host : QStringLiteral("192.0.2.1"));
    QCOMPARE(lookups.load(), literal ? 0 : 1);
}

void tst_ServerAddress::firstIPv4_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("none: the name") << QStringList() << "vpn.example";
    QTest::newRow("only IPv6: the name") << QStringList{"2001:db8::1"} << "vpn.example";
    QTest::newRow("first dotted one")
        << QStringList{"fd00::1", "not an address", "192.0.2.7", "192.0.2.8"} << "192.0.2.7";
}

void tst_ServerAddress::firstIPv4() {
    QFETCH(QStringList, addresses);
    QTEST(::firstIPv4(QStringLiteral("vpn.example"), addresses), "chosen");
}

// The names the probe's name service knows: its own hosts file, no DNS. A name listed twice with the
// same address gives it once.
const char *const kHosts = "192.0.2.44 vpn.zk4-test.example\n"
                           "2001:db8::44 vpn.zk4-test.example\n"
                           "192.0.2.44 vpn.zk4-test.example gw.zk4-test.example\n";

// In a mount namespace of its own, /etc is a copy made of links to the machine's files except the name
// service's, which are the test's: so the look-up neither depends on nor touches the machine's.
const char *const kPrivateEtc = "set -e\n"
                                "d=$1; shift\n"
                                "mkdir \"$d/etc\"\n"
                                "mount --bind /etc \"$d/etc\"\n"
                                "mount -t tmpfs tmpfs /etc\n"
                                "for f in \"$d\"/etc/* \"$d\"/etc/.[!.]*; do\n"
                                "  if [ -e \"$f\" ] || [ -L \"$f\" ]; then ln -s \"$f\" /etc/; fi\n"
                                "done\n"
                                "rm -f /etc/hosts /etc/nsswitch.conf /etc/host.conf /etc/resolv.conf\n"
                                "cp \"$d/hosts\" /etc/hosts\n"
                                "printf 'hosts: files\\n' > /etc/nsswitch.conf\n"
                                "exec \"$@\"\n";

void tst_ServerAddress::lookupOfARealName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("listed twice, IPv4 once") << "vpn.zk4-test.example" << QStringList{"192.0.2.44"};
    QTest::newRow("an alias") << "gw.zk4-test.example" << QStringList{"192.0.2.44"};
    QTest::newRow("not listed") << "name.invalid" << QStringList();
}

void tst_ServerAddress::lookupOfARealName() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QFile hosts(dir.filePath(QStringLiteral("hosts")));
    QVERIFY(hosts.open(QIODevice::WriteOnly) && hosts.write(kHosts) > 0);
    hosts.close();
    // Other users become root of a user namespace of their own, so that they may mount there.
    QStringList unshare{QStringLiteral("--mount")};
    if (geteuid() != 0) unshare << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                      QString::fromLatin1(kPrivateEtc), QStringLiteral("sh"), dir.path(),
                                      QStringLiteral(LOOKUP_PROBE), name});
    QVERIFY(probe.waitForFinished(30000));
    const QByteArray errors = probe.readAllStandardError();
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() != 0 &&
        (errors.contains("unshare") || errors.contains("mount")))
        QSKIP(qPrintable(QStringLiteral("no private name service here: ") +
                         QString::fromLocal8Bit(errors).trimmed()));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, errors.constData());
    const QStringList found =
        QString::fromLatin1(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QTEST(found, "addresses");
}

ZK4_TEST_GUILESS_MAIN(tst_ServerAddress)
#include "tst_server_address.moc"
