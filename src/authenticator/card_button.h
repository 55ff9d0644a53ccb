#pragma once

#include "shell/theme.h"

#include <QAbstractButton>

#include <functional>

// The buttons of an approval card, custom-painted in the kit's manner. Each is a keyboard stop of the kit
// (Tab reaches it, Return and Enter press it as Space does) whose focus ring, shown only when the
// keyboard brought the focus, goes around the button: an accent ring would vanish on the filled ones.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style {
        primary,   // `accent` fill, `accentInk` text
        secondary, // `fill` fill, `ink` text
        outlined,  // no fill, a 1.5-point `line` outline, text in the given tint; as wide as offered
        approve,   // the sign-in card's approve: `good` fill and white text, `line` and `muted` while short
        chip,      // a pick option: `fill` capsule with a 2-point `line` outline, a fixed size
    };

    struct Metrics {
        int fontPx;
        QFont::Weight weight;
        int insetX; // text inset at each side, for the buttons as wide as their title
        int minHeight;
        qreal radius; // negative: a capsule
    };
    static constexpr Metrics kPrimary{12, QFont::DemiBold, 14, 30, 10};
    static constexpr Metrics kSecondary{12, QFont::Medium, 12, 30, 10};
    static constexpr Metrics kOutlined{12, QFont::DemiBold, 8, 34, 10};
    static constexpr Metrics kApprove{13, QFont::Bold, 8, 40, 12};
    static constexpr qreal kOutlinedLine = 1.5;
    static constexpr qreal kChipLine = 2;
    static constexpr qreal kDisabledOpacity = 0.5;

    struct Colors {
        QColor text;
        QColor fill;    // invalid: none
        QColor outline; // invalid: none
        qreal outlineWidth = 0;
        bool operator==(const Colors &) const = default;
    };
    // `text` is the tint of an outlined button's title; `shortOfDigits` greys the approve button.
    [[nodiscard]] static Colors colorsFor(Style style, Tint text, bool shortOfDigits, const Theme &theme);
    [[nodiscard]] static const Metrics &metricsFor(Style style);
    // A disabled primary or secondary button shows at half opacity; the approve button tells it by colour.
    [[nodiscard]] static qreal opacityFor(Style style, bool enabled);

    CardButton(const QString &title, Style style, std::function<void()> action, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setTextTint(Tint tint);
    // The approve button of a number card while not all digits are typed: greyed and disabled.
    void setShortOfDigits(bool isShort);
    // A chip's size and font size.
    void setChipShape(QSize shape, int fontPx);
    [[nodiscard]] Style style() const { return m_style; }
    [[nodiscard]] bool shortOfDigits() const { return m_short; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont titleFont() const;
    [[nodiscard]] qreal radius() const;

    Style m_style;
    Tint m_textTint = &Theme::ink;
    bool m_short = false;
    QSize m_chipShape;
    int m_chipFontPx = 0;
};
