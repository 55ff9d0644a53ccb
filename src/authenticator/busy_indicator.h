#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The small turning arc under a card whose answer is on its way. It turns only while it is on screen.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 16;
    static constexpr qreal kLineWidth = 2;
    static constexpr qreal kArcDegrees = 270;
    static constexpr int kTurnMs = 1000;

    explicit BusyIndicator(QWidget *parent = nullptr);

    [[nodiscard]] bool isTurning() const { return m_turn.state() == QAbstractAnimation::Running; }
    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation m_turn;
};
