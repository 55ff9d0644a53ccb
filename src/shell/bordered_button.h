#pragma once

#include <QAbstractButton>

#include <functional>

// The desktop's plain bordered push button, drawn in the panel's palette and font instead of the
// platform style's (which paints in the application's palette, a light bevel on the dark panel): the
// title in system 13 `ink` on `fill`, a 1-point `line` edge, corners of 6, 28 high and as wide as its
// title with 12 either side. A click (or Space, Return) runs the action; disabled it is drawn at half
// opacity.
class BorderedButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kInsetX = 12;
    static constexpr qreal kRadius = 6;
    static constexpr int kFontPx = 13;

    explicit BorderedButton(const QString &title = QString(), std::function<void()> action = {},
                            QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
