// Start-up cost of the program. Run by hand; prints:
//  - the time from the start of a process to the first painted frame of the panel's root view, the
//    panel showing the connected review fixture (the process runs the program's own launch sequence,
//    then shows the panel at once instead of after the 0.8 s of "--show"), over several runs;
//  - the resident memory of the real program against the demo service, idle in the tray and with the
//    panel open, and whether the web engine got loaded.
//
//   bench_startup [runs]
//
// Without a display the program runs offscreen (QT_QPA_PLATFORM=offscreen), which paints the same frame.

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/unbundled_notifications.h"
#include "platform/color_scheme.h"
#include "shell/panel_controller.h"
#include "shell/panel_view.h"

#include "common/private_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const QString kChildOption = QStringLiteral("--first-frame-child");

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Lets the first paint of the view happen, then prints the monotonic time and ends the process.
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        std::printf("%lld\n", static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return true;
    }
};

int firstFrameChild(int argc, char **argv, const QString &fixture, const QString &home) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FixedColorScheme scheme(true);
    UnbundledNotifications notifications;
    AppParts parts;
    parts.socketPath = home + QStringLiteral("/no-service.sock");
    parts.scheme = &scheme;
    parts.notifications = &notifications;
    AppDelegate delegate(std::move(parts),
                         CommandLine({QStringLiteral("--status"), fixture, QStringLiteral("--no-service")}));
    delegate.applicationDidFinishLaunching();
    FirstFrame frame;
    delegate.panel()->view()->installEventFilter(&frame);
    delegate.panel()->show();
    return QApplication::exec();
}

// Milliseconds from just before the process is started to its first painted frame; negative on failure.
double firstFrameMs(const QString &self) {
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(privateEnvironment(home.path()));
    const qint64 started = monotonicNs();
    child.start(self, {kChildOption, QStringLiteral(ZK4_CONNECTED_FIXTURE), home.path()});
    if (!child.waitForFinished(30000) || child.exitCode() != 0) return -1;
    bool ok = false;
    const qint64 painted = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? double(painted - started) / 1e6 : -1;
}

double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

bool mapsWebEngine(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

void memoryFigures(QTextStream &out) {
    QTemporaryDir home;
    const QString socket = home.filePath(QStringLiteral("rpc.sock"));
    QProcess service;
    service.start(QStringLiteral(ZK4_DEMO_SERVICE),
                  {QStringLiteral("--socket"), socket, QStringLiteral("--scenario"),
                   QStringLiteral(ZK4_DEMO_SCENARIO)});
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000)) {
        out << "resident memory: the demo service did not start\n";
        return;
    }
    QProcessEnvironment env = privateEnvironment(home.path());
    env.insert(QStringLiteral("ZK4_RPC_SOCKET"), socket);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZK4_PROGRAM), {});
    if (!waitForLog(home.path(), QStringLiteral("[rpc] hello ok"), 10000)) {
        out << "resident memory: the program did not reach the demo service\n";
        return;
    }
    // Let the start-up requests settle.
    QTest::qWait(2000);
    const double tray = residentMiB(program.processId());

    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QStringLiteral(ZK4_PROGRAM), {});
    again.waitForFinished(10000);
    waitForLog(home.path(), QStringLiteral("[ui] window show"), 5000);
    QTest::qWait(1000);
    const double panel = residentMiB(program.processId());
    const bool webEngine = mapsWebEngine(program.processId());

    out << QStringLiteral("resident memory after start against the demo service: %1 MiB (tray only), %2 MiB "
                          "(panel open)\n")
               .arg(tray, 0, 'f', 1)
               .arg(panel, 0, 'f', 1);
    out << "web engine loaded: " << (webEngine ? "yes" : "no") << "\n";
    program.terminate();
    program.waitForFinished(5000);
    service.terminate();
    service.waitForFinished(5000);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == kChildOption)
        return firstFrameChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    QTextStream out(stdout);

    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = firstFrameMs(QCoreApplication::applicationFilePath());
        if (ms < 0) {
            out << "first frame: run " << i + 1 << " failed\n";
            return 1;
        }
        times.append(ms);
    }
    std::sort(times.begin(), times.end());
    out << QStringLiteral("process start to first painted frame (connected fixture, %1 runs): median %2 ms, "
                          "min %3 ms, max %4 ms\n")
               .arg(runs)
               .arg(times.at(times.size() / 2), 0, 'f', 1)
               .arg(times.first(), 0, 'f', 1)
               .arg(times.last(), 0, 'f', 1);
    out.flush();
    memoryFigures(out);
    return 0;
}
