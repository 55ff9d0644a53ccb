#include "tunnel/server_address.h"

#include "doubles/test_home.h"

#include <atomic>

class tst_ServerAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void literalsNeedNoLookUp_data();
    void literalsNeedNoLookUp();
    void firstIPv4_data();
    void firstIPv4();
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

void tst_ServerAddress::lookupOfARealName() {
    // localhost resolves from the hosts file, without a network.
    const QStringList addresses = lookupIPv4(QStringLiteral("localhost"));
    QVERIFY(addresses.contains(QStringLiteral("127.0.0.1")));
    QCOMPARE(addresses.count(QStringLiteral("127.0.0.1")), 1);
    QVERIFY(lookupIPv4(QStringLiteral("name.invalid")).isEmpty());
}

ZK4_TEST_GUILESS_MAIN(tst_ServerAddress)
#include "tst_server_address.moc"
