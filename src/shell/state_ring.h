#pragma once

#include "shell/symbol_catalogue.h"
#include "shell/theme.h"

#include <QVariantAnimation>
#include <QWidget>

// The large round state mark of the status pane: a ring in the look's colour (a faint halo around it for
// ok and warn), the look's symbol inside, and for busy a turning accent arc over a `fill` track. The ring's
// frame is 112 points with 12 above and below; the widget leaves room for the halo at the sides.
class StateRing : public QWidget {
    Q_OBJECT
public:
    enum class Look { off, ok, warn, bad, busy, shield };

    static constexpr qreal kRingDiameter = 112;
    static constexpr qreal kRingWidth = 6;
    static constexpr qreal kHaloDiameter = 123;
    static constexpr qreal kHaloWidth = 11;
    static constexpr qreal kHaloOpacity = 0.14;
    static constexpr qreal kArcShare = 0.3;
    static constexpr qreal kSymbolSize = 40;
    static constexpr int kInsetY = 12;
    static constexpr int kSpinMs = 1000;
    // Wide enough for the halo's outer edge: its 11-point line is centred on its 123-point circle.
    static constexpr int kSide = 136;

    [[nodiscard]] static QColor lookColor(Look look, const Theme &theme);
    [[nodiscard]] static QColor ringColor(Look look, const Theme &theme);
    [[nodiscard]] static bool hasHalo(Look look) { return look == Look::ok || look == Look::warn; }
    [[nodiscard]] static QString symbolFor(Look look);
    [[nodiscard]] static SymbolWeight symbolWeight(Look look);
    [[nodiscard]] static QColor symbolColor(Look look, const Theme &theme);

    explicit StateRing(Look look = Look::off, QWidget *parent = nullptr);

    void setLook(Look look);
    [[nodiscard]] Look look() const { return m_look; }
    // Set once the busy arc has been on screen; never cleared.
    [[nodiscard]] bool spin() const { return m_spin; }
    // Whether the arc is turning now: only while busy and on screen.
    [[nodiscard]] bool isTurning() const { return m_turn.state() == QAbstractAnimation::Running; }
    // The arc's rotation in degrees, clockwise.
    [[nodiscard]] qreal arcRotation() const;

    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followVisibility();

    Look m_look;
    bool m_spin = false;
    QVariantAnimation m_turn;
};
