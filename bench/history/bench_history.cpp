// The history's costs, from the reply's text to the painted list: reading the JSON of a "history.get"
// reply, turning its events into records, and opening the history pane on a thousand sessions.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bin/bench_history [parse|pane] [events]
// ("parse 10000" times one history size only, for a profiler).

#include "history/history_parser.h"
#include "history/internet_date_time.h"
#include "history_event_fixture.h"
#include "history_views/history_pane.h"
#include "history_views/history_row_list.h"
#include "model/app_model.h"
#include "platform/color_scheme.h"
#include "service/rpc_client.h"
#include "support/clock.h"
#include "support/ui_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <ctime>

namespace {

constexpr int kRounds = 5;

// The best of a few rounds, in milliseconds: the machine is shared, the best round is the code's cost.
template<class F> double bestMs(F &&work) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void parseCosts(QTextStream &out, const QList<int> &counts) {
    const QJsonObject status = makeConnectedStatus();
    for (const int count : counts) {
        const QJsonArray events = makeHistoryEvents(count);
        const QByteArray reply =
            QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Compact);
        QJsonArray read;
        const double jsonMs = bestMs([&] {
            read = QJsonDocument::fromJson(reply).object().value(QStringLiteral("events")).toArray();
        });
        qsizetype records = 0;
        const double parseMs = bestMs([&] { records = parseHistoryEvents(read, status).size(); });
        out << "history of " << count << " events (" << QString::number(reply.size() / 1e6, 'f', 1)
            << " MB): JSON " << QString::number(jsonMs, 'f', 1) << " ms, records "
            << QString::number(parseMs, 'f', 1) << " ms (" << QString::number(parseMs * 1000 / count, 'f', 2)
            << " us an event, " << records << " records)\n";
        out.flush();
    }
}

// A service that sends no traffic totals: every closing event asks the stored totals (the most ui.json
// keeps), through the index the model hands the parser.
void storedTotalsCosts(QTextStream &out, int count) {
    QJsonArray events;
    for (const QJsonValue &value : makeHistoryEvents(count)) {
        QJsonObject event = value.toObject();
        event.remove(QStringLiteral("rx_bytes"));
        event.remove(QStringLiteral("tx_bytes"));
        events.append(event);
    }
    QMap<QString, SessionTotals> totals;
    for (int i = 0; i < kMaxSessionTotals; ++i)
        totals.insert(internetDateTimeUTC(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 600, Qt::UTC)),
                      {i, i});
    const SessionTotalsIndex index(totals);
    const SessionTotalsLookup lookup = [&index](const QDateTime &start) { return index.nearest(start); };
    const double parseMs = bestMs([&] { (void)parseHistoryEvents(events, {}, lookup); });
    out << "history of " << count << " events without totals, " << totals.size()
        << " stored sessions: records " << QString::number(parseMs, 'f', 1) << " ms ("
        << QString::number(parseMs * 1000 / count, 'f', 2) << " us an event)\n";
    out.flush();
}

// From the click (the pane is made) to its first painted frame, and a scroll through the list.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Counts the paint events of the day lists: proof that a timing includes the painting.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && qobject_cast<HistoryRowList *>(watched)) ++paints;
        return false;
    }
};

void paneCosts(QApplication &app, QTextStream &out) {
    QJsonArray events;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
    for (int i = 0; i < 1000; ++i) {
        const QDateTime open = start.addSecs(i * 5000);
        events.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("connected")},
                                  {QStringLiteral("at"), open.toString(Qt::ISODate)},
                                  {QStringLiteral("network"), QStringLiteral("Example Corp")},
                                  {QStringLiteral("protocol"), QStringLiteral("ocserv")}});
        events.append(QJsonObject{
            {QStringLiteral("kind"), i % 5 ? QStringLiteral("disconnected") : QStringLiteral("dropped")},
            {QStringLiteral("at"), open.addSecs(600 + i * 37 % 4000).toString(Qt::ISODate)},
            {QStringLiteral("code"), QStringLiteral("SVC-TUNNEL-LOST")},
            // Lengths and figures that differ from session to session, as a real history's do: rows
            // that all read alike would let the pane measure one text a thousand times over.
            {QStringLiteral("rx_bytes"), qint64(i) * 7'919'993 % 9'000'000'000},
            {QStringLiteral("tx_bytes"), qint64(i) * 104'729 % 900'000'000},
            {QStringLiteral("transport"), QStringLiteral("DTLS")}});
    }
    RpcClient rpc(QStringLiteral("/nonexistent/bench.sock"));
    FixedColorScheme scheme;
    AppModel model(rpc, nullptr, &scheme);
    model.loadReview(QJsonObject{{QStringLiteral("state"), QStringLiteral("disconnected")},
                                 {QStringLiteral("_history"), events}},
                     true);
    QWidget window;
    window.resize(400, 560);
    window.show();
    // Until the window is on screen nothing is painted, and the timing would leave the painting out.
    QElapsedTimer exposing;
    exposing.start();
    while (!window.windowHandle()->isExposed() && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    PaintCounter painted;
    app.installEventFilter(&painted);
    // The best of a few openings; the pane of the round before is deleted outside the timing (earlier
    // figures counted it in: with a widget per row it was a good part of the cost).
    // The processor time of the thread is given too: on a shared machine the wall clock also counts
    // the time other work held the processor.
    HistoryPane *pane = nullptr;
    double openMs = 1e300;
    double openCpuMs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        delete pane;
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        pane = new HistoryPane(model, &window);
        pane->resize(400, 560);
        pane->show();
        pane->repaint();
        openMs = std::min(openMs, double(timer.nsecsElapsed()) / 1e6);
        openCpuMs = std::min(openCpuMs, threadCpuMs() - cpuStart);
    }
    const int openPaints = painted.paints / kRounds;
    auto *scroll = pane->findChild<QScrollArea *>();
    const int builds = pane->builds();
    QElapsedTimer timer;
    timer.start();
    int frames = 0;
    painted.paints = 0;
    for (int y = 0; y < scroll->verticalScrollBar()->maximum(); y += 280, ++frames) {
        scroll->verticalScrollBar()->setValue(y);
        pane->repaint();
    }
    const double frameMs = double(timer.nsecsElapsed()) / 1e6 / std::max(frames, 1);
    app.removeEventFilter(&painted);
    qsizetype rows = 0;
    for (const HistoryRowList *list : pane->rowLists())
        rows += list->rows().size();
    out << "history pane with " << rows << " sessions in " << pane->rowLists().size()
        << " days: opened and painted in " << QString::number(openMs, 'f', 1) << " ms ("
        << QString::number(openCpuMs, 'f', 1) << " ms of processor time); scrolling "
        << QString::number(frameMs, 'f', 2) << " ms a frame over " << frames << " frames, rows built "
        << (pane->builds() - builds) << " times more (day lists painted " << openPaints
        << " times on opening, " << painted.paints << " while scrolling)\n";
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    const QString only = args.value(0);
    // Figures of an unoptimised build say nothing: name the build they come from.
    out << "build: " << ZK4_BUILD_TYPE << "\n";
    if (only.isEmpty() || only == QLatin1String("parse")) {
        QList<int> counts{1'000, 10'000, 100'000};
        if (args.size() > 1) counts = {args.at(1).toInt()};
        parseCosts(out, counts);
        storedTotalsCosts(out, counts.constLast());
    }
    if (only.isEmpty() || only == QLatin1String("pane")) paneCosts(app, out);
    return 0;
}
