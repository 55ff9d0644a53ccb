// Measures the client's event rate end to end against the service double, next to the rate of only
// parsing the same lines, and how much memory one near-limit line costs. Run by hand; prints figures.
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "service/rpc_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr int kEvents = 200'000;
constexpr int kBatch = 2'000;

QByteArray eventLine(int n) {
    // About 200 bytes, the size of a typical traffic or state event.
    QByteArray line = ServiceDouble::eventLine(QStringLiteral("traffic"),
                                               {{"rx_bytes", 123456789 + n},
                                                {"tx_bytes", 98765432},
                                                {"seq", n},
                                                {"run_id", "b6f1c2d0-4f7e-4c1b-9a55-0d2e7c1f9a10"},
                                                {"interface", "utun4"},
                                                {"since", "2026-03-14T09:26:53Z"}});
    return line;
}

long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double parseOnlyRate(const QList<QByteArray> &lines) {
    QElapsedTimer timer;
    timer.start();
    int objects = 0;
    for (const QByteArray &line : lines)
        objects += QJsonDocument::fromJson(line).isObject() ? 1 : 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (objects != lines.size()) std::fprintf(stderr, "parse mismatch\n");
    return lines.size() / seconds;
}

// Runs the event loop (the double writes from it) until done, checking every millisecond, without
// spinning a core that the client's thread could use.
bool waitFor(const std::function<bool()> &done, int ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(1);
    if (!done()) loop.exec();
    return done();
}

} // namespace

int main(int argc, char **argv) {
    TestHome home;
    QCoreApplication app(argc, argv);

    QList<QByteArray> lines;
    QByteArray all;
    for (int n = 0; n < kEvents; ++n) {
        lines << eventLine(n);
        all += lines.last();
    }
    std::printf("event line: %lld bytes\n", static_cast<long long>(lines.first().size()));

    ServiceDouble service;
    RpcClient rpc(service.socketPath());
    std::atomic<int> events{0};
    std::atomic<bool> up{false};
    rpc.onEvent = [&events](const QString &, const QJsonObject &) {
        events.fetch_add(1, std::memory_order_relaxed);
    };
    rpc.onConnectionChange = [&up](bool isUp) { up = isUp; };
    rpc.start();
    if (!waitFor([&] { return up.load(); }, 5000)) {
        std::fprintf(stderr, "client did not come up\n");
        return 1;
    }

    // Best of a few rounds for both figures, so a busy machine shows less in the ratio.
    constexpr int kRounds = 3;
    const qsizetype batchBytes = qsizetype(kBatch) * lines.first().size();
    double endToEnd = 0;
    double parseOnly = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int target = events.load() + kEvents;
        QElapsedTimer timer;
        timer.start();
        for (qsizetype offset = 0; offset < all.size(); offset += batchBytes)
            service.writeRaw(all.mid(offset, batchBytes));
        if (!waitFor([&] { return events.load() == target; }, 60'000)) {
            std::fprintf(stderr, "only %d of %d events arrived\n", events.load() - target + kEvents, kEvents);
            return 1;
        }
        endToEnd = std::max(endToEnd, kEvents / (timer.nsecsElapsed() / 1e9));
        parseOnly = std::max(parseOnly, parseOnlyRate(lines));
    }
    std::printf("end to end: %.0f events/s\nparse only: %.0f lines/s\nratio: %.2f\n", endToEnd, parseOnly,
                endToEnd / parseOnly);

    // One event just under the line limit: the peak should stay a few times the line's size (the
    // double in this same process holds its own copy while writing).
    lines.clear();
    all.clear();
    all.squeeze();
    const long before = peakResidentKiB();
    {
        const QByteArray big = ServiceDouble::eventLine(
            QStringLiteral("big"), {{"blob", QString(15 * 1024 * 1024, QLatin1Char('a'))}});
        const int seen = events.load();
        service.writeRaw(big);
        if (!waitFor([&] { return events.load() == seen + 1; }, 30'000)) {
            std::fprintf(stderr, "the big event did not arrive\n");
            return 1;
        }
    }
    const long after = peakResidentKiB();
    std::printf("15 MiB line: peak resident grew by %.1f MiB (%.1f x the line)\n", (after - before) / 1024.0,
                (after - before) / 1024.0 / 15.0);
    rpc.stop();
    return 0;
}
