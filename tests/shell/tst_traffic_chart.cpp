#include "doubles/test_home.h"
#include "shell/theme.h"
#include "shell/traffic_chart.h"

#include <QApplication>

#include <limits>

using Pt = TrafficChart::Pt;
Q_DECLARE_METATYPE(TrafficSamples)
Q_DECLARE_METATYPE(QList<TrafficChart::Pt>)

namespace {

// Samples at the given seconds with cumulative rx and tx.
TrafficSamples at(std::initializer_list<std::tuple<double, qint64, qint64>> rows) {
    TrafficSamples samples;
    for (const auto &[seconds, rx, tx] : rows)
        samples.append({seconds * 1000, tx, rx});
    return samples;
}

QImage painted(TrafficChart &chart) {
    QImage image(chart.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    chart.render(&image);
    return image;
}

// Pixels close to a colour (antialiased edges differ a little).
bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
               40 &&
           a.alpha() > 200;
}

int pixelsOf(const QImage &image, const QColor &color, int rows = -1) {
    int count = 0;
    for (int y = 0; y < (rows < 0 ? image.height() : rows); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), color)) ++count;
    return count;
}

} // namespace

class tst_TrafficChart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void points_data();
    void points();
    void scale_data();
    void scale();
    void nearestPointPrefersTheEarlierOfTwoEquals();
    void hoverLabelStaysInside_data();
    void hoverLabelStaysInside();
    void hoverShowsTheNearestRates();
    void hoverLabelRisesAboveTheChart_data();
    void hoverLabelRisesAboveTheChart();
    void waitingTextKeepsTheGridOff();
    void drawsBothLinesOnlyWithPoints();
};

void tst_TrafficChart::points_data() {
    QTest::addColumn<TrafficSamples>("samples");
    QTest::addColumn<bool>("span");
    QTest::addColumn<QList<Pt>>("expected");

    QTest::newRow("no samples") << TrafficSamples{} << false << QList<Pt>{};
    QTest::newRow("one sample") << at({{10, 5000, 100}}) << false << QList<Pt>{};
    QTest::newRow("4000 bytes over 2 s is 2000 B/s at the end")
        << at({{0, 0, 0}, {2, 4000, 600}}) << false << QList<Pt>{{1, 2000, 300}};
    QTest::newRow("half a second counts as a whole one")
        << at({{0, 0, 0}, {0.5, 3000, 0}}) << false << QList<Pt>{{1, 3000, 0}};
    QTest::newRow("equal times count as one second")
        << at({{7, 100, 100}, {7, 600, 100}}) << false << QList<Pt>{{1, 500, 0}};
    QTest::newRow("a counter that went back rates 0")
        << at({{0, 9000, 9000}, {5, 1000, 14000}}) << false << QList<Pt>{{1, 0, 1000}};
    // Last at 400 s: the window starts at 100 s; 40 s lies outside, 100 s on the edge is inside and is
    // rated against the 40 s sample before it.
    QTest::newRow("window of five minutes before the last sample")
        << at({{0, 0, 0}, {40, 6000, 0}, {100, 12000, 600}, {400, 42000, 3600}}) << false
        << QList<Pt>{{0, 100, 10}, {1, 100, 10}};
    QTest::newRow("a span starts at the first sample")
        << at({{0, 0, 0}, {40, 6000, 0}, {100, 12000, 600}, {400, 42000, 3600}}) << true
        << QList<Pt>{{0.1, 150, 0}, {0.25, 100, 10}, {1, 100, 10}};
    // Counters at the ends of the 64-bit range: their difference does not fit in 64 bits.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    QTest::newRow("from the lowest to the highest counter")
        << at({{0, kMin, -1}, {1, kMax, kMax}}) << false << QList<Pt>{{1, 0x1p64, double(kMax) + 1}};
    QTest::newRow("from the highest to the lowest counter rates 0")
        << at({{0, kMax, kMax}, {1, kMin, -1}}) << false << QList<Pt>{{1, 0, 0}};
}

void tst_TrafficChart::points() {
    QFETCH(TrafficSamples, samples);
    QFETCH(bool, span);
    QTEST(TrafficChart::points(samples, span), "expected");
}

void tst_TrafficChart::scale_data() {
    QTest::addColumn<QList<Pt>>("points");
    QTest::addColumn<double>("expected");
    QTest::newRow("no points draw against 1000") << QList<Pt>{} << 1000.0;
    QTest::newRow("an idle line stays low") << QList<Pt>{{0, 10, 900}} << 1000.0;
    QTest::newRow("the top rate of either line") << QList<Pt>{{0, 2000, 10}, {1, 40, 2600}} << 2600.0;
}

void tst_TrafficChart::scale() {
    QFETCH(QList<Pt>, points);
    QTEST(TrafficChart::scale(points), "expected");
}

void tst_TrafficChart::nearestPointPrefersTheEarlierOfTwoEquals() {
    const QList<Pt> pts{{0, 1, 1}, {0.5, 2, 2}, {1, 3, 3}};
    QCOMPARE(TrafficChart::nearestPoint(pts, 200, 50), 0); // 0 and 100 lie 50 away: the first stays
    QCOMPARE(TrafficChart::nearestPoint(pts, 200, 51), 1);
    QCOMPARE(TrafficChart::nearestPoint(pts, 200, 400), 2);
    QCOMPARE(TrafficChart::nearestPoint({}, 200, 10), std::nullopt);
}

void tst_TrafficChart::hoverLabelStaysInside_data() {
    QTest::addColumn<double>("hover");
    QTest::addColumn<double>("expected");
    QTest::newRow("near the leading edge") << 20.0 << 0.0;
    QTest::newRow("in the middle: 50 before the pointer") << 150.0 << 100.0;
    QTest::newRow("near the trailing edge") << 330.0 << 226.0;
}

void tst_TrafficChart::hoverLabelStaysInside() {
    QFETCH(double, hover);
    QTEST(TrafficChart::hoverLabelX(336, hover), "expected");
}

void tst_TrafficChart::hoverShowsTheNearestRates() {
    TrafficChart chart;
    chart.resize(300, 84);
    // Five minutes of samples: the points lie at x = 0.5 and 1, that is 150 and 300 across.
    chart.setSamples(at({{0, 0, 0}, {150, 300000, 0}, {300, 300000, 450000}}));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QTest::mouseMove(&chart, QPoint(140, 40));
    QCOMPARE(chart.hoverText(), QStringLiteral("\u2193 2 KB/s  \u2191 0 B/s"));
    QTest::mouseMove(&chart, QPoint(290, 40));
    QCOMPARE(chart.hoverText(), QStringLiteral("\u2193 0 B/s  \u2191 3 KB/s"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    QCOMPARE(chart.hover(), std::nullopt);
    QVERIFY(chart.hoverText().isEmpty());

    chart.setSamples(at({{0, 0, 0}}));
    QTest::mouseMove(&chart, QPoint(100, 40));
    QVERIFY2(chart.hoverText().isEmpty(), "one sample makes no point, so no hover label");
}

void tst_TrafficChart::hoverLabelRisesAboveTheChart_data() {
    QTest::addColumn<int>("roomAbove");
    QTest::addColumn<bool>("parented");
    QTest::addColumn<bool>("clamped");
    QTest::addColumn<int>("hoverX"); // a new place each time: a move to where the pointer is is none
    QTest::newRow("a card's inset above the chart") << 12 << true << false << 140;
    QTest::newRow("no room above the chart") << 0 << true << true << 150;
    QTest::newRow("a chart on its own") << 0 << false << true << 160;
}

// The label's bottom lies 14 points below the chart's top, the label rising above the chart into
// the parent's room; only where that room ends is it kept inside, starting at the top.
void tst_TrafficChart::hoverLabelRisesAboveTheChart() {
    QFETCH(int, roomAbove);
    QFETCH(bool, parented);
    QFETCH(bool, clamped);
    QFETCH(int, hoverX);
    QWidget parent;
    parent.resize(300, roomAbove + 84);
    TrafficChart *chart = parented ? new TrafficChart(&parent) : new TrafficChart;
    const std::unique_ptr<TrafficChart> alone(parented ? nullptr : chart);
    chart->setGeometry(0, roomAbove, 300, 84);
    chart->setSamples(at({{0, 0, 0}, {150, 300000, 0}, {300, 300000, 450000}}));
    QWidget *shown = parented ? &parent : chart;
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTest::mouseMove(chart, QPoint(hoverX, 40));
    const QRect label = chart->hoverLabelRect();
    QVERIFY(!label.isNull());
    QCOMPARE(label.x(), int(TrafficChart::hoverLabelX(300, hoverX)));
    QVERIFY(label.height() > TrafficChart::kLabelStrip);
    if (clamped)
        QCOMPARE(label.y(), -roomAbove);
    else
        QCOMPARE(label.y() + label.height(), TrafficChart::kLabelStrip);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart, &leave);
    QVERIFY(chart->hoverLabelRect().isNull());
}

void tst_TrafficChart::waitingTextKeepsTheGridOff() {
    const Theme &theme = Theme::light();
    TrafficChart chart;
    chart.resize(300, 84);
    chart.setSamples(at({{0, 0, 0}}));
    const QImage waiting = painted(chart);
    // The lower grid line runs at two thirds of the plot, through the centred text's row.
    const int y = qRound(2 * (84 - TrafficChart::kLabelStrip) / 3.0);
    QVERIFY(near(waiting.pixelColor(10, y), theme.line));
    // Under the text only the odd edge of a letter comes near the line's colour.
    int line = 0;
    for (int x = 120; x <= 180; ++x)
        if (near(waiting.pixelColor(x, y), theme.line)) ++line;
    QVERIFY2(line < 10, qPrintable(QString::number(line)));
}

void tst_TrafficChart::drawsBothLinesOnlyWithPoints() {
    const Theme &theme = Theme::light();
    TrafficChart chart;
    chart.resize(300, 84);
    chart.setSamples(at({{0, 0, 0}}));
    const QImage waiting = painted(chart);
    QCOMPARE(pixelsOf(waiting, theme.accent), 0);
    QCOMPARE(pixelsOf(waiting, theme.good), 0);
    QVERIFY2(pixelsOf(waiting, theme.line) > 300, "the grid shows without points");

    chart.setSamples(at({{0, 0, 0}, {150, 150000, 30000}, {300, 600000, 60000}}));
    const QImage drawn = painted(chart);
    QVERIFY(pixelsOf(drawn, theme.accent) > 100);
    QVERIFY(pixelsOf(drawn, theme.good) > 100);
    // The busiest point (3000 B/s) sets the scale and touches the top of the plot area; upload at a
    // tenth of it stays near the bottom.
    QVERIFY(pixelsOf(drawn, theme.accent, 2) > 0);
    QCOMPARE(pixelsOf(drawn, theme.good, 40), 0);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_TrafficChart)
#include "tst_traffic_chart.moc"
