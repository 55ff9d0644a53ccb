/*
 * Turns running traffic counters into rates and draws them as two lines over a light grid, with
 * captions below and a label for the point nearest the pointer. Painting and hover text both get
 * their points from points(), so they show the same values. The lines are kept in m_layer, which
 * is dropped when samples, span or size change and drawn again at the next paint. The hover label
 * is a widget of its own, so following the pointer does not require the lines to be drawn again.
 */
#include "shell/traffic_chart.h"

#include "shell/kit_font.h"
#include "shell/theme.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// Used both to measure the label's box and to paint its text, so the two agree.
QFont hoverFont() {
    return systemFont(TrafficChart::kLabelPx);
}

// The rates of the point under the pointer on a `surface` plate. It takes no pointer, so the chart
// under it keeps the hover.
class HoverLabel : public QWidget {
public:
    explicit HoverLabel(QWidget *host)
        : QWidget(host) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString &text) {
        if (text == m_text) return;
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), TrafficChart::kHoverRadius, TrafficChart::kHoverRadius);
        painter.fillPath(plate, theme.surface);
        painter.setFont(hoverFont());
        painter.setPen(theme.ink);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// Each point is the rate between a sample and the one before it, so n samples give at most n - 1
// points and fewer than two give none. For a span from 0 to 10000 ms, a sample at 2000 whose rx
// rose from 4000 to 10000 since time 0 becomes x = 0.2 and down = 3000.
QList<TrafficChart::Pt> TrafficChart::points(const TrafficSamples &samples, bool hasSpan) {
    QList<Pt> result;
    if (samples.size() < 2) return result;
    const double last = samples.last().t;
    const double start = hasSpan ? samples.first().t : last - kWindowMs;
    // At least 1, so samples that share one timestamp do not divide by zero.
    const double width = std::max(last - start, 1.0);
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const TrafficSample &cur = samples.at(i);
        // A sample before the window gives no point, but it still serves as prev for the first
        // sample inside, which so keeps its true rate.
        if (cur.t < start) continue;
        const TrafficSample &prev = samples.at(i - 1);
        // Milliseconds to seconds, with a floor of one second: two samples 500 ms apart count as a
        // full second, so a short gap cannot blow up the rate.
        const double dt = std::max((cur.t - prev.t) / 1000.0, 1.0);
        // In doubles: the difference of two 64-bit counters may not fit in 64 bits.
        const double down = (double(cur.rx) - double(prev.rx)) / dt;
        const double up = (double(cur.tx) - double(prev.tx)) / dt;
        // A counter that started again from a lower value gives a negative rate, which is shown as
        // 0.
        result.append({(cur.t - start) / width, std::max(down, 0.0), std::max(up, 0.0)});
    }
    return result;
}

// Both lines share this scale, so their heights can be compared. The floor of kMinScale keeps
// small rates low in the plot instead of stretching them to its full height.
double TrafficChart::scale(const QList<Pt> &points) {
    double top = 0;
    for (const Pt &p : points)
        top = std::max({top, p.down, p.up});
    return std::max(top, kMinScale);
}

std::optional<qsizetype> TrafficChart::nearestPoint(const QList<Pt> &points, double width, double hoverX) {
    std::optional<qsizetype> best;
    double bestDistance = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double distance = std::abs(points.at(i).x * width - hoverX);
        // The strict comparison leaves a tie with the earlier point: at width 200 with the pointer
        // at 100, points at 0.25 and 0.75 are both 50 away and the first one wins.
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

double TrafficChart::hoverLabelX(double width, double hoverX) {
    // The right-hand limit is applied last, so a chart narrower than kHoverWidth gives a negative
    // result; placeHoverLabel then clamps the position inside the host.
    return std::min(width - kHoverWidth, std::max(0.0, hoverX - kHoverLead));
}

TrafficChart::TrafficChart(QWidget *parent)
    : QWidget(parent) {
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TrafficChart::~TrafficChart() {
    // The label lives on the parent, which may outlive the chart.
    delete m_hoverLabel;
}

void TrafficChart::setSamples(const TrafficSamples &samples) {
    if (samples == m_samples) return;
    m_samples = samples;
    // The layer's key covers colours and pixel ratio but not the samples, so linesLayer would
    // otherwise go on showing the old lines.
    m_layer = QImage();
    update();
    // New samples can change the nearest point or its rates while the pointer stands still.
    placeHoverLabel();
}

void TrafficChart::setSpan(const std::optional<Span> &span) {
    m_span = span;
    // The presence of a span decides where the time axis starts, so the x of every point may
    // change.
    m_layer = QImage();
    update();
}

void TrafficChart::placeHoverLabel() {
    const QString text = isVisible() ? hoverText() : QString();
    if (text.isEmpty()) {
        if (m_hoverLabel) m_hoverLabel->hide();
        return;
    }
    // On the parent the label can reach above the chart's top edge, where a child of the chart
    // would be clipped.
    QWidget *host = parentWidget() ? parentWidget() : this;
    // A chart moved to another parent needs a new label there, as the old one still belongs to the
    // former host.
    if (!m_hoverLabel || m_hoverLabel->parentWidget() != host) {
        delete m_hoverLabel;
        m_hoverLabel = new HoverLabel(host);
    }
    static_cast<HoverLabel *>(m_hoverLabel.data())->setText(text);
    const QFontMetricsF metrics(hoverFont());
    const QSize box(qCeil(metrics.horizontalAdvance(text)) + 2 * kHoverInset,
                    qCeil(metrics.height()) + 2 * kHoverInset);
    // The bottom edge 14 points below the chart's top; where the parent has no room above the chart,
    // the label starts at the parent's top instead.
    QPoint at(qRound(hoverLabelX(width(), *m_hover)), kLabelStrip - box.height());
    if (host != this) at = mapTo(host, at);
    at.setY(std::max(at.y(), 0));
    // The inner max keeps the clamp's range valid when the host is narrower than the box: a host
    // of 80 and a box of 100 give the range 0 to 0.
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - box.width())));
    m_hoverLabel->setGeometry(QRect(at, box));
    m_hoverLabel->raise();
    m_hoverLabel->show();
}

QRect TrafficChart::hoverLabelRect() const {
    if (!m_hoverLabel || m_hoverLabel->isHidden()) return {};
    const QRect onHost = m_hoverLabel->geometry();
    QWidget *host = m_hoverLabel->parentWidget();
    // The label's geometry is in its host's coordinates and has to be mapped back to the chart's.
    return host == this ? onHost : QRect(mapFrom(host, onHost.topLeft()), onHost.size());
}

QString TrafficChart::hoverText() const {
    if (!m_hover) return {};
    const QList<Pt> pts = points(m_samples, m_span.has_value());
    const std::optional<qsizetype> nearest = nearestPoint(pts, width(), *m_hover);
    if (!nearest) return {};
    const Pt &p = pts.at(*nearest);
    return QStringLiteral("\u2193 ") + formatRate(p.down) + QStringLiteral("  \u2191 ") + formatRate(p.up);
}

// Cuts a long line into runs of points, each with its own range of columns to be clipped to. Were
// kPiecePoints 100, 250 points would put borders at points 100 and 200 and so make three pieces.
// Neighbouring runs share points, while their columns do not overlap.
QList<TrafficChart::PolylinePiece> TrafficChart::polylinePieces(const QList<Pt> &points, double width,
                                                                qreal ratio) {
    const qsizetype n = points.size();
    const auto later = [](const Pt &a, const Pt &b) { return b.x < a.x; };
    // The binary searches below need x in ascending order, so points that run backwards are drawn
    // as one piece, as is a short line.
    if (n <= kPiecePoints || std::adjacent_find(points.begin(), points.end(), later) != points.end())
        return {{-kPieceMargin, width + kPieceMargin, 0, std::max<qsizetype>(n - 1, 0)}};
    // Borders on whole device pixels, where each column of pixels belongs to exactly one piece.
    QList<double> borders{-kPieceMargin};
    for (qsizetype i = kPiecePoints; i < n - 1; i += kPiecePoints) {
        // Rounds down to a device pixel: at ratio 2, a point at 10.7 gives floor(21.4) / 2 = 10.5.
        const double border = std::floor(points.at(i).x * width * ratio) / ratio;
        // Points that fall in the same pixel column would make a piece of no width, so a border
        // must lie beyond the last one.
        if (border > borders.last()) borders.append(border);
    }
    borders.append(width + kPieceMargin);
    QList<double> xs(n);
    for (qsizetype i = 0; i < n; ++i)
        xs[i] = points.at(i).x * width;
    QList<PolylinePiece> pieces;
    for (qsizetype b = 0; b + 1 < borders.size(); ++b) {
        const double left = borders.at(b);
        const double right = borders.at(b + 1);
        // From the last point that lies a margin before the piece to the first a margin after it: every
        // stroke, join and softened edge that reaches into the piece's columns is drawn as in one line.
        const auto from = std::lower_bound(xs.begin(), xs.end(), left - kPieceMargin);
        const auto to = std::upper_bound(xs.begin(), xs.end(), right + kPieceMargin);
        // One point further on each side brings in the segments that cross the borders. With xs of
        // 0, 10, 20, 30 and 40, a margin of 1 and a piece from 15 to 25, the run is points 1 to 3.
        pieces.append({left, right, std::max<qsizetype>(from - xs.begin() - 1, 0),
                       std::min<qsizetype>(to - xs.begin(), n - 1)});
    }
    return pieces;
}

void TrafficChart::paintLines(QPainter &painter, const Theme &theme, const QList<Pt> &pts) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double plot = std::max(0, height() - kLabelStrip);
    painter.setPen(QPen(theme.line, 1));
    for (const double y : {plot / 3, 2 * plot / 3})
        painter.drawLine(QPointF(0, y), QPointF(w, y));
    if (pts.isEmpty()) return;
    const double top = scale(pts);
    const auto line = [&](double Pt::*value) {
        QList<QPointF> result(pts.size());
        // y grows downwards, so a rate equal to top lies at 0 and a rate of 0 at plot. With plot
        // 90 and top 3000, a rate of 1000 lies at 60.
        for (qsizetype i = 0; i < pts.size(); ++i)
            result[i] = QPointF(pts.at(i).x * w, plot - pts.at(i).*value / top * plot);
        return result;
    };
    const QList<QPointF> down = line(&Pt::down);
    const QList<QPointF> up = line(&Pt::up);
    const QPen downPen(theme.accent, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    const QPen upPen(theme.good, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    // The ratio must be that of the device being painted, or the borders would fall inside its
    // pixels.
    const QList<PolylinePiece> pieces = polylinePieces(pts, w, painter.device()->devicePixelRatioF());
    for (const PolylinePiece &piece : pieces) {
        // The runs overlap, so without the clip the shared segments would be painted twice and
        // their soft edges would come out heavier.
        if (pieces.size() > 1)
            painter.setClipRect(
                QRectF(piece.left, -kLineWidth, piece.right - piece.left, height() + 2 * kLineWidth));
        // last is inclusive, hence the 1.
        const int count = int(piece.last - piece.first + 1);
        painter.setPen(downPen);
        painter.drawPolyline(down.constData() + piece.first, count);
        painter.setPen(upPen);
        painter.drawPolyline(up.constData() + piece.first, count);
    }
}

QImage TrafficChart::linesLayer(const Theme &theme, const QList<Pt> &pts, qreal ratio) {
    // These are the inputs of paintLines that can change without a setter or a resize: its three
    // theme colours and the pixel ratio, held in hundredths, so 1.5 becomes 150.
    const QList<QRgb> key{theme.line.rgba(), theme.accent.rgba(), theme.good.rgba(),
                          QRgb(qRound(ratio * 100))};
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_layer.size() != pixels || m_layerKey != key) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is made, so paintLines can work in logical coordinates at any
        // ratio.
        m_layer.setDevicePixelRatio(ratio);
        m_layer.fill(Qt::transparent);
        QPainter painter(&m_layer);
        paintLines(painter, theme, pts);
        m_layerKey = key;
    }
    return m_layer;
}

void TrafficChart::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    const QList<Pt> pts = points(m_samples, m_span.has_value());
    // The device that really receives the pixels: painter.device() answers this widget while the
    // painting is redirected into a picture of another resolution.
    const QPaintDevice *target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    painter.drawImage(QPointF(0, 0), linesLayer(theme, pts, target->devicePixelRatioF()));
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double plot = std::max(0, height() - kLabelStrip);

    // Too few samples for a rate: the layer then holds just the grid, and a waiting caption goes
    // over it.
    if (pts.isEmpty()) {
        const QFont font = systemFont(kWaitingPx);
        const QString waiting = localized(QStringLiteral("chart.waiting"));
        // The frame sits at the bottom edge: the lowest `plot` points, labels strip included.
        const QRectF frame(0, height() - plot, w, plot);
        const QRectF text = QFontMetricsF(font).boundingRect(frame, Qt::AlignCenter, waiting);
        // On a plate of the card's colour, so the grid line stops short of the text.
        QPainterPath plate;
        plate.addRoundedRect(text.adjusted(-kCaptionPadX, -kCaptionPadY, kCaptionPadX, kCaptionPadY),
                             kHoverRadius, kHoverRadius);
        painter.fillPath(plate, theme.surface);
        painter.setFont(font);
        painter.setPen(theme.muted);
        painter.drawText(frame, Qt::AlignCenter, waiting);
    }

    painter.setFont(systemFont(kLabelPx));
    painter.setPen(theme.muted);
    const QString lead =
        m_span ? m_span->start
               : localized(QStringLiteral("chart.ago"), {{QStringLiteral("n"), QStringLiteral("5")}});
    const QString trail = m_span ? m_span->end : localized(QStringLiteral("chart.now"));
    const QRectF strip(0, height() - kLabelStrip, w, kLabelStrip);
    painter.drawText(strip, Qt::AlignLeading | Qt::AlignBottom, lead);
    painter.drawText(strip, Qt::AlignTrailing | Qt::AlignBottom, trail);
}

void TrafficChart::resizeEvent(QResizeEvent *event) {
    m_layer = QImage();
    QWidget::resizeEvent(event);
    // The label's position is limited by the chart's width, so it must follow a resize.
    placeHoverLabel();
}

void TrafficChart::mouseMoveEvent(QMouseEvent *event) {
    m_hover = event->position().x();
    placeHoverLabel();
    QWidget::mouseMoveEvent(event);
}

void TrafficChart::leaveEvent(QEvent *event) {
    // Without a pointer position hoverText is empty, which makes placeHoverLabel hide the label.
    m_hover.reset();
    placeHoverLabel();
    QWidget::leaveEvent(event);
}

void TrafficChart::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A label that sits on the parent is not hidden along with the chart, so it has to be hidden
    // here.
    if (m_hoverLabel) m_hoverLabel->hide();
}

void TrafficChart::mouseReleaseEvent(QMouseEvent *event) {
    // The widget that took the press also gets the release, even outside its bounds, so dragging
    // off the chart before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    QWidget::mouseReleaseEvent(event);
}
