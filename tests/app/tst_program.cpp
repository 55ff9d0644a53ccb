#include "doubles/mock_network_manager.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "doubles/x_session.h"
#include "program_run.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The times the program's thread named `name` was woken (its voluntary context switches); -1 when there
// is no such thread.
qint64 wakeUps(qint64 pid, const QString &name) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readAll(tasks + QLatin1Char('/') + task + QStringLiteral("/comm")).trimmed() != name.toLatin1())
            continue;
        for (const QByteArray &line :
             readAll(tasks + QLatin1Char('/') + task + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLongLong();
    }
    return -1;
}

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
    void mapsNoSystemLibraryInTheTray();
    void heldBackCountersAreWrittenWhenEnded_data();
    void heldBackCountersAreWrittenWhenEnded();
    void probeSavesWithTheSimulatedManager();
    void probeSavesWithNetworkManager();
    void secondLaunchHandsOver();
    void liveCaptureOnUsr1();
    void clockTicksWithoutXRoundTrips();
    void installedProgramRegistersAtLogin();
    void installPutsTheIconWhereTheEntryNamesIt();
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

namespace {

QJsonObject withCounters(int seq, qint64 rx, qint64 tx, const QString &state = QStringLiteral("connected")) {
    return {{QStringLiteral("run_id"), QStringLiteral("r")},
            {QStringLiteral("seq"), seq},
            {QStringLiteral("state"), state},
            {QStringLiteral("tunnel"),
             QJsonObject{{QStringLiteral("since"), QStringLiteral("2026-03-14T08:00:00Z")},
                         {QStringLiteral("rx_bytes"), rx},
                         {QStringLiteral("tx_bytes"), tx}}}};
}

std::pair<qint64, qint64> totalsIn(const QString &file) {
    // ui.json keeps a session's totals as [received, sent].
    const QJsonArray totals = QJsonDocument::fromJson(readAll(file))
                                  .object()
                                  .value(QStringLiteral("session_totals"))
                                  .toObject()
                                  .value(QStringLiteral("2026-03-14T08:00:00Z"))
                                  .toArray();
    return {totals.at(0).toInteger(-1), totals.at(1).toInteger(-1)};
}

} // namespace

// OpenSSL, the keyring, libzip and PAM (and what they bring: GIO, Kerberos' crypto …) are mapped by the
// first approval, saved password, certificate, diagnostics package or password check, not by a launch.
void tst_Program::mapsNoSystemLibraryInTheTray() {
    ServiceDouble service;
    ProgramRun run;
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &program = run.start({});
    QVERIFY(run.waitForLog(QStringLiteral("[rpc] hello ok")));
    QTest::qWait(500);

    const QString maps =
        QString::fromLatin1(readAll(QStringLiteral("/proc/%1/maps").arg(program.processId())));
    QVERIFY(maps.contains(QStringLiteral("libQt6Widgets")));
    for (const QString &library :
         {QStringLiteral("libcrypto"), QStringLiteral("libsecret"), QStringLiteral("libgio"),
          QStringLiteral("libzip"), QStringLiteral("libpam"), QStringLiteral("system_libraries")})
        QVERIFY2(!maps.contains(library), qPrintable(library));

    program.terminate();
    QVERIFY(ProgramRun::finished(program));
}

void tst_Program::heldBackCountersAreWrittenWhenEnded_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (the session, a service manager)") << int(SIGTERM);
    QTest::newRow("SIGINT (a terminal)") << int(SIGINT);
}

// Counters are written at most once a minute while traffic flows; the newest must not be lost when the
// program is ended in between.
void tst_Program::heldBackCountersAreWrittenWhenEnded() {
    QFETCH(int, signal);
    ServiceDouble service;
    service.setReply(QStringLiteral("status"), ScriptedReply::withResult(withCounters(1, 1000, 100)));
    ProgramRun run;
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &program = run.start({});
    const QString settings = run.home() + QStringLiteral("/data/ZK4 Veyra/ui.json");
    // The first counters after a quiet minute are written at once.
    QTRY_COMPARE_WITH_TIMEOUT(totalsIn(settings), (std::pair<qint64, qint64>(1000, 100)), 10000);
    QVERIFY(
        service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), withCounters(2, 5000, 700)}}));
    // A later event that logs a line: once it is there, the counters before it have been applied.
    QVERIFY(service.pushEvent(
        QStringLiteral("state"),
        {{QStringLiteral("status"), withCounters(3, 5000, 700, QStringLiteral("reconnecting"))}}));
    QVERIFY(run.waitForLog(QStringLiteral("[ui] state connected -> reconnecting")));
    QCOMPARE(totalsIn(settings), (std::pair<qint64, qint64>(1000, 100)));

    ::kill(pid_t(program.processId()), signal);
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(totalsIn(settings), (std::pair<qint64, qint64>(5000, 700)));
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

// Under X the session clock, repainted each second, waits on no reply from the server: Qt's X reader,
// which wakes for each reply and event, sleeps while the connected panel is shown and idle.
void tst_Program::clockTicksWithoutXRoundTrips() {
    const XSession x;
    if (!x.available()) QSKIP("no Xvfb");
    ProgramRun run;
    const QProcessEnvironment env = x.environment(QProcessEnvironment::systemEnvironment());
    run.setEnv(QStringLiteral("DISPLAY"), env.value(QStringLiteral("DISPLAY")));
    run.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess &program =
        run.start({QStringLiteral("--status"),
                   qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/connected.json"),
                   QStringLiteral("--show")});
    QVERIFY(run.waitForLog(QStringLiteral("[ui] window show")));
    QTest::qWait(2000);

    const qint64 before = wakeUps(program.processId(), QStringLiteral("QXcbEventQueue"));
    QVERIFY(before >= 0);
    QTest::qWait(6000);
    // Each tick woke it twice before (the sync and its reply); now only an event of the server's would.
    QCOMPARE_LE(wakeUps(program.processId(), QStringLiteral("QXcbEventQueue")) - before, 2);

    program.terminate();
    QVERIFY(ProgramRun::finished(program));
}

void tst_Program::installedProgramRegistersAtLogin() {
    QTemporaryDir prefix;
    QVERIFY(installBuildInto(prefix.path()));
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

void tst_Program::installPutsTheIconWhereTheEntryNamesIt() {
    QTemporaryDir prefix;
    QVERIFY(installBuildInto(prefix.path()));

    QString icon;
    for (const QByteArray &line :
         readAll(prefix.filePath(QStringLiteral("share/applications/zk4vpn.desktop"))).split('\n'))
        if (line.startsWith("Icon=")) icon = QString::fromUtf8(line.mid(5));
    QCOMPARE(icon, QStringLiteral("zk4vpn"));
    // A theme name, looked up in the hicolor theme: the scalable picture and the usual pixel sizes.
    const QDir theme(prefix.filePath(QStringLiteral("share/icons/hicolor")));
    const QByteArray svg =
        readAll(theme.filePath(QStringLiteral("scalable/apps/") + icon + QStringLiteral(".svg")));
    QVERIFY(svg.startsWith("<svg ") && svg.contains("</svg>"));
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage png(
            theme.filePath(QStringLiteral("%1x%1/apps/").arg(size) + icon + QStringLiteral(".png")));
        QCOMPARE(png.size(), QSize(size, size));
        // Drawn, not blank: the centre carries the glyph or the plate, the corner is transparent.
        QVERIFY(qAlpha(png.pixel(size / 2, size / 2)) == 255);
        QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
    }
}

ZK4_TEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
