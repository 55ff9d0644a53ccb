#pragma once

#include <QAbstractButton>

// The kit's on/off switch: a rounded track, `good` while on and `off` while off, with a round knob;
// Space toggles it from the keyboard, and it shows the kit's focus ring.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize{38, 22};
    static constexpr qreal kKnobInset = 2;

    explicit SwitchToggle(bool on, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
