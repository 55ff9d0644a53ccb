/*
 * Compares the DnsLists that LinuxTunnelDns hands back with what a mocked resolved link and the
 * connection's own lists should yield. Each case starts a DbusMock from a JSON description of
 * links, builds the LinuxTunnelDns on that mock's bus and asks through readDns, which turns the
 * callback into a return value. The link in the JSON is keyed by the real index of the loopback
 * interface, which initTestCase looks up first.
 */
#include "platform/tunnel_dns_linux.h"

#include "doubles/mock_network_manager.h"
#include "doubles/test_home.h"

#include <net/if.h>

// Lets DnsLists be a column of the data table and be fetched from it.
Q_DECLARE_METATYPE(DnsLists)

namespace {

DnsLists readDns(LinuxTunnelDns &dns, const QString &interfaceName, const DnsLists &fromConnection) {
    std::optional<DnsLists> result;
    dns.read(interfaceName, fromConnection, [&](const DnsLists &lists) { result = lists; });
    // The answer may come during read or later from the event loop. On a timeout the made-up list
    // matches no expected row, so silence is not mistaken for an empty result.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10'000))
        return {{QStringLiteral("no answer")}, {}};
    return *result;
}

} // namespace

// The tunnel's DNS: systemd-resolved's link first (a mock resolved on a private bus), else what the VPN
// connection reported; nothing else.
class tst_TunnelDnsLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resolvedLinkComesFirst();
    void fallsBackInOrder_data();
    void fallsBackInOrder();

private:
    // Index of "lo"; if_nametoindex gives 0 for an interface that does not exist, hence the check
    // in initTestCase.
    unsigned m_loopback = 0;
};

void tst_TunnelDnsLinux::initTestCase() {
    m_loopback = if_nametoindex("lo");
    QVERIFY(m_loopback > 0);
}

void tst_TunnelDnsLinux::resolvedLinkComesFirst() {
    const QString links =
        QStringLiteral(
            R"({"links": {"%1": {"DNS": [[2, [10, 8, 0, 1]], [10, [253, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]], [2, [10, 8, 0, 1]]],
                                                     "Domains": [["corp.example", true], ["lab.corp.example", false], [".", true]]}}})")
            .arg(m_loopback);
    DbusMock resolved(DbusMock::sourceFile(QStringLiteral("tests/platform/resolved.py")), links,
                      QStringLiteral("org.freedesktop.resolve1"));
    QVERIFY(resolved.isUp());
    LinuxTunnelDns dns(resolved.bus());
    // The connection offers other values here, and none of them may appear: the link's lists
    // replace them and are not merged with them.
    QCOMPARE(readDns(dns, QStringLiteral("lo"), {{QStringLiteral("10.9.9.9")}, {QStringLiteral("other")}}),
             (DnsLists{{QStringLiteral("10.8.0.1"), QStringLiteral("fd00::1")},
                       {QStringLiteral("corp.example"), QStringLiteral("lab.corp.example")}}));
}

void tst_TunnelDnsLinux::fallsBackInOrder_data() {
    QTest::addColumn<bool>("resolvedRuns");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<DnsLists>("fromConnection");
    QTest::addColumn<DnsLists>("expected");
    // The address is listed twice so that the fallback, too, is seen to drop duplicates.
    const DnsLists connection{{QStringLiteral("10.8.0.1"), QStringLiteral("10.8.0.1")},
                              {QStringLiteral("corp.example")}};
    const DnsLists unique{{QStringLiteral("10.8.0.1")}, {QStringLiteral("corp.example")}};
    QTest::newRow("resolved knows no such link: the connection's") << true << "lo" << connection << unique;
    QTest::newRow("no resolved on the bus: the connection's") << false << "lo" << connection << unique;
    // This name has no interface index, so there is no link to ask resolved about.
    QTest::newRow("interface does not exist") << true << "zk4-none0" << connection << unique;
    // The machine's own name servers (resolv.conf) are not the tunnel's.
    QTest::newRow("nothing known of the tunnel: none") << false << "lo" << DnsLists{} << DnsLists{};
    QTest::newRow("resolved knows the link without servers: none")
        << true << "lo" << DnsLists{} << DnsLists{};
}

void tst_TunnelDnsLinux::fallsBackInOrder() {
    QFETCH(bool, resolvedRuns);
    QFETCH(QString, interfaceName);
    QFETCH(DnsLists, fromConnection);
    // Without a source path the bus must still be up, so that the read meets a bus where nobody
    // owns resolved's name rather than no bus.
    DbusMock resolved(resolvedRuns ? DbusMock::sourceFile(QStringLiteral("tests/platform/resolved.py"))
                                   : QString(),
                      QStringLiteral(R"({"links": {}})"), QStringLiteral("org.freedesktop.resolve1"));
    QVERIFY(resolved.isUp());
    LinuxTunnelDns dns(resolved.bus());
    QTEST(readDns(dns, interfaceName, fromConnection), "expected");
}

ZK4_TEST_GUILESS_MAIN(tst_TunnelDnsLinux)
#include "tst_tunnel_dns_linux.moc"
