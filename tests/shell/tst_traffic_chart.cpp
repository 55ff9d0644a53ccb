#include "doubles/test_home.h"
#include "shell/theme.h"
#include "shell/traffic_chart.h"

#include <QApplication>
#include <QPainter>
#include <QtMath>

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

// Traffic that swings between idle and busy with a burst now and then and a counter that goes back
// once: lines that cross every row of the plot and turn at nearly every point.
TrafficSamples busyTraffic(int count, double stepMs, double firstMs = 0) {
    TrafficSamples samples;
    qint64 rx = 0;
    qint64 tx = 0;
    for (int i = 0; i < count; ++i) {
        rx += (i * 7919 % 13) * 40000 + (i % 37 == 0 ? 2000000 : 0);
        tx += (i % 11) * (i % 3) * 9000;
        if (i == count / 2) rx -= 500000;
        samples.append({firstMs + i * stepMs, tx, rx});
    }
    return samples;
}

// The chart as it paints itself (without a window's background), at `ratio` device pixels a point.
QImage rendered(TrafficChart &chart, qreal ratio) {
    QImage image(chart.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    chart.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The plot area (the labels strip left out) of the grid and the two lines drawn whole, each one
// polyline, as the chart's layers are laid out.
QImage wholeLines(const QList<Pt> &pts, QSize size, qreal ratio, const Theme &theme) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double plot = size.height() - TrafficChart::kLabelStrip;
    painter.setPen(QPen(theme.line, 1));
    for (const double y : {plot / 3, 2 * plot / 3})
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    const double top = TrafficChart::scale(pts);
    for (const auto &[value, color] : {std::pair(&Pt::down, theme.accent), std::pair(&Pt::up, theme.good)}) {
        QPolygonF line;
        for (const Pt &p : pts)
            line << QPointF(p.x * size.width(), plot - p.*value / top * plot);
        painter.setPen(QPen(color, TrafficChart::kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
    return image;
}

QImage plotArea(const QImage &image, qreal ratio) {
    return image.copy(0, 0, image.width(),
                      qFloor((image.height() / ratio - TrafficChart::kLabelStrip) * ratio));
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
    void linesAreThoseOfOneWholePolyline_data();
    void linesAreThoseOfOneWholePolyline();
    void changedChartPaintsAsAFreshOne_data();
    void changedChartPaintsAsAFreshOne();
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

void tst_TrafficChart::linesAreThoseOfOneWholePolyline_data() {
    QTest::addColumn<TrafficSamples>("samples");
    QTest::addColumn<bool>("span");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("dark");
    const QSize card(376, 84);
    QTest::newRow("a poll each 5 s, at 2x") << busyTraffic(61, 5000) << false << card << 2.0 << true;
    QTest::newRow("one a second, at 2x") << busyTraffic(300, 1000) << false << card << 2.0 << false;
    QTest::newRow("one a second, at 1x") << busyTraffic(300, 1000) << false << card << 1.0 << true;
    QTest::newRow("one a second, at 1.5x") << busyTraffic(300, 1000) << false << card << 1.5 << false;
    QTest::newRow("a window that starts between samples")
        << busyTraffic(330, 1000, 400) << false << card << 2.0 << true;
    QTest::newRow("more points than pixels")
        << busyTraffic(900, 330) << false << QSize(200, 84) << 2.0 << false;
    QTest::newRow("a whole session") << busyTraffic(500, 7000) << true << QSize(376, 110) << 2.0 << true;
}

// The lines are drawn in stretches (it is much cheaper); the picture must not show it.
void tst_TrafficChart::linesAreThoseOfOneWholePolyline() {
    QFETCH(TrafficSamples, samples);
    QFETCH(bool, span);
    QFETCH(QSize, size);
    QFETCH(qreal, ratio);
    QFETCH(bool, dark);
    TrafficChart chart;
    Theme::install(&chart, dark ? Theme::Scheme::dark : Theme::Scheme::light);
    chart.resize(size);
    chart.setSamples(samples);
    if (span) chart.setSpan(TrafficChart::Span{QStringLiteral("09:00"), QStringLiteral("10:00")});
    const QList<Pt> pts = TrafficChart::points(samples, span);
    QVERIFY2(TrafficChart::polylinePieces(pts, size.width(), ratio).size() > 2, "drawn as one line");
    const QImage expected = wholeLines(pts, size, ratio, Theme::of(&chart));
    QCOMPARE(plotArea(rendered(chart, ratio), ratio), plotArea(expected, ratio));
}

void tst_TrafficChart::changedChartPaintsAsAFreshOne_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("repaints");
    QTest::newRow("nothing changed") << QStringLiteral("none") << false;
    QTest::newRow("the window slides on by a sample") << QStringLiteral("slide") << true;
    QTest::newRow("a new top rate rescales the lines") << QStringLiteral("burst") << true;
    QTest::newRow("the palette flips") << QStringLiteral("theme") << true;
    QTest::newRow("the chart is resized") << QStringLiteral("resize") << true;
    QTest::newRow("a span is given") << QStringLiteral("span") << true;
}

// The drawn lines are kept between paints; whatever changed, the next paint is that of a chart made
// in the new state.
void tst_TrafficChart::changedChartPaintsAsAFreshOne() {
    QFETCH(QString, change);
    QFETCH(bool, repaints);
    constexpr qreal kRatio = 2;
    const TrafficSamples all = busyTraffic(302, 1000);
    TrafficSamples after = all.mid(0, 301);
    Theme::Scheme scheme = Theme::Scheme::light;
    QSize size(376, 84);
    std::optional<TrafficChart::Span> span;
    if (change == QLatin1String("slide")) after = all.mid(1, 301);
    if (change == QLatin1String("burst")) after.last().rx += 900'000'000;
    if (change == QLatin1String("theme")) scheme = Theme::Scheme::dark;
    if (change == QLatin1String("resize")) size = QSize(300, 110);
    if (change == QLatin1String("span"))
        span = TrafficChart::Span{QStringLiteral("09:00"), QStringLiteral("10:00")};

    TrafficChart chart;
    Theme::install(&chart, Theme::Scheme::light);
    chart.resize(376, 84);
    chart.setSamples(all.mid(0, 301));
    const QImage before = rendered(chart, kRatio);
    Theme::install(&chart, scheme);
    chart.resize(size);
    chart.setSamples(after);
    if (span) chart.setSpan(span);
    const QImage changed = rendered(chart, kRatio);

    TrafficChart fresh;
    Theme::install(&fresh, scheme);
    fresh.resize(size);
    fresh.setSamples(after);
    if (span) fresh.setSpan(span);
    QCOMPARE(changed, rendered(fresh, kRatio));
    QCOMPARE(changed != before, repaints);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_TrafficChart)
#include "tst_traffic_chart.moc"
