#pragma once

#include "shell/theme.h"

#include <QWidget>

class QVBoxLayout;

// A card with a coloured edge: a 4-point bar in the given colour down its leading side, the content
// stacked beside it (spacing 4, inset 14), on `surface` with the card's rounded `line` outline.
class AccentCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 4;
    static constexpr int kInset = 14;
    static constexpr int kSpacing = 4;
    static constexpr qreal kRadius = 12;

    explicit AccentCard(Tint color, QWidget *parent = nullptr);

    [[nodiscard]] QVBoxLayout *content() const { return m_content; }
    void addWidget(QWidget *widget);
    void setColor(Tint color);
    [[nodiscard]] Tint color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_color;
    QVBoxLayout *m_content;
};
