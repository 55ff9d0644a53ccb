// Cost of painting the connected status pane with its five-minute traffic chart. Run by hand; prints
// milliseconds per frame, for a chart of one sample each 5 s (as the program polls) and of one a second:
//  - the whole pane rendered into a picture at 2x (what a frame of the whole panel costs),
//  - the frame after a new sample as the shown program paints it: the chart asks for an update and
//    the event loop paints its area into the window's backing store, at 2x (QT_SCALE_FACTOR=2 unless
//    set otherwise),
//  - the whole pane rendered at 2x right after each new sample.
// Each frame gets the samples of one step later, as poll after poll brings them.

#include "model/app_model.h"
#include "service/rpc_client.h"
#include "shell/connected_summary_card.h"
#include "shell/status_pane.h"
#include "shell/theme.h"
#include "shell/traffic_chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFrames = 400;
constexpr qreal kRatio = 2;

QJsonObject connectedFixture() {
    const QString id = QStringLiteral("3f6d2c1e-8a41-4b7e-9d52-1c0e7a9b4f21");
    return QJsonObject{
        {QStringLiteral("run_id"), QStringLiteral("bench")},
        {QStringLiteral("seq"), 1},
        {QStringLiteral("state"), QStringLiteral("connected")},
        {QStringLiteral("profile_id"), id},
        {QStringLiteral("branding"),
         QJsonObject{{QStringLiteral("org_name"), QStringLiteral("Northwind Logistics")}}},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), true}}},
        {QStringLiteral("networks"),
         QJsonArray{QJsonObject{{QStringLiteral("profile_id"), id},
                                {QStringLiteral("org_name"), QStringLiteral("Northwind")},
                                {QStringLiteral("user"), QStringLiteral("alex@northwind.example")},
                                {QStringLiteral("selected"), true}}}},
        {QStringLiteral("tunnel"),
         QJsonObject{
             {QStringLiteral("since"), QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate)},
             {QStringLiteral("mode"), QStringLiteral("full")}}},
    };
}

// Samples `stepMs` apart with traffic that rises and falls, enough for `windows` charts of `count` samples,
// each one sample later than the one before: what the chart receives poll after poll.
QList<TrafficSamples> slidingWindows(int count, double stepMs, int windows) {
    TrafficSamples all;
    const double end = double(QDateTime::currentMSecsSinceEpoch());
    qint64 rx = 0;
    qint64 tx = 0;
    for (int i = 0; i < count + windows; ++i) {
        rx += qint64(std::abs(std::sin(i / 9.0)) * 900000 + 50000);
        tx += qint64(std::abs(std::cos(i / 13.0)) * 120000 + 8000);
        all.append({end - stepMs * (count + windows - i), tx, rx});
    }
    QList<TrafficSamples> result;
    for (int i = 0; i < windows; ++i)
        result.append(all.mid(i, count));
    return result;
}

// Counts the paints of one widget, so a figure is known to be of frames that really drew it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// Milliseconds per repaint of the widget into a picture of twice its resolution, as a panel on a
// high-density screen paints it. `beforeEach` runs ahead of every frame, inside the timing.
double msPerFrame(QWidget &widget, const std::function<void(int)> &beforeEach = {}) {
    QImage image(widget.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    for (int i = 0; i < 20; ++i)
        widget.render(&image);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        if (beforeEach) beforeEach(i);
        widget.render(&image);
    }
    return double(timer.nsecsElapsed()) / 1e6 / kFrames;
}

// Milliseconds per frame of the chart as the shown program paints it after a poll: new samples, then
// the update the chart asks for, painted into the window's backing store (the chart's own area, with
// what lies under it) by the event loop. -1 when a frame did not paint the chart once.
double msPerChartUpdate(QWidget &window, TrafficChart &chart, const QList<TrafficSamples> &windows) {
    PaintCounter counter(&chart);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i) {
        chart.setSamples(windows.at(i));
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kFrames;
    return counter.paints == kFrames ? ms : -1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);

    RpcClient rpc(home.path() + QStringLiteral("/no-service.sock"));
    AppModel model(rpc, nullptr, nullptr);
    model.loadReview(connectedFixture(), true);

    StatusPane pane(model);
    Theme::install(&pane, Theme::Scheme::dark);
    pane.resize(400, 560);
    pane.show();
    QCoreApplication::processEvents();
    auto *summary = pane.findChild<SummaryCard *>();
    if (!summary) {
        std::fprintf(stderr, "no summary card\n");
        return 1;
    }

    QTextStream out(stdout);
    const auto figure = [](double ms) {
        return ms < 0 ? QStringLiteral("not measured: a frame did not paint the chart")
                      : QString::number(ms, 'f', 3) + QStringLiteral(" ms/frame");
    };
    TrafficChart &chart = *summary->chart();
    const auto measure = [&](int count, double stepMs, const char *what) {
        const QList<TrafficSamples> windows = slidingWindows(count, stepMs, kFrames + 20);
        chart.setSamples(windows.first());
        QCoreApplication::processEvents();
        out << "samples " << count << " (" << what << ")\n";
        out << "  connected pane, whole             " << figure(msPerFrame(pane)) << "\n";
        out << "  chart after a new sample          "
            << figure(msPerChartUpdate(pane, chart, windows.mid(20))) << "\n";
        out << "  whole pane after a new sample     "
            << figure(msPerFrame(pane, [&](int frame) { chart.setSamples(windows.at(frame)); })) << "\n";
    };
    out << "window at " << pane.devicePixelRatioF() << "x, pictures at " << kRatio << "x\n";
    measure(61, 5000, "5 s apart, as the program polls");
    measure(300, 1000, "one a second");
    out << "frames " << kFrames << " each\n";
    return 0;
}
