// Cost of repainting the connected status pane with its five-minute traffic chart, as the panel does on
// every model change and clock tick. Run by hand; prints milliseconds per frame.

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

// One sample a second for five minutes: the densest chart the summary card draws.
TrafficSamples denseSamples() {
    TrafficSamples samples;
    const double end = double(QDateTime::currentMSecsSinceEpoch());
    qint64 rx = 0;
    qint64 tx = 0;
    for (int i = 0; i < 300; ++i) {
        rx += qint64(std::abs(std::sin(i / 9.0)) * 900000 + 50000);
        tx += qint64(std::abs(std::cos(i / 13.0)) * 120000 + 8000);
        samples.append({end - 300000 + 1000.0 * i, tx, rx});
    }
    return samples;
}

// Milliseconds per repaint of the widget into a picture of twice its resolution, as a panel on a
// high-density screen paints it. `beforeEach` runs ahead of every frame, outside the timing only for
// what it costs itself (a sample list swap).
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

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    out << "samples " << model.samples().size() << " (review traffic, 5 s apart)\n";
    out << "  connected pane  " << QString::number(msPerFrame(pane), 'f', 3) << " ms/frame\n";
    out << "  chart alone     " << QString::number(msPerFrame(*summary->chart()), 'f', 3) << " ms/frame\n";

    // A new sample list before every frame: the lines are drawn anew each time (a traffic poll).
    const TrafficSamples review = model.samples();
    TrafficSamples shifted = review;
    shifted.removeFirst();
    const auto alternate = [&](const TrafficSamples &a, const TrafficSamples &b) {
        return [&summary, &a, &b](int frame) { summary->chart()->setSamples(frame % 2 ? a : b); };
    };
    out << "  pane, new samples every frame  "
        << QString::number(msPerFrame(pane, alternate(review, shifted)), 'f', 3) << " ms/frame\n";

    const TrafficSamples dense = denseSamples();
    TrafficSamples denseShifted = dense;
    denseShifted.removeFirst();
    summary->chart()->setSamples(dense);
    out << "samples 300 (one a second)\n";
    out << "  connected pane  " << QString::number(msPerFrame(pane), 'f', 3) << " ms/frame\n";
    out << "  chart alone     " << QString::number(msPerFrame(*summary->chart()), 'f', 3) << " ms/frame\n";
    out << "  pane, new samples every frame  "
        << QString::number(msPerFrame(pane, alternate(dense, denseShifted)), 'f', 3) << " ms/frame\n";
    out << "frames " << kFrames << " each, " << kRatio << "x resolution\n";
    return 0;
}
