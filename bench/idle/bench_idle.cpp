// Idle cost of the real program against the demo service, beside a minimal Qt tray program (a tray icon
// with a menu, nothing else) run at the same time. Run by hand; for each case it prints, over the same
// window, the wake-ups a second (voluntary context switches of every thread: each one is a thread that
// slept and was woken), the involuntary ones (preempted while running: they follow the machine's load,
// not the program) and the CPU used (utime + stime from /proc, in clock ticks and as a share of one core):
//  - connected with the panel shown (the session clock runs),
//  - connected with the panel hidden.
// The demo service plays a generated scenario: connected from the start, with counters and traffic
// samples that grow every 5 s as a running session's do.
//
//   bench_idle [seconds]         (30 by default)
//   bench_idle --threads …       also each thread's switches
//
// Without a display the programs run offscreen (QT_QPA_PLATFORM=offscreen), which still paints.

#include "common/private_environment.h"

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

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <unistd.h>

namespace {

const QString kTrayChild = QStringLiteral("--tray-child");
constexpr int kPollSeconds = 5;
constexpr int kScenarioMinutes = 10;

// The smallest tray program Qt makes: what a tray item costs by itself.
int trayChild(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setContextMenu(&menu);
    icon.show();
    return QApplication::exec();
}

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

// What /proc says about one process at one moment.
struct Reading {
    qint64 ticks = 0;                  // utime + stime of every thread, in clock ticks
    QMap<QString, qint64> switches;    // per thread ("name/tid"), voluntary
    QMap<QString, qint64> preemptions; // per thread, involuntary
};

QByteArray readProc(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusField(const QByteArray &status, const QByteArray &name) {
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().toLongLong();
    return 0;
}

Reading read(qint64 pid) {
    Reading reading;
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields after the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) reading.ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(tasks.filePath(tid + QStringLiteral("/status")));
        const QString name =
            QString::fromUtf8(readProc(tasks.filePath(tid + QStringLiteral("/comm"))).trimmed());
        reading.switches.insert(name + QLatin1Char('/') + tid,
                                statusField(status, "voluntary_ctxt_switches"));
        reading.preemptions.insert(name + QLatin1Char('/') + tid,
                                   statusField(status, "nonvoluntary_ctxt_switches"));
    }
    return reading;
}

struct Figures {
    double wakeupsPerSecond = 0;
    double preemptedPerSecond = 0;
    qint64 ticks = 0;
    double cpuPercent = 0;
    QMap<QString, qint64> perThread;
};

Figures figures(const Reading &before, const Reading &after, double seconds) {
    Figures f;
    f.ticks = after.ticks - before.ticks;
    f.cpuPercent = double(f.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    qint64 switches = 0;
    for (auto it = after.switches.cbegin(); it != after.switches.cend(); ++it) {
        const qint64 delta = it.value() - before.switches.value(it.key(), 0);
        switches += delta;
        if (delta) f.perThread.insert(it.key(), delta);
    }
    f.wakeupsPerSecond = double(switches) / seconds;
    qint64 preempted = 0;
    for (auto it = after.preemptions.cbegin(); it != after.preemptions.cend(); ++it)
        preempted += it.value() - before.preemptions.value(it.key(), 0);
    f.preemptedPerSecond = double(preempted) / seconds;
    return f;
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
bool measure(QTextStream &out, const QString &self, const QString &caseName, const QStringList &arguments,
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
    QProcessEnvironment env = privateEnvironment(home.path());
    env.insert(QStringLiteral("ZK4_RPC_SOCKET"), socket);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZK4_PROGRAM), arguments);
    QProcess tray;
    tray.setProcessEnvironment(privateEnvironment(home.path()));
    tray.start(self, {kTrayChild});
    bool ok = waitForLog(home.path(), QStringLiteral("[rpc] hello ok"), 10000);
    if (ok && arguments.contains(QStringLiteral("--show")))
        ok = waitForLog(home.path(), QStringLiteral("[ui] window show"), 5000);
    if (!ok) {
        out << caseName << ": the program did not reach the demo service\n";
    } else {
        // Start-up requests, the first traffic poll and the first frames settle first.
        QTest::qWait(6000);
        const Reading programBefore = read(program.processId());
        const Reading trayBefore = read(tray.processId());
        QTest::qWait(seconds * 1000);
        const Reading programAfter = read(program.processId());
        const Reading trayAfter = read(tray.processId());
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
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == kTrayChild) return trayChild(argc, argv);

    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool threads = arguments.removeAll(QStringLiteral("--threads")) > 0;
    const int seconds = arguments.isEmpty() ? 30 : std::max(5, arguments.first().toInt());
    QTextStream out(stdout);
    const QString self = QCoreApplication::applicationFilePath();
    out << "idle cost against the demo service, connected, traffic moving every " << kPollSeconds << " s\n";
    out.flush();
    bool ok = measure(out, self, QStringLiteral("panel shown"), {QStringLiteral("--show")}, seconds, threads);
    out.flush();
    ok = measure(out, self, QStringLiteral("panel hidden"), {}, seconds, threads) && ok;
    return ok ? 0 : 1;
}
