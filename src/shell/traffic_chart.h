#pragma once

#include "history/traffic_sample.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

struct Theme;

// Download and upload rates over time, drawn from cumulative byte counters: the last five minutes of a
// running session, or a whole past session when a span (its two end labels) is given. Grid at a third
// and two thirds of the plot, the download line in `accent` under the upload line in `good`, end labels
// in the bottom 14 points, and the rates of the point nearest the pointer while it hovers. The chart
// keeps no data of its own besides the pointer's x.
class TrafficChart : public QWidget {
    Q_OBJECT
public:
    // One plotted point: x from 0 to 1 across the chart, rates in bytes per second.
    struct Pt {
        double x = 0;
        double down = 0;
        double up = 0;
        bool operator==(const Pt &) const = default;
    };
    struct Span {
        QString start;
        QString end;
    };

    static constexpr double kWindowMs = 300'000;
    static constexpr double kMinScale = 1000;
    static constexpr int kLabelStrip = 14;
    static constexpr qreal kLineWidth = 2;
    static constexpr int kLabelPx = 10;
    static constexpr int kWaitingPx = 11;
    static constexpr int kHoverInset = 4;
    static constexpr qreal kHoverRadius = 4;
    static constexpr int kHoverWidth = 110;
    static constexpr int kHoverLead = 50;
    // The waiting text's plate, which keeps the grid line from running through the text.
    static constexpr int kCaptionPadX = 6;
    static constexpr int kCaptionPadY = 2;

    // The points of the samples: none below two samples; without a span only samples of the last five
    // minutes before the last one, each rated against the sample before it (even one outside the
    // window), over at least one second, never below zero.
    [[nodiscard]] static QList<Pt> points(const TrafficSamples &samples, bool hasSpan);
    // The largest rate of the points, at least 1000 bytes per second.
    [[nodiscard]] static double scale(const QList<Pt> &points);
    // Index of the point whose x × width lies nearest to hoverX; an equally near later point loses.
    [[nodiscard]] static std::optional<qsizetype> nearestPoint(const QList<Pt> &points, double width,
                                                               double hoverX);
    // x of the hover label: hoverX − 50, kept between 0 and width − 110.
    [[nodiscard]] static double hoverLabelX(double width, double hoverX);

    // A stretch of the two lines drawn on its own: the columns from `left` to `right` (borders on whole
    // device pixels) show the polyline through points `first` to `last`. The rasterizer's cost grows
    // with the square of a line's length (it keeps each pixel row's cells in a list it walks for every
    // new one), so one 300-point line takes 4 ms at 2x where twenty short ones take 1. Each stretch
    // carries its neighbours a margin either side and is clipped to its columns, so every pixel is the
    // whole line's.
    struct PolylinePiece {
        double left = 0;
        double right = 0;
        qsizetype first = 0;
        qsizetype last = 0;
        bool operator==(const PolylinePiece &) const = default;
    };
    static constexpr qsizetype kPiecePoints = 16;
    // Beyond the stroke's half width, its round joins and its softened edge.
    static constexpr double kPieceMargin = 3;
    // The stretches of the points laid over `width` points of a device with `ratio` pixels a point; a
    // single stretch for a short line, or one whose x ever goes back.
    [[nodiscard]] static QList<PolylinePiece> polylinePieces(const QList<Pt> &points, double width,
                                                             qreal ratio);

    explicit TrafficChart(QWidget *parent = nullptr);
    ~TrafficChart() override;

    void setSamples(const TrafficSamples &samples);
    [[nodiscard]] const TrafficSamples &samples() const { return m_samples; }
    void setSpan(const std::optional<Span> &span);
    void setCompact(bool compact) { m_compact = compact; }
    [[nodiscard]] bool compact() const { return m_compact; }
    [[nodiscard]] std::optional<double> hover() const { return m_hover; }
    // The text of the hover label for the current pointer; empty when none is shown.
    [[nodiscard]] QString hoverText() const;
    // Where the hover label lies, in the chart's coordinates: its bottom 14 points below the chart's
    // top, so it rises above the chart into the room the parent gives it (never out of the parent).
    // Null while none is shown.
    [[nodiscard]] QRect hoverLabelRect() const;

    // A click on the chart (the summary card opens the running session's record).
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The label lies over the chart's parent (a widget cannot paint above its own top).
    void placeHoverLabel();

    // The grid and the two lines, drawn once per change of samples, size, resolution or palette: wide
    // antialiased strokes cost far more than copying them. Every new sample slides the window by a
    // fraction of a pixel, so the lines are drawn whole again (in stretches, see PolylinePiece) rather
    // than moved: a moved picture would not be the one drawn at the new place.
    void paintLines(QPainter &painter, const Theme &theme, const QList<Pt> &pts) const;
    [[nodiscard]] QImage linesLayer(const Theme &theme, const QList<Pt> &pts, qreal ratio);

    TrafficSamples m_samples;
    std::optional<Span> m_span;
    bool m_compact = false;
    std::optional<double> m_hover;
    QPointer<QWidget> m_hoverLabel;
    QImage m_layer;
    QList<QRgb> m_layerKey; // the palette colours and resolution the layer was drawn with
};
