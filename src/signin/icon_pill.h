#pragma once

#include <QAbstractButton>
#include <QPainterPath>

#include <functional>

// The capsule buttons under the embedded sign-in page: a stroked glyph and a title on the palette's
// glass, `line` while the pointer is over it, its help text as the tooltip.
class IconPill : public QAbstractButton {
    Q_OBJECT
public:
    enum class Icon { close, external };

    static constexpr int kGlyphSize = 15;
    static constexpr qreal kGlyphLine = 1.7;
    static constexpr int kSpacing = 8;
    static constexpr int kFontPx = 13;
    static constexpr QMargins kPadding{12, 7, 14, 7};
    static constexpr qreal kRadius = 18;

    IconPill(Icon icon, const QString &text, const QString &help, std::function<void()> action,
             QWidget *parent = nullptr);

    // The glyph's outline in `rect`, drawn on a 24 by 24 grid scaled to the rectangle's width.
    [[nodiscard]] static QPainterPath glyphPath(Icon icon, const QRectF &rect);
    [[nodiscard]] Icon icon() const { return m_icon; }
    [[nodiscard]] bool hovered() const { return m_hover; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Icon m_icon;
    bool m_hover = false;
};
