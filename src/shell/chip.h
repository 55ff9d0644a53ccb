#pragma once

#include "shell/theme.h"

#include <QWidget>

// A small capsule label: the text in system 12 semibold in its colour, on that colour at 14 % opacity,
// inset 10 at the sides and 5 above and below.
class Chip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetX = 10;
    static constexpr int kInsetY = 5;
    static constexpr qreal kBackgroundOpacity = 0.14;

    Chip(const QString &text, Tint color, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const { return m_text; }

    struct Colors {
        QColor text;
        QColor background;
    };
    [[nodiscard]] static Colors colorsFor(Tint color, const Theme &theme);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Tint m_color;
};
