#pragma once

#include "history/history_item.h"
#include "history_views/record_section.h"

class Para;
class TrafficChart;

// "Traffic": the session's chart with its peak rates, the recorded samples followed, while it runs, by
// the live samples the model has gathered since; a muted sentence when there are fewer than two.
class SessionGraph : public RecordSection {
    Q_OBJECT
public:
    static constexpr int kChartHeight = 110;
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 10;
    static constexpr int kSpacing = 8;
    static constexpr int kLegendSpacing = 14;
    static constexpr int kLegendPx = 12;

    // The recorded graph; for a running session followed by the live samples later than its last one
    // (all of them when nothing was recorded).
    [[nodiscard]] static TrafficSamples graphSamples(const HistoryItem &item, const TrafficSamples &live);
    // The chart's end labels: the first sample's "HH:mm", and "chart.now", the end's "HH:mm" or nothing.
    [[nodiscard]] static std::pair<QString, QString> spanLabels(const HistoryItem &item,
                                                                const TrafficSamples &samples);
    // "↓ peak …" and "↑ peak …" of the samples.
    [[nodiscard]] static std::pair<QString, QString> legendTexts(const TrafficSamples &samples);

    explicit SessionGraph(QWidget *parent = nullptr);
    void setItem(const HistoryItem &item, const TrafficSamples &live);

    [[nodiscard]] bool showsChart() const;
    [[nodiscard]] QString fallbackText() const;
    [[nodiscard]] TrafficChart *chart() const { return m_chart; }
    [[nodiscard]] QStringList legend() const;

private:
    QWidget *m_chartBlock;
    class KitLabel *m_down;
    class KitLabel *m_up;
    TrafficChart *m_chart;
    Para *m_fallback;
    std::pair<QString, QString> m_span;
};
