// Idle cost of the real program against the demo service, beside the floor (tray_floor: a tray icon with a
// menu and a 400 × 640 window with two labels, shown when the panel is) run at the same time. Run by hand;
// for each case it prints, over the same window, the wake-ups a second (voluntary context switches of every
// thread: each one is a thread that slept and was woken), the involuntary ones (preempted while running: they
// follow the machine's load, not the program) and the CPU used (utime + stime from /proc, in clock ticks and
// as a share of one core):
//  - connected with the panel shown (the session clock runs),
//  - connected with the panel hidden.
// The demo service plays a generated scenario: connected from the start, with counters and traffic
// samples that grow every 5 s as a running session's do.
//
//   bench_idle [seconds]         (30 by default)
//   bench_idle --threads …       also each thread's switches
//   bench_idle --no-x …          offscreen only
//
// Each case runs offscreen (QT_QPA_PLATFORM=offscreen, which still paints) and, when Xvfb is installed,
// again under an X server of the benchmark's own with a tray host (doubles/x_session.h).

#include "common/private_environment.h"
#include "common/process_readings.h"
#include "doubles/x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

constexpr int kPollSeconds = 5;
constexpr int kScenarioMinutes = 10;

QJsonObject readJson(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject connectedStatus(const QJsonObject &base, int seq, qint64 rx, qint64 tx) {
    QJsonObject status = base;
    status.insert(QStringLiteral("seq"), seq);
    status.insert(QStringLiteral("state"), QStringLiteral("connected"));
    status.insert(QStringLiteral("posture"),
                  QJsonObject{{QStringLiteral("decision"), QStringLiteral("pass")}});
    status.insert(QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("since"), QStringLiteral("$now")},
                                                        {QStringLiteral("mode"), QStringLiteral("full")},
                                                        {QStringLiteral("rx_bytes"), rx},
                                                        {QStringLiteral("tx_bytes"), tx}});
    return status;
}

// The demo scenario's hello, networks and replies, but connected from the start, with the status and
// the traffic samples moving on every 5 s for kScenarioMinutes.
QJsonObject idleScenario(const QJsonObject &demo) {
    QJsonObject defaults = demo.value(QStringLiteral("defaults")).toObject();
    const QJsonObject base = defaults.value(QStringLiteral("status")).toObject();
    const double start = double(QDateTime::currentMSecsSinceEpoch());
    QJsonArray samples;
    qint64 rx = 40'000'000;
    qint64 tx = 3'000'000;
    const auto addSample = [&](double t) {
        samples.append(
            QJsonObject{{QStringLiteral("t"), t}, {QStringLiteral("rx"), rx}, {QStringLiteral("tx"), tx}});
    };
    // Five minutes of history before the start, one sample each 5 s.
    for (int i = 300 / kPollSeconds; i > 0; --i) {
        rx += 180'000 + (i % 7) * 40'000;
        tx += 20'000 + (i % 5) * 6'000;
        addSample(start - i * kPollSeconds * 1000.0);
    }
    int seq = 10;
    defaults.insert(QStringLiteral("status"), connectedStatus(base, seq, rx, tx));
    defaults.insert(QStringLiteral("traffic.get"), QJsonObject{{QStringLiteral("samples"), samples}});

    QJsonArray steps;
    for (int k = 1; k <= kScenarioMinutes * 60 / kPollSeconds; ++k) {
        rx += 150'000 + (k % 9) * 50'000;
        tx += 15'000 + (k % 4) * 9'000;
        addSample(start + k * kPollSeconds * 1000.0);
        if (samples.size() > 300 / kPollSeconds + 1) samples.removeFirst();
        steps.append(QJsonObject{{QStringLiteral("wait"), kPollSeconds * 1000}});
        steps.append(QJsonObject{{QStringLiteral("default"), QStringLiteral("status")},
                                 {QStringLiteral("result"), connectedStatus(base, ++seq, rx, tx)}});
        steps.append(
            QJsonObject{{QStringLiteral("default"), QStringLiteral("traffic.get")},
                        {QStringLiteral("result"), QJsonObject{{QStringLiteral("samples"), samples}}}});
    }
    return QJsonObject{{QStringLiteral("description"), QStringLiteral("connected, traffic moving")},
                       {QStringLiteral("defaults"), defaults},
                       {QStringLiteral("steps"), steps}};
}

void print(QTextStream &out, const QString &label, const Figures &f, bool threads) {
    out << QStringLiteral("  %1 %2 wake-ups/s (%3 preempted/s), %4 ticks, %5 % CPU\n")
               .arg(label, -14)
               .arg(f.wakeupsPerSecond, 5, 'f', 2)
               .arg(f.preemptedPerSecond, 4, 'f', 2)
               .arg(f.ticks, 3)
               .arg(f.cpuPercent, 5, 'f', 3);
    if (!threads) return;
    for (auto it = f.perThread.cbegin(); it != f.perThread.cend(); ++it)
        out << "      " << it.key() << ": " << it.value() << "\n";
}

// One case: the program (with `arguments`) and the tray program side by side, measured over `seconds`
// after both have settled. False when the program does not come up.
bool measure(QTextStream &out, const XSession *x, const QString &caseName, const QStringList &arguments,
             int seconds, bool threads) {
    QTemporaryDir home;
    const QString socket = home.filePath(QStringLiteral("rpc.sock"));
    const QString scenarioPath = home.filePath(QStringLiteral("idle.json"));
    {
        QFile scenario(scenarioPath);
        if (!scenario.open(QIODevice::WriteOnly)) return false;
        scenario.write(QJsonDocument(idleScenario(readJson(QStringLiteral(ZK4_DEMO_SCENARIO)))).toJson());
    }
    QProcess service;
    service.start(QStringLiteral(ZK4_DEMO_SERVICE),
                  {QStringLiteral("--socket"), socket, QStringLiteral("--scenario"), scenarioPath});
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000)) {
        out << caseName << ": the demo service did not start\n";
        return false;
    }
    const QProcessEnvironment trayEnv = onDisplay(privateEnvironment(home.path()), x);
    QProcessEnvironment env = trayEnv;
    env.insert(QStringLiteral("ZK4_RPC_SOCKET"), socket);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZK4_PROGRAM), arguments);
    QProcess tray;
    tray.setProcessEnvironment(trayEnv);
    tray.start(QStringLiteral(ZK4_TRAY_FLOOR), arguments);
    bool ok = waitForLog(home.path(), QStringLiteral("[rpc] hello ok"), 10000);
    if (ok && arguments.contains(QStringLiteral("--show")))
        ok = waitForLog(home.path(), QStringLiteral("[ui] window show"), 5000);
    if (!ok) {
        out << caseName << ": the program did not reach the demo service\n";
    } else {
        // Start-up requests, the first traffic poll and the first frames settle first.
        QTest::qWait(6000);
        const Reading programBefore = readTree({program.processId()});
        const Reading trayBefore = readTree({tray.processId()});
        QTest::qWait(seconds * 1000);
        const Reading programAfter = readTree({program.processId()});
        const Reading trayAfter = readTree({tray.processId()});
        out << caseName << " (" << seconds << " s):\n";
        print(out, QStringLiteral("zk4vpn"), figures(programBefore, programAfter, seconds), threads);
        print(out, QStringLiteral("minimal tray"), figures(trayBefore, trayAfter, seconds), threads);
    }
    for (QProcess *process : {&program, &tray, &service}) {
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool threads = arguments.removeAll(QStringLiteral("--threads")) > 0;
    const bool noX = arguments.removeAll(QStringLiteral("--no-x")) > 0;
    const int seconds = arguments.isEmpty() ? 30 : std::max(5, arguments.first().toInt());
    QTextStream out(stdout);
    out << "idle cost against the demo service, connected, traffic moving every " << kPollSeconds << " s\n";
    out.flush();
    std::unique_ptr<XSession> x;
    if (!noX) x = std::make_unique<XSession>();
    bool ok = true;
    for (const XSession *display :
         {static_cast<const XSession *>(nullptr), static_cast<const XSession *>(x.get())}) {
        if (display && !display->available()) continue;
        const QString where = display ? QStringLiteral(" under X") : QStringLiteral(" offscreen");
        ok = measure(out, display, QStringLiteral("panel shown") + where, {QStringLiteral("--show")}, seconds,
                     threads) &&
             ok;
        out.flush();
        ok = measure(out, display, QStringLiteral("panel hidden") + where, {}, seconds, threads) && ok;
        out.flush();
        if (!x) break;
    }
    return ok ? 0 : 1;
}
