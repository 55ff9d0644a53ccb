#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "program_run.h"
#include "service/rpc_client.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// How long the fault rounds go on; CI keeps the default, a person may soak for hours.
std::chrono::seconds soakTime() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZK4_SOAK_SECONDS", &ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 60);
}

// QtTest ends a test function after five minutes unless told otherwise; a soak of hours gets its time
// and a margin. Set before main(), where QtTest reads it.
[[maybe_unused]] const bool g_watchdogAllowance = [] {
    if (qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) return false;
    const auto allowance = std::chrono::milliseconds(soakTime()) + std::chrono::minutes(10);
    return qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(allowance.count())));
}();

constexpr int kBurstEvents = 200'000;
// A state in every so many events of a burst. The sanitizers' allocator, which keeps what it held at the
// peak in its own free lists whatever the program does, gets the lighter mix.
#ifdef ZK4_SANITIZED
constexpr int kStateEvery = 1000;
#else
constexpr int kStateEvery = 10;
#endif
constexpr qsizetype kLineLimit = 16 * 1024 * 1024;
// The link waits this long after a loss before it connects again.
constexpr auto kReconnectDelay = 2000ms;
// What a loaded machine may add to the delay, and what the sanitizers' own bookkeeping may add to the
// resident memory (their quarantine holds freed memory back on purpose).
constexpr auto kSchedulingSlack = 1500ms;
#ifdef ZK4_SANITIZED
constexpr qint64 kMemorySlackKiB = 96 * 1024;
#else
constexpr qint64 kMemorySlackKiB = 8 * 1024;
#endif
constexpr qint64 kLogRotateBytes = 2'000'000;
// A log line that says what a service sent quotes at most a few KiB of it.
constexpr qint64 kLogLineSlackBytes = 64 * 1024;
constexpr qint64 kUiJsonMaxBytes = 64 * 1024;

// The process's own resident memory (anonymous: heap, stacks) in KiB, from /proc; -1 when it cannot be
// read. The library pages it maps are left out: they come and go with the code a fault happens to run
// and are the system's to drop, not memory the program holds.
qint64 residentKiB(qint64 pid) {
    const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("RssAnon:\\s+(\\d+) kB")).match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QJsonObject snapshot(qint64 seq, const QString &state = QStringLiteral("connected")) {
    QJsonObject snap = QJsonDocument::fromJson(readAll(qEnvironmentVariable("ZK4_SOURCE_DIR") +
                                                       QStringLiteral("/tests/fixtures/connected.json")))
                           .object();
    snap.insert(QStringLiteral("seq"), seq);
    snap.insert(QStringLiteral("state"), state);
    return snap;
}

// One figure of the run, for the README.
struct Figures {
    qint64 startKiB = 0;
    qint64 peakKiB = 0;
    qint64 worstAfterKiB = 0;
    QList<qint64> programReconnectMs;
    QList<qint64> clientReconnectMs;
};

QString msList(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty()) return QStringLiteral("none");
    return QStringLiteral("%1 runs, %2–%3 ms, median %4 ms")
        .arg(values.size())
        .arg(values.first())
        .arg(values.last())
        .arg(values.at(values.size() / 2));
}

} // namespace

// The built program against the service double for a while, with every fault the link meets in life:
// floods, garbage, the longest lines, replies cut off by a drop, late and missing replies, a service
// that restarts every few seconds, and the panel shown and drawn on the way. An RPC client in this
// process meets the same drops, so that what a user cannot see from outside (every request that was
// waiting fails at once) is checked too.
class tst_Soak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programSurvivesFaults();

private:
    void burst(int round);
    void garbage(int round);
    void longestLines(int round);
    void restartService();
    void dropClientMidReply();
    void showPanel();
    [[nodiscard]] bool fence(const QString &name, std::chrono::milliseconds timeout = 120s);
    [[nodiscard]] bool logHas(const QString &line) const;
    void checkMemoryBack(const char *after);
    void checkFiles();
    void sample() { m_figures.peakKiB = std::max(m_figures.peakKiB, residentKiB(m_pid)); }
    [[nodiscard]] bool waitSampling(const std::function<bool()> &until, std::chrono::milliseconds timeout);

    std::unique_ptr<ProgramRun> m_run;
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<ServiceDouble> m_clientService;
    std::unique_ptr<RpcClient> m_client;
    QProcess *m_program = nullptr;
    qint64 m_pid = 0;
    qint64 m_seq = 1;
    int m_fences = 0;
    Figures m_figures;
};

bool tst_Soak::waitSampling(const std::function<bool()> &until, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!until()) {
        if (clock.elapsed() > timeout.count()) return false;
        sample();
        QTest::qWait(20);
    }
    return true;
}

// Proves that the program has handled everything written before it: a notice whose code the program
// logs on arrival ("[rpc] event notice <code>").
bool tst_Soak::fence(const QString &name, std::chrono::milliseconds timeout) {
    const QString code = QStringLiteral("SOAK-%1-%2").arg(name).arg(++m_fences);
    if (!m_service->pushEvent(QStringLiteral("notice"), {{QStringLiteral("code"), code}})) return false;
    const QString line = QStringLiteral("[rpc] event notice ") + code + QLatin1Char('\n');
    return waitSampling([&] { return logHas(line); }, timeout);
}

// The log may have rotated since the line was written.
bool tst_Soak::logHas(const QString &line) const {
    return m_run->log().contains(line) ||
           QString::fromUtf8(readAll(m_run->logPath() + QStringLiteral(".1"))).contains(line);
}

void tst_Soak::checkMemoryBack(const char *after) {
    // Memory freed by the program goes back to the system a moment later (the allocator trims).
    qint64 now = residentKiB(m_pid);
    QElapsedTimer clock;
    clock.start();
    while (now > m_figures.startKiB + kMemorySlackKiB && clock.elapsed() < 10'000) {
        QTest::qWait(200);
        now = residentKiB(m_pid);
    }
    m_figures.worstAfterKiB = std::max(m_figures.worstAfterKiB, now);
    QVERIFY2(now <= m_figures.startKiB + kMemorySlackKiB,
             qPrintable(QStringLiteral("after %1: %2 KiB resident, started at %3 KiB")
                            .arg(QLatin1String(after))
                            .arg(now)
                            .arg(m_figures.startKiB)));
}

void tst_Soak::burst(int round) {
    // Mostly events the model only logs, a posture change now and then (the panel redraws), and states:
    // one in ten makes the burst's peak a hundred MiB and more, which must not stay resident after it.
    for (int i = 0; i < kBurstEvents; ++i) {
        if (i % 100 == 99)
            QVERIFY(m_service->pushEvent(
                QStringLiteral("posture"),
                {{QStringLiteral("posture"),
                  QJsonObject{{QStringLiteral("decision"),
                               i % 200 == 199 ? QStringLiteral("warn") : QStringLiteral("pass")}}}}));
        else if (i % kStateEvery == kStateEvery - 1)
            QVERIFY(m_service->pushEvent(QStringLiteral("state"),
                                         {{QStringLiteral("status"), snapshot(++m_seq)}}));
        else
            QVERIFY(m_service->pushEvent(QStringLiteral("history")));
        if (i % 5000 == 0) {
            sample();
            QCoreApplication::processEvents();
        }
    }
    QVERIFY2(fence(QStringLiteral("burst")), qPrintable(QStringLiteral("round %1").arg(round)));
    checkMemoryBack("a burst of events");
}

void tst_Soak::garbage(int round) {
    QByteArray lines;
    QRandomGenerator random{quint32(round)};
    for (int i = 0; i < 200; ++i) {
        QByteArray noise(int(random.bounded(1, 400)), Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        lines += noise.replace('\n', ' ') + '\n';
    }
    lines += "\xff\xfe\xfd\n";
    lines +=
        "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"event\":\"notice\",\"code\":\"BAD-\xc3\x28-"
        "\xed\xa0\x80-\xf4\x90\x80\x80\"}}\n";
    lines += "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"event\":\"\xe2\x82\"}}\n";
    lines += "null\n[1,2,3]\n\"text\"\n{\"id\":\"7\",\"result\":{}}\n{\"id\":1e400}\n{\"id\":-1}\n";
    lines += QByteArray(5000, '[') + QByteArray(5000, ']') + '\n';
    lines += "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"event\":\"state\",\"status\":[]}}\n";
    lines += "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"event\":\"cards\",\"cards\":{}}}\n";
    QVERIFY(m_service->writeRaw(lines));
    QVERIFY2(fence(QStringLiteral("garbage")), qPrintable(QStringLiteral("round %1").arg(round)));
}

void tst_Soak::longestLines(int round) {
    // The longest line the link takes, an event whose code fills it: handled, and logged without the
    // log taking all of it.
    const QByteArray head =
        "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"event\":\"notice\",\"code\":\"";
    const QByteArray tail = "\"}}";
    QByteArray line = head + QByteArray(kLineLimit - head.size() - tail.size(), 'L') + tail;
    QCOMPARE(line.size(), kLineLimit);
    QVERIFY(m_service->writeChunks({line + '\n'}, 0ms));
    line.clear();
    QVERIFY2(fence(QStringLiteral("long")), qPrintable(QStringLiteral("round %1").arg(round)));
    checkMemoryBack("the longest line");

    // One byte longer: the link gives up on the connection and comes back after the reconnect delay,
    // counted from when it closed the connection (reading the 16 MiB first takes its own time).
    const int before = m_service->connectionsAccepted();
    QElapsedTimer sinceLoss;
    const QMetaObject::Connection lost =
        connect(m_service.get(), &ServiceDouble::clientDisconnected, this, [&sinceLoss] {
            if (!sinceLoss.isValid()) sinceLoss.start();
        });
    QVERIFY(m_service->writeChunks({QByteArray(kLineLimit + 1, 'x')}, 0ms));
    const bool reconnected = waitSampling([&] { return m_service->connectionsAccepted() > before; }, 30s);
    disconnect(lost);
    QVERIFY(reconnected);
    QVERIFY(sinceLoss.isValid());
    const qint64 back = sinceLoss.elapsed();
    m_figures.programReconnectMs.append(back);
    QVERIFY2(back <= (kReconnectDelay + kSchedulingSlack).count(),
             qPrintable(QStringLiteral("the program came back %1 ms after an overlong line").arg(back)));
    QVERIFY(
        logHas(QStringLiteral("[rpc] line over %1 bytes from the service; reconnecting\n").arg(kLineLimit)));
    QVERIFY(m_service->waitForRequest(QStringLiteral("hello"), before + 1, 10s));
    checkMemoryBack("an overlong line");
}

void tst_Soak::restartService() {
    // The service goes away and comes back a second later; the program's next hello comes once its
    // reconnect delay after the loss has passed.
    const int before = m_service->connectionsAccepted();
    QElapsedTimer clock;
    clock.start();
    m_service->stopListening();
    m_service->dropConnections();
    QTest::qWait(1000);
    QVERIFY(m_service->listen());
    QVERIFY(m_service->waitForConnection(before + 1, kReconnectDelay + kSchedulingSlack + 2s));
    const qint64 back = clock.elapsed();
    m_figures.programReconnectMs.append(back);
    QVERIFY2(back <= (kReconnectDelay + kSchedulingSlack).count(),
             qPrintable(QStringLiteral("the program came back after %1 ms").arg(back)));
    QVERIFY(m_service->waitForRequest(QStringLiteral("hello"), before + 1, 10s));
}

void tst_Soak::dropClientMidReply() {
    // Requests waiting on the client's link (unanswered, late, and one whose reply is cut off by the
    // drop) all fail at once when the link drops, and the link is back after its reconnect delay.
    ServiceDouble &service = *m_clientService;
    const int connections = service.connectionsAccepted();
    service.setReply(QStringLiteral("never"), ScriptedReply::noAnswer());
    service.setReply(QStringLiteral("late"), ScriptedReply::withResult(QJsonObject{}).delayed(60s));
    service.setReply(QStringLiteral("cut"), ScriptedReply::noAnswer());
    QList<std::shared_ptr<std::optional<RpcOutcome>>> outcomes;
    for (const QString &method :
         {QStringLiteral("never"), QStringLiteral("late"), QStringLiteral("never"), QStringLiteral("cut")}) {
        auto outcome = std::make_shared<std::optional<RpcOutcome>>();
        outcomes.append(outcome);
        m_client->call(method, {}, [outcome](const RpcOutcome &out) { *outcome = out; });
    }
    const std::optional<ReceivedRequest> cut = service.waitForRequest(QStringLiteral("cut"));
    QVERIFY(cut);
    const QByteArray reply = ServiceDouble::replyLine(
        cut->rawId, ScriptedReply::withResult(QJsonObject{{QStringLiteral("pad"), QString(200, 'p')}}));
    QVERIFY(service.writeRaw(reply.left(reply.size() / 2)));
    QTest::qWait(20);
    QElapsedTimer clock;
    clock.start();
    service.dropConnections();
    for (const auto &outcome : std::as_const(outcomes)) {
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 2000);
        const RpcError *error = rpcError(**outcome);
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("connection lost"));
    }
    QVERIFY(service.waitForConnection(connections + 1, kReconnectDelay + kSchedulingSlack + 2s));
    const qint64 back = clock.elapsed();
    m_figures.clientReconnectMs.append(back);
    QVERIFY2(back >= kReconnectDelay.count() - 100 && back <= (kReconnectDelay + kSchedulingSlack).count(),
             qPrintable(QStringLiteral("the client came back after %1 ms").arg(back)));
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->hello().isEmpty(), 5000);
}

void tst_Soak::showPanel() {
    // Another launch asks the running program to show the panel; the live capture then draws it.
    QProcess &again = m_run->start({QStringLiteral("--show")});
    QVERIFY(ProgramRun::finished(again, 30s));
    QCOMPARE(again.exitCode(), 0);
    const QString captured = QStringLiteral("[app] live capture ");
    const qsizetype before = m_run->log().count(captured);
    ::kill(pid_t(m_pid), SIGUSR1);
    QVERIFY(waitSampling([&] { return m_run->log().count(captured) > before; }, 30s));
}

void tst_Soak::checkFiles() {
    const QString folder = m_run->home() + QStringLiteral("/data/ZK4 Veyra/");
    const QByteArray settings = readAll(folder + QStringLiteral("ui.json"));
    QVERIFY(!settings.isEmpty());
    QVERIFY(settings.size() <= kUiJsonMaxBytes);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(settings, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.object().value(QStringLiteral("theme")).isString());
    QVERIFY(doc.object().value(QStringLiteral("notifications")).isBool());

    // Both log generations: within the rotation size, whole lines of valid UTF-8, each one stamped.
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\["));
    for (const QString &name : {QStringLiteral("logs/ui.log"), QStringLiteral("logs/ui.log.1")}) {
        const QByteArray log = readAll(folder + name);
        QVERIFY2(log.size() <= kLogRotateBytes + kLogLineSlackBytes,
                 qPrintable(QStringLiteral("%1 holds %2 bytes").arg(name).arg(log.size())));
        if (log.isEmpty()) continue;
        QVERIFY(log.endsWith('\n'));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(log);
        QVERIFY2(!utf8.hasError(), qPrintable(name));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            QVERIFY2(stamped.match(line).hasMatch(),
                     qPrintable(name + QStringLiteral(": ") + line.left(200)));
    }
}

void tst_Soak::programSurvivesFaults() {
    m_service = std::make_unique<ServiceDouble>();
    m_clientService = std::make_unique<ServiceDouble>();
    QVERIFY(m_service->isListening());
    m_service->setReply(QStringLiteral("status"), ScriptedReply::withResult(snapshot(1)));
    // Slow and missing replies throughout: history late, the settings never.
    m_service->setReply(
        QStringLiteral("history.get"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), QJsonArray{}}}).delayed(3s));
    m_service->setReply(QStringLiteral("settings.get"), ScriptedReply::noAnswer());

    m_run = std::make_unique<ProgramRun>();
    m_run->setEnv(QStringLiteral("ZK4_RPC_SOCKET"), m_service->socketPath());
#ifdef ZK4_SANITIZED
    // Keeps the sanitizer's hold on freed memory small enough for the memory checks to mean something.
    m_run->setEnv(QStringLiteral("ASAN_OPTIONS"),
                  qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=32"));
#endif
    QVERIFY(QDir().mkpath(m_run->home() + QStringLiteral("/zk4-build/shots")));
    m_program = &m_run->start({QStringLiteral("--show")});
    QVERIFY(m_program->waitForStarted());
    m_pid = m_program->processId();
    QVERIFY(m_service->waitForRequest(QStringLiteral("hello"), 1, 20s));
    QVERIFY(m_run->waitForLog(QStringLiteral("[ui] window show"), 20s));

    m_client = std::make_unique<RpcClient>(m_clientService->socketPath());
    m_client->start();
    QVERIFY(m_clientService->waitForRequest(QStringLiteral("hello")));

    // The start: up, the panel drawn once, settled.
    showPanel();
    QVERIFY(fence(QStringLiteral("start")));
    QTest::qWait(1000);
    m_figures.startKiB = residentKiB(m_pid);
    m_figures.peakKiB = m_figures.startKiB;
    QVERIFY(m_figures.startKiB > 0);

    QElapsedTimer soak;
    soak.start();
    int round = 0;
    while (round == 0 || soak.elapsed() < std::chrono::milliseconds(soakTime()).count()) {
        ++round;
        burst(round);
        if (QTest::currentTestFailed()) break;
        garbage(round);
        dropClientMidReply();
        restartService();
        if (QTest::currentTestFailed()) break;
        longestLines(round);
        showPanel();
        if (QTest::currentTestFailed()) break;
        QCOMPARE(m_program->state(), QProcess::Running);
    }
    qInfo().noquote() << QStringLiteral("soak: %1 rounds in %2 s; resident %3 KiB at the start, %4 KiB at "
                                        "the peak, at most %5 KiB after a fault")
                             .arg(round)
                             .arg(soak.elapsed() / 1000)
                             .arg(m_figures.startKiB)
                             .arg(m_figures.peakKiB)
                             .arg(m_figures.worstAfterKiB);
    qInfo().noquote() << QStringLiteral("soak: program back after a loss: ") +
                             msList(m_figures.programReconnectMs);
    qInfo().noquote() << QStringLiteral("soak: client back after a drop: ") +
                             msList(m_figures.clientReconnectMs);
    if (QTest::currentTestFailed()) return;

    m_program->terminate();
    QVERIFY(ProgramRun::finished(*m_program, 30s));
    const QByteArray errors = m_program->readAllStandardError();
    QVERIFY2(!errors.contains("ERROR: AddressSanitizer") && !errors.contains("runtime error:") &&
                 !errors.contains("LeakSanitizer"),
             errors.right(4000).constData());
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    checkFiles();
}

ZK4_TEST_GUILESS_MAIN(tst_Soak)
#include "tst_soak.moc"
