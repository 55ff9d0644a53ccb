#pragma once

#include <QScrollBar>

#include <optional>

// The scroll indicator of the panel's scroll views: a slim rounded thumb in `muted`, laid over the
// trailing edge of the content (which keeps its insets), shown whenever the content is longer than
// the view and never when it fits. It widens under the pointer and takes drags and clicks.
class SlimScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kWidth = 10;
    static constexpr qreal kThumbWidth = 5;
    static constexpr qreal kHoverThumbWidth = 7;
    static constexpr qreal kEdgeInset = 2;
    static constexpr qreal kMinThumbLength = 24;
    static constexpr qreal kOpacity = 0.5;
    static constexpr qreal kHoverOpacity = 0.8;

    struct Thumb {
        qreal start = 0;
        qreal length = 0;
        bool operator==(const Thumb &) const = default;
    };
    // Where the thumb lies along a track of `track` points for a range of `range` steps, a page of
    // `page` and `offset` steps scrolled; none when nothing scrolls.
    [[nodiscard]] static std::optional<Thumb> thumbFor(qreal track, int range, int page, int offset);

    explicit SlimScrollBar(QWidget *parent = nullptr);

    // The thumb's rectangle in the bar; empty when nothing scrolls.
    [[nodiscard]] QRectF thumbRect() const;
    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kWidth}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    [[nodiscard]] qreal track() const;

    bool m_hover = false;
    // While the thumb is dragged: where the pointer took it, from the thumb's start.
    std::optional<qreal> m_grab;
};
