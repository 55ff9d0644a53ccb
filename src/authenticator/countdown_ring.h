#pragma once

#include <QWidget>

// The small ring beside a sign-in card's countdown: a full `line` circle and over it an `accent` arc from
// the top, clockwise, over the share of the card's life still left.
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 16;
    static constexpr qreal kLineWidth = 3;

    explicit CountdownRing(QWidget *parent = nullptr);

    // The arc's start and span in Qt's degrees (counter-clockwise positive): from 12 o'clock, clockwise
    // over `fraction` of a turn (clamped to [0, 1]).
    struct Arc {
        qreal startDegrees;
        qreal spanDegrees;
        bool operator==(const Arc &) const = default;
    };
    [[nodiscard]] static Arc arcFor(double fraction);

    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }
    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};
