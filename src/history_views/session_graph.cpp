/*
 * Shows a session's traffic as a chart with peak rates, or a sentence when there is too little to
 * draw. setItem first merges recorded and live samples, and the choice of view, the legend and the
 * span labels all follow from that merged list. Chart and sentence are both built once and swapped
 * by visibility, so setItem can be called repeatedly while a session runs.
 */
#include "history_views/session_graph.h"

#include "history/history_wording.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/traffic_chart.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Sample times are milliseconds since the epoch, held as doubles; they are shown in local time.
QString clock(double ms) {
    return QDateTime::fromMSecsSinceEpoch(qint64(ms)).toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

TrafficSamples SessionGraph::graphSamples(const HistoryItem &item, const TrafficSamples &live) {
    if (!item.ongoing) return item.graph;
    if (item.graph.isEmpty()) return live;
    TrafficSamples samples = item.graph;
    const double last = item.graph.constLast().t;
    // Strictly later, so a sample present in both lists is not drawn twice: with a last recorded
    // time of 5000, live samples at 4000, 5000 and 6000 add only the last.
    for (const TrafficSample &sample : live)
        if (sample.t > last) samples.append(sample);
    return samples;
}

std::pair<QString, QString> SessionGraph::spanLabels(const HistoryItem &item, const TrafficSamples &samples) {
    const QString start = samples.isEmpty() ? QString() : clock(samples.constFirst().t);
    if (item.ongoing) return {start, localized(QStringLiteral("chart.now"))};
    if (item.end) return {start, item.end->toLocalTime().toString(QStringLiteral("HH:mm"))};
    // Over but without a stored end: the right label stays empty rather than naming the last
    // sample's time.
    return {start, QString()};
}

std::pair<QString, QString> SessionGraph::legendTexts(const TrafficSamples &samples) {
    const PeakRates peaks = peakRates(samples);
    const auto peak = [](double rate) {
        return localized(QStringLiteral("hist.peak"), {{QStringLiteral("v"), formatRate(rate)}});
    };
    return {QStringLiteral("\u2193 ") + peak(peaks.down), QStringLiteral("\u2191 ") + peak(peaks.up)};
}

SessionGraph::SessionGraph(QWidget *parent)
    : RecordSection(QStringLiteral("hist.graph"), parent) {
    m_chartBlock = new QWidget;
    auto *stack = new QVBoxLayout(m_chartBlock);
    stack->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    stack->setSpacing(kSpacing);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(kLegendSpacing);
    m_down = new KitLabel(QString(), systemFont(kLegendPx, QFont::DemiBold), &Theme::accent, m_chartBlock);
    m_up = new KitLabel(QString(), systemFont(kLegendPx, QFont::DemiBold), &Theme::good, m_chartBlock);
    legend->addWidget(m_down);
    legend->addWidget(m_up);
    legend->addStretch(1);
    stack->addLayout(legend);
    m_chart = new TrafficChart(m_chartBlock);
    m_chart->setFixedHeight(kChartHeight);
    stack->addWidget(m_chart);
    addRow(m_chartBlock);
    m_fallback = new Para(QString(), true);
    addRow(m_fallback);
}

void SessionGraph::setItem(const HistoryItem &item, const TrafficSamples &live) {
    const TrafficSamples samples = graphSamples(item, live);
    // A line needs two points.
    const bool chart = samples.size() >= 2;
    m_chartBlock->setVisible(chart);
    m_fallback->setVisible(!chart);
    if (!chart) {
        m_fallback->setText(localized(item.transport == QLatin1String("IKEv2")
                                          ? QStringLiteral("hist.graph_ikev2")
                                          : QStringLiteral("hist.graph_none")));
        // The hidden chart keeps its samples and m_span its labels, so a later return to the same
        // span needs no setSpan.
        return;
    }
    const auto [down, up] = legendTexts(samples);
    m_down->setText(down);
    m_up->setText(up);
    const auto [start, end] = spanLabels(item, samples);
    m_chart->setSamples(samples);
    // A new span throws the chart's drawn layer away: only when the labels change.
    if (std::pair(start, end) != m_span) {
        m_span = {start, end};
        m_chart->setSpan(TrafficChart::Span{start, end});
    }
}

bool SessionGraph::showsChart() const {
    // Goes by the block's own visibility, so it is right even before the window is shown.
    return !m_chartBlock->isHidden();
}

QString SessionGraph::fallbackText() const {
    return m_fallback->isHidden() ? QString() : m_fallback->text();
}

QStringList SessionGraph::legend() const {
    return {m_down->text(), m_up->text()};
}
