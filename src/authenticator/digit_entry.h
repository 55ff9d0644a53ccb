#pragma once

#include "authenticator/digit_field.h"
#include "shell/theme.h"

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

// The digit entry of a number card: one box per digit asked for, and over them the invisible DigitField
// that takes the keyboard. After a wrong number the boxes are outlined in `bad` and the row shakes once.
class DigitEntry : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        QSize box;
        int spacing;
        int fontPx;
        qreal radius;
        int fieldWidth; // the field laid over the boxes
    };
    static constexpr Metrics kSix{{36, 50}, 5, 24, 9, 250};
    static constexpr Metrics kTwo{{56, 68}, 12, 32, 12, 136};
    static constexpr int kFieldHeight = 70;
    static constexpr int kPadY = 2;
    static constexpr qreal kBoxLine = 2;
    static constexpr qreal kFocusGap = 4;
    static constexpr qreal kFocusRadius = 14;
    // The shake: two full swings of kShakeAmplitude points over kShakeMs.
    static constexpr qreal kShakeAmplitude = 9;
    static constexpr int kShakeMs = 400;

    [[nodiscard]] static const Metrics &metricsFor(int digitCount) { return digitCount == 6 ? kSix : kTwo; }
    // The outline of one box: `bad` after a wrong number, else `accent` for a filled box or the next one
    // to fill, else `line`.
    [[nodiscard]] static ThemeRole boxOutline(bool mismatch, bool filled, bool next);
    // The sideways offset of the shaking row at t in [0, 1]: 9 × sin(4πt) points.
    [[nodiscard]] static qreal shakeOffset(qreal t);

    explicit DigitEntry(QWidget *parent = nullptr);

    // Shows the card's state: its typed digits, how many it asks for and whether the last number was
    // wrong (which, when new, starts the shake).
    void showState(const QString &typed, int digitCount, bool mismatch, const QString &promptLabel);

    [[nodiscard]] DigitField *field() const { return m_field; }
    [[nodiscard]] QStringList slots() const { return m_slots; }
    [[nodiscard]] int digitCount() const { return int(m_slots.size()); }
    [[nodiscard]] ThemeRole outlineOf(int slot) const;
    [[nodiscard]] QRectF boxRect(int slot) const;
    [[nodiscard]] bool isShaking() const { return m_shake.state() == QAbstractAnimation::Running; }
    [[nodiscard]] QVariantAnimation &shake() { return m_shake; }
    // Where the boxes are drawn now, sideways from their place: the shake's offset after a wrong number.
    [[nodiscard]] qreal currentOffset() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] const Metrics &m() const { return metricsFor(digitCount()); }
    [[nodiscard]] QRectF rowRect() const;
    void placeField();

    DigitField *m_field;
    QStringList m_slots;
    int m_typedLength = 0;
    bool m_mismatch = false;
    QVariantAnimation m_shake;
};
