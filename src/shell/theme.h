#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPalette>

class QWidget;

// The panel's colour palette. Two exist, light and dark, each built once and never changed. The panel
// root installs one on its subtree; a view reads it with Theme::of(this) when it paints and keeps no copy.
struct Theme {
    enum class Scheme { light, dark };

    QColor bg;
    QColor surface;
    QColor ink;
    QColor muted;
    QColor line;
    QColor accent;
    QColor accentInk;
    QColor brandA;
    QColor brandB;
    QColor good;
    QColor warn;
    QColor bad;
    QColor off;
    QColor glass;
    QColor glassEdge;
    QColor fill;
    QColor headBg;
    QColor headInk;
    QColor headMuted;
    QColor headHover;
    QColor headPressed;
    QColor headDisabled;
    QGradientStops brandGradient; // brandA at 0, brandB at 1

    [[nodiscard]] static const Theme &light();
    [[nodiscard]] static const Theme &dark();
    [[nodiscard]] static const Theme &forScheme(Scheme scheme);

    // The palette installed on the nearest ancestor (the widget itself included); the light palette for a
    // widget shown outside any installed subtree.
    [[nodiscard]] static const Theme &of(const QWidget *widget);

    // Installs a palette on root's subtree: Theme::of answers it for every descendant, and root's Qt palette
    // becomes widgetPalette(), so every descendant gets a PaletteChange and repaints at once.
    static void install(QWidget *root, Scheme scheme);

    // The way the views tell the palettes apart: the light palette is the one with light's header colour.
    [[nodiscard]] bool isLight() const { return headBg == light().headBg; }

    // brandGradient laid from the top-leading to the bottom-trailing corner of rect.
    [[nodiscard]] QLinearGradient brandGradientIn(const QRectF &rect) const;

    // The palette's roles mapped onto Qt's, for the stock widgets (fields, scroll bars, selections).
    [[nodiscard]] QPalette widgetPalette() const;
};

// One named role of the palette.
using ThemeRole = QColor Theme::*;

// A colour that a view is given: a palette role, looked up in whatever palette is in force when it paints,
// or a fixed colour that no palette changes. Views keep a Tint, never a colour taken from a palette.
class Tint {
public:
    Tint(ThemeRole role) // NOLINT(google-explicit-constructor): a role is the usual way to name a colour
        : m_role(role) {}
    explicit Tint(const QColor &fixed)
        : m_fixed(fixed) {}

    [[nodiscard]] QColor resolve(const Theme &theme) const { return m_role ? theme.*m_role : m_fixed; }
    [[nodiscard]] bool operator==(const Tint &other) const = default;

private:
    ThemeRole m_role = nullptr;
    QColor m_fixed;
};
