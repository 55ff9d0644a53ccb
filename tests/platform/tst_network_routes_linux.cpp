#include <QProcess>
#include <QTest>

#include <unistd.h>

// The kernel's routing tables read over rtnetlink, in a network namespace of the test's own: the tunnel's
// routes are made there as strongSwan makes them, and nothing of the machine's networking is touched.
class tst_NetworkRoutesLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryTable();
};

namespace {

// Run by sh inside the namespace; $1 is the probe.
const char *const kRoutes = "set -e\n"
                            "ip link set lo up\n"
                            "ip addr add 10.3.0.1/32 dev lo\n"
                            "ip route add 10.99.0.0/16 dev lo table 220 src 10.3.0.1\n"
                            "ip route add 10.98.0.0/16 dev lo table 220\n"
                            "ip route add 10.97.0.0/16 dev lo table 1000 src 10.3.0.1\n"
                            "exec \"$1\"\n";

} // namespace

void tst_NetworkRoutesLinux::readsEveryTable() {
    // Other users become root of a user namespace of their own, so that they may make routes there.
    QStringList unshare{QStringLiteral("--net")};
    if (geteuid() != 0) unshare << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                      QString::fromLatin1(kRoutes), QStringLiteral("sh"),
                                      QStringLiteral(ROUTES_PROBE)});
    QVERIFY(probe.waitForFinished(30000));
    const QByteArray errors = probe.readAllStandardError();
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() != 0 &&
        (errors.contains("unshare") || errors.contains("ip:") || errors.contains("not found")))
        QSKIP(qPrintable(QStringLiteral("no private network namespace here: ") +
                         QString::fromLocal8Bit(errors).trimmed()));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, errors.constData());
    const QStringList lines =
        QString::fromLatin1(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList tunnelTables;
    for (const QString &line : lines)
        if (!line.startsWith(QLatin1String("254 ")) && !line.startsWith(QLatin1String("255 ")))
            tunnelTables << line;
    tunnelTables.sort(); // the kernel lists a table's routes by destination
    QCOMPARE(tunnelTables, (QStringList{QStringLiteral("1000 lo 10.3.0.1"), QStringLiteral("220 lo -"),
                                        QStringLiteral("220 lo 10.3.0.1")}));
    // The kernel's own route to the address, in its local table.
    QVERIFY2(lines.contains(QStringLiteral("255 lo 10.3.0.1")), qPrintable(lines.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_NetworkRoutesLinux)
#include "tst_network_routes_linux.moc"
