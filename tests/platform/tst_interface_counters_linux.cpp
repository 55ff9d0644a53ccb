/*
 * Checks the byte counters against statistics files written to a temporary folder, then against
 * the machine's own loopback interface. The folder given to LinuxInterfaceCounters stands in for
 * the system's, so the table can cover missing and malformed files without a real interface.
 */
#include "platform/interface_counters_linux.h"
#include "platform/network_interfaces_linux.h"

#include "doubles/test_files.h"
#include "doubles/test_home.h"

// Lets the optional be a column type in the data table.
Q_DECLARE_METATYPE(std::optional<ByteCounts>)

class tst_InterfaceCountersLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheStatisticsFiles_data();
    void readsTheStatisticsFiles();
    void loopbackIsListed();
};

void tst_InterfaceCountersLinux::readsTheStatisticsFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<ByteCounts>>("counts");
    // 6,000,000,000 is above 4,294,967,295, so a counter cut to 32 bits would fail here. Received
    // bytes come first, sent bytes second.
    QTest::newRow("past 32 bits") << "tun7" << std::optional(ByteCounts{6'000'000'000, 12});
    QTest::newRow("one file missing") << "half0" << std::optional<ByteCounts>();
    QTest::newRow("not a number") << "junk0" << std::optional<ByteCounts>();
    QTest::newRow("no such interface") << "none0" << std::optional<ByteCounts>();
    QTest::newRow("a path is not a name") << "../tun7" << std::optional<ByteCounts>();
}

void tst_InterfaceCountersLinux::readsTheStatisticsFiles() {
    QFETCH(QString, name);
    QTemporaryDir root;
    writeFile(root.path() + "/tun7/statistics/rx_bytes", "6000000000\n");
    writeFile(root.path() + "/tun7/statistics/tx_bytes", "12\n");
    // Only the received count exists; one missing file must void the pair rather than read as
    // zero.
    writeFile(root.path() + "/half0/statistics/rx_bytes", "5\n");
    writeFile(root.path() + "/junk0/statistics/rx_bytes", "many\n");
    writeFile(root.path() + "/junk0/statistics/tx_bytes", "-3\n");
    const LinuxInterfaceCounters counters(root.path());
    QTEST(counters.read(name), "counts");
}

void tst_InterfaceCountersLinux::loopbackIsListed() {
    // The real interface list and the real counters of the loopback interface.
    const QList<InterfaceAddress> addresses = LinuxNetworkInterfaces().addresses();
    const bool found = std::any_of(addresses.cbegin(), addresses.cend(), [](const InterfaceAddress &a) {
        return a.name == QLatin1String("lo") && a.family == InterfaceAddress::Family::ipv4 &&
               a.address == QLatin1String("127.0.0.1") && a.up;
    });
    QVERIFY(found);
    // Only the presence of counts is checked, as the real values change with traffic.
    QVERIFY(LinuxInterfaceCounters().read(QStringLiteral("lo")));
}

ZK4_TEST_GUILESS_MAIN(tst_InterfaceCountersLinux)
#include "tst_interface_counters_linux.moc"
