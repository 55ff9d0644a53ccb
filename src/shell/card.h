#pragma once

#include <QWidget>

class QPainter;
class QVBoxLayout;
struct Theme;

// The kit's card: content stacked top to bottom, leading-aligned, on `surface` in a rounded rectangle with
// a 1-point `line` outline. Its default font is the system font at 13. The card does not clip what its
// content paints; the kit's rows paint nothing at the corners.
class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;
    static constexpr qreal kRadius = 12;

    explicit Card(bool padded = true, int spacing = 0, QWidget *parent = nullptr);

    [[nodiscard]] QVBoxLayout *content() const { return m_content; }
    void addWidget(QWidget *widget);

    // The outline's path: the bounds inset by half the line, so the 1-point line lies inside them.
    [[nodiscard]] static QRectF outlineRect(const QRect &bounds);
    // The card's look, for a widget that draws its content itself (and so has no layout of children):
    // the `surface` fill and the `line` outline of `bounds`.
    static void paintFrame(QPainter &painter, const QRect &bounds, const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};
