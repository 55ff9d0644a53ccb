#pragma once

#include "shell/theme.h"

#include <QAbstractButton>

#include <functional>

// A button that fills a card row: its title at the leading edge in system 14 semibold and a given
// Tint, 42 high, inset 12; the whole row takes the click, Space presses it from the keyboard.
class TitleRowButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 42;
    static constexpr int kInset = 12;
    static constexpr int kFontPx = 14;
    static constexpr qreal kFocusRadius = 8;

    TitleRowButton(const QString &title, Tint tint, std::function<void()> action, QWidget *parent = nullptr);

    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return m_tint; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_tint;
};
