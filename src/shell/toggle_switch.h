#pragma once

#include <QAbstractButton>

#include <functional>

// The kit's on/off switch: a rounded track, `good` when on and `fill` with a `muted` edge when off,
// with a round white knob. It shows the state its owner gives and hands a flip to `flip` with the new
// state; the owner's redraw decides what it shows next. Space flips it from the keyboard; a disabled
// switch is drawn faded and flat (no edge, a `muted` knob) and cannot be moved.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 38;
    static constexpr int kHeight = 22;
    static constexpr int kKnobInset = 2;

    explicit ToggleSwitch(bool on, std::function<void(bool on)> flip = {}, QWidget *parent = nullptr);

    // The state to show (from the owner's values); flips nothing.
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on;
    std::function<void(bool)> m_flip;
};
