#include "doubles/mock_network_manager.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "program_run.h"

#include <QImage>
#include <QProcess>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The index of each line in the log, in order; -1 for the first one missing.
qsizetype inOrder(const QString &log, const QStringList &lines) {
    qsizetype at = 0;
    for (const QString &line : lines) {
        at = log.indexOf(line, at);
        if (at < 0) return -1;
    }
    return at;
}

} // namespace

// The built program, run as a user would run it: against the double named by ZK4_RPC_SOCKET, ended by
// signals, opened twice, asked for a live picture, and installed.
class tst_Program : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saysHelloAndReconnectsAfterADrop();
    void startsInOrderAndQuitsOnTerm();
    void probeSavesWithTheSimulatedManager();
    void probeSavesWithNetworkManager();
    void secondLaunchHandsOver();
    void liveCaptureOnUsr1();
    void installedProgramRegistersAtLogin();
};

void tst_Program::saysHelloAndReconnectsAfterADrop() {
    ServiceDouble service;
    ProgramRun run;
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &program = run.start({});
    QVERIFY(program.waitForStarted());

    const std::optional<ReceivedRequest> hello = service.waitForRequest(QStringLiteral("hello"), 1, 10s);
    QVERIFY(hello);
    QCOMPARE(hello->params.value("client").toString(), QStringLiteral("macos-app"));
    QCOMPARE(hello->params.value("rpc_version").toInt(), 1);

    service.dropConnections();
    QVERIFY(service.waitForRequest(QStringLiteral("hello"), 2, 5s));
    QCOMPARE(service.connectionsAccepted(), 2);

    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

void tst_Program::startsInOrderAndQuitsOnTerm() {
    ServiceDouble service;
    ProgramRun run;
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &program = run.start({QStringLiteral("--lang"), QStringLiteral("fr")});
    QVERIFY(service.waitForRequest(QStringLiteral("hello"), 1, 10s));
    const QString settings = run.home() + QStringLiteral("/data/ZK4 Veyra/ui.json");
    QVERIFY(!QFile::exists(settings));

    program.terminate();
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Quitting saved the settings on the way out.
    QVERIFY(QFile::exists(settings));
    const QString log = run.log();
    QVERIFY2(inOrder(log, {QStringLiteral("[app] font: system\n"),
                           QStringLiteral("[app] app start --lang fr lang=auto theme=dark bundle=none\n"),
                           QStringLiteral("[notify] skipped: not running from an .app bundle\n")}) >= 0,
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("language fr")));
}

void tst_Program::probeSavesWithTheSimulatedManager() {
    // No NetworkManager on the system bus: the simulated system client answers.
    ProgramRun run;
    run.setEnv(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/zk4-no-bus"));
    QProcess &program = run.start({QStringLiteral("--probe-vpn")});
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(),
             QByteArray("probe-vpn: manager simulated\nprobe-vpn: ok (save allowed; status 1)\n"));
    const QString log = run.log();
    QVERIFY(inOrder(log, {QStringLiteral("[app] font: system\n"),
                          QStringLiteral("[app] probe-vpn: manager simulated\n"),
                          QStringLiteral("[app] probe-vpn: ok (save allowed; status 1)\n")}) >= 0);
    QVERIFY(!log.contains(QStringLiteral("app start")));
}

void tst_Program::probeSavesWithNetworkManager() {
    MockNetworkManager nm;
    QVERIFY(nm.isUp());
    ProgramRun run;
    run.setEnv(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), nm.address());
    QProcess &program = run.start({QStringLiteral("--probe-vpn")});
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(),
             QByteArray("probe-vpn: manager NetworkManager\nprobe-vpn: ok (save allowed; status 1)\n"));
    // The probe's connection was saved and removed again.
    const QDBusMessage left =
        nm.call(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                QStringLiteral("org.freedesktop.NetworkManager.Settings"), QStringLiteral("ListConnections"));
    QCOMPARE(left.type(), QDBusMessage::ReplyMessage);
    QVERIFY(qdbus_cast<QList<QDBusObjectPath>>(left.arguments().value(0)).isEmpty());
    QVERIFY(run.log().contains(QStringLiteral("[ikev2] system VPN manager: NetworkManager\n")));
}

void tst_Program::secondLaunchHandsOver() {
    ServiceDouble service;
    ProgramRun run;
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &first = run.start({});
    QVERIFY(service.waitForRequest(QStringLiteral("hello"), 1, 10s));
    QVERIFY(!run.log().contains(QStringLiteral("window show")));

    QProcess &second = run.start({QStringLiteral("--show")});
    QVERIFY(ProgramRun::finished(second));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(run.waitForLog(QStringLiteral("[ui] window show")));
    const QString log = run.log();
    QVERIFY(log.contains(QStringLiteral("[app] already running: asked it to show the window")));
    QVERIFY(log.contains(QStringLiteral("[app] opened again: show the window")));
    QCOMPARE(log.count(QStringLiteral("[app] app start")), 1);
    QCOMPARE(service.connectionsAccepted(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    // A picture is made beside the running program, not handed to it.
    const QString shot = run.home() + QStringLiteral("/beside.png");
    QProcess &picture = run.start({QStringLiteral("--screenshot"), shot});
    QVERIFY(ProgramRun::finished(picture));
    QCOMPARE(picture.exitCode(), 0);
    QVERIFY(QFile::exists(shot));
}

void tst_Program::liveCaptureOnUsr1() {
    ProgramRun run;
    QProcess &program =
        run.start({QStringLiteral("--status"),
                   qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/connected.json"),
                   QStringLiteral("--show")});
    QVERIFY(run.waitForLog(QStringLiteral("[ui] window show")));
    const QString path = run.home() + QStringLiteral("/zk4-build/shots/live.png");

    // A fresh home has no folder for it: the capture makes it.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    ::kill(pid_t(program.processId()), SIGUSR1);
    QVERIFY(run.waitForLog(QStringLiteral("[app] live capture ") + path + QLatin1Char('\n')));
    QCOMPARE(QImage(path).size(), QSize(800, 1280));
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitCode(), 0);
}

void tst_Program::installedProgramRegistersAtLogin() {
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral(ZK4_CMAKE), {QStringLiteral("--install"), QStringLiteral(ZK4_BUILD_DIR),
                                              QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QVERIFY(QFile::exists(prefix.filePath(QStringLiteral("share/applications/zk4vpn.desktop"))));
    QVERIFY(QFile::exists(prefix.filePath(QStringLiteral("share/zk4vpn/Resources/en.json"))));

    const QString installed = prefix.filePath(QStringLiteral("bin/zk4vpn"));
    ProgramRun run(installed);
    QProcess &program = run.start({});
    QVERIFY(run.waitForLog(QStringLiteral("autostart registered")));
    program.terminate();
    QVERIFY(ProgramRun::finished(program));

    const QString log = run.log();
    QVERIFY2(log.contains(QStringLiteral("[app] app start  lang=auto theme=dark bundle=zk4vpn\n")),
             qPrintable(log));
    const QByteArray entry = readAll(run.home() + QStringLiteral("/config/autostart/zk4vpn.desktop"));
    QVERIFY2(entry.contains("\nExec=\"" + installed.toUtf8() + "\"\n"), entry.constData());
}

ZK4_TEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
