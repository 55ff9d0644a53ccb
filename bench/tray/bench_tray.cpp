// The program beside the floor (tray_floor: the smallest Qt Widgets tray program with a hidden panel,
// same compiler and flags), pair by pair, offscreen and, when Xvfb is installed, under an X server of its
// own with a tray host (trayer). Run by hand; every figure is given with its ratio to the floor measured
// in the same pass, and as the median of the pairs:
//  - exec to tray ready: from just before the process is started to its first turn of the event loop
//    with the tray icon shown (the floor prints it); for the program, the time of its "hello ok" log line
//    against a local service double, which the main thread writes only once the launch is through;
//  - resident memory (and proportional and private memory) idle in the tray, 3 s after ready;
//  - a sign-in page: the program's memory before, while and 4 s after the embedded page (a static page,
//    and one with a focused field whose caret blinks), the wake-ups a second and the CPU of the program
//    and every process below it while the page is shown and idle.
//
//   bench_tray [pairs] [--only start|signin] [--no-x] [--threads] [--program path]
//
// --program measures another build of the program (a copy of its bin/ and lib/ folders) beside the same
// floor, for figures before and after a change.
//
// The pages come from a local HTTP server on 127.0.0.2; the programs run in private homes.

#include "common/private_environment.h"
#include "common/process_readings.h"
#include "doubles/service_double.h"
#include "doubles/test_web_server.h"
#include "doubles/x_session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int kSettleMs = 3000;
constexpr int kPageIdleSeconds = 10;

QString g_program = QStringLiteral(ZK4_PROGRAM);

QTextStream &out() {
    static QTextStream stream(stdout);
    return stream;
}

qint64 nowUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

QJsonObject demoDefaults() {
    QFile file(QStringLiteral(ZK4_DEMO_SCENARIO));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("defaults")).toObject();
}

// One display to run on: offscreen, or the benchmark's X server.
struct Pass {
    QString name;
    const XSession *x = nullptr;

    [[nodiscard]] QProcessEnvironment environment(const QString &home) const {
        return onDisplay(privateEnvironment(home), x);
    }
};

void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
}

// The floor, started and up in its tray.
struct Floor {
    QTemporaryDir home;
    QProcess process;
    double readyMs = -1;

    bool start(const Pass &pass) {
        process.setProcessEnvironment(pass.environment(home.path()));
        const qint64 started = nowUs();
        process.start(QStringLiteral(ZK4_TRAY_FLOOR), {});
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 10000)) return false;
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("ready ")) return false;
        readyMs = double(line.mid(6).toLongLong() - started) / 1000.0;
        return true;
    }
    ~Floor() { stop(process); }
};

// The program against a service double that says hello and reports disconnected, as the demo does.
struct Program {
    QTemporaryDir home;
    ServiceDouble service;
    QProcess process;
    double readyMs = -1;

    Program() {
        const QJsonObject defaults = demoDefaults();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            service.setReply(it.key(), ScriptedReply::withResult(it.value()));
    }
    ~Program() { stop(process); }

    [[nodiscard]] QString logPath() const {
        return home.filePath(QStringLiteral("data/ZK4 Veyra/logs/ui.log"));
    }

    // The local time at which the log first holds `text`, in µs since the epoch; nullopt when not in time.
    std::optional<qint64> logTime(const QString &text, int ms) {
        std::optional<qint64> at;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(logPath());
                if (!file.open(QIODevice::ReadOnly)) return false;
                for (const QByteArray &line : file.readAll().split('\n')) {
                    if (!line.contains(text.toUtf8())) continue;
                    const QDateTime time = QDateTime::fromString(QString::fromLatin1(line.left(23)),
                                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                    if (time.isValid()) at = time.toMSecsSinceEpoch() * 1000;
                    return true;
                }
                return false;
            },
            ms);
        return at;
    }

    bool start(const Pass &pass) {
        QProcessEnvironment env = pass.environment(home.path());
        env.insert(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
        process.setProcessEnvironment(env);
        const qint64 started = nowUs();
        process.start(g_program, {});
        const std::optional<qint64> ready = logTime(QStringLiteral("[rpc] hello ok"), 15000);
        if (!ready) return false;
        // The log has whole milliseconds: the line was written within the millisecond it names.
        readyMs = (double(*ready - started) + 500.0) / 1000.0;
        return true;
    }

    [[nodiscard]] bool waitForLog(const QString &text, int ms) { return ::waitForLog(home.path(), text, ms); }
};

void startAndTray(const Pass &pass, int pairs) {
    QList<double> floorReady, programReady, readyRatio, floorRss, programRss, rssRatio, pssRatio, floorPss,
        programPss, floorPrivate, programPrivate;
    for (int i = 0; i < pairs; ++i) {
        // The order alternates, so neither always starts on a warmer cache.
        Floor floor;
        Program program;
        const bool ok =
            i % 2 ? floor.start(pass) && program.start(pass) : program.start(pass) && floor.start(pass);
        if (!ok) {
            out() << pass.name << ": pair " << i + 1 << " did not come up\n";
            out().flush();
            continue;
        }
        QTest::qWait(kSettleMs);
        const Memory f = memoryOf(floor.process.processId());
        const Memory p = memoryOf(program.process.processId());
        floorReady << floor.readyMs;
        programReady << program.readyMs;
        readyRatio << program.readyMs / floor.readyMs;
        floorRss << f.rss;
        programRss << p.rss;
        rssRatio << p.rss / f.rss;
        floorPss << f.pss;
        programPss << p.pss;
        pssRatio << p.pss / f.pss;
        floorPrivate << f.privateMiB;
        programPrivate << p.privateMiB;
    }
    out() << QStringLiteral("%1, %2 pairs: exec to tray ready %3 ms against %4 ms (median of ratios %5×); "
                            "in the tray %6 MiB resident against %7 MiB (%8×), proportional %9 against %10 "
                            "MiB (%11×), private %12 against %13 MiB\n")
                 .arg(pass.name)
                 .arg(readyRatio.size())
                 .arg(median(programReady), 0, 'f', 1)
                 .arg(median(floorReady), 0, 'f', 1)
                 .arg(median(readyRatio), 0, 'f', 2)
                 .arg(median(programRss), 0, 'f', 1)
                 .arg(median(floorRss), 0, 'f', 1)
                 .arg(median(rssRatio), 0, 'f', 2)
                 .arg(median(programPss), 0, 'f', 1)
                 .arg(median(floorPss), 0, 'f', 1)
                 .arg(median(pssRatio), 0, 'f', 2)
                 .arg(median(programPrivate), 0, 'f', 1)
                 .arg(median(floorPrivate), 0, 'f', 1);
    out().flush();
}

QByteArray staticPage() {
    return "<!doctype html><html><head><meta name=\"zk4-theme\" content=\"auto\"><style>body{font:14px "
           "sans-serif;"
           "background:var(--zk4-bg);color:var(--zk4-ink)}</style></head><body><h1>Northwind Logistics</h1>"
           "<p>Sign in with your company account.</p><p>This page has nothing that moves.</p></body></html>";
}

QByteArray caretPage() {
    return "<!doctype html><html><head><meta name=\"zk4-theme\" content=\"auto\"></head><body>"
           "<h1>Northwind Logistics</h1><form><input name=user autofocus><input name=pass type=password>"
           "</form></body></html>";
}

QJsonObject authenticating(const QJsonObject &base, const QString &loginUrl, int seq) {
    QJsonObject status = base;
    status.insert(QStringLiteral("seq"), seq);
    status.insert(QStringLiteral("state"), QStringLiteral("authenticating"));
    status.insert(QStringLiteral("login_url"), loginUrl);
    return status;
}

int engineProcesses(qint64 pid) {
    int count = 0;
    for (const qint64 child : processTree(pid))
        if (child != pid) ++count;
    return count;
}

struct SignInFigures {
    Memory before, during, after;
    double treeDuring = 0; // resident MiB of the program and every process below it
    int processesAfter = 0;
    Memory floorAfter;
    Figures page;
    Figures floor;
};

std::optional<SignInFigures> signInOnce(const Pass &pass, const QByteArray &html, bool threads) {
    TestWebServer server;
    if (!server.listening()) return std::nullopt;
    server.setPage(QStringLiteral("/login"), html);
    Floor floor;
    Program program;
    if (!program.start(pass) || !floor.start(pass)) return std::nullopt;
    QTest::qWait(kSettleMs);
    SignInFigures result;
    const qint64 pid = program.process.processId();
    result.before = memoryOf(pid);
    const QJsonObject base = demoDefaults().value(QStringLiteral("status")).toObject();
    program.service.setReply(
        QStringLiteral("status"),
        ScriptedReply::withResult(authenticating(base, server.url(QStringLiteral("/login?login=1")), 5)));
    program.service.pushEvent(
        QStringLiteral("state"),
        {{QStringLiteral("status"), authenticating(base, server.url(QStringLiteral("/login?login=1")), 5)}});
    if (!program.waitForLog(QStringLiteral("[web] sign-in page shown"), 30000)) {
        out() << pass.name << ": the sign-in page was not shown\n";
        return std::nullopt;
    }
    QTest::qWait(kSettleMs);
    const QList<qint64> tree = processTree(pid);
    const Reading pageBefore = readTree(tree);
    const Reading floorBefore = readTree({floor.process.processId()});
    QTest::qWait(kPageIdleSeconds * 1000);
    result.page = figures(pageBefore, readTree(processTree(pid)), kPageIdleSeconds);
    result.floor = figures(floorBefore, readTree({floor.process.processId()}), kPageIdleSeconds);
    result.during = memoryOf(pid);
    for (const qint64 each : processTree(pid))
        result.treeDuring += memoryOf(each).rss;
    if (threads)
        for (auto it = result.page.perThread.cbegin(); it != result.page.perThread.cend(); ++it)
            out() << "      " << it.key() << ": " << it.value() << "\n";

    QJsonObject connected = base;
    connected.insert(QStringLiteral("seq"), 6);
    connected.insert(QStringLiteral("state"), QStringLiteral("connected"));
    program.service.setReply(QStringLiteral("status"), ScriptedReply::withResult(connected));
    program.service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), connected}});
    (void)QTest::qWaitFor([&] { return engineProcesses(pid) == 0; }, 10000);
    QTest::qWait(4000);
    result.after = memoryOf(pid);
    result.processesAfter = engineProcesses(pid);
    result.floorAfter = memoryOf(floor.process.processId());
    return result;
}

void signIn(const Pass &pass, int pairs, bool threads) {
    const QList<QPair<QString, QByteArray>> pages{{QStringLiteral("static page"), staticPage()},
                                                  {QStringLiteral("blinking caret"), caretPage()}};
    for (const auto &[label, html] : pages) {
        QList<double> before, during, tree, after, growth, wakeups, cpu, floorWakeups, threadsAfter,
            privateAfter, floorAfter, afterRatio;
        int left = 0;
        for (int i = 0; i < pairs; ++i) {
            const std::optional<SignInFigures> f = signInOnce(pass, html, threads);
            if (!f) continue;
            before << f->before.rss;
            during << f->during.rss;
            tree << f->treeDuring;
            after << f->after.rss;
            growth << f->after.rss - f->before.rss;
            privateAfter << f->after.privateMiB - f->before.privateMiB;
            threadsAfter << f->after.threads - f->before.threads;
            wakeups << f->page.wakeupsPerSecond;
            cpu << f->page.cpuPercent;
            floorWakeups << f->floor.wakeupsPerSecond;
            floorAfter << f->floorAfter.rss;
            afterRatio << f->after.rss / f->floorAfter.rss;
            left = std::max(left, f->processesAfter);
        }
        out() << QStringLiteral(
                     "%1, sign-in %2, %3 runs: program %4 MiB before, %5 MiB while (with its "
                     "processes %6 MiB), %7 MiB after (+%8 MiB, private +%9 MiB, threads +%10, %11 "
                     "processes left; floor %15 MiB, %16×); shown and idle %12 wake-ups/s and %13 % CPU "
                     "(floor %14 wake-ups/s)\n")
                     .arg(pass.name, label)
                     .arg(before.size())
                     .arg(median(before), 0, 'f', 1)
                     .arg(median(during), 0, 'f', 1)
                     .arg(median(tree), 0, 'f', 1)
                     .arg(median(after), 0, 'f', 1)
                     .arg(median(growth), 0, 'f', 1)
                     .arg(median(privateAfter), 0, 'f', 1)
                     .arg(median(threadsAfter), 0, 'f', 0)
                     .arg(left)
                     .arg(median(wakeups), 0, 'f', 1)
                     .arg(median(cpu), 0, 'f', 2)
                     .arg(median(floorWakeups), 0, 'f', 2)
                     .arg(median(floorAfter), 0, 'f', 1)
                     .arg(median(afterRatio), 0, 'f', 2);
        out().flush();
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool threads = arguments.removeAll(QStringLiteral("--threads")) > 0;
    const bool noX = arguments.removeAll(QStringLiteral("--no-x")) > 0;
    QString only;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--only"));
        at >= 0 && at + 1 < arguments.size()) {
        only = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--program"));
        at >= 0 && at + 1 < arguments.size()) {
        g_program = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const int pairs = arguments.isEmpty() ? 5 : std::max(1, arguments.first().toInt());

    std::unique_ptr<XSession> x;
    if (!noX) x = std::make_unique<XSession>();
    QList<Pass> passes{{QStringLiteral("offscreen"), nullptr}};
    if (x && x->available())
        passes.append(
            {x->hasTray() ? QStringLiteral("X (Xvfb, trayer)") : QStringLiteral("X (Xvfb, no tray)"),
             x.get()});
    for (const Pass &pass : passes) {
        if (only.isEmpty() || only == QLatin1String("start")) startAndTray(pass, pairs);
        if (only.isEmpty() || only == QLatin1String("signin")) signIn(pass, pairs, threads);
    }
    return 0;
}
